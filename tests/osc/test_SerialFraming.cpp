// The USB serial framing: golden frames, and one noisy stream with a table of the frames that
// must come out of it, however the stream is cut into reads.
#include "osc/OSC.SerialFraming.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;

namespace {

QByteArray Hex(const char* AHex) {
    return QByteArray::fromHex(AHex);
}

struct TRecorder {
    std::vector<QByteArray> Frames;
    TSerialDeframer::TFrameEvent Event() {
        return [this](const QByteArray& p) { Frames.push_back(p); };
    }
};

} // namespace

TEST(SerialFraming, EncodeTable) {
    struct {
        const char* Payload;
        const char* Frame;
    } cases[] = {
        {"", "235c"},
        {"41235c42", "2341232323"
                     "5c425c"},
        {"23", "2323235c"},
        {"5c", "23235c5c"},
        {"000102", "230001025c"},
        {"2323", "23232323235c"},
    };
    for (const auto& c : cases) {
        const QByteArray frame = EncodeSerialFrame(Hex(c.Payload));
        EXPECT_EQ(frame.toHex(), QByteArray(c.Frame)) << c.Payload;
        const QByteArray p = Hex(c.Payload);
        EXPECT_EQ(frame.size(), p.size() + p.count('#') + p.count('\\') + 2);
    }
}

TEST(SerialFraming, DecodesGoldenFrameAndLeavesTheRest) {
    TSerialDeframer d;
    TRecorder r;
    d.Feed(Hex("2341235c425c99"), r.Event());
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Frames[0], Hex("415c42"));
    EXPECT_FALSE(d.InFrame());
    EXPECT_EQ(d.Counters().NoiseBytes, 1u);
}

// A "#" escapes whatever byte follows it: the byte is taken, the "#" dropped. Our encoder
// escapes only "#" and "\", a device's may escape more.
TEST(SerialFraming, HashEscapesAnyByte) {
    struct {
        const char* Frame;
        const char* Payload;
    } cases[] = {
        {"2323415c", "41"},             // "#A"
        {"23412342235c5c", "41425c"},   // "A#B#\" -> "AB\"
        {"232300232323235c", "002323"}, // escaped zero, escaped "#" twice
        {"2323ff2323235c5c", "ff235c"}, // escaped 0xFF, "##", "#\"
        {"23235c5c", "5c"},             // an escaped end byte, then the end
        {"2341234223435c", "414243"},   // "#A#B#C\\": letters escaped
    };
    for (const auto& c : cases) {
        TSerialDeframer d;
        TRecorder r;
        d.Feed(Hex(c.Frame), r.Event());
        ASSERT_EQ(r.Frames.size(), 1u) << c.Frame;
        EXPECT_EQ(r.Frames[0].toHex(), QByteArray(c.Payload)) << c.Frame;
        EXPECT_FALSE(d.InFrame()) << c.Frame;
        EXPECT_EQ(d.Counters().NoiseBytes, 0u) << c.Frame;
    }
}

TEST(SerialFraming, IncompleteFrameWaitsForMoreBytes) {
    TSerialDeframer d;
    TRecorder r;
    d.Feed(Hex("234142"), r.Event());
    EXPECT_TRUE(r.Frames.empty());
    EXPECT_TRUE(d.InFrame());
    d.Feed(Hex("23"), r.Event()); // an escape at the end of a read
    EXPECT_TRUE(r.Frames.empty());
    d.Feed(Hex("5c5c"), r.Event());
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Frames[0], Hex("41425c"));
    EXPECT_FALSE(d.InFrame());
}

// One stream: good frames, noise, a frame without its start, one without its end, oversize
// frames (with escapes inside), and frames whose bodies hold the start and end bytes.
class SerialStream : public ::testing::Test {
protected:
    static constexpr std::size_t kMax = 8;

