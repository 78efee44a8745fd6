// What a simulated device accepts: its own reading of the OSC bytes it hears and its own table
// of the messages it takes (address, type tags, argument ranges), written from the devices'
// documented message tables and kept apart from the console's codec and footprints. A
// simulated device with a vocabulary refuses, and counts, every message that is not in it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace korvel::simtest {

// One argument as read from the wire.
struct TSimArg {
    char Tag = 0;
    std::int64_t Int = 0; // 'i', 'h'
    double Real = 0;      // 'f', 'd'
    QByteArray Bytes;     // 's', 'b'
};

// One message as read from the wire.
struct TSimMessage {
    QByteArray Address;
    QByteArray Tags; // without the leading ','
    std::vector<TSimArg> Args;
};

// Reads the messages of one datagram, bundles opened (nested ones too). False, with AWhy, when
// any part of it is malformed; AOut then holds the messages read before the fault.
bool SimReadDatagram(const QByteArray& AData, std::vector<TSimMessage>& AOut, QString& AWhy);
// The addresses of a datagram's messages, in order (none when it is malformed).
QList<QByteArray> SimDatagramAddresses(const QByteArray& AData);

// The values an argument may take: numbers within one of the ranges (any number but NaN when
// there are none), texts and blobs of at most MaxBytes bytes (any length when negative).
struct TSimArgRule {
    struct TRange {
        double Lo, Hi;
    };
    std::vector<TRange> Ranges;
    int MaxBytes = -1;
};
// A number from ALo to AHi.
TSimArgRule SimRange(double ALo, double AHi);
// A number in one of the ranges.
TSimArgRule SimRanges(std::vector<TSimArgRule::TRange> ARanges);
// Any value of the tag.
inline TSimArgRule SimAny() {
    return {};
}
// A text or blob of at most AMax bytes.
TSimArgRule SimBytes(int AMax);

class TSimVocabulary {
public:
    // Accepts messages at AAddress with the type tags ATags and arguments within ARules (by
    // position; missing rules take any value). In AAddress, "{a..b}" stands for a decimal
    // number from a to b. In ATags, "T" and "F" both stand for a Boolean (either tag on the
    // wire), as the message tables write them.
    TSimVocabulary& Add(const QByteArray& AAddress, const QByteArray& ATags,
                        std::vector<TSimArgRule> ARules = {});
    TSimVocabulary& Add(const TSimVocabulary& AOther);
    // Empty when the message is accepted; otherwise why it is not.
    QString Refusal(const TSimMessage& AMessage) const;
    bool IsEmpty() const { return FEntries.empty(); }

private:
    struct TEntry {
        QByteArray Address;
        QByteArray Tags;
        std::vector<TSimArgRule> Rules;
    };
    std::vector<TEntry> FEntries;
};

// The device layer's own messages: the reliability layer, password, options, name, time stamp,
// disconnection, restart, firmware update, network settings, the port and listener messages.
TSimVocabulary SimDeviceLayerVocabulary();
// The "/presets" family of a bank of ANPresets presets (numbers 1-based on the wire).
TSimVocabulary SimPresetsVocabulary(int ANPresets);
// The channel-name messages of a device of AInputs inputs and AOutputs outputs.
TSimVocabulary SimChannelNamesVocabulary(int AInputs, int AOutputs);
// The output blocks of a processor of AOutputs outputs: the output gains (and the master, -1),
// the mixer of AMixerInputs inputs, equalisers of ABands bands, crossovers and dynamics; each
// in the form the device lists and in the form with "Live" in front that the console sends.
TSimVocabulary SimProcessorBlocksVocabulary(int AOutputs, int AMixerInputs, int ABands);

} // namespace korvel::simtest
