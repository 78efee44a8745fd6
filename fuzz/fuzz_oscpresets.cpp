// "/presets" packets from a hostile device to the preset bank of a connected OSC device: the
// bank takes only reports that name one of its presets, applies them without sending them
// back (only the fetch of a reported editing preset goes out), and leaves sending open.
#include "devcomm/OT.OSCDevice.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "osc/OSC.ServerList.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "osc/OSC.Utils.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace korvel;

namespace {

constexpr int NPresets = 6;

class TFuzzModel : public TOSCDevice {
public:
    TFuzzModel()
        : TOSCDevice(nullptr, TDevInfo{}, CreateMsgServer(), CreateOSCMethodReceiver(), {}) {}
    HResult QueryInterface(const TGUID& iid, void** obj) override {
        if ((iid == IOSCMethodReceiverDefault::IID || iid == IOSCMethodReceiver::IID) &&
            MethodsReceiver())
            return MethodsReceiver()->QueryInterface(iid, obj);
        return TOSCDevice::QueryInterface(iid, obj);
    }
    void MakeConnected() { IncludeState(dsIsConnected); }
    IPreseteable* Bank = nullptr; // a part of the model
};

struct TFixture {
    int Argc = 1;
    char Arg0[8] = "fuzz";
    char* Argv[2] = {Arg0, nullptr};
    QCoreApplication App{Argc, Argv};
    IntfPtr<TFuzzModel> Model;
    IntfPtr<simtest::TMemoryIntf> Intf; // keeps what the console sends

    TFixture() {
        TDeviceTiming timing = Timing<TDeviceTiming>();
        timing.PresetPauseScalePercent = 0;
        timing.SendSpacingMs = 0;
        SetTiming(timing);
        Model = TIaAObject::Create<TFuzzModel>();
        Intf = TIaAObject::Create<simtest::TMemoryIntf>(static_cast<IDevice*>(Model.get()));
        Intf->Server()->SetOnOSCReceiveError([](IOSCServer*, const QString&) {});
        Model->AddHwIntf(Intf.get());
        Model->MakeConnected();
        IntfPtr<IPreseteable> bank;
        CreateOSCPreseteable(static_cast<IDevice*>(Model.get()), Model->GetMsgServer().get(),
                             NPresets, bank);
        Model->Bank = bank.get();
    }
};

void Check(bool AOk) {
    if (!AOk) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture fixture;
    IPreseteable* bank = fixture.Model->Bank;
    fixture.Intf->Sent.clear();
    fixture.Intf->Server()->ReceiveOSCBytes(data, size);
    QCoreApplication::processEvents();
    Check(bank->EditPreset() >= 0 && bank->EditPreset() < NPresets);
    Check(bank->PresetExecuting() >= 0 && bank->PresetExecuting() < NPresets);
    Check(bank->OnStartPreset() >= -2 && bank->OnStartPreset() < NPresets);
    Check(fixture.Intf->Server()->IsTxAllowed());
    // A reported name is kept without C0 controls and DEL, at most 64 characters.
    for (int p = 0; p < NPresets; ++p) {
        const QString name = bank->getPresets(p)->Name();
        Check(name.size() <= OSCReceivedNameMax);
        for (const QChar c : name)
            Check(c.unicode() >= 0x20 && c.unicode() != 0x7F);
    }
    // Nothing of a report goes back to the device.
    for (const QByteArray& b : fixture.Intf->Sent)
        UnpackOSCPacket(
            reinterpret_cast<const std::uint8_t*>(b.constData()),
            static_cast<std::size_t>(b.size()),
            [](const std::uint8_t* p, std::size_t n) {
                IntfPtr<IOSCMethod> m = CreateOSCMethod();
                TOSCReader r(p, n);
                Check(m->FromOSCBytes(r, false));
                const QString a = m->OSCMethodAddress();
                Check(!a.startsWith(QLatin1String("/presets/")) ||
                      a == QLatin1String("/presets/get"));
            },
            [](const QString&) { std::abort(); });
    return 0;
}
