/*
 * Relays datagrams between two sockets bound to ephemeral loopback ports. What arrives on the
 * console side goes out from the device side to the device port, and what arrives on the device
 * side goes back to the last console sender. Forward decides the faults for each datagram, and
 * Deliver schedules each surviving copy on a single-shot timer owned by FContext.
 */
#include "LossyUdpRelay.h"

#include <QTimer>

namespace korvel::simtest {

TLossyUdpRelay::TLossyUdpRelay(quint16 ADevicePort, std::uint32_t ASeed, TRelayFaults AFaults)
    : FDevicePort(ADevicePort), FRandom(ASeed), FFaults(AFaults),
      FContext(std::make_unique<QObject>()) {
    FConsoleSide = CreateQtUdpSocket();
    FDeviceSide = CreateQtUdpSocket();
    FConsoleSide->Bind(QHostAddress::LocalHost, 0);
    FDeviceSide->Bind(QHostAddress::LocalHost, 0);
    // Remembers the sender, so the device's answers have a console to go back to.
    FConsoleSide->OnDatagram = [this](const TUdpDatagram& d) {
        FConsoleAddr = d.Sender;
        FConsolePort = d.SenderPort;
        Forward(d.Data, true);
    };
    FDeviceSide->OnDatagram = [this](const TUdpDatagram& d) { Forward(d.Data, false); };
}

TLossyUdpRelay::~TLossyUdpRelay() {
    FContext.reset(); // pending deliveries go with it
}

quint16 TLossyUdpRelay::ConsolePort() const {
    return FConsoleSide->LocalPort();
}

void TLossyUdpRelay::Forward(const QByteArray& AData, bool AToDevice) {
    TRelayStats& s = AToDevice ? FToDevice : FToConsole;
    ++s.Received;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> delay(0, std::max(0, FFaults.MaxDelayMs));
    // Every draw happens for every datagram, so one decision never shifts the others.
    const bool lose = chance(FRandom) < FFaults.Loss;
    const bool reorder = chance(FRandom) < FFaults.Reorder;
    const bool duplicate = chance(FRandom) < FFaults.Duplicate;
    const int wait = delay(FRandom);
    const int copyWait = delay(FRandom);
    if (lose) {
        ++s.Dropped;
        return;
    }
    int after = wait;
    if (reorder) {
        // Adding MaxDelayMs + 1 puts a held datagram past any unheld delay: with MaxDelayMs 20 it
        // waits 21..41 ms, so one sent soon after it, waiting 0..20 ms, can overtake it.
        after += FFaults.MaxDelayMs + 1;
        ++s.Reordered;
    }
    Deliver(AData, AToDevice, after);
    if (duplicate) {
        ++s.Duplicated;
        // The copy uses its own delay draw and is never held back, so it may arrive before the
        // original.
        Deliver(AData, AToDevice, copyWait);
    }
}

void TLossyUdpRelay::Deliver(const QByteArray& AData, bool AToDevice, int AAfterMs) {
    QTimer::singleShot(AAfterMs, FContext.get(), [this, AData, AToDevice] {
        TRelayStats& s = AToDevice ? FToDevice : FToConsole;
        ++s.Delivered;
        // Until some console datagram has arrived, FConsolePort is 0 and an answer towards the
        // console is not sent, though it is still counted as delivered.
        if (AToDevice)
            FDeviceSide->SendTo(AData, QHostAddress::LocalHost, FDevicePort);
        else if (FConsolePort != 0)
            FConsoleSide->SendTo(AData, FConsoleAddr, FConsolePort);
    });
}

} // namespace korvel::simtest
