// Small helpers of the OSC tests: bytes from hex text, and hex text of bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace korvel::test {

// "2f 64 00" or "2f6400" to bytes.
inline QByteArray Hex(const char* AText) {
    QByteArray compact;
    for (const char* p = AText; *p; ++p)
        if (*p != ' ') compact.append(*p);
    return QByteArray::fromHex(compact);
}

inline QString ToHex(const QByteArray& ABytes) {
    return QString::fromLatin1(ABytes.toHex(' '));
}

} // namespace korvel::test
