// A UDP relay between a console and a device on loopback that loses, delays, reorders and
// duplicates datagrams, driven by a seeded random generator (the kernel's netem is not
// available, and a seeded relay can be replayed).
//
// The console sends to ConsolePort(); the relay forwards from its device-side socket to the
// device, and the device's answers (to that socket) back to whoever last spoke on the console
// side. Forwarding runs on the thread's event loop (timers), never by sleeping.
#pragma once

#include "transport/UdpSocket.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <random>

namespace korvel::simtest {

struct TRelayFaults {
    double Loss = 0.30;      // share of datagrams dropped
    int MaxDelayMs = 20;     // every datagram waits 0..MaxDelayMs
    double Reorder = 0.25;   // share held back one more MaxDelayMs, so later ones overtake
    double Duplicate = 0.05; // share sent twice (the copy with its own delay)
};

struct TRelayStats {
    int Received = 0;
    int Dropped = 0;
    int Delivered = 0;
    int Reordered = 0;
    int Duplicated = 0;
};

class TLossyUdpRelay {
public:
    TLossyUdpRelay(quint16 ADevicePort, std::uint32_t ASeed, TRelayFaults AFaults = {});
    ~TLossyUdpRelay();

    quint16 ConsolePort() const;
    // Per direction: towards the device, towards the console.
    const TRelayStats& ToDevice() const { return FToDevice; }
    const TRelayStats& ToConsole() const { return FToConsole; }
    // Faults off (a clean wire) or on again.
    void SetFaults(const TRelayFaults& AFaults) { FFaults = AFaults; }

private:
    void Forward(const QByteArray& AData, bool AToDevice);
    void Deliver(const QByteArray& AData, bool AToDevice, int AAfterMs);

    std::unique_ptr<IUdpSocket> FConsoleSide;
    std::unique_ptr<IUdpSocket> FDeviceSide;
    quint16 FDevicePort;
    QHostAddress FConsoleAddr;
    quint16 FConsolePort = 0;
    std::mt19937 FRandom;
    TRelayFaults FFaults;
    TRelayStats FToDevice;
    TRelayStats FToConsole;
    // Context of the pending deliveries: they die with the relay.
    std::unique_ptr<QObject> FContext;
};

} // namespace korvel::simtest
