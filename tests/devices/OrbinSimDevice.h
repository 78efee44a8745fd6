// Simulated wall controllers (Orbin-1, Lisk-5N).
//
// TOrbinSimState is the device's behaviour, apart from any transport: it keeps its
// configuration as the last message that set each value ("/targetCh/set", "/targetMAC/set",
// "/state1/set" ... "/state8/set", "/enabledStates/set", "/options/set", "/targetZone/set",
// "/targetSceneOffset/set", "/targetDMXSubmaster/set", "/maxValue", "/minValue"), answers each
// "/get" request with the matching "/set" report ("/state*/get" brings all eight states) and
// takes the configuration bundle the console sends.
//
// TOrbinSimDevice puts it on loopback behind the simulated OSC device (reliability layer,
// "/osc/passGet").
#pragma once

#include "tests/devcomm/OSCSimDevice.h"

#include <QByteArray>

#include <array>
#include <functional>
#include <map>
#include <vector>

namespace korvel::simtest {

class TOrbinSimState : public TSimSettings {
public:
    TOrbinSimState();

    // Acts on one OSC message (its wire bytes); answers go through ASend.
    void Act(const QByteArray& AMessage, const std::function<void(const QByteArray&)>& ASend);
    // The eight integers of state AState (1 to 8) as the device keeps them.
    std::array<std::int32_t, 8> State(int AState) const;
    // The first argument of AAddress read as an integer, a float or a string.
    std::int32_t Int(const QByteArray& AAddress) const;
    float Float(const QByteArray& AAddress) const;
    QByteArray Text(const QByteArray& AAddress) const;

    std::int32_t Password = 48213;
    int Listeners = 0;                 // "/osc/add" heard
    int Removals = 0;                  // "/osc/del" heard
    int Requests = 0;                  // "/get" requests heard
    std::vector<QByteArray> Addresses; // every address heard, in order
};

class TOrbinSimDevice {
public:
    TOrbinSimDevice();
    quint16 Port() const { return Osc.Port(); }
    // Sends one of the device's own reports to the console.
    void Send(const QByteArray& AMessage) { Osc.Report(AMessage); }

    TOSCSimDevice Osc;
    TOrbinSimState State;
};

QByteArray SimOrbinStateArgs(const std::array<std::int32_t, 8>& AInputs);

} // namespace korvel::simtest
