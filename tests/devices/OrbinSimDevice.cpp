/*
 * Simulates a wall controller's configuration and answers. TOrbinSimState keeps each setting as
 * the whole message that last set it and reads integers, floats, strings and the eight-word state
 * arrays back out of those bytes. It answers "/get" requests by sending the stored "/set" message.
 * TOrbinSimDevice puts this state behind the simulated OSC device: messages that Osc hands to
 * OnOtherMethod are turned back into wire bytes for Act, and Act's answers go out as device
 * reports.
 */
#include "OrbinSimDevice.h"

#include "tests/devcomm/QuillexSimDevice.h"
#include "tests/devcomm/SimCapture.h"

#include <QtEndian>

#include <bit>

namespace korvel::simtest {

// Appends the eight values as OSC integer arguments, in order, to match the "iiiiiiii" type tags
// each state message carries.
QByteArray SimOrbinStateArgs(const std::array<std::int32_t, 8>& AInputs) {
    QByteArray r;
    for (std::int32_t v : AInputs)
        r += SimOscInt(v);
    return r;
}

namespace {

// Only these addresses may replace a stored setting in Act.
bool IsSetting(const QByteArray& AAddress) {
    return AAddress.endsWith("/set") || AAddress == "/maxValue" || AAddress == "/minValue";
}

} // namespace

TOrbinSimState::TOrbinSimState() {
    // A controller that was configured before: outputs 1, 2, 3 and 5, a target of its own.
    Set("/targetCh/set", "i", SimOscInt(0b10111));
    Set("/targetMAC/set", "s", SimOscString("00-1A-2B-3C-4D-5E"));
    // Output 1's word differs in every state: state s sets bit s-1, so state 3 gives 4. Outputs 4,
    // 6, 7 and 8 stay 0.
    for (int s = 1; s <= 8; ++s) {
        std::array<std::int32_t, 8> inputs{};
        inputs[0] = 1 << (s - 1);         // input s to output 1
        inputs[1] = s % 2 ? 0x81 : 0x06;  // inputs 1 and 8, or 2 and 3, to output 2
        inputs[2] = 0xFF;                 // every input to output 3
        inputs[4] = s == 8 ? 0x02 : 0x10; // input 2 (state 8) or 5 to output 5
        Set("/state" + QByteArray::number(s) + "/set", "iiiiiiii", SimOrbinStateArgs(inputs));
    }
    Set("/enabledStates/set", "i", SimOscInt(0b10110101));
    Set("/options/set", "i", SimOscInt(0x07));
    Set("/targetZone/set", "s", SimOscString("[3]"));
    Set("/targetSceneOffset/set", "i", SimOscInt(12));
    Set("/targetDMXSubmaster/set", "i", SimOscInt(7));
    Set("/maxValue", "f", SimOscFloat(6.5f));
    Set("/minValue", "f", SimOscFloat(-30.0f));
}

// Reads the first four argument bytes as a big-endian 32-bit integer, OSC's byte order. An address
// whose arguments are shorter than four bytes reads as 0.
std::int32_t TOrbinSimState::Int(const QByteArray& AAddress) const {
    const QByteArray a = SettingArgs(AAddress);
    return a.size() >= 4 ? qFromBigEndian<qint32>(a.constData()) : 0;
}

// Reinterprets the same four bytes as a float rather than converting the integer, because OSC
// floats travel as raw bit patterns. "/maxValue" seeded with 6.5f reads back as 6.5.
float TOrbinSimState::Float(const QByteArray& AAddress) const {
    return std::bit_cast<float>(Int(AAddress));
}

// OSC strings are padded with NULs to a multiple of four bytes, so cutting at the first NUL leaves
// the text: "[3]" plus one NUL gives "[3]". With no NUL, all the bytes are returned.
QByteArray TOrbinSimState::Text(const QByteArray& AAddress) const {
    const QByteArray a = SettingArgs(AAddress);
    const qsizetype nul = a.indexOf('\0');
    return nul < 0 ? a : a.left(nul);
}

// Words the stored message lacks stay 0, so a state with no stored message reads as eight zeros.
std::array<std::int32_t, 8> TOrbinSimState::State(int AState) const {
    std::array<std::int32_t, 8> r{};
    const QByteArray a = SettingArgs("/state" + QByteArray::number(AState) + "/set");
    for (int o = 0; o < 8 && a.size() >= 4 * (o + 1); ++o)
        r[static_cast<std::size_t>(o)] = qFromBigEndian<qint32>(a.constData() + 4 * o);
    return r;
}

void TOrbinSimState::Act(const QByteArray& AMessage,
                         const std::function<void(const QByteArray&)>& ASendOut) {
    // What the device reports seeds the controllers' fuzz target.
    auto ASend = [&ASendOut](const QByteArray& b) {
        CaptureSimTraffic("orbin_sim.bin", b);
        ASendOut(b);
    };
    const QByteArray address = SimOscAddress(AMessage);
    Addresses.push_back(address);
    if (address == "/osc/add") {
        ++Listeners;
    } else if (address == "/osc/del") {
        ++Removals;
    } else if (address == "/state*/get") {
        ++Requests;
        for (int s = 1; s <= 8; ++s)
            ASend(Setting("/state" + QByteArray::number(s) + "/set"));
    } else if (address.endsWith("/get")) {
        ++Requests;
        // Drops the four bytes "/get" and appends "/set", so "/targetZone/get" becomes
        // "/targetZone/set". The report is sent only when it is not empty.
        const QByteArray report = Setting(address.left(address.size() - 4) + "/set");
        if (!report.isEmpty()) ASend(report);
    } else if (IsSetting(address) && FSettings.count(address)) {
        FSettings[address] = AMessage;
    }
}

TOrbinSimDevice::TOrbinSimDevice() {
    Osc.Password = State.Password;
    Osc.PasswordFlags = 1;
    // The method is re-encoded to wire bytes for Act, and Act's answers leave through Osc.Report
    // like the device's own reports.
    Osc.OnOtherMethod = [this](IOSCMethod* AMethod) {
        State.Act(AMethod->AsOSCBytes(), [this](const QByteArray& b) { Osc.Report(b); });
    };
}

} // namespace korvel::simtest
