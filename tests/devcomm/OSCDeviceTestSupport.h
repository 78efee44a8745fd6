// Fixtures of the OSC device tests: a hardware interface whose OSC server is a real UDP link
// to a port on loopback (the simulated device, or a relay in front of it), an in-memory
// interface whose server records what it sends, a wait that lets the device's own waits run,
// firmware images, and the device layer's timings shortened for the duration of a test.
#pragma once

#include "DeviceTestSupport.h"

#include "devcomm/OT.OSCDevice.h"
#include "osc/OSC.UDP.h"
#include "foundation/CRC.h"
#include "osc/OSC.ServerList.h"
#include "osc/OSC.Utils.h"
#include "tests/support/TimingOverride.h"
#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <vector>

namespace korvel::simtest {

// The messages of one datagram (bundles opened, numbered ones too); what does not decode is left
// out.
inline std::vector<IntfPtr<IOSCMethod>> DecodePacket(const QByteArray& ABytes) {
    std::vector<IntfPtr<IOSCMethod>> r;
    UnpackOSCPacket(
        reinterpret_cast<const std::uint8_t*>(ABytes.constData()),
        static_cast<std::size_t>(ABytes.size()),
        [&](const std::uint8_t* p, std::size_t n) {
            IntfPtr<IOSCMethod> m = CreateOSCMethod();
            TOSCReader rd(p, n);
            if (m->FromOSCBytes(rd, true)) r.push_back(m);
        },
        [](const QString&) {});
    return r;
}

// Runs the event loop until ADone answers true or the time is up. A plain event loop, not
// the system's "wait while processing messages": the device's own waits may run inside it.
inline bool PumpUntil(const std::function<bool()>& ADone, int ATimeoutMs) {
    return korvel::test::WaitFor(ADone, ATimeoutMs);
}

inline void PumpFor(int AMs) {
    PumpUntil([] { return false; }, AMs);
}

// An Ethernet interface reaching the device through a UDP link to 127.0.0.1:APort.
class TSimLinkIntf : public TOTIntf {
public:
    TSimLinkIntf(IDevice* AOwner, quint16 APort)
        : TOTIntf(AOwner),
          FMedia(TIaAObject::Create<devtest::TNamedMedia>(QStringLiteral("Ethernet"))) {
        auto udp = CreateOSCServer_UDP();
        udp->Configure(0, APort, QStringLiteral("127.0.0.1"));
        FOSCServer = udp;
        SetReceivedStrings(true);
    }
    bool Reachable = true;

protected:
    bool DoCanReachDevice() override { return Reachable; }
    IntfPtr<IOT_Media> DoMedia() override { return FMedia; }

private:
    IntfPtr<IOT_Media> FMedia;
};

// An interface whose OSC server keeps what it sends (and reports to its own server list).
class TMemoryIntf : public TOTIntf {
public:
    explicit TMemoryIntf(IDevice* AOwner) : TOTIntf(AOwner) {
        List = TIaAObject::Create<TOSCServerList>();
        IOSCServerList* list = List.get();
        FOSCServer = CreateOSCServer([list] { return list; });
        FOSCServer->SetOSCOnSendBytes([this](IOSCServer*, const QByteArray& b, bool& ok) {
            Sent.push_back(QByteArray(b.constData(), b.size()));
            ok = true;
            if (OnSent) OnSent(Sent.back());
        });
        SetReceivedStrings(true);
    }
    ~TMemoryIntf() override = default;
    // A packet from the device.
    void Receive(const QByteArray& ABytes) { FOSCServer->ReceiveOSCBytes(ABytes); }
    IOSCServer* Server() { return FOSCServer.get(); }

    IntfPtr<TOSCServerList> List;
    std::vector<QByteArray> Sent;
    std::function<void(const QByteArray&)> OnSent;

protected:
    bool DoCanReachDevice() override { return true; }
    void BeforeDestruction() override {
        if (FOSCServer) FOSCServer->SetOSCOnSendBytes({});
        TOTIntf::BeforeDestruction();
    }
};

// The timings of the device layer, shortened while the scope lives. Resends come quickly, but
// a device counts as lost only after twenty of them: a loaded machine's scheduling must not
// pass for a device gone silent (the tests of the loss itself set their own times).
class TShortTimings : public test::TTimingOverride<TDeviceTiming> {
public:
    TShortTimings()
        : TTimingOverride([](TDeviceTiming& t) {
              t.TimeOutTickMs = 5;
              t.ResendMs = 60;
              t.MaxTrials = 20;
              t.RenegotiateWaitMs = 80;
              t.RebootWaitMs = 3000;
              t.RestartPauseMs = 20;
          }) {}
};

struct TImageRecord {
    std::uint32_t Address = 0;
    std::uint8_t Length = 0;
    QByteArray Data; // Length bytes; padded when the image is built
};

// Ends the bytes as a firmware file ends: the type, two spare bytes and a valid CRC-32.
inline QByteArray SealFirmwareImage(QByteArray ABody, std::uint16_t AType) {
    ABody.append(static_cast<char>(AType & 0xFF));
    ABody.append(static_cast<char>(AType >> 8));
    ABody.append(QByteArray(6, '\0'));
    const std::uint32_t crc = CRC32(AsBytes(ABody));
    for (int i = 0; i < 4; ++i)
        ABody[ABody.size() - 4 + i] = static_cast<char>(crc >> (8 * i));
    return ABody;
}

// A firmware image: N, the records, the type at size - 8 and a valid CRC-32. ATotal < 0
// states the sum of the record lengths.
inline QByteArray MakeFirmwareImage(std::uint16_t AType, const std::vector<TImageRecord>& ARecords,
                                    qint64 ATotal = -1) {
    std::uint32_t total = 0;
    for (const auto& r : ARecords)
        total += r.Length;
    if (ATotal >= 0) total = static_cast<std::uint32_t>(ATotal);
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>(total >> (8 * i)));
    for (const auto& r : ARecords) {
        for (int i = 3; i >= 0; --i)
            b.append(static_cast<char>(r.Address >> (8 * i)));
        b.append(static_cast<char>(r.Length));
        QByteArray d = r.Data.left(r.Length);
        d.resize((r.Length + 15) / 16 * 16, '\0');
        b.append(d);
    }
    return SealFirmwareImage(b, AType);
}

// Records of varied lengths (a 16 and a 20 among them) with recognisable data.
inline std::vector<TImageRecord> SampleRecords(int ACount, std::uint32_t ABase = 0x10000) {
    std::vector<TImageRecord> r;
    std::uint32_t address = ABase;
    for (int i = 0; i < ACount; ++i) {
        TImageRecord rec;
        rec.Address = address;
        rec.Length = static_cast<std::uint8_t>(i == 0 ? 16 : i == 1 ? 20 : 1 + (i * 37) % 255);
        for (int k = 0; k < rec.Length; ++k)
            rec.Data.append(static_cast<char>((i * 7 + k) & 0xFF));
        address += rec.Length;
        r.push_back(rec);
    }
    return r;
}

} // namespace korvel::simtest