    void SetUp() override {
        auto good = [&](const QByteArray& p) {
            FStream += EncodeSerialFrame(p);
            FExpected.push_back(p);
        };
        auto raw = [&](const QByteArray& bytes) { FStream += bytes; };
        // The frame of a payload right after a frame without its end: both come out as one.
        auto merged = [&](const QByteArray& p, const QByteArray& whole) {
            FStream += EncodeSerialFrame(p);
            FExpected.push_back(whole);
        };

        good("hello");
        raw("noise");                                // outside any frame
        raw("\\\\");                                 // stray end bytes
        good(Hex("235c"));                           // body of only escaped bytes
        raw("lost-start\\");                         // a frame whose start byte was lost
        good("");                                    // an empty frame is still a frame
        raw("#cut");                                 // a frame whose end byte was lost ...
        merged("next", "cutnext");                   // ... runs on: "#n" is an escaped "n"
        raw("#" + QByteArray(kMax + 1, 'x') + "\\"); // one byte too long
        good(QByteArray(kMax, 'y'));                 // exactly the limit
        raw("#" + QByteArray(kMax, 'z') + "##" + "#\\" + "zz\\"); // oversize with escapes inside
        good("#\\#");
        raw("#" + QByteArray(kMax, 'v') + "#v#v#\\v\\"); // oversize, ordinary bytes escaped
        good("after");
        raw("#abc##");        // cut off right after an escape pair ...
        merged("q", "abc#q"); // ... "#q" is an escaped "q"
        raw(QByteArray("#a#b#\x00"
                       "c\\",
                       8)); // a foreign encoder escaping ordinary bytes
        FExpected.push_back(QByteArray("ab\x00"
                                       "c",
                                       4));
        raw("\x01\x02");
    }

    void Check(const TSerialDeframer& d, const TRecorder& r) {
        ASSERT_EQ(r.Frames.size(), FExpected.size());
        for (std::size_t i = 0; i < FExpected.size(); ++i)
            EXPECT_EQ(r.Frames[i], FExpected[i]) << "frame " << i;
        EXPECT_EQ(d.Counters().Frames, FExpected.size());
        EXPECT_EQ(d.Counters().OversizeFrames, 3u);
        EXPECT_FALSE(d.InFrame());
        EXPECT_LE(d.PendingPayloadSize(), kMax);
    }

    QByteArray FStream;
    std::vector<QByteArray> FExpected;
};

TEST_F(SerialStream, WholeStreamInOneRead) {
    TSerialDeframer d(kMax);
    TRecorder r;
    d.Feed(FStream, r.Event());
    Check(d, r);
    // 5 + 2 + 11 (lost start) + 2 trailing bytes; the broken and oversize frames are counted
    // apart.
    EXPECT_EQ(d.Counters().NoiseBytes, 20u);
}

TEST_F(SerialStream, OneByteAtATime) {
    TSerialDeframer d(kMax);
    TRecorder r;
    for (char c : FStream)
        d.Feed(QByteArray(1, c), r.Event());
    Check(d, r);
}

TEST_F(SerialStream, EverySplitIntoTwoReads) {
    for (qsizetype cut = 0; cut <= FStream.size(); ++cut) {
        SCOPED_TRACE(cut);
        TSerialDeframer d(kMax);
        TRecorder r;
        d.Feed(FStream.left(cut), r.Event());
        d.Feed(FStream.mid(cut), r.Event());
        Check(d, r);
    }
}

TEST(SerialFraming, OversizeFrameNeverGrowsTheBuffer) {
    TSerialDeframer d;
    TRecorder r;
    const QByteArray chunk(4096, 'a');
    d.Feed("#", r.Event());
    for (int i = 0; i < 40; ++i) { // 160 KiB without an end byte
        d.Feed(chunk, r.Event());
        EXPECT_LE(d.PendingPayloadSize(), SERIAL_FRAME_MAX_PAYLOAD);
    }
    d.Feed("\\", r.Event());
    EXPECT_TRUE(r.Frames.empty());
    EXPECT_EQ(d.Counters().OversizeFrames, 1u);
    const QByteArray largest(int(SERIAL_FRAME_MAX_PAYLOAD), '\\');
    d.Feed(EncodeSerialFrame(largest), r.Event());
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Frames[0], largest);
}

TEST(SerialFraming, ResetDropsAHalfReadFrame) {
    TSerialDeframer d;
    TRecorder r;
    d.Feed("#abc", r.Event());
    d.Reset();
    d.Feed("def\\#ok\\", r.Event());
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Frames[0], QByteArray("ok"));
}
