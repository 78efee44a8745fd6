// The options file's reader on hostile bytes: any text reads; what it writes back reads the
// same and writes the same bytes again, and a value set in it reads back.
#include "apps/korvelrgb/System.IniFiles.h"

#include <cstdint>
#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size > std::size_t(TMemIniFile::MaxFileSize)) return 0;
    TMemIniFile ini(QString{});
    ini.SetText(QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size)));
    const QString names = ini.ReadString(QStringLiteral("Global"), QStringLiteral("ShowsNames"),
                                         QStringLiteral("1;2;3;4;5;6;7;8"));
    (void)names.split(QLatin1Char(';'));

    const QByteArray once = ini.Text();
    TMemIniFile again(QString{});
    again.SetText(once);
    if (again.Text() != once) std::abort();
    if (again.ReadString(QStringLiteral("Global"), QStringLiteral("ShowsNames"), QString()) !=
        ini.ReadString(QStringLiteral("Global"), QStringLiteral("ShowsNames"), QString()))
        std::abort();

    if (!again.WriteString(QStringLiteral("Global"), QStringLiteral("ShowsNames"),
                           QStringLiteral("A;B;C")))
        std::abort();
    TMemIniFile written(QString{});
    written.SetText(again.Text());
    if (written.ReadString(QStringLiteral("Global"), QStringLiteral("ShowsNames"), QString()) !=
        QStringLiteral("A;B;C"))
        std::abort();
    return 0;
}
