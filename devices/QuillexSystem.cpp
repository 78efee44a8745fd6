/*
 * Builds outgoing Quillex methods from footprints with "0" as the first name parameter, and reads
 * a received method's name parameter back as a checked whole number.
 */
#include "devices/QuillexSystem.h"

namespace korvel {

IntfPtr<IOSCMethod> CreateMethodFromFootprint(const TOSCMethodFootprint& AFootprint) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint, {QStringLiteral("0")});
    return m;
}

IntfPtr<IOSCMethod> CreateMethodFromFootprintValues(const TOSCMethodFootprint& AFootprint,
                                                    const QStringList& AValues) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    // Any values follow the "0": {"3"} gives the name parameters ["0", "3"].
    m->FromFootprint(AFootprint, QStringList{QStringLiteral("0")} + AValues);
    return m;
}

std::optional<int> QuillexNameNumber(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint,
                                     int AIndex) {
    if (!AMethod) return std::nullopt;
    const QString text = AMethod->getNameParametersRx(AFootprint, AIndex);
    // Digits with an optional sign only: no blanks, no hexadecimal, no exponent.
    if (text.isEmpty() || text.size() > 11) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only ASCII digits count, since isDigit accepts other scripts' digits too. A minus is
        // allowed only first and not alone, so "-" and "+5" fail, while "007" gives 7.
        if (!(c.isDigit() && c.unicode() < 128) &&
            !(i == 0 && c == QLatin1Char('-') && text.size() > 1))
            return std::nullopt;
    }
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

} // namespace korvel
