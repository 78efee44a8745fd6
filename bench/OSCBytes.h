// OSC bytes as a device sends them, for the benchmarks that feed datagrams to a receiver:
// padded strings, big-endian numbers, messages and bundles filled to the largest datagram.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <functional>

namespace korvel::bench {

inline void Pad(QByteArray& AOut) {
    while (AOut.size() % 4)
        AOut.append('\0');
}

inline QByteArray Str(const QByteArray& AText) {
    QByteArray b = AText;
    b.append('\0');
    Pad(b);
    return b;
}

inline QByteArray Int(std::int32_t AValue) {
    char b[4];
    qToBigEndian(AValue, b);
    return QByteArray(b, 4);
}

inline QByteArray Float(float AValue) {
    std::uint32_t u;
    std::memcpy(&u, &AValue, 4);
    return Int(static_cast<std::int32_t>(u));
}

inline QByteArray Message(const QByteArray& AAddress, const QByteArray& ATags,
                          const QByteArray& AArgs) {
    return Str(AAddress) + Str("," + ATags) + AArgs;
}

// A bundle of as many messages as fit in 65,496 bytes; message i is AMake(i).
inline QByteArray Bundle(const std::function<QByteArray(int)>& AMake) {
    constexpr int Max = 65496;
    QByteArray b = Str("#bundle") + Int(0) + Int(1);
    for (int i = 0;; ++i) {
        const QByteArray m = AMake(i);
        if (b.size() + 4 + m.size() > Max) break;
        b += Int(static_cast<std::int32_t>(m.size())) + m;
    }
    return b;
}

} // namespace korvel::bench
