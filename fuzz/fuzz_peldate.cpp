// The date text of the Pel-Serial's clock as the device reports it: any text is either
// refused or gives a date and time that exist, and the text sent for that value reads back as
// the same value.
#include "devices/PelSerial.h"

#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (int year : {2026, 1999}) {
        const std::optional<double> v = ParsePelDateText(text, year);
        if (!v) continue;
        const QDateTime dt = PelDateTimeFrom(*v);
        if (!dt.isValid()) std::abort();
        const std::optional<double> back = ParsePelDateText(PelDateText(*v), year);
        if (!back || PelDateTimeFrom(*back) != dt) std::abort();
    }
    return 0;
}
