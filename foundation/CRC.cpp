/*
 * Computes the CRC-32 and CRC-8 checksums declared in the header from tables built at compile
 * time. CRC32Update is the single entry for all CRC-32 work. On x86-64 processors with carry-less
 * multiplication it folds the bulk of the data 16 bytes at a time and leaves the tail to the
 * slicing-by-16 tables; elsewhere the tables do everything. The block-wise variants split the data
 * by CRC32BlockCount, take one register per block and feed those registers into an outer CRC. The
 * stored-CRC check runs the same routines with its own field masked to zeros. The file routines
 * read the content and pass it to the stream routines, turning every failure into nullopt or
 * false.
 */
#include "foundation/CRC.h"

#include <QFile>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cstring>
#include <vector>

namespace korvel {

namespace {

// The reflected form of the polynomial: the register shifts right, and the polynomial is xored in
// whenever the bit shifted out is 1.
constexpr std::uint32_t CRC32_POLY = 0xEDB88320u;

// Slicing-by-16: T[0] is the classic byte table; T[k][i] is the register after byte i was
// followed by k zero bytes.
constexpr std::size_t kSlices = 16;
using TCRC32Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// Row 0 runs each byte value through eight shift-and-xor steps. Each further row pushes the
// previous row's entry through one more zero byte. That is what lets CRC32UpdateTable consume 16
// bytes with 16 lookups.
constexpr TCRC32Tables MakeCRC32Tables() {
    TCRC32Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r & 1u) ? (r >> 1) ^ CRC32_POLY : r >> 1;
        t[0][i] = r;
    }
    for (std::size_t k = 1; k < kSlices; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr TCRC32Tables kCRC32 = MakeCRC32Tables();

// Most significant bit first and unreflected: the register shifts left, xors 0x07 when the top bit
// was set, and is masked back to 8 bits. Because of this, the index reg ^ b in CRC8Update needs no
// shift.
constexpr std::array<std::uint8_t, 256> MakeCRC8Table() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = i;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80u) ? ((r << 1) ^ 0x07u) & 0xFFu : (r << 1) & 0xFFu;
        t[i] = static_cast<std::uint8_t>(r);
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> kCRC8 = MakeCRC8Table();
static_assert(kCRC8[1] == 0x07 && kCRC8[2] == 0x0E && kCRC8[3] == 0x09);

// Little-endian whatever the host, which fits the reflected CRC-32, where the first byte is the
// lowest of the register; checkCRCStream also reads the stored field this way.
inline std::uint32_t Load32LE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// No start value and no final xor here; genCRC8 adds them. The register is a single byte, so each
// step is one lookup.
std::uint8_t CRC8Update(std::uint8_t reg, TByteSpan data) {
    for (std::uint8_t b : data)
        reg = kCRC8[reg ^ b];
    return reg;
}

// Feeds data[begin, end) into a CRC-32 register, taking the 4 bytes at mask (when mask >= 0)
// as zeros: the stored-CRC check computes over its own field zeroed without writing to it.
std::uint32_t UpdateMasked(std::uint32_t reg, TByteSpan data, std::size_t begin, std::size_t end,
                           std::int64_t mask) {
    static constexpr std::uint8_t kZeros[4] = {};
    if (mask < 0) return CRC32Update(reg, data.subspan(begin, end - begin));
    // Example: begin 0, end 10, mask 4 feeds bytes 0 to 3 from the data, 4 to 7 as zeros, then 8
    // and 9 from the data. A field that straddles a block edge is zeroed in both blocks: with mask
    // 2 and block [4, 8), bytes 4 and 5 are zeros and 6 and 7 are data.
    const auto m0 = static_cast<std::size_t>(mask);
    const std::size_t m1 = m0 + 4;
    std::size_t pos = begin;
    if (pos < m0) {
        const std::size_t stop = std::min(end, m0);
        reg = CRC32Update(reg, data.subspan(pos, stop - pos));
        pos = stop;
    }
    if (pos < end && pos < m1) {
        const std::size_t stop = std::min(end, m1);
        reg = CRC32Update(reg, TByteSpan(kZeros, stop - pos));
        pos = stop;
    }
    if (pos < end) reg = CRC32Update(reg, data.subspan(pos, end - pos));
    return reg;
}

// Each block's raw register, without the final inversion, enters the outer CRC most significant
// byte first. Example: 12 bytes in blocks of 4 make four blocks; the first three cover the data
// and the fourth contributes four 0xFF bytes. Empty data makes no blocks and gives ~0xFFFFFFFF =
// 0.
std::optional<std::uint32_t> BlockwiseCRC32(TByteSpan data, int blockSize, std::int64_t mask) {
    if (blockSize < 1) return std::nullopt;
    const std::uint64_t blocks = CRC32BlockCount(data.size(), blockSize);
    const auto bs = static_cast<std::size_t>(blockSize);
    std::uint32_t outer = 0xFFFFFFFFu;
    for (std::uint64_t n = 0; n < blocks; ++n) {
        std::uint32_t reg = 0xFFFFFFFFu;
        // Block n covers [n * bs, (n + 1) * bs) clipped to the data; the extra block of an
        // odd exact multiple has no data and keeps its start value.
        if (n < (data.size() + bs - 1) / bs) {
            const std::size_t begin = static_cast<std::size_t>(n) * bs;
            const std::size_t end = std::min(data.size(), begin + bs);
            reg = UpdateMasked(reg, data, begin, end, mask);
        }
        const std::uint8_t be[4] = {
            static_cast<std::uint8_t>(reg >> 24), static_cast<std::uint8_t>(reg >> 16),
            static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg)};
        outer = CRC32Update(outer, be);
    }
    return ~outer;
}

