// The ArtDmx codec and the output levels, byte for byte.
#include "dmx/DMX.ArtDmx.h"
#include "dmx/DMX.Levels.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;

namespace {

// Copies the packet into a vector so gtest compares and prints it as a whole.
std::vector<std::uint8_t> Bytes(const TArtDmxPacketBytes& p) {
    return {p.begin(), p.end()};
}

// The 18 header bytes of the Art-Net 4 ArtDmx layout for a 512-byte universe.
std::vector<std::uint8_t> Header(std::uint8_t subUni, std::uint8_t net) {
    return {0x41,   0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00, // "Art-Net\0"
            0x00,   0x50,                                     // OpDmx 0x5000, low byte first
            0x00,   0x0E,                                     // protocol version 14, high first
            0x00,                                             // sequence: not used
            0x00,                                             // physical
            subUni, net,                                      // port address
            0x02,   0x00};                                    // length 512, high byte first
}

} // namespace

// The expected bytes show the packing: the subnet's low four bits and the universe's low four bits
// form SubUni, and the subnet shifted right by four forms Net; subnet 0x123 with universe 0x1F
// gives SubUni 0x3F and Net 0x12, and subnet 0x10 gives Net 1.
TEST(ArtDmxPacket, HeaderFollowsTheArtNet4Layout) {
    struct Case {
        int subnet, universe;
        std::uint8_t subUni, net;
    };
    const Case cases[] = {
        {0, 0, 0x00, 0x00},       {1, 2, 0x12, 0x00},        {0x123, 0x1F, 0x3F, 0x12},
        {0x0F, 0x0F, 0xFF, 0x00}, {0x7FF, 0x0F, 0xFF, 0x7F}, {0x10, 0, 0x00, 0x01},
    };
    std::array<std::uint8_t, 512> channels{};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "subnet " << c.subnet << " universe " << c.universe);
        TArtDmxPacketBytes p;
        // Prefilled with 0xAA so any byte the builder leaves unwritten fails the comparison with
        // the zero data.
        p.fill(0xAA);
        BuildArtDmx(p, ArtDmxAddress(c.subnet, c.universe), channels.data(), 255, false);
        std::vector<std::uint8_t> expected = Header(c.subUni, c.net);
        // All-zero channel data follows the header, 530 bytes in all.
        expected.resize(ARTDMX_PACKET_SIZE, 0x00);
        EXPECT_EQ(Bytes(p), expected);
    }
    EXPECT_EQ(ARTDMX_PACKET_SIZE, 530u);
}

TEST(ArtDmxPacket, DataCarriesMasterAndBlackOut) {
    std::array<std::uint8_t, 512> channels{};
    channels[0] = 255;
    channels[1] = 200;
    channels[2] = 1;
    channels[17] = 17;
    channels[511] = 128;
    struct Case {
        std::uint8_t master;
        bool blackOut;
        std::uint8_t ch0, ch1, ch2, ch17, ch511;
    };
    // Each output is value * master / 255 rounded down: 200 at master 128 gives 25600 / 255, so
    // 100; 17 gives 8; 1 gives 0.
    const Case cases[] = {
        {255, false, 255, 200, 1, 17, 128}, // full master: the values themselves
        {128, false, 128, 100, 0, 8, 64},   // x * 128 / 255, rounded down
        {1, false, 1, 0, 0, 0, 0},          {0, false, 0, 0, 0, 0, 0},
        {255, true, 0, 0, 0, 0, 0}, // blackout: nothing, whatever the master
        {128, true, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "master " << int(c.master) << " blackout " << c.blackOut);
        TArtDmxPacketBytes p;
        // A default-constructed address, since only the data bytes are checked here.
        BuildArtDmx(p, {}, channels.data(), c.master, c.blackOut);
        const std::uint8_t* d = p.data() + ARTDMX_HEADER_SIZE;
        EXPECT_EQ(d[0], c.ch0);
        EXPECT_EQ(d[1], c.ch1);
        EXPECT_EQ(d[2], c.ch2);
        EXPECT_EQ(d[17], c.ch17);
        EXPECT_EQ(d[511], c.ch511);
        EXPECT_EQ(d[3], 0);
    }
    // The universe itself is never changed by building.
    EXPECT_EQ(channels[1], 200);
}

// Checks all 256 masters against all 256 values, comparing each output with the integer formula x
// * m / 255.
TEST(ArtDmxPacket, LevelsAreExactForEveryValueAndMaster) {
    std::array<std::uint8_t, 256> values;
    for (int i = 0; i < 256; ++i)
        values[i] = static_cast<std::uint8_t>(i);
    std::array<std::uint8_t, 256> out;
    for (int m = 0; m < 256; ++m) {
        ScaleDMXLevels(values.data(), out.data(), out.size(), static_cast<std::uint8_t>(m), false);
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(out[x], x * m / 255) << "value " << x << " master " << m;
    }
}

