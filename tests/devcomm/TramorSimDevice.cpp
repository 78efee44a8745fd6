#include "TramorSimDevice.h"

namespace korvel::simtest {

TTramorSimDevice::TTramorSimDevice(int ADevType) : DevType(ADevType) {
    Osc.EnablePresets(8);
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

QByteArray TTramorSimDevice::Block(const QByteArray& AAddress) const {
    const auto it = FBlocks.find(AAddress);
    return it == FBlocks.end() ? QByteArray() : it->second;
}

} // namespace korvel::simtest
