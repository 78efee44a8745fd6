// The C routines every program exports: found by their plain names in the dynamic symbol
// table of a statically linked executable, and safe with C arguments.
#include "foundation/ProgramExports.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

template <class F> F* Find(const char* name) {
    return reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, name));
}

TEST(ProgramExports, EveryRoutineIsExportedUnderItsName) {
    EXPECT_EQ(korvel::KeepProgramExports(), 15);
    const char* names[] = {"DoubleWordToLongWord",
                           "LongWordToDoubleWord",
                           "StrToBin",
                           "BinToStr",
                           "checkCRCStream",
                           "checkCRC",
                           "getCRC8array",
                           "genCRC8",
                           "FileCRC8PBPStreamBounds",
                           "FileCRC8PBPStream",
                           "FileCRC8PBP",
                           "FileCRC32PBPStream",
                           "FileCRC32PBP",
                           "FileCRC32Stream",
                           "FileCRC32"};
    for (const char* n : names)
        EXPECT_NE(dlsym(RTLD_DEFAULT, n), nullptr) << n;
}

TEST(ProgramExports, ChecksumsThroughTheExportedSymbols) {
    const char* text = "123456789";
    auto* crc32 = Find<decltype(::FileCRC32Stream)>("FileCRC32Stream");
    auto* crc8 = Find<decltype(::genCRC8)>("genCRC8");
    ASSERT_TRUE(crc32 && crc8);
    EXPECT_EQ(crc32(text, 9), 0xCBF43926u);
    EXPECT_EQ(crc8(text, 9), 0x04);
    EXPECT_EQ(crc8(nullptr, 0), 0);
    EXPECT_EQ(crc8(nullptr, 5), -1);
    EXPECT_EQ(crc32(nullptr, 5), 0u);

    // getCRC8array: the first Length bytes of an array of known size.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    EXPECT_EQ(getCRC8array(bytes, 9, 9), 0x04);
    EXPECT_EQ(getCRC8array(bytes, 9, 4), genCRC8(text, 4));
    EXPECT_EQ(getCRC8array(bytes, 9, 10), -1);

    // Block-wise: a block size of 0 is refused. The stream CRC-8 answers -1 for its read error;
    // the bounds and file variants answer 0 on any error.
    std::uint8_t data[12];
    for (int i = 0; i < 12; ++i)
        data[i] = static_cast<std::uint8_t>(i * 37);
    EXPECT_EQ(FileCRC32PBPStream(data, 12, 0), 0u);
    EXPECT_NE(FileCRC32PBPStream(data, 12, 4), 0u);
    EXPECT_EQ(FileCRC8PBPStream(data, 12, 0), -1);
    EXPECT_EQ(FileCRC8PBPStream(data, 10, 4), -1);
    EXPECT_EQ(FileCRC8PBPStream(data, 12, 4), -1); // three blocks of four need a fourth
    EXPECT_GE(FileCRC8PBPStream(data, 8, 4), 0);
    EXPECT_EQ(FileCRC8PBPStreamBounds(data, 12, 4, 4, 11), FileCRC8PBPStream(data + 4, 8, 4));
    EXPECT_NE(FileCRC8PBPStreamBounds(data, 12, 4, 4, 11), 0);
    EXPECT_EQ(FileCRC8PBPStreamBounds(data, 12, 4, 0, 11), 0);
    EXPECT_EQ(FileCRC8PBPStreamBounds(data, 12, 4, 4, 12), 0);
    EXPECT_EQ(FileCRC8PBPStreamBounds(nullptr, 12, 4, 0, 7), 0);

    // A stored CRC-32 at the end of the data.
    std::uint8_t stored[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0};
    const auto crc = static_cast<std::uint32_t>(::crc32(0L, stored, 16));
    std::memcpy(stored + 12, &crc, 4); // least significant byte first on this machine
    EXPECT_TRUE(checkCRCStream(stored, 16, 12, false, 0));
    EXPECT_FALSE(checkCRCStream(stored, 16, 13, false, 0));
    EXPECT_FALSE(checkCRCStream(stored, 16, 12, true, 0));
    EXPECT_FALSE(checkCRCStream(nullptr, 16, 12, false, 0));
}

