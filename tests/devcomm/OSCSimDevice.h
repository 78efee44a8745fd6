// A simulated OSC device on loopback for the device-layer tests and the end-to-end suites:
// it answers the reliability layer ("/osc/flow"), keeps what it received exactly as a device
// would act on it (each reliable bundle once, in packet order), answers "/osc/passGet" and
// "/osc/getOptions", collects firmware sent with "/osc/update" and counts restarts.
//
// It answers whoever sent the datagram (the console, or a relay in between). It can vanish
// (hears nothing) and come back, and reboot (forgets its packet numbers).
//
// With presets enabled it keeps a preset bank of its own and speaks the "/presets" vocabulary:
// integer messages under ParameterPrefix are its current state, a preset stores and recalls
// that state, "/presets/get" answers with it (and with the editing preset's stored reports),
// and it reports names, the executing and the start-up preset when asked.
//
// It can be reached without a socket as well: Hear takes a datagram from the console, and with
// OnAnswer set every datagram the device sends goes there instead of to the socket.
//
// With a vocabulary (SimVocabulary.h) it reads every datagram itself as well and refuses each
// message that is not in it: the message is recorded in Refused and not acted on. A device
// that refused anything fails the running test when it goes; a test that sends such messages
// on purpose reads and clears Refused.
#pragma once

#include "SimVocabulary.h"

#include "foundation/Clock.h"
#include "osc/Intf.OSC.h"
#include "transport/UdpSocket.h"

#include <QString>

#include <map>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvel::simtest {

struct TSimFirmwareRecord {
    std::uint32_t Address = 0;
    int NumBytes = 0;
    QByteArray Data; // as received, padding included
};

// One "/osc/update" run: the announcement (status 1) and the records after it (status 2).
struct TSimFirmware {
    std::uint32_t TotalBytes = 0;
    std::int32_t VersionValue = 0;
    std::vector<TSimFirmwareRecord> Records;
    std::uint64_t RecordBytes() const {
        std::uint64_t n = 0;
        for (const auto& r : Records)
            n += static_cast<std::uint64_t>(r.NumBytes);
        return n;
    }
};

// The device's preset bank; numbers as the bank keeps them (0-based), on-start as on the wire.
struct TSimPresetBank {
    int Count = 0; // 0: the device has no presets and ignores "/presets"
    std::vector<QString> Names;
    std::vector<std::map<QByteArray, std::int32_t>> Stored;
    std::map<QByteArray, std::int32_t> Current; // the state as it is now
    // Per preset, reports of blocks the device keeps no state of here (wire bytes): what it
    // answers "/presets/get" with after the state above while that preset is the editing one.
    std::vector<std::vector<QByteArray>> StoredReports;
    // "/presets/get" is answered this long after it arrived (as a device that is slow to read
    // its preset), on the clock (foundation/Clock.h); below 0 it is not answered at all.
    int GetAnswerDelayMs = 0;
    // Told when "/presets/get" is heard, before the answer is made from the state above.
    std::function<void()> OnGet;
    int Edit = 0;
    int Executing = 0;
    std::int32_t OnStart = -1;
    QByteArray ParameterPrefix = "/sim/";
};

class TOSCSimDevice {
public:
    TOSCSimDevice();
    ~TOSCSimDevice();
    TOSCSimDevice(const TOSCSimDevice&) = delete;
    TOSCSimDevice& operator=(const TOSCSimDevice&) = delete;

    quint16 Port() const;

    // False: the device is gone (datagrams vanish unheard). True: it is back.
    void SetPresent(bool AOn) { FPresent = AOn; }
    bool Present() const { return FPresent; }
    // As after a power cycle: the packet numbers start again from a renegotiation.
    void Reboot() { FExpected = 0; }
    // False: bundles are heard and acted on but never acknowledged.
    bool AnswerFlows = true;
    // The acknowledgements go this long after the bundle arrived.
    int AckDelayMs = 0;

    // A bank of ACount presets named "Dev 1" ... with empty state.
    void EnablePresets(int ACount);
    TSimPresetBank Presets;
    // Sends a datagram to the console, as the device reports a change of its own.
    void Report(const QByteArray& ABytes) { Answer(ABytes); }
    // A datagram from the console that came without the socket.
    void Hear(const QByteArray& AData) { Received({AData, {}, 0, 0}); }
    // Set: what the device sends goes here, not to the socket.
    std::function<void(const QByteArray& AData)> OnAnswer;

