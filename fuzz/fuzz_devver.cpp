// The paging sender's hardware-version fix on "dev_ver" texts from the network: any bytes
// (empty, very long, not dotted numbers) give either the text unchanged or the same text with a
// first part below 2 replaced by "2"; applied through the device's discovery strings, the
// hardware version it reports is then at least 2.
#include "FuzzDeviceInput.h"
#include "devices/QXSender.h"

#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        fuzz::QuietApplication("fuzz_devver");
    }
    const QString in =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString out = TQX_Welkan8::FixHardwareVersion(in);
    const qsizetype dot = in.indexOf(QLatin1Char('.'));
    const QString rest = dot < 0 ? QString() : in.mid(dot);
    if (out != in) {
        const QString first = dot < 0 ? in : in.left(dot);
        bool ok = false;
        const int v = first.toInt(&ok, 10);
        if (!ok || v >= 2 || first.startsWith(QLatin1Char('-')) ||
            first.startsWith(QLatin1Char('+')))
            std::abort();
        if (out != QStringLiteral("2") + rest) std::abort();
    }
    static IntfPtr<TQX_Welkan8> model = TIaAObject::Create<TQX_Welkan8>();
    model->Device()->RefreshFromNetwork({{QStringLiteral("dev_ver"), in}});
    if (model->Device()->getStringsValue(QStringLiteral("dev_ver")) != out) std::abort();
    if (out.section(QLatin1Char('.'), 0, 0) == QLatin1String("2") &&
        model->Device()->VHardware() != 2)
        std::abort();
    return 0;
}
