// A simulated older device on the far end of a veth pair, in a network namespace of its own,
// behind a seeded lossy UDP relay (loss, duplication, delay, and a share held back so that later
// datagrams overtake it).
//
//   test namespace: veth end kHostIP/24          device namespace: veth end kDeviceIP/24
//   program  <---------- broadcast / unicast ----------> relay on 0.0.0.0:1000
//                                                           |  (loss, dup, delay)
//                                                        device on 127.0.0.1:1001
//
// The device answers discovers, acknowledges numbered packets as the protocol wants (each
// delivered once, in order), answers reads with its own numbered, resent replies, and keeps
// what it received for the test to check.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace older_sim {

inline constexpr const char* kHostIP = "10.77.0.1";
inline constexpr const char* kDeviceIP = "10.77.0.2";
inline constexpr std::uint32_t kDeviceIPValue = 0x0A4D0002;

struct TRelayConfig {
    unsigned Seed = 1;
    double Loss = 0;      // probability a datagram is dropped
    double Duplicate = 0; // probability it is sent twice
    int MaxDelayMs = 0;   // each copy is held 0..MaxDelayMs
    double Reorder = 0;   // probability a copy is held one more MaxDelayMs (and overtaken)
};

inline void PrintTo(const TRelayConfig& c, std::ostream* os) {
    *os << "seed " << c.Seed << ", loss " << c.Loss << ", duplicate " << c.Duplicate
        << ", delay up to " << c.MaxDelayMs << " ms, reorder " << c.Reorder;
}

struct TReceived {
    std::uint16_t orden;
    std::uint32_t numPacket;
    QByteArray packet; // the whole datagram
};

class TSimOlderDevice {
public:
    TSimOlderDevice(std::uint16_t ADevType, TRelayConfig ARelay);
    ~TSimOlderDevice();

    // Builds the namespace, the veth pair and the sockets; false with the reason when the
    // machine does not allow it.
    bool Start(QString& AWhy);
    void Stop();

    // Numbered packets delivered to the device, once each, in order.
    std::vector<TReceived> Delivered();
    int DiscoversSeen() const { return FDiscovers.load(); }
    int RelayDrops() const { return FDrops.load(); }
    int RelayDuplicates() const { return FDups.load(); }
    // Datagrams that left the relay after one relayed later in the same direction.
    int RelayReorders() const { return FReorders.load(); }
    // A raw datagram from a second address of the device namespace (not the device's).
    void SendFromStranger(const QByteArray& AData, std::uint16_t APort);

private:
    void Run();
    struct TImpl;
    TImpl* FImpl;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<int> FDiscovers{0}, FDrops{0}, FDups{0}, FReorders{0};
    std::mutex FMutex;
    std::vector<TReceived> FDelivered;
};

} // namespace older_sim
