// A simulated Tramor MX or Tramor 8 on loopback, behind the simulated OSC device (reliability
// layer, "/osc/passGet", the "/presets" vocabulary over eight stored presets): it keeps the
// last message of every block address ("/out..."), counts its listeners ("/osc/add" and
// "/osc/del"), and hands every other method to OnTramorMethod (the GPI and memory vocabulary).
// It takes only the Tramor's own messages (SimTramorVocabulary) and refuses the rest.
#pragma once

#include "OSCSimDevice.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace korvel::simtest {

// What a Tramor takes: the device layer's messages, its presets, channel names, blocks (output
// gains with the master, the 8 x 8 mixer, seven equaliser bands, crossover and dynamics of each
// of its eight outputs), the GPI messages of its AGPIs GPIs, reads and writes of its memory (an
// action list of at most AEventSize bytes, the LMI's eight in front) and, with ASerialPort, its
// serial output.
TSimVocabulary SimTramorVocabulary(int AGPIs, int AEventSize, bool ASerialPort);

class TTramorSimDevice {
public:
    // ADevType 12: a Tramor MX, 9: a Tramor 8.
    explicit TTramorSimDevice(int ADevType);
    quint16 Port() const { return Osc.Port(); }
    // Sends one of the device's own reports to the console.
    void Send(const QByteArray& AMessage) { Osc.Report(AMessage); }
    // The wire bytes of the last message heard for a block address (empty when none).
    QByteArray Block(const QByteArray& AAddress) const;

    TOSCSimDevice Osc;
    int DevType;
    std::int32_t Password = 24680;
    int Listeners = 0;                 // "/osc/add" heard
    int Removals = 0;                  // "/osc/del" heard
    std::vector<QByteArray> Addresses; // every address handed on, in order
    std::function<void(IOSCMethod* AMethod)> OnTramorMethod;

private:
    std::map<QByteArray, QByteArray> FBlocks;
};

} // namespace korvel::simtest