// readAll reports no failure of its own, so the error code is checked afterwards; otherwise a read
// that broke off would be taken for a shorter file.
std::optional<QByteArray> ReadWholeFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return all;
}

} // namespace

namespace {

// The register is xored into the first four bytes. Each of the 16 bytes is then looked up in the
// row for the number of bytes that follow it in the group (byte 0 in row 15, byte 15 in row 0),
// and the results are xored. Fewer than 16 remaining bytes take the one-byte step.
std::uint32_t CRC32UpdateTable(std::uint32_t reg, const std::uint8_t* p, std::size_t n) {
    const auto& t = kCRC32;
    while (n >= 16) {
        const std::uint32_t w0 = Load32LE(p) ^ reg;
        const std::uint32_t w1 = Load32LE(p + 4);
        const std::uint32_t w2 = Load32LE(p + 8);
        const std::uint32_t w3 = Load32LE(p + 12);
        reg = t[15][w0 & 0xFFu] ^ t[14][(w0 >> 8) & 0xFFu] ^ t[13][(w0 >> 16) & 0xFFu] ^
              t[12][w0 >> 24] ^ t[11][w1 & 0xFFu] ^ t[10][(w1 >> 8) & 0xFFu] ^
              t[9][(w1 >> 16) & 0xFFu] ^ t[8][w1 >> 24] ^ t[7][w2 & 0xFFu] ^
              t[6][(w2 >> 8) & 0xFFu] ^ t[5][(w2 >> 16) & 0xFFu] ^ t[4][w2 >> 24] ^
              t[3][w3 & 0xFFu] ^ t[2][(w3 >> 8) & 0xFFu] ^ t[1][(w3 >> 16) & 0xFFu] ^
              t[0][w3 >> 24];
        p += 16;
        n -= 16;
    }
    while (n--)
        reg = t[0][(reg ^ *p++) & 0xFFu] ^ (reg >> 8);
    return reg;
}

#if defined(__x86_64__)
// Carry-less multiplication folding of the reflected CRC-32 (the method of Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ"): four 128-bit lanes folded 64 bytes at
// a time, then into one lane, then reduced to 32 bits (Barrett). n >= 64 and a multiple of 16.
// The constants are the bit-reflected folding distances of 0xEDB88320, the polynomial itself
// and its Barrett quotient. Where the processor lacks the instructions, the tables serve.
#define KORVEL_CLMUL __attribute__((target("pclmul,sse4.1")))

KORVEL_CLMUL inline __m128i Load128(const std::uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x * k (its two halves by the two constants) folded onto next.
KORVEL_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Requires n >= 64 and a multiple of 16, which CRC32Update ensures. The incoming register is xored
// into the low 32 bits of the first lane, the first four bytes, just as the table path xors it
// into its first word.
KORVEL_CLMUL std::uint32_t CRC32UpdateClmul(std::uint32_t reg, const std::uint8_t* p,
                                            std::size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

    __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = Load128(p + 16);
    __m128i x3 = Load128(p + 32);
    __m128i x4 = Load128(p + 48);
    p += 64;
    n -= 64;
    // Each lane folds onto the 16 bytes 64 further on at its own position, so the four lanes'
    // multiplications do not depend on each other.
    while (n >= 64) {
        x1 = Fold(x1, k1k2, Load128(p));
        x2 = Fold(x2, k1k2, Load128(p + 16));
        x3 = Fold(x3, k1k2, Load128(p + 32));
        x4 = Fold(x4, k1k2, Load128(p + 48));
        p += 64;
        n -= 64;
    }
    // The four lanes are merged into one. Then any remaining 16-byte groups (fewer than four) are
    // folded onto it.
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    while (n >= 16) {
        x1 = Fold(x1, k3k4, Load128(p));
        p += 16;
        n -= 16;
    }
    // 128 to 64 bits.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2b = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, k5k0, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    // Barrett reduction to 32 bits.
    x2b = _mm_and_si128(x1, mask32);
    x2b = _mm_clmulepi64_si128(x2b, poly, 0x10);
    x2b = _mm_and_si128(x2b, mask32);
    x2b = _mm_clmulepi64_si128(x2b, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    // The reduction leaves the register in the second 32-bit element. It is returned without final
    // inversion, like the table path.
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}
#undef KORVEL_CLMUL

// The check is done once: the static's initialiser runs only on the first call, and C++ makes that
// run thread-safe. Both extensions are needed: pclmul for the multiplications and SSE4.1 for
// _mm_extract_epi32.
bool HasClmul() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}
#endif

} // namespace

std::uint32_t CRC32Update(std::uint32_t reg, TByteSpan data) noexcept {
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
#if defined(__x86_64__)
    // Only whole 16-byte groups, 64 bytes at least, take the carry-less path. For example, 100
    // bytes fold 96 and leave 4 to the tables.
    if (n >= 64 && HasClmul()) {
        const std::size_t whole = n & ~std::size_t{15};
        reg = CRC32UpdateClmul(reg, p, whole);
        p += whole;
        n -= whole;
    }
#endif
    return CRC32UpdateTable(reg, p, n);
}

std::uint32_t CRC32(TByteSpan data) noexcept {
    return ~CRC32Update(0xFFFFFFFFu, data);
}

std::uint8_t genCRC8(TByteSpan data) noexcept {
    return static_cast<std::uint8_t>(CRC8Update(0xFF, data) ^ 0xFFu);
}

// Examples: 10 bytes in blocks of 4 give 3 (the last block is partial); 8 bytes give 2; 20 bytes
// give 6, because the odd quotient 5 is rounded up; 0 bytes give 0.
std::uint64_t CRC32BlockCount(std::uint64_t size, int blockSize) noexcept {
    if (blockSize < 1) return 0;
    const auto bs = static_cast<std::uint64_t>(blockSize);
    const std::uint64_t q = size / bs;
    if (size % bs != 0) return q + 1;
    // size / bs + 0.5 lies exactly half-way between q and q + 1: the even one wins.
    return (q % 2 == 0) ? q : q + 1;
}

std::uint32_t FileCRC32Stream(TByteSpan data) noexcept {
    return CRC32(data);
}

std::optional<std::uint32_t> FileCRC32PBPStream(TByteSpan data, int blockSize) noexcept {
    return BlockwiseCRC32(data, blockSize, -1);
}

std::optional<std::uint8_t> FileCRC8PBPStream(TByteSpan data, int blockSize) noexcept {
    if (blockSize < 1) return std::nullopt;
    const auto bs = static_cast<std::size_t>(blockSize);
    // The same block count as the block-wise CRC-32, and every block is read whole: data that
    // ends inside a block (any size that is not an even multiple of the block size) is a read
    // error.
    const std::uint64_t blocks = CRC32BlockCount(data.size(), blockSize);
    // Every block must lie whole inside the data. For example, 8 bytes in blocks of 4 pass (2
    // blocks, 2 whole), while 10 bytes fail (3 blocks, 2 whole). Empty data has no blocks and
    // gives 0xFF ^ 0xFF = 0.
    if (blocks > data.size() / bs) return std::nullopt;
    std::uint8_t outer = 0xFF;
    for (std::uint64_t n = 0; n < blocks; ++n) {
        const std::uint8_t block = genCRC8(data.subspan(static_cast<std::size_t>(n) * bs, bs));
        // Unlike the CRC-32, each block enters as its finished CRC-8, final xor included. Folding
        // that one byte into the outer register takes a single table step.
        outer = kCRC8[outer ^ block];
    }
    return static_cast<std::uint8_t>(outer ^ 0xFFu);
}

std::optional<std::uint8_t> FileCRC8PBPStreamBounds(TByteSpan data, int blockSize,
                                                    std::int64_t first,
                                                    std::int64_t last) noexcept {
    // ALast is inclusive, so it must be below the size: 10 bytes allow 0..9, and the length taken
    // is last - first + 1.
    if (first < 0 || last < first || static_cast<std::uint64_t>(last) >= data.size())
        return std::nullopt;
    return FileCRC8PBPStream(
        data.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)),
        blockSize);
}

