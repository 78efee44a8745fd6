// The path routines as C symbols exported by KorvelRGB and Korvel6, for outside callers.
// Text is UTF-8. A routine that returns a folder writes it, NUL-terminated and cut to fit,
// into Buffer (BufferSize bytes) and returns the full length in bytes without the NUL, so a
// caller can ask again with a larger buffer.
#include "apps/korvelrgb/System.ExtendedPath.h"
#include "foundation/ProgramExports.h"

#include <cstddef>
#include <cstring>

namespace {

std::size_t CopyOut(const QString& s, char* Buffer, std::size_t BufferSize) {
    const QByteArray utf8 = s.toUtf8();
    const auto n = static_cast<std::size_t>(utf8.size());
    if (Buffer && BufferSize > 0) {
        const std::size_t k = n < BufferSize - 1 ? n : BufferSize - 1;
        std::memcpy(Buffer, utf8.constData(), k);
        Buffer[k] = '\0';
    }
    return n;
}

QString In(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

namespace korvel {
// Referenced by the programs' start-up so the linker keeps this object and its exports.
int KeepExtendedPathExports() noexcept {
    return 5;
}
} // namespace korvel

KORVEL_EXPORT void AddDirToPath(const char* Dir) {
    korvel::AddDirToPath(In(Dir));
}

KORVEL_EXPORT std::size_t GetSharedAppDataPath(const char* Company, const char* Product,
                                               char* Buffer, std::size_t BufferSize) {
    return CopyOut(korvel::GetSharedAppDataPath(In(Company), In(Product)), Buffer, BufferSize);
}

KORVEL_EXPORT std::size_t GetAppDataPath(const char* Company, const char* Product, char* Buffer,
                                         std::size_t BufferSize) {
    return CopyOut(korvel::GetAppDataPath(In(Company), In(Product)), Buffer, BufferSize);
}

KORVEL_EXPORT std::size_t GetGenericSharedAppDataPath(char* Buffer, std::size_t BufferSize) {
    return CopyOut(korvel::GetGenericSharedAppDataPath(), Buffer, BufferSize);
}

KORVEL_EXPORT std::size_t GetGenericAppDataPath(char* Buffer, std::size_t BufferSize) {
    return CopyOut(korvel::GetGenericAppDataPath(), Buffer, BufferSize);
}
