/*
 * Simulates the Quillex OSC devices. Each TQuillexSimState is seeded with the settings of its kind
 * and keeps each setting as the last whole message sent for its address. Act records each address
 * it hears and answers "/osc/add", "/priority/-1/get" and "/osc/passGet" through the callback it
 * is given; it also records play-sound requests and stores setting messages. TQuillexSimDevice
 * hands each OSC method that its TOSCSimDevice does not handle itself to Act, and sends the
 * answers back as device reports.
 */
#include "QuillexSimDevice.h"

#include "SimCapture.h"

#include "osc/Intf.OSC.h"
#include "tests/support/OSCBytes.h"

#include <QtEndian>

#include <bit>

namespace korvel::simtest {

QByteArray SimOscFloat(float AValue) {
    return test::OscFloat(AValue);
}

QByteArray SimOscBlob(const QByteArray& AData) {
    return test::OscBlob(AData);
}

// The address ends at the first NUL; a message with no NUL is returned whole.
QByteArray SimOscAddress(const QByteArray& AMessage) {
    const qsizetype nul = AMessage.indexOf('\0');
    return nul < 0 ? AMessage : AMessage.left(nul);
}

namespace {

// A command set of one command: 10.0.0.<AHost>:9000 with the text.
QByteArray SampleCommands(int AHost, const QByteArray& AText) {
    QByteArray r;
    // The first word is the IPv4 address 10.0.0.<AHost>: AHost 21 gives 0x0A000015.
    r += SimOscInt(static_cast<std::int32_t>((10u << 24) | static_cast<std::uint32_t>(AHost)));
    r += QByteArray("\x23\x28\x00\x00", 4); // port 9000, version 0
    r += SimOscInt(16);
    r += SimOscInt(static_cast<std::int32_t>(AText.size()));
    r += AText;
    return r;
}

bool IsSetting(const QByteArray& AAddress) {
    // A sound request is handled by Act and must never be kept as a setting.
    if (AAddress == "/qx/0/playSound") return false;
    return AAddress.startsWith("/qx/0/") || AAddress.startsWith("/welkan8/") ||
           AAddress == "/priority/-1/set";
}

} // namespace

// Sender and Paging share the format and IGMP settings, Receiver returns early with its volumes
// and mode, and only Paging adds the zone names, paging options and command blobs.
TQuillexSimState::TQuillexSimState(TQXSimKind AKind) : Kind(AKind) {
    Set("/qx/0/source", "i", SimOscInt(1));
    Set("/qx/0/zone", "i", SimOscInt(3));
    Set("/qx/0/channel", "i", SimOscInt(0));
    Set("/qx/0/source/standalone", "F", {});
    Set("/priority/-1/set", "is", SimOscInt(2) + SimOscString(""));
    if (AKind == TQXSimKind::Receiver) {
        Set("/qx/0/vol/1", "f", SimOscFloat(-3.0f));
        Set("/qx/0/vol/1/mute", "F", {});
        Set("/qx/0/vol/2", "f", SimOscFloat(-6.0f));
        Set("/qx/0/vol/2/mute", "T", {});
        Set("/qx/0/vol/-1", "f", SimOscFloat(0.0f));
        Set("/qx/0/vol/-1/mute", "F", {});
        Set("/qx/0/mode", "i", SimOscInt(1));
        Set("/qx/0/mode/invert", "T", {});
        Set("/qx/0/source/offset/value", "i", SimOscInt(4));
        return;
    }
    Set("/qx/0/format", "i", SimOscInt(1));
    Set("/qx/0/igmp/querier", "T", {});
    if (AKind != TQXSimKind::Paging) return;
    // For example "/qx/0/zoneConfig/3" is set to the string "Hall 3".
    for (int z = 1; z <= 8; ++z)
        Set("/qx/0/zoneConfig/" + QByteArray::number(z), "s",
            SimOscString("Hall " + QByteArray::number(z)));
    Set("/qx/0/auxMode", "T", {});
    Set("/qx/0/dingDong/start", "T", {});
    Set("/qx/0/dingDong/end", "F", {});
    Set("/welkan8/keepSelection", "T", {});
    Set("/welkan8/pttAsTogle", "F", {});
    Set("/qx/0/zoneCommand/2/1", "b", SimOscBlob(SampleCommands(21, "lights up")));
    Set("/qx/0/presetCommand/1/2", "b", SimOscBlob(SampleCommands(17, "preset off")));
    Set("/qx/0/alarmCommand/1", "b", SimOscBlob(SampleCommands(24, "siren")));
}

// One stored message per address, in the iteration order of FSettings.
std::vector<QByteArray> TQuillexSimState::Report() const {
    std::vector<QByteArray> r;
    for (const auto& [address, message] : FSettings)
        r.push_back(message);
    return r;
}

void TQuillexSimState::Act(const QByteArray& AMessage,
                           const std::function<void(const QByteArray&)>& ASendOut) {
    // What the device reports seeds the Quillex fuzz target (scripts/fuzz_seeds_from_sims.py).
    auto ASend = [&ASendOut](const QByteArray& b) {
        CaptureSimTraffic("quillex_sim.bin", b);
        ASendOut(b);
    };
    const QByteArray address = SimOscAddress(AMessage);
    // Every message is recorded, including those the device otherwise ignores.
    Addresses.push_back(address);
    if (address == "/osc/add") {
        ++Listeners;
        for (const QByteArray& m : Report())
            ASend(m);
    } else if (address == "/osc/del") {
        ++Removals;
    } else if (address == "/priority/-1/get") {
        ++PriorityQueries;
        ASend(Setting("/priority/-1/set"));
    } else if (address == "/osc/passGet") {
        ASend(SimOscMessage("/osc/passSet", "ii",
                            SimOscInt(Password) +
                                SimOscInt(static_cast<std::int32_t>(PasswordFlags))));
    } else if (address == "/qx/0/playSound") {
        // The sound number is the last four bytes read as a big-endian int32, and it is kept only
        // when the message has at least four bytes.
        const QByteArray args = AMessage.right(4);
        if (AMessage.size() >= 4) Sounds.push_back(qFromBigEndian<qint32>(args.constData()));
    } else if (IsSetting(address)) {
        // Replaces any earlier message for the same address; addresses that are not settings are
        // only recorded.
        FSettings[address] = AMessage;
    }
}

TQuillexSimDevice::TQuillexSimDevice(TQXSimKind AKind, const QString& AFirmware)
    : State(AKind), Firmware(AFirmware) {
    // Taken from the state at construction.
    Osc.Password = State.Password;
    Osc.PasswordFlags = State.PasswordFlags;
    Osc.OnOtherMethod = [this](IOSCMethod* AMethod) {
        // Answers from Act go out as device reports through the same OSC device.
        State.Act(AMethod->AsOSCBytes(), [this](const QByteArray& b) { Osc.Report(b); });
    };
}

} // namespace korvel::simtest