    // The device's settings as it reports them.
    std::int32_t Password = 0;
    std::uint32_t PasswordFlags = 0;
    std::uint32_t Options = 0;

    // Reliable methods acted on, in order (each bundle once).
    std::vector<IntfPtr<IOSCMethod>> Reliable;
    // Plain messages (outside a numbered bundle), in arrival order.
    std::vector<IntfPtr<IOSCMethod>> Plain;
    std::vector<TSimFirmware> Firmware;
    int Datagrams = 0;               // heard while present
    std::vector<QByteArray> Packets; // the datagrams heard while present, as they came
    int Renegotiations = 0;          // "/osc/flow" with Renegotiate IDs
    int NumberedBundles = 0;         // numbered bundles heard (repeats included)
    int RepeatedBundles = 0;         // numbered bundles already acted on
    int OutOfOrderBundles = 0;       // numbered bundles ahead of the expected number
    int AcksSent = 0;
    int Restarts = 0;
    std::vector<std::int64_t> BundleTimesMs; // when each numbered bundle was heard
    // The wire bytes of each "/osc/update" Status argument, in arrival order.
    std::vector<QByteArray> UpdateStatusBytes;
    // True: the device reads the update's Status as a big-endian integer under its "f" tag (as
    // firmware below 1.0.2 does); false: as the float it is tagged.
    bool StatusAsInteger = false;
    // Told of every method the device does not act on itself (reliable or not).
    std::function<void(IOSCMethod* AMethod)> OnOtherMethod;
    // Told after each firmware record is kept.
    std::function<void()> OnFirmwareRecord;
    // Told of every datagram that is not a numbered bundle, as received (a gateway's wire side
    // listens here, see SimPelGateway.h); the device acts on it as well.
    std::function<void(const QByteArray& AData)> OnPlainDatagram;
    // Told of "/osc/restart" (its argument).
    std::function<void(int AGraceful)> OnRestart;
    // Told of each renegotiation heard (counted already), before the device answers it.
    std::function<void()> OnRenegotiation;

    // What the device takes (empty: everything), and why each message it refused was refused.
    TSimVocabulary Vocabulary;
    QStringList Refused;

    // The addresses of the reliable methods acted on.
    QStringList ReliableAddresses() const;
    // The addresses of every message heard while present, in order, read by the device itself
    // ("/osc/flow" included).
    QStringList HeardAddresses() const;

private:
    void Received(const TUdpDatagram& AData);
    void Act(IOSCMethod* AMethod, bool AReliable);
    void Answer(const QByteArray& ABytes);
    void ActPresets(const QString& AAddress, IOSCMethod* AMethod);

    std::unique_ptr<QObject> FContext; // pending delayed answers die with the device
    std::vector<std::unique_ptr<TTimer>> FAnswerTimers; // the answers to "/presets/get" due

    std::unique_ptr<IUdpSocket> FSocket;
    bool FPresent = true;
    std::int32_t FExpected = 0; // the number the device expects next
    QHostAddress FPeer;
    quint16 FPeerPort = 0;
};

// Builders of OSC bytes, written independently of the codec the console uses.
QByteArray SimOscString(const QByteArray& AText);
QByteArray SimOscInt(std::int32_t AValue);
QByteArray SimOscMessage(const QByteArray& AAddress, const QByteArray& ATags,
                         const QByteArray& AArgs = {});
QByteArray SimOscStringArg(const QString& AText);
// "/osc/flow" iiTT as a device sends it ("F" for false arguments).
QByteArray SimFlowMessage(std::int32_t ACurrent, std::int32_t AExpected, bool ARenegotiate = false,
                          bool AAnswer = false);

// What a simulated device keeps of the values set on it: the last message that set each address.
class TSimSettings {
public:
    // Sets a value as the device itself would, without reporting it.
    void Set(const QByteArray& AAddress, const QByteArray& ATags, const QByteArray& AArgs);
    // The wire bytes of the last message that set AAddress (empty when none).
    QByteArray Setting(const QByteArray& AAddress) const;
    // The arguments of that message (after the type tags).
    QByteArray SettingArgs(const QByteArray& AAddress) const;

protected:
    std::map<QByteArray, QByteArray> FSettings;
};

} // namespace korvel::simtest
