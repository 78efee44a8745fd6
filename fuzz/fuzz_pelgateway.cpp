// OSC packets from a hostile gateway through the OSC decoder of its interface's server to a
// connected Pel-Serial or Pel-GPIO model: whatever arrives, the model keeps its counts and
// valid modes, sends none of the reports back, leaves sending open, and keeps serving (an
// operator's change still goes out afterwards).
//
// Input: a byte (bit 0: Pel-GPIO instead of Pel-Serial), then datagrams, each a 2-byte
// little-endian length and its bytes.
#include "FuzzDeviceInput.h"
#include "devcomm/OT.OSCDevice.h"
#include "devices/PelSerial.h"
#include "foundation/WaitLoop.h"
#include "osc/OSC.Utils.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"

#include <cstdlib>

using namespace korvel;
using korvel::fuzz::TInput;

namespace {

// The gateway's device, connected without a peer.
class TFuzzDevice : public TOSCDevice {
public:
    using TOSCDevice::TOSCDevice;
    void MakeConnected() { IncludeState(dsIsConnected); }
};

void Check(bool AOk) {
    if (!AOk) std::abort();
}

template <class TModel> struct TRig {
    IntfPtr<TModel> Model;
    IntfPtr<simtest::TMemoryIntf> Intf;
    TRig() {
        Model = TIaAObject::Create<TModel>();
        Intf = TIaAObject::Create<simtest::TMemoryIntf>(static_cast<IDevice*>(Model->Device()));
        Intf->Server()->SetOnOSCReceiveError([](IOSCServer*, const QString&) {});
        Model->Device()->AddHwIntf(Intf.get());
        if (auto* dev = dynamic_cast<TFuzzDevice*>(Model->Device()->GetDeviceObject()))
            dev->MakeConnected();
        else
            std::abort();
    }
};

// Before the models: their devices are made through the seam.
struct TSetUp {
    TSetUp() {
        fuzz::QuietApplication("fuzz_pelgateway");
        TDeviceTiming timing = Timing<TDeviceTiming>();
        timing.SendSpacingMs = 0;
        SetTiming(timing);
        CreateOSCDevice = [](IInterface* AOwner, const TDevInfo& AInfo, IntfPtr<IMsgServer> AServer,
                             TOSCMethodConstructor AConstructor,
                             IntfPtr<IOSCMethodReceiverDefault> AReceiver) -> IntfPtr<IDevice> {
            return TIaAObject::Create<TFuzzDevice>(AOwner, AInfo, std::move(AServer),
                                                   std::move(AReceiver), std::move(AConstructor));
        };
    }
};

struct TFixture {
    TSetUp SetUp;
    TRig<TOT_PelSerial> Serial;
    TRig<TOT_PelGPIO> GPIO;
};

// Nothing of the gateway vocabulary went to the device.
void NothingSentBack(simtest::TMemoryIntf& AIntf) {
    for (const QByteArray& b : AIntf.Sent)
        UnpackOSCPacket(
            reinterpret_cast<const std::uint8_t*>(b.constData()),
            static_cast<std::size_t>(b.size()),
            [](const std::uint8_t* p, std::size_t n) {
                IntfPtr<IOSCMethod> m = CreateOSCMethod();
                TOSCReader r(p, n);
                Check(m->FromOSCBytes(r, false));
                Check(m->OSCMethodAddress().startsWith(QLatin1String("/osc/")));
            },
            [](const QString&) { std::abort(); });
}

template <class TModel> void Run(TRig<TModel>& ARig, TInput& AIn) {
    TModel* model = ARig.Model.get();
    const int sets = model->CommandSetCount();
    ARig.Intf->Sent.clear();
    while (!AIn.Empty()) {
        ARig.Intf->Receive(AIn.Datagram());
        QCoreApplication::processEvents();
    }
    Check(model->Commander()->CommandsCount() == sets);
    for (int g = 0; g < model->GPIOCount(); ++g)
        Check(model->GPIOMode(g) == gmInput || model->GPIOMode(g) == gmOutput);
    if constexpr (std::is_same_v<TModel, TOT_PelSerial>)
        Check(!PelDateText(model->DateTime()).isEmpty());
    Check(ARig.Intf->Server()->IsTxAllowed());
    NothingSentBack(*ARig.Intf);
    // Still serving: an operator's change goes out.
    ARig.Intf->Sent.clear();
    model->SetGPIOValue(0, !model->GPIOValue(0));
    // (A send right after another waits for the device's spacing.)
    WaitProcessingMessages([&] { return !ARig.Intf->Sent.empty(); }, 1000);
    Check(ARig.Intf->Sent.size() == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture* fixture = new TFixture;
    TInput in{data, size};
    if (in.Byte() & 1)
        Run(fixture->GPIO, in);
    else
        Run(fixture->Serial, in);
    return 0;
}