TEST(ProgramExports, FileRoutinesTakeUtf8Names) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Prüfsumme.bin"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("123456789");
    }
    const std::string name = path.toStdString();
    EXPECT_EQ(FileCRC32(name.c_str()), 0xCBF43926u);
    EXPECT_EQ(FileCRC32(nullptr), 0u);
    EXPECT_EQ(FileCRC32((name + ".none").c_str()), 0u);
    // Nine bytes never split into an even number of whole blocks: the read error gives 0.
    EXPECT_EQ(FileCRC8PBP(name.c_str(), 3), 0);
    EXPECT_EQ(FileCRC8PBP(name.c_str(), 1), 0);
    EXPECT_EQ(FileCRC8PBP(nullptr, 3), 0);
    const QString twelve = dir.filePath(QStringLiteral("Zwölf.bin"));
    {
        QFile f(twelve);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("123456789ABC");
    }
    const std::string name12 = twelve.toStdString();
    EXPECT_EQ(FileCRC8PBP(name12.c_str(), 4), 0);
    EXPECT_EQ(FileCRC8PBP(name12.c_str(), 3), FileCRC8PBPStream("123456789ABC", 12, 3));
    EXPECT_NE(FileCRC8PBP(name12.c_str(), 3), 0);
    EXPECT_EQ(FileCRC32PBP(name.c_str(), 4), FileCRC32PBPStream("123456789", 9, 4));
    EXPECT_FALSE(checkCRC(nullptr, 0, false, 0));
    EXPECT_FALSE(checkCRC(name.c_str(), 0, false, 0));
}

TEST(ProgramExports, WordPairs) {
    std::uint8_t buffer[8];
    LongWordToDoubleWord(buffer, 0x11223344u, 0xAABBCCDDu);
    const std::uint8_t expected[8] = {0xDD, 0xCC, 0xBB, 0xAA, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    std::uint32_t a = 0, b = 0;
    DoubleWordToLongWord(buffer, &a, &b);
    EXPECT_EQ(a, 0x11223344u);
    EXPECT_EQ(b, 0xAABBCCDDu);
    DoubleWordToLongWord(buffer, nullptr, &b); // ignored, no crash
    LongWordToDoubleWord(nullptr, 1, 2);
}

TEST(ProgramExports, HexText) {
    const std::uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x7C};
    char text[16];
    EXPECT_EQ(BinToStr(bytes, 2, text, sizeof text), 4);
    EXPECT_STREQ(text, "0AFF");
    // Too small a buffer: the whole bytes that fit, always terminated; the answer tells the
    // length needed.
    EXPECT_EQ(BinToStr(bytes, 4, text, 6), 8);
    EXPECT_STREQ(text, "0AFF");
    EXPECT_EQ(BinToStr(bytes, 4, nullptr, 0), 8);
    EXPECT_EQ(BinToStr(bytes, -1, text, sizeof text), -1);
    EXPECT_EQ(BinToStr(nullptr, 2, text, sizeof text), -1);

    struct TCase {
        const char* Text;
        int Size;
        int Written;
        std::uint8_t Bytes[4];
    };
    const TCase cases[] = {
        {"0AFF", 4, 2, {0x0A, 0xFF}},
        {"0aff7", 4, 2, {0x0A, 0xFF}},   // odd digit count: the complete pairs
        {"12G456", 4, 1, {0x12}},        // stops at the first pair that is not hex
        {"A", 4, 0, {}},                 // the end is never read past
        {"0102030405", 3, 3, {1, 2, 3}}, // at most Size bytes
        {"", 4, 0, {}},
    };
    for (const auto& c : cases) {
        std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        ASSERT_EQ(StrToBin(out, c.Text, c.Size), c.Written) << c.Text;
        EXPECT_EQ(std::memcmp(out, c.Bytes, static_cast<std::size_t>(c.Written)), 0) << c.Text;
        for (int i = c.Written; i < 4; ++i)
            EXPECT_EQ(out[i], 0xEE) << c.Text;
    }
    EXPECT_EQ(StrToBin(nullptr, "00", 1), -1);
    EXPECT_EQ(StrToBin(text, "00", -1), -1);
    EXPECT_EQ(StrToBin(text, nullptr, 4), 0);
}

} // namespace
