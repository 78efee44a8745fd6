// A simulated two-input, six-output processor on loopback: the simulated OSC device with a
// bank of fourteen presets, which keeps the last value of every block address it is sent,
// answers "/OT2x6/getLevels" with the levels and mute bits the test sets, and takes the
// hardware mutes from an "/OT2x6/setLevels" the console sends. It takes only the device's own
// messages (SimFasmerVocabulary) and refuses the rest.
#pragma once

#include "OSCSimDevice.h"

#include <QByteArray>

#include <array>
#include <map>

namespace korvel::simtest {

// What the two-input, six-output processor takes: the device layer's messages, its fourteen
// presets, channel names, blocks (input and output gains with the master, the 2 x 6 mixer,
// 8-band input and 13-band output equalisers, crossovers, dynamics, input and output delays)
// and its level messages.
TSimVocabulary SimFasmerVocabulary();

class TFasmerSimDevice {
public:
    TFasmerSimDevice();
    quint16 Port() const { return Osc.Port(); }
    // Sends one of the device's own messages to the console.
    void Send(const QByteArray& AMessage) { Osc.Report(AMessage); }
    // The "/OT2x6/setLevels" bytes of ALevels and AMutes.
    static QByteArray LevelsMessage(const std::array<float, 8>& ALevels, std::int32_t AMutes);

    TOSCSimDevice Osc;
    // What "/OT2x6/getLevels" is answered with.
    std::array<float, 8> Levels{};
    std::int32_t Mutes = 0;
    // Replaces the answer with these bytes when not empty (a malformed reply).
    QByteArray LevelsReply;
    int LevelRequests = 0;
    // The hardware mutes the console set last (-1: none yet).
    std::int32_t MutesSet = -1;
    // The last wire bytes of every other address heard.
    std::map<QString, QByteArray> Blocks;
};

} // namespace korvel::simtest
