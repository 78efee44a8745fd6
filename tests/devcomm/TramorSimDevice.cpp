/*
 * Builds the Tramor's table of accepted messages and connects a simulated Tramor to its OSC
 * device. The constructor picks the GPI count, the action-list size and the serial port from the
 * device type, then installs a hook for every method the OSC device does not handle itself. That
 * hook records each address, counts listener additions and removals, keeps the bytes of each
 * "/out" block and passes everything else to OnTramorMethod.
 */
#include "TramorSimDevice.h"

namespace korvel::simtest {

TSimVocabulary SimTramorVocabulary(int AGPIs, int AEventSize, bool ASerialPort) {
    // Memory: two action lists per GPI and the LMI, then the serial-port setting.
    std::vector<TSimArgRule::TRange> memory;
    // e runs to AGPIs inclusive, so the LMI comes after the GPIs. Each entry covers two addresses:
    // with 4 GPIs these are 0-1, 16-17 and so on up to 64-65.
    for (int e = 0; e <= AGPIs; ++e)
        memory.push_back({e * 16.0, e * 16.0 + 1});
    memory.push_back({16777216, 16777216});
    TSimVocabulary v = SimDeviceLayerVocabulary();
    v.Add(SimPresetsVocabulary(8))
        .Add(SimChannelNamesVocabulary(8, 8))
        .Add(SimProcessorBlocksVocabulary(8, 8, 7))
        .Add("/osc/pause", "i")
        .Add("/gpio/set{1.." + QByteArray::number(AGPIs) + "}", "FF")
        .Add("/gpio/get", "")
        .Add("/osc/write", "ib", {SimRanges(memory), SimBytes(AEventSize + 8)})
        .Add("/osc/read", "ii", {SimRanges(memory), SimRange(0, 0)});
    if (ASerialPort) v.Add("/rs232/out", "b");
    return v;
}

TTramorSimDevice::TTramorSimDevice(int ADevType) : DevType(ADevType) {
    Osc.EnablePresets(8);
    const bool mx = ADevType == 12;
    // Type 12 gets 12 GPIs, 422-byte action lists and a serial port; any other type gets 4 GPIs,
    // 1000-byte lists and no serial port.
    Osc.Vocabulary = SimTramorVocabulary(mx ? 12 : 4, mx ? 422 : 1000, mx);
    Osc.Password = Password;
    Osc.OnOtherMethod = [this](IOSCMethod* AMethod) {
        const QByteArray address = AMethod->OSCMethodAddress().toLatin1();
        Addresses.push_back(address);
        if (address == "/osc/add")
            ++Listeners;
        else if (address == "/osc/del")
            ++Removals;
        else if (address.startsWith("/out"))
            FBlocks[address] = AMethod->AsOSCBytes();
        else if (OnTramorMethod)
            OnTramorMethod(AMethod);
    };
}

// Returns empty when no message was heard at exactly this address.
QByteArray TTramorSimDevice::Block(const QByteArray& AAddress) const {
    const auto it = FBlocks.find(AAddress);
    return it == FBlocks.end() ? QByteArray() : it->second;
}

} // namespace korvel::simtest