TEST(ArtDmxPacket, DecodesWhatItBuilds) {
    std::array<std::uint8_t, 512> channels;
    for (int i = 0; i < 512; ++i)
        channels[i] = static_cast<std::uint8_t>(i * 7);
    TArtDmxPacketBytes p;
    // The last two arguments become the sequence and physical bytes, as the decoded fields show.
    BuildArtDmx(p, ArtDmxAddress(0x45, 9), channels.data(), 255, false, 3, 1);
    TArtDmx d;
    ASSERT_EQ(DecodeArtDmx(p.data(), p.size(), d), TArtDmxError::None);
    EXPECT_EQ(d.ProtocolVersion, 14);
    EXPECT_EQ(d.Sequence, 3);
    EXPECT_EQ(d.Physical, 1);
    EXPECT_EQ(d.Address, ArtDmxAddress(0x45, 9));
    EXPECT_EQ(d.Length, 512);
    EXPECT_EQ(d.Data, channels);
}

// Each case patches a good 530-byte packet padded to 534 with 0xEE and hands the decoder a prefix
// of it. "protocol 256" passes since only versions below 14 are refused; length 0x0201 is odd,
// 0x0202 is above 512, and length 2 needs only 20 bytes.
TEST(ArtDmxPacket, DecoderRejectsMalformedDatagrams) {
    TArtDmxPacketBytes good;
    std::array<std::uint8_t, 512> channels{};
    BuildArtDmx(good, {}, channels.data(), 255, false);
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint8_t>> patch; // bytes changed
        std::size_t size;                                        // bytes given to the decoder
        TArtDmxError expected;
    };
    const Case cases[] = {
        {"empty", {}, 0, TArtDmxError::TooShort},
        {"header cut", {}, 17, TArtDmxError::TooShort},
        {"identifier", {{6, 'T'}}, 530, TArtDmxError::NotArtNet},
        {"identifier end", {{7, '!'}}, 530, TArtDmxError::NotArtNet},
        {"ArtPoll opcode", {{9, 0x20}}, 530, TArtDmxError::NotArtDmx},
        {"opcode byte order", {{8, 0x50}, {9, 0x00}}, 530, TArtDmxError::NotArtDmx},
        {"protocol 13", {{11, 13}}, 530, TArtDmxError::OldProtocol},
        {"protocol 256", {{10, 1}, {11, 0}}, 530, TArtDmxError::None},
        {"odd length", {{17, 0x01}}, 530, TArtDmxError::BadLength},
        {"length 514", {{16, 0x02}, {17, 0x02}}, 530, TArtDmxError::BadLength},
        {"length 0", {{16, 0x00}}, 530, TArtDmxError::BadLength},
        {"length 2", {{16, 0x00}, {17, 0x02}}, 20, TArtDmxError::None},
        {"data cut", {}, 529, TArtDmxError::Truncated},
        {"header only", {}, 18, TArtDmxError::Truncated},
        {"extra bytes ignored", {}, 534, TArtDmxError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes(good.begin(), good.end());
        // The four bytes past the packet are reached only by the "extra bytes ignored" case.
        bytes.resize(534, 0xEE);
        for (auto [offset, value] : c.patch)
            bytes[offset] = value;
        // Exactly c.size bytes, so the sanitizer sees any read past them.
        std::vector<std::uint8_t> given(bytes.begin(), bytes.begin() + c.size);
        TArtDmx d;
        EXPECT_EQ(DecodeArtDmx(given.data(), given.size(), d), c.expected);
        // Every error code, None included, has a non-empty text.
        EXPECT_STRNE(ArtDmxErrorText(c.expected), "");
    }
}

// A four-channel universe: Data is prefilled with 0xEE, so the decoder must zero every channel
// past the fourth.
TEST(ArtDmxPacket, ShortUniverseDecodesWithZerosBeyondIt) {
    std::vector<std::uint8_t> bytes = Header(0x21, 0x03);
    bytes[16] = 0x00;
    bytes[17] = 0x04; // four channels
    bytes.insert(bytes.end(), {9, 8, 7, 6});
    TArtDmx d;
    d.Data.fill(0xEE);
    ASSERT_EQ(DecodeArtDmx(bytes.data(), bytes.size(), d), TArtDmxError::None);
    EXPECT_EQ(d.Length, 4);
    EXPECT_EQ(d.Address.SubUni, 0x21);
    EXPECT_EQ(d.Address.Net, 0x03);
    EXPECT_EQ(d.Data[3], 6);
    EXPECT_EQ(d.Data[4], 0);
}
