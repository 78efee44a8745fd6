// Checked against independent references: zlib's crc32 and a bit-by-bit CRC-8.
#include "foundation/CRC.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

using namespace korvel;

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes Random(std::size_t n, unsigned seed = 1) {
    std::mt19937 gen(seed);
    TBytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

TBytes Text(const char* s) {
    return TBytes(s, s + std::strlen(s));
}

std::uint32_t ZlibCRC32(const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(::crc32(0L, p, static_cast<uInt>(n)));
}
std::uint32_t ZlibCRC32(const TBytes& b) {
    return ZlibCRC32(b.data(), b.size());
}

// CRC-8, polynomial 0x07, MSB first, start 0xFF, final xor 0xFF, one bit at a time.
std::uint8_t BitwiseCRC8(const TBytes& b) {
    unsigned r = 0xFF;
    for (std::uint8_t x : b) {
        r ^= x;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80) ? ((r << 1) ^ 0x07) & 0xFF : (r << 1) & 0xFF;
    }
    return static_cast<std::uint8_t>(r ^ 0xFF);
}

// Block-wise CRC-32 from zlib: the register of a block is the inverted zlib CRC of its bytes;
// blocks past the data keep 0xFFFFFFFF; the registers go big-endian into a CRC-32.
std::uint32_t ReferenceCRC32PBP(const TBytes& data, std::size_t blockSize, std::size_t blocks) {
    TBytes regs;
    for (std::size_t n = 0; n < blocks; ++n) {
        std::uint32_t reg = 0xFFFFFFFFu;
        const std::size_t begin = n * blockSize;
        if (begin < data.size())
            reg = ~ZlibCRC32(data.data() + begin, std::min(blockSize, data.size() - begin));
        for (int s = 24; s >= 0; s -= 8)
            regs.push_back(static_cast<std::uint8_t>(reg >> s));
    }
    return ZlibCRC32(regs);
}

std::uint8_t ReferenceCRC8PBP(const TBytes& data, std::size_t blockSize) {
    TBytes crcs;
    for (std::size_t begin = 0; begin < data.size(); begin += blockSize)
        crcs.push_back(BitwiseCRC8(TBytes(data.begin() + static_cast<long>(begin),
                                          data.begin() + static_cast<long>(begin + blockSize))));
    return BitwiseCRC8(crcs);
}

TEST(CRC, CheckValues) {
    EXPECT_EQ(CRC32(Text("123456789")), 0xCBF43926u);
    EXPECT_EQ(genCRC8(Text("123456789")), 0x04);
    EXPECT_EQ(CRC32({}), 0u);
    EXPECT_EQ(genCRC8({}), 0);
}

TEST(CRC, CRC32MatchesZlibForEveryLengthAndAlignment) {
    const TBytes data = Random(4096 + 64);
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t len = 0; len < 300; ++len)
            ASSERT_EQ(CRC32(TByteSpan(data).subspan(offset, len)),
                      ZlibCRC32(data.data() + offset, len))
                << "offset " << offset << " length " << len;
    EXPECT_EQ(FileCRC32Stream(data), ZlibCRC32(data));
    const TBytes big = Random(3 << 20, 7);
    EXPECT_EQ(CRC32(big), ZlibCRC32(big));
}

TEST(CRC, CRC32UpdateContinuesAcrossPieces) {
    const TBytes data = Random(1000, 3);
    for (std::size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 1000u}) {
        std::uint32_t reg = CRC32Update(0xFFFFFFFFu, TByteSpan(data).first(cut));
        reg = CRC32Update(reg, TByteSpan(data).subspan(cut));
        EXPECT_EQ(~reg, ZlibCRC32(data)) << cut;
    }
}

// Pieces too short for the wide path: the table path carries the whole buffer.
TEST(CRC, CRC32InShortPiecesMatchesZlib) {
    const TBytes data = Random(100000, 8);
    for (std::size_t piece : {1u, 15u, 16u, 63u}) {
        std::uint32_t reg = 0xFFFFFFFFu;
        for (std::size_t at = 0; at < data.size(); at += piece)
            reg = CRC32Update(reg, TByteSpan(data).subspan(at, std::min(piece, data.size() - at)));
        EXPECT_EQ(~reg, ZlibCRC32(data)) << piece;
    }
}

TEST(CRC, CRC8MatchesTheBitwiseDefinition) {
    for (std::size_t len : {1u, 2u, 31u, 256u, 1000u}) {
        const TBytes data = Random(len, static_cast<unsigned>(len));
        EXPECT_EQ(genCRC8(data), BitwiseCRC8(data)) << len;
    }
}

