// The input of the device-layer fuzz targets, read as operations: a byte at a time, or a
// datagram as a 2-byte little-endian length and its bytes (cut at the end of the input); past
// the end every read gives zeros. Also: a Qt application for the targets whose objects use
// timers and waits, created once and silent.
#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace korvel::fuzz {

struct TInput {
    const std::uint8_t* P;
    std::size_t N;
    bool Empty() const { return N == 0; }
    std::uint8_t Byte() {
        if (N == 0) return 0;
        --N;
        return *P++;
    }
    QByteArray Datagram() {
        std::size_t len = Byte();
        len |= static_cast<std::size_t>(Byte()) << 8;
        if (len > N) len = N;
        QByteArray d(reinterpret_cast<const char*>(P), static_cast<qsizetype>(len));
        P += len;
        N -= len;
        return d;
    }
};

inline void QuietApplication(const char* AName) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(AName), nullptr};
    new QCoreApplication(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

} // namespace korvel::fuzz