// The field must lie whole inside the data. Checking position against the size first and then
// comparing the difference avoids the overflow position + 4 could give. The field is then masked
// while the checksum is computed, so the data is never copied or written.
bool checkCRCStream(TByteSpan data, std::int64_t position, bool blockWise, int blockSize) noexcept {
    if (position < 0 || static_cast<std::uint64_t>(position) > data.size() ||
        data.size() - static_cast<std::uint64_t>(position) < 4)
        return false;
    const std::uint32_t stored = Load32LE(data.data() + position);
    if (blockWise) {
        const auto crc = BlockwiseCRC32(data, blockSize, position);
        return crc && *crc == stored;
    }
    return ~UpdateMasked(0xFFFFFFFFu, data, 0, data.size(), position) == stored;
}

// Reads in 1 MiB chunks, so a file of any size needs only one fixed buffer. The register carries
// over between chunks and gives the same value as CRC32 over the whole content. A negative read is
// an error and zero is end of file. Exceptions, such as a failed allocation of the buffer, become
// nullopt, as noexcept requires.
std::optional<std::uint32_t> FileCRC32(const QString& fileName) noexcept {
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        std::vector<std::uint8_t> chunk(1u << 20);
        std::uint32_t reg = 0xFFFFFFFFu;
        for (;;) {
            const qint64 got =
                f.read(reinterpret_cast<char*>(chunk.data()), static_cast<qint64>(chunk.size()));
            if (got < 0) return std::nullopt;
            if (got == 0) break;
            reg = CRC32Update(reg, TByteSpan(chunk.data(), static_cast<std::size_t>(got)));
        }
        return ~reg;
    } catch (...) {
        return std::nullopt;
    }
}

// Reads the whole file into memory and hands it to the stream routine.
std::optional<std::uint32_t> FileCRC32PBP(const QString& fileName, int blockSize) noexcept {
    try {
        const auto all = ReadWholeFile(fileName);
        if (!all) return std::nullopt;
        return FileCRC32PBPStream(AsBytes(*all), blockSize);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::uint8_t> FileCRC8PBP(const QString& fileName, int blockSize) noexcept {
    try {
        const auto all = ReadWholeFile(fileName);
        if (!all) return std::nullopt;
        return FileCRC8PBPStream(AsBytes(*all), blockSize);
    } catch (...) {
        return std::nullopt;
    }
}

// A file that cannot be read fails the check just as a wrong checksum does.
bool checkCRC(const QString& fileName, std::int64_t position, bool blockWise,
              int blockSize) noexcept {
    try {
        const auto all = ReadWholeFile(fileName);
        return all && checkCRCStream(AsBytes(*all), position, blockWise, blockSize);
    } catch (...) {
        return false;
    }
}

} // namespace korvel
