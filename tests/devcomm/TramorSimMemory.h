// The memory and GPIs of a simulated Tramor, attached to a simulated OSC device: it keeps
// what "/osc/write" puts at each address, answers "/osc/read" with "/osc/write" of what it
// holds (an empty list, or the baud rate, where nothing was written yet), keeps the GPI states
// that "/gpio/set*" gives and answers "/gpio/get" with one "/gpio/setN" per GPI. Its answers
// are built with the simulated device's own OSC builders.
#pragma once

#include "tests/devcomm/OSCSimDevice.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace korvel::simtest {

class TTramorSimMemory {
public:
    static constexpr std::uint32_t UARTAddress = 16777216;

    // A device of AGPIs GPIs (the LMI entry is AGPIs).
    TTramorSimMemory(TOSCSimDevice& ADevice, int AGPIs)
        : GPIs(static_cast<std::size_t>(AGPIs)), FDevice(ADevice) {
        FOther = ADevice.OnOtherMethod;
        ADevice.OnOtherMethod = [this](IOSCMethod* AMethod) {
            if (!Act(AMethod) && FOther) FOther(AMethod);
        };
    }
    ~TTramorSimMemory() { FDevice.OnOtherMethod = FOther; }
    TTramorSimMemory(const TTramorSimMemory&) = delete;
    TTramorSimMemory& operator=(const TTramorSimMemory&) = delete;

    int LMIEntry() const { return static_cast<int>(GPIs.size()); }
    // What the device answers for an address nothing was written to.
    QByteArray Initial(std::uint32_t AAddress) const {
        if (AAddress >= UARTAddress) return SimOscInt(BaudRate);
        const QByteArray end = SimOscInt(0);
        return static_cast<int>(AAddress / 16) == LMIEntry() ? QByteArray(8, '\0') + end : end;
    }
    QByteArray At(std::uint32_t AAddress) const {
        auto it = Memory.find(AAddress);
        return it == Memory.end() ? Initial(AAddress) : it->second;
    }
    // "/osc/write" of what the address holds, as the device answers a read.
    QByteArray WriteMessage(std::uint32_t AAddress) const {
        QByteArray data = At(AAddress);
        QByteArray blob = SimOscInt(static_cast<std::int32_t>(data.size())) + data;
        while (blob.size() % 4)
            blob.append('\0');
        return SimOscMessage("/osc/write", "ib",
                             SimOscInt(static_cast<std::int32_t>(AAddress)) + blob);
    }

    // The memory as written; the baud rate reported before anything is written there.
    std::map<std::uint32_t, QByteArray> Memory;
    std::int32_t BaudRate = 4800;
    // (IsOutput, IsActive) of each GPI.
    std::vector<std::pair<bool, bool>> GPIs;
    std::vector<std::uint32_t> Reads; // the addresses read, in order
    int GPIGets = 0;

private:
    bool Act(IOSCMethod* AMethod) {
        const QString address = AMethod->OSCMethodAddress();
        const auto arg = [&](int i) { return AMethod->Parameter(i); };
        if (address == QLatin1String("/osc/write")) {
            if (AMethod->OSCParameterCount() < 2) return true;
            Memory[arg(0)->AsUInt()] = arg(1)->AsBlob();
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
    std::function<void(IOSCMethod*)> FOther;
};

} // namespace korvel::simtest
