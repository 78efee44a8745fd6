/*
 * Implements the simulated OSC device. Received takes each datagram from the loopback socket or
 * from Hear, records it, and may check it against the vocabulary. It then either acts on every
 * message as plain or, when the first message is a four-argument "/osc/flow", runs the
 * numbered-bundle protocol and acknowledges. Act dispatches by address to the preset bank,
 * password, options, restart and firmware handling. Answer sends each reply to the last sender or
 * to OnAnswer. The OSC byte builders and TSimSettings sit alongside.
 */
#include "OSCSimDevice.h"

#include "SimCapture.h"

#include "foundation/Clock.h"
#include "osc/OSC.Server.h"
#include "osc/OSC.Utils.h"
#include "tests/support/OSCBytes.h"

#include <QObject>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

namespace korvel::simtest {

QByteArray SimOscString(const QByteArray& AText) {
    return test::OscString(AText);
}

QByteArray SimOscInt(std::int32_t AValue) {
    return test::OscInt(AValue);
}

// The text goes out in its Latin-1 form.
QByteArray SimOscStringArg(const QString& AText) {
    return SimOscString(AText.toLatin1());
}

QByteArray SimOscMessage(const QByteArray& AAddress, const QByteArray& ATags,
                         const QByteArray& AArgs) {
    return test::OscMessage(AAddress, ATags, AArgs);
}

// Tags are "ii" plus one T or F per flag; T and F carry no argument bytes, so only the two
// integers follow. SimFlowMessage(0, 5) gives tags iiFF with arguments 0 and 5.
QByteArray SimFlowMessage(std::int32_t ACurrent, std::int32_t AExpected, bool ARenegotiate,
                          bool AAnswer) {
    QByteArray tags = "ii";
    tags += ARenegotiate ? 'T' : 'F';
    tags += AAnswer ? 'T' : 'F';
    return SimOscMessage("/osc/flow", tags, SimOscInt(ACurrent) + SimOscInt(AExpected));
}

// FContext owns the delayed acknowledgement timers, so none fires after the device is gone.
TOSCSimDevice::TOSCSimDevice() : FContext(std::make_unique<QObject>()) {
    FSocket = CreateQtUdpSocket();
    FSocket->Bind(QHostAddress::LocalHost, 0);
    FSocket->OnDatagram = [this](const TUdpDatagram& d) { Received(d); };
}

TOSCSimDevice::~TOSCSimDevice() {
    // Refusals that the test did not read and clear fail the running test when the device is
    // destroyed.
    if (!Refused.isEmpty())
        ADD_FAILURE() << "the simulated device refused:\n  "
                      << Refused.join(QStringLiteral("\n  ")).toStdString();
}

quint16 TOSCSimDevice::Port() const {
    return FSocket->LocalPort();
}

// Reads the addresses from the raw packets, so the messages inside bundles and "/osc/flow" are
// listed too; packets that came while the device was absent were never stored.
QStringList TOSCSimDevice::HeardAddresses() const {
    QStringList r;
    for (const QByteArray& p : Packets)
        for (const QByteArray& a : SimDatagramAddresses(p))
            r << QString::fromLatin1(a);
    return r;
}

QStringList TOSCSimDevice::ReliableAddresses() const {
    QStringList r;
    for (const auto& m : Reliable)
        r << m->OSCMethodAddress();
    return r;
}

// Every answer is captured to osc_sim.bin. OnAnswer takes precedence over the socket, and after a
// datagram taken by Hear (sender port 0) no socket answer is sent.
void TOSCSimDevice::Answer(const QByteArray& ABytes) {
    CaptureSimTraffic("osc_sim.bin", ABytes);
    if (OnAnswer)
        OnAnswer(ABytes);
    else if (FPeerPort != 0)
        FSocket->SendTo(ABytes, FPeer, FPeerPort);
}

void TOSCSimDevice::Received(const TUdpDatagram& AData) {
    // An absent device ignores the datagram entirely: nothing is counted or recorded.
    if (!FPresent) return;
    ++Datagrams;
    Packets.push_back(AData.Data);
    // Answers go to whoever sent last, the console or a relay.
    FPeer = AData.Sender;
    FPeerPort = AData.SenderPort;
    std::vector<IntfPtr<IOSCMethod>> messages;
    UnpackOSCPacket(
        reinterpret_cast<const std::uint8_t*>(AData.Data.constData()),
        static_cast<std::size_t>(AData.Data.size()),
        [&](const std::uint8_t* p, std::size_t n) {
            IntfPtr<IOSCMethod> m = CreateOSCMethod();
            TOSCReader r(p, n);
            // Messages that fail to decode are left out silently.
            if (m->FromOSCBytes(r, true)) messages.push_back(m);
        },
        [](const QString&) {});
    // The device's own reading decides what it takes.
    std::vector<bool> taken(messages.size(), true);
    if (!Vocabulary.IsEmpty()) {
        std::vector<TSimMessage> read;
        QString why;
        // A datagram the device's own reader cannot parse is refused as a whole, and nothing in it
        // is acted on.
        if (!SimReadDatagram(AData.Data, read, why)) {
            Refused << why;
            return;
        }
        // Both readings must find the same number of messages, so that taken[i] lines up with
        // messages[i].
        if (read.size() != messages.size()) {
            Refused << QStringLiteral("a datagram of %1 messages read as %2")
                           .arg(read.size())
                           .arg(messages.size());
            return;
        }
        for (std::size_t i = 0; i < read.size(); ++i) {
            const QString refusal = Vocabulary.Refusal(read[i]);
            if (refusal.isEmpty()) continue;
            Refused << refusal;
            // A refused message stays in the list but is skipped when acting.
            taken[i] = false;
        }
    }
    if (messages.empty()) return;
    IOSCMethod* head = messages.front().get();
    // Only a datagram whose first message is "/osc/flow" with four arguments counts as numbered;
    // any other is acted on in full as plain messages and passed to OnPlainDatagram.
    if (head->OSCMethodAddress() != QLatin1String("/osc/flow") || head->OSCParameterCount() != 4) {
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (taken[i]) Act(messages[i].get(), false);
        if (OnPlainDatagram) OnPlainDatagram(AData.Data);
        return;
    }
    // If the flow header itself was refused, the whole bundle is ignored and not acknowledged.
    if (!taken[0]) return;
    const std::int32_t current = head->Parameter(0)->AsInt();
    const bool renegotiate = head->Parameter(2)->AsBool();
    const bool answer = head->Parameter(3)->AsBool();
    if (renegotiate) {
        ++Renegotiations;
        // Renegotiation makes the next expected number one past the header's current number; the
        // rest of that datagram is not acted on.
        FExpected = current + 1;
        if (OnRenegotiation) OnRenegotiation();
    } else {
        ++NumberedBundles;
        BundleTimesMs.push_back(ClockMs());
        // Only the exact expected number is acted on, and then the expected number advances. With
        // FExpected 5, bundle 5 is acted on and makes it 6, a bundle 4 or a second 5 counts as
        // repeated, and bundle 7 counts as out of order; the last two are not acted on.
        if (current == FExpected) {
            ++FExpected;
            for (std::size_t i = 1; i < messages.size(); ++i)
                if (taken[i]) Act(messages[i].get(), true);
        } else if (current < FExpected) {
            ++RepeatedBundles;
        } else {
            ++OutOfOrderBundles;
        }
    }
    // The acknowledgement carries the next number expected, so after a repeated or out-of-order
    // bundle it carries the same number as before.
    if (answer && AnswerFlows) {
        ++AcksSent;
        const QByteArray ack = SimFlowMessage(0, FExpected);
        // A delayed acknowledgement runs on a timer owned by FContext and is dropped if the device
        // goes first.
        if (AckDelayMs > 0)
            QTimer::singleShot(AckDelayMs, FContext.get(), [this, ack] { Answer(ack); });
        else
            Answer(ack);
    }
}

void TOSCSimDevice::EnablePresets(int ACount) {
    // Resets only the bank's size, names and stored states; Current, StoredReports, Edit,
    // Executing and OnStart keep their values.
    Presets.Count = ACount;
    Presets.Names.clear();
    for (int i = 0; i < ACount; ++i)
        Presets.Names.push_back(QStringLiteral("Dev %1").arg(i + 1));
    Presets.Stored.assign(static_cast<std::size_t>(ACount), {});
}

void TOSCSimDevice::ActPresets(const QString& AAddress, IOSCMethod* AMethod) {
    TSimPresetBank& b = Presets;
    const int n = AMethod->OSCParameterCount();
    // A missing argument reads as 0, which lies outside the 1-based preset range.
    auto arg = [&](int i) { return i < n ? AMethod->Parameter(i)->AsInt() : 0; };
    auto inRange = [&](int AOneBased) { return AOneBased >= 1 && AOneBased <= b.Count; };
    // at takes a 1-based preset number and indexes Stored with it minus one.
    auto at = [&](int AOneBased) -> auto& {
        return b.Stored[static_cast<std::size_t>(AOneBased - 1)];
    };
    if (AAddress == QLatin1String("/presets/setStatus") && n == 1) {
        if (!inRange(arg(0))) return;
        // Edit is kept 0-based: setStatus 3 makes index 2 the editing preset and loads its stored
        // state as the current one.
        b.Edit = arg(0) - 1;
        b.Current = at(arg(0));
    } else if (AAddress == QLatin1String("/presets/get")) {
        if (b.OnGet) b.OnGet();
        // A negative delay means the request is heard (OnGet runs) but never answered.
        if (b.GetAnswerDelayMs < 0) return;
        // The answer is what the device holds when the request comes.
        std::vector<QByteArray> answer;
        // Each current entry goes as its own one-integer message, in the map's address order,
        // followed by the editing preset's stored reports.
        for (const auto& [address, value] : b.Current)
            answer.push_back(SimOscMessage(address, "i", SimOscInt(value)));
        if (b.Edit >= 0 && b.Edit < static_cast<int>(b.StoredReports.size()))
            for (const QByteArray& report : b.StoredReports[static_cast<std::size_t>(b.Edit)])
                answer.push_back(report);
        auto send = [this, answer] {
            for (const QByteArray& a : answer)
                Answer(a);
        };
        if (b.GetAnswerDelayMs > 0) {
            // The timer is kept in FAnswerTimers, so each pending answer lives as long as the
            // device.
            FAnswerTimers.push_back(
                CreateTimer(TTimer::tkSingleShot, "TOSCSimDevice.GetAnswer", send));
            FAnswerTimers.back()->Start(b.GetAnswerDelayMs);
        } else {
            send();
        }
    } else if (AAddress == QLatin1String("/presets/edit/store")) {
        // Stores the current state into the editing preset; Edit is 0-based and at takes a 1-based
        // number, hence the + 1.
        at(b.Edit + 1) = b.Current;
    } else if (AAddress == QLatin1String("/presets/edit/getNames")) {
        // Answers with one setName message per preset, numbered from 1.
        for (int i = 0; i < b.Count; ++i)
            Answer(SimOscMessage("/presets/edit/setName", "is",
                                 SimOscInt(i + 1) +
                                     SimOscStringArg(b.Names[static_cast<std::size_t>(i)])));
    } else if (AAddress == QLatin1String("/presets/edit/setName") && n == 2) {
        if (inRange(arg(0)))
            b.Names[static_cast<std::size_t>(arg(0) - 1)] = AMethod->Parameter(1)->AsString();
    } else if (AAddress == QLatin1String("/presets/edit/exec") && n == 1) {
        if (!inRange(arg(0))) return;
        // Executing is kept 0-based as well and is reported plus one.
        b.Executing = arg(0) - 1;
        b.Current = at(arg(0));
    } else if (AAddress == QLatin1String("/presets/edit/exec/get")) {
        Answer(SimOscMessage("/presets/edit/exec", "i", SimOscInt(b.Executing + 1)));
    } else if (AAddress == QLatin1String("/presets/live/store") && n == 1) {
        if (inRange(arg(0))) at(arg(0)) = b.Current;
    } else if (AAddress == QLatin1String("/presets/onstart/set") && n == 1) {
        // OnStart is kept as sent, neither checked nor shifted; it stays -1 until set.
        b.OnStart = arg(0);
    } else if (AAddress == QLatin1String("/presets/onstart/get")) {
        Answer(SimOscMessage("/presets/onstart/set", "i", SimOscInt(b.OnStart)));
    }
}

void TOSCSimDevice::Act(IOSCMethod* AMethod, bool AReliable) {
    (AReliable ? Reliable : Plain).push_back(IntfPtr<IOSCMethod>(AMethod));
    const QString a = AMethod->OSCMethodAddress();
    const int n = AMethod->OSCParameterCount();
    // Preset handling applies only while the bank has presets; otherwise "/presets" and prefix
    // messages fall through to the dispatch below.
    if (Presets.Count > 0) {
        if (a.startsWith(QLatin1String("/presets/"))) {
            ActPresets(a, AMethod);
            return;
        }
        // A message under ParameterPrefix with exactly one integer argument becomes part of the
        // current state: "/sim/gain" with 7 sets Current["/sim/gain"] to 7.
        if (a.toLatin1().startsWith(Presets.ParameterPrefix) && n == 1 &&
            AMethod->Parameter(0)->ParamType() == opInteger) {
            Presets.Current[a.toLatin1()] = AMethod->Parameter(0)->AsInt();
            return;
        }
    }
    if (a == QLatin1String("/osc/passGet")) {
        Answer(SimOscMessage("/osc/passSet", "ii",
                             SimOscInt(Password) +
                                 SimOscInt(static_cast<std::int32_t>(PasswordFlags))));
    } else if (a == QLatin1String("/osc/passSet") && n == 2) {
        Password = AMethod->Parameter(0)->AsInt();
        PasswordFlags = AMethod->Parameter(1)->AsUInt();
    } else if (a == QLatin1String("/osc/getOptions")) {
        Answer(
            SimOscMessage("/osc/setOptions", "i", SimOscInt(static_cast<std::int32_t>(Options))));
    } else if (a == QLatin1String("/osc/setOptions") && n == 1) {
        Options = AMethod->Parameter(0)->AsUInt();
    } else if (a == QLatin1String("/osc/restart")) {
        ++Restarts;
        // A restart without an argument counts as graceful 0.
        const int graceful = n > 0 ? AMethod->Parameter(0)->AsInt() : 0;
        if (OnRestart) OnRestart(graceful);
    } else if (a == QLatin1String("/osc/update") && n == 4) {
        IOSCParameter* arg = AMethod->Parameter(0);
        // The raw Status bytes are kept for every update message, whatever the status turns out to
        // be.
        UpdateStatusBytes.push_back(arg->AsOSCBytes(false));
        const QByteArray raw = UpdateStatusBytes.back();
        // With StatusAsInteger, the four argument bytes are taken as a big-endian integer, so
        // bytes 00 00 00 01 read as 1; otherwise the argument is read as the float it is tagged.
        const float status = StatusAsInteger && raw.size() == 4
                                 ? static_cast<float>(qFromBigEndian<qint32>(raw.constData()))
                                 : arg->AsFloat();
        // Status 1 opens a new firmware run with its total and version. Status 2 adds a record to
        // the latest run, and a record that comes before any announcement is dropped.
        if (status == 1.0f) {
            TSimFirmware f;
            f.TotalBytes = AMethod->Parameter(1)->AsUInt();
            f.VersionValue = AMethod->Parameter(2)->AsInt();
            Firmware.push_back(f);
        } else if (status == 2.0f && !Firmware.empty()) {
            TSimFirmwareRecord r;
            r.NumBytes = AMethod->Parameter(1)->AsInt();
            r.Address = AMethod->Parameter(2)->AsUInt();
            r.Data = AMethod->Parameter(3)->AsBlob();
            Firmware.back().Records.push_back(r);
            if (OnFirmwareRecord) OnFirmwareRecord();
        }
    } else if (OnOtherMethod) {
        OnOtherMethod(AMethod);
    }
}

void TSimSettings::Set(const QByteArray& AAddress, const QByteArray& ATags,
                       const QByteArray& AArgs) {
    // A later Set of the same address replaces the earlier message.
    FSettings[AAddress] = SimOscMessage(AAddress, ATags, AArgs);
}

QByteArray TSimSettings::Setting(const QByteArray& AAddress) const {
    auto it = FSettings.find(AAddress);
    return it == FSettings.end() ? QByteArray() : it->second;
}

QByteArray TSimSettings::SettingArgs(const QByteArray& AAddress) const {
    const QByteArray m = Setting(AAddress);
    if (m.isEmpty()) return {};
    // Skips the padded address, finds the NUL that ends the type tags and starts the arguments at
    // the next multiple of four. For address "/abc" (8 bytes padded) and a two-character tag
    // string, the NUL is at 10 and the arguments start at 12.
    const qsizetype tags = SimOscString(AAddress).size();
    const qsizetype nul = m.indexOf('\0', tags);
    if (nul < 0) return {};
    return m.mid((nul + 4) / 4 * 4);
}

} // namespace korvel::simtest
