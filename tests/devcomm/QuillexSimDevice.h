// Simulated Quillex devices: a QXS-2 sender, a QX-Welkan8 paging sender and a QXR-2 receiver.
//
// TQuillexSimState is the device's behaviour, apart from any transport: it keeps every setting
// of the sender and receiver vocabularies ("/qx/0/...", "/welkan8/...", the priority) as the
// last message that set it, reports them all to a listener after "/osc/add", answers
// "/priority/-1/get" and "/osc/passGet", keeps command sets as the blobs it was sent and
// records the test sounds it was asked to play.
//
// TQuillexSimDevice puts it on loopback behind the simulated OSC device (reliability layer,
// firmware update); the end-to-end tests put it behind a node in a far namespace.
#pragma once

#include "OSCSimDevice.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace korvel::simtest {

enum class TQXSimKind { Sender, Paging, Receiver };

QByteArray SimOscFloat(float AValue);
QByteArray SimOscBlob(const QByteArray& AData);

class TQuillexSimState : public TSimSettings {
public:
    explicit TQuillexSimState(TQXSimKind AKind);

    // Acts on one OSC message (its wire bytes); answers go through ASend.
    void Act(const QByteArray& AMessage, const std::function<void(const QByteArray&)>& ASend);
    // Every setting as the device reports it.
    std::vector<QByteArray> Report() const;
    // Set (TSimSettings) sets a value as the device's own front panel would.

    TQXSimKind Kind;
    std::int32_t Password = 73519;
    std::uint32_t PasswordFlags = 1;
    int Listeners = 0; // "/osc/add" heard
    int Removals = 0;  // "/osc/del" heard
    int PriorityQueries = 0;
    std::vector<std::int32_t> Sounds;
    std::vector<QByteArray> Addresses; // every address heard, in order
};

// The address of an OSC message's bytes.
QByteArray SimOscAddress(const QByteArray& AMessage);

// A simulated Quillex device on loopback.
class TQuillexSimDevice {
public:
    explicit TQuillexSimDevice(TQXSimKind AKind,
                               const QString& AFirmware = QStringLiteral("1.0.18"));
    quint16 Port() const { return Osc.Port(); }
    // Sends one of the device's own reports to the console.
    void Send(const QByteArray& AMessage) { Osc.Report(AMessage); }

    TOSCSimDevice Osc;
    TQuillexSimState State;
    QString Firmware;
};

} // namespace korvel::simtest