// The block count of stored firmware checksums: an exact odd multiple of the block size gets
// one more register than it has blocks of data.
TEST(CRC, BlockwiseCRC32KeepsTheStoredBlockCount) {
    struct TCase {
        std::size_t Size;
        int BlockSize;
        std::size_t Blocks;
    };
    const TCase cases[] = {
        {10, 4, 3}, {12, 4, 4}, {8, 4, 2},  {0, 4, 0},       {1, 4, 1},         {2, 4, 1},
        {4, 4, 2},  {6, 4, 2},  {16, 4, 4}, {20, 4, 6},      {1000, 1, 1000},   {999, 1, 1000},
        {3, 7, 1},  {7, 7, 2},  {14, 7, 2}, {4097, 256, 17}, {65536, 4096, 16},
    };
    for (const auto& c : cases) {
        const TBytes data = Random(c.Size, static_cast<unsigned>(c.Size));
        EXPECT_EQ(CRC32BlockCount(c.Size, c.BlockSize), c.Blocks) << c.Size << "/" << c.BlockSize;
        const auto crc = FileCRC32PBPStream(data, c.BlockSize);
        ASSERT_TRUE(crc);
        EXPECT_EQ(*crc, ReferenceCRC32PBP(data, static_cast<std::size_t>(c.BlockSize), c.Blocks))
            << c.Size << "/" << c.BlockSize;
    }
}

TEST(CRC, BlockSizeBelowOneIsRejected) {
    const TBytes data = Random(16);
    for (int bs : {0, -1, -4096}) {
        EXPECT_FALSE(FileCRC32PBPStream(data, bs)) << bs;
        EXPECT_FALSE(FileCRC8PBPStream(data, bs)) << bs;
        EXPECT_FALSE(FileCRC8PBPStreamBounds(data, bs, 0, 15)) << bs;
        EXPECT_EQ(CRC32BlockCount(16, bs), 0u);
    }
}

// The block count is that of the block-wise CRC-32 and every block is read whole, so only an
// even multiple of the block size has a CRC: an odd multiple needs one block more than the data
// holds (12 bytes in blocks of 4 read a fourth block) and fails like an incomplete last block,
// as a failure, never as the valid CRC 0.
TEST(CRC, BlockwiseCRC8) {
    struct TCase {
        std::size_t Size;
        int BlockSize;
        bool Ok;
    };
    const TCase cases[] = {
        {8, 4, true},   {16, 4, true}, {0, 4, true},  {256, 16, true},  {10, 1, true},
        {12, 4, false}, {4, 4, false}, {9, 1, false}, {48, 16, false},  {10, 4, false},
        {6, 4, false},  {3, 4, false}, {2, 4, false}, {255, 16, false},
    };
    for (const auto& c : cases) {
        const TBytes data = Random(c.Size, 11);
        const auto crc = FileCRC8PBPStream(data, c.BlockSize);
        ASSERT_EQ(crc.has_value(), c.Ok) << c.Size << "/" << c.BlockSize;
        if (c.Ok) {
            EXPECT_EQ(*crc, ReferenceCRC8PBP(data, static_cast<std::size_t>(c.BlockSize)));
        }
    }
}

TEST(CRC, BlockwiseCRC8OfARange) {
    const TBytes data = Random(40, 5);
    const auto crc = FileCRC8PBPStreamBounds(data, 4, 3, 10);
    ASSERT_TRUE(crc);
    EXPECT_EQ(*crc, ReferenceCRC8PBP(TBytes(data.begin() + 3, data.begin() + 11), 4));
    EXPECT_EQ(FileCRC8PBPStreamBounds(data, 4, 0, 39), FileCRC8PBPStream(data, 4));
    struct TRange {
        std::int64_t First, Last;
    };
    for (const TRange r : {TRange{-1, 6}, TRange{0, 40}, TRange{36, 43}, TRange{8, 7},
                           TRange{40, 43}, TRange{0, INT64_MAX}, TRange{INT64_MIN, 3}})
        EXPECT_FALSE(FileCRC8PBPStreamBounds(data, 4, r.First, r.Last))
            << r.First << ".." << r.Last;
    EXPECT_FALSE(FileCRC8PBPStreamBounds(data, 4, 0, 2));  // 3 bytes: no whole block
    EXPECT_FALSE(FileCRC8PBPStreamBounds(data, 4, 0, 11)); // 12 bytes: three blocks of four
}

