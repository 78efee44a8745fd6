/*
 * Converts between dotted IPv4 text and its 32-bit value, and formats physical addresses as hex
 * text.
 */
#include "devcomm/older/funcionesRed.h"

#include <QStringList>

namespace korvel {

bool StrToIPAddr(const QString& AText, std::uint32_t& AValue) {
    // Parts are taken up to the next "."; the fourth is the rest of the text.
    const QStringList parts = AText.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    std::uint32_t v = 0;
    for (const QString& p : parts) {
        // An empty part, as in "10..0.1", is refused.
        if (p.isEmpty()) return false;
        // Only digits are allowed, so signs or spaces that toUInt might accept are refused.
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        bool ok = false;
        const uint n = p.toUInt(&ok);
        if (!ok || n > 255) return false;
        v = (v << 8) | n;
    }
    AValue = v;
    return true;
}

QString IPAddrToStr(std::uint32_t AValue) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(AValue >> 24)
        .arg((AValue >> 16) & 0xFF)
        .arg((AValue >> 8) & 0xFF)
        .arg(AValue & 0xFF);
}

QString MACToStr(const std::uint8_t* AMac, int ACount, const QString& ASeparator) {
    QString r;
    for (int i = 0; i < ACount; ++i) {
        if (i) r += ASeparator;
        // Padded to two digits: 0x0A gives "0A".
        r += QString::number(AMac[i], 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return r;
}

} // namespace korvel
