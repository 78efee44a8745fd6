// OSC bytes built by hand, independently of the codec under test: the arguments, a message
// from its address, type tags and encoded arguments, and a bundle. Every test that writes or
// checks OSC bytes builds them here.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <vector>

namespace korvel::test {

// A 32-bit big-endian word.
inline QByteArray Be32(quint32 AValue) {
    QByteArray r(4, '\0');
    qToBigEndian(AValue, r.data());
    return r;
}

// A string with its terminating zero, padded to a multiple of four bytes.
inline QByteArray OscString(const QByteArray& AText) {
    QByteArray r = AText;
    r.append('\0');
    while (r.size() % 4)
        r.append('\0');
    return r;
}

inline QByteArray OscInt(qint32 AValue) {
    return Be32(static_cast<quint32>(AValue));
}

inline QByteArray OscFloat(float AValue) {
    quint32 u;
    std::memcpy(&u, &AValue, 4);
    return Be32(u);
}

// A blob: its size, its bytes and the padding.
inline QByteArray OscBlob(const QByteArray& AData) {
    QByteArray r = Be32(static_cast<quint32>(AData.size())) + AData;
    while (r.size() % 4)
        r.append('\0');
    return r;
}

// One message: address, type tags without the comma, and the encoded arguments.
inline QByteArray OscMessage(const QByteArray& AAddress, const QByteArray& ATags,
                             const QByteArray& AArgs = {}) {
    return OscString(AAddress) + OscString("," + ATags) + AArgs;
}

// A bundle of one message with time tag 1, as the delegates send everything.
inline QByteArray OscBundle1(const QByteArray& AMessage) {
    return OscString("#bundle") + Be32(0) + Be32(1) + Be32(static_cast<quint32>(AMessage.size())) +
           AMessage;
}

// A bundle of the messages, in order, with time tag 1: one datagram of several messages.
inline QByteArray OscBundle(const std::vector<QByteArray>& AMessages) {
    QByteArray r = OscString("#bundle") + Be32(0) + Be32(1);
    for (const QByteArray& m : AMessages)
        r += Be32(static_cast<quint32>(m.size())) + m;
    return r;
}

} // namespace korvel::test
