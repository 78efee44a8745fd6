// Hex text to bytes and back: the C export (zero-terminated text) and the Qt routine must agree,
// never write past the buffer, and the bytes they produce must print back as the consumed
// pairs in upper case.
#include "foundation/CommonFunctions.h"
#include "foundation/ProgramExports.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int capacity = data[0] % 40;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::uint8_t> viaC(static_cast<std::size_t>(capacity));
    const int n = StrToBin(viaC.data(), text.c_str(), capacity);
    if (n < 0 || n > capacity) std::abort();

    std::vector<std::uint8_t> viaQt(static_cast<std::size_t>(capacity));
    const QString qtext = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const int m = korvel::StrToBin(viaQt, qtext);
    // The C text ends at its first zero; the Qt text goes on, so it may convert more.
    // std::equal, not memcmp: with a capacity of 0 both buffers have no storage (null data).
    if (m < n || !std::equal(viaC.begin(), viaC.begin() + n, viaQt.begin())) std::abort();

    const QString back = korvel::BinToStr(std::span<const std::uint8_t>(viaC.data(), n));
    if (back != qtext.left(2 * n).toUpper()) std::abort();

    std::vector<char> printed(static_cast<std::size_t>(2 * n + 1));
    if (BinToStr(viaC.data(), n, printed.data(), static_cast<int>(printed.size())) != 2 * n)
        std::abort();
    if (QString::fromLatin1(printed.data()) != back) std::abort();
    return 0;
}