// Data whose 4-byte field at pos holds the CRC-32 (plain or block-wise) of the data with the
// field zeroed.
TBytes WithStoredCRC(TBytes data, std::size_t pos, int blockSize) {
    std::memset(data.data() + pos, 0, 4);
    const std::uint32_t crc = blockSize > 0
                                  ? ReferenceCRC32PBP(data, static_cast<std::size_t>(blockSize),
                                                      CRC32BlockCount(data.size(), blockSize))
                                  : ZlibCRC32(data);
    for (int i = 0; i < 4; ++i)
        data[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    return data;
}

TEST(CRC, StoredCRCCheck) {
    struct TCase {
        std::size_t Size;
        std::size_t Pos;
        int BlockSize; // 0: plain CRC-32
    };
    const TCase cases[] = {{64, 60, 0},   {64, 0, 0},   {64, 30, 0},  {4, 0, 0},
                           {100, 96, 16}, {96, 14, 16}, {80, 76, 16}, {4, 0, 3}};
    for (const auto& c : cases) {
        const TBytes data = WithStoredCRC(Random(c.Size, 9), c.Pos, c.BlockSize);
        const TBytes before = data;
        const auto pos = static_cast<std::int64_t>(c.Pos);
        EXPECT_TRUE(checkCRCStream(data, pos, c.BlockSize > 0, c.BlockSize))
            << c.Size << "@" << c.Pos;
        EXPECT_EQ(data, before);
        // Another position, the other kind, or one changed byte: no match.
        if (c.Pos > 0) {
            EXPECT_FALSE(checkCRCStream(data, pos - 1, c.BlockSize > 0, c.BlockSize));
        }
        if (c.BlockSize > 0) {
            EXPECT_FALSE(checkCRCStream(data, pos, false, 0));
        }
        TBytes changed = data;
        changed[(c.Pos + 4) % c.Size] ^= 0x20;
        if (c.Size > 4) {
            EXPECT_FALSE(checkCRCStream(changed, pos, c.BlockSize > 0, c.BlockSize));
        }
    }
}

TEST(CRC, StoredCRCCheckStaysInsideTheData) {
    const TBytes data = WithStoredCRC(Random(32, 2), 28, 0);
    for (std::int64_t pos :
         std::initializer_list<std::int64_t>{29, 32, 33, -1, INT64_MAX, INT64_MIN})
        EXPECT_FALSE(checkCRCStream(data, pos, false, 0)) << pos;
    EXPECT_FALSE(checkCRCStream(TByteSpan(data).first(3), 0, false, 0));
    EXPECT_FALSE(checkCRCStream(data, 28, true, 0)); // block-wise with no valid block size
    EXPECT_FALSE(checkCRCStream(data, 28, true, -8));
}

class CRCFiles : public ::testing::Test {
protected:
    QString Write(const char* name, const TBytes& bytes) {
        const QString path = Dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    QTemporaryDir Dir;
};

TEST_F(CRCFiles, FileVariantsReadTheWholeFile) {
    const TBytes data = Random((2 << 20) + 3, 4); // more than one read chunk
    const QString path = Write("a.bin", data);
    EXPECT_EQ(FileCRC32(path), ZlibCRC32(data));
    EXPECT_EQ(FileCRC32PBP(path, 4096),
              ReferenceCRC32PBP(data, 4096, CRC32BlockCount(data.size(), 4096)));
    EXPECT_FALSE(FileCRC8PBP(path, 4096)); // an incomplete last block
    const TBytes whole = Random(64, 4);
    const QString blocks = Write("b.bin", whole);
    EXPECT_EQ(FileCRC8PBP(blocks, 16), ReferenceCRC8PBP(whole, 16));
    EXPECT_FALSE(FileCRC8PBP(Write("d.bin", Random(12, 4)), 4)); // an odd number of blocks
    const QString stored = Write("c.bin", WithStoredCRC(whole, 60, 16));
    EXPECT_TRUE(checkCRC(stored, 60, true, 16));
    EXPECT_FALSE(checkCRC(stored, 60, false, 0));
    EXPECT_FALSE(checkCRC(stored, 61, true, 16));
}

TEST_F(CRCFiles, AnUnreadableFileIsAFailure) {
    const QString missing = Dir.filePath(QStringLiteral("missing.bin"));
    EXPECT_FALSE(FileCRC32(missing));
    EXPECT_FALSE(FileCRC32PBP(missing, 16));
    EXPECT_FALSE(FileCRC8PBP(missing, 16));
    EXPECT_FALSE(checkCRC(missing, 0, false, 0));
    EXPECT_FALSE(FileCRC32(Dir.path())); // a folder
    const QString empty = Write("empty.bin", {});
    EXPECT_EQ(FileCRC32(empty), 0u); // the CRC of nothing, not a failure
    EXPECT_EQ(FileCRC8PBP(empty, 16), 0);
}

} // namespace
