// The memory and GPIs of a simulated Tramor, attached to a simulated OSC device: it keeps
// what "/osc/write" puts at each address (the LMI's setting once, for both LMI lists), answers
// "/osc/read" with "/osc/write" of what it holds (an empty list, or the baud rate, where nothing
// was written yet), keeps the GPI states that "/gpio/set*" gives and answers "/gpio/get" with one
// "/gpio/setN" per GPI. Its answers are built with the simulated device's own OSC builders.
#pragma once

#include "tests/devcomm/OSCSimDevice.h"
#include "tests/devcomm/TramorSimDevice.h"
#include "tests/support/OSCBytes.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace korvel::simtest {

// Bytes of the memory blocks as the device keeps them.
inline QByteArray SimBe32(std::uint32_t AValue) {
    return SimOscInt(static_cast<std::int32_t>(AValue));
}
// A blob argument: its size, its bytes and the padding.
inline QByteArray SimBlobArg(const QByteArray& AData) {
    return test::OscBlob(AData);
}
// One action in a list block: its length, then its message.
inline QByteArray SimActionEntry(const QByteArray& AMessage) {
    return SimBe32(static_cast<std::uint32_t>(AMessage.size())) + AMessage;
}
inline QByteArray SimOscWrite(std::uint32_t AAddress, const QByteArray& ABlock) {
    return SimOscMessage("/osc/write", "ib", SimBe32(AAddress) + SimBlobArg(ABlock));
}

class TTramorSimMemory {
public:
    static constexpr std::uint32_t UARTAddress = 16777216;

    // A device of AGPIs GPIs (the LMI entry is AGPIs), on the methods the device does not act
    // on itself.
    TTramorSimMemory(TOSCSimDevice& ADevice, int AGPIs)
        : TTramorSimMemory(ADevice, ADevice.OnOtherMethod, AGPIs) {}
    // On a simulated Tramor's GPI and memory vocabulary.
    explicit TTramorSimMemory(TTramorSimDevice& ADevice)
        : TTramorSimMemory(ADevice.Osc, ADevice.OnTramorMethod, ADevice.DevType == 12 ? 12 : 4) {}
    ~TTramorSimMemory() { FHook = FOther; }
    TTramorSimMemory(const TTramorSimMemory&) = delete;
    TTramorSimMemory& operator=(const TTramorSimMemory&) = delete;

    int LMIEntry() const { return static_cast<int>(GPIs.size()); }
    // What the device answers for an address nothing was written to.
    QByteArray Initial(std::uint32_t AAddress) const {
        if (AAddress >= UARTAddress) return SimOscInt(BaudRate);
        const QByteArray end = SimOscInt(0);
        return IsLMI(AAddress) ? LMIData + end : end;
    }
    bool IsLMI(std::uint32_t AAddress) const {
        return AAddress < UARTAddress && static_cast<int>(AAddress / 16) == LMIEntry();
    }
    // What a read of the address gives; both LMI lists carry the one LMI setting.
    QByteArray At(std::uint32_t AAddress) const {
        auto it = Memory.find(AAddress);
        QByteArray r = it == Memory.end() ? Initial(AAddress) : it->second;
        if (IsLMI(AAddress) && r.size() >= 8) r.replace(0, 8, LMIData);
        return r;
    }
    // "/osc/write" of what the address holds, as the device answers a read.
    QByteArray WriteMessage(std::uint32_t AAddress) const {
        return SimOscWrite(AAddress, At(AAddress));
    }

    // The memory as written; the baud rate reported before anything is written there.
    std::map<std::uint32_t, QByteArray> Memory;
    std::int32_t BaudRate = 4800;
    // The LMI's one setting (Enabled, low and high level), written with either LMI list.
    QByteArray LMIData = QByteArray(8, '\0');
    // (IsOutput, IsActive) of each GPI.
    std::vector<std::pair<bool, bool>> GPIs;
    std::vector<std::uint32_t> Reads; // the addresses read, in order
    int GPIGets = 0;

private:
    using THook = std::function<void(IOSCMethod* AMethod)>;
    TTramorSimMemory(TOSCSimDevice& ADevice, THook& AHook, int AGPIs)
        : GPIs(static_cast<std::size_t>(AGPIs)), FDevice(ADevice), FHook(AHook) {
        FOther = AHook;
        AHook = [this](IOSCMethod* AMethod) {
            if (!Act(AMethod) && FOther) FOther(AMethod);
        };
    }

    bool Act(IOSCMethod* AMethod) {
        const QString address = AMethod->OSCMethodAddress();
        const auto arg = [&](int i) { return AMethod->Parameter(i); };
        if (address == QLatin1String("/osc/write")) {
            if (AMethod->OSCParameterCount() < 2) return true;
            const std::uint32_t at = arg(0)->AsUInt();
            Memory[at] = arg(1)->AsBlob();
            if (IsLMI(at) && Memory[at].size() >= 8) LMIData = Memory[at].left(8);
            return true;
        }
        if (address == QLatin1String("/osc/read")) {
            if (AMethod->OSCParameterCount() < 1) return true;
            Reads.push_back(arg(0)->AsUInt());
            FDevice.Report(WriteMessage(arg(0)->AsUInt()));
            return true;
        }
        if (address == QLatin1String("/gpio/get")) {
            ++GPIGets;
            for (std::size_t g = 0; g < GPIs.size(); ++g) {
                QByteArray tags;
                tags += GPIs[g].first ? 'T' : 'F';
                tags += GPIs[g].second ? 'T' : 'F';
                FDevice.Report(SimOscMessage("/gpio/set" + QByteArray::number(g + 1), tags));
            }
            return true;
        }
        if (address.startsWith(QLatin1String("/gpio/set"))) {
            bool ok = false;
            const int n = address.mid(9).toInt(&ok);
            if (ok && n >= 1 && n <= static_cast<int>(GPIs.size()) &&
                AMethod->OSCParameterCount() >= 2)
                GPIs[static_cast<std::size_t>(n - 1)] = {arg(0)->ParamType() == opTrue,
                                                         arg(1)->ParamType() == opTrue};
            return true;
        }
        return false;
    }

    TOSCSimDevice& FDevice;
    THook& FHook; // where the memory listens
    THook FOther; // what listened there before
};

} // namespace korvel::simtest
