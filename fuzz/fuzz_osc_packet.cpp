// Received OSC packets: unpacking (nested bundles), message decoding and dispatch to
// receivers with templates and name parameters. Every message that decodes must encode
// back to bytes that decode to the same message.
#include "osc/OSC.Server.h"
#include "osc/OSC.ServerList.h"
#include "osc/OSC.Utils.h"

#include <cstdint>
#include <cstdlib>

using namespace korvel;

namespace {

struct TFixture {
    IntfPtr<IOSCServerList> List = TIaAObject::Create<TOSCServerList>();
    IntfPtr<IOSCServer> Server;
    IntfPtr<IOSCMethodReceiverDefault> Receiver = CreateOSCMethodReceiver();
    TOSCMethodFootprint Channel{"/dmx/ch/*", "f", "", "", "", "", "", "Channel", ""};

    TFixture() {
        IOSCServerList* list = List.get();
        Server = CreateOSCServer([list] { return list; });
        Server->SetOnOSCReceiveError([](IOSCServer*, const QString&) {});
        Receiver->AddOSCMethod(Channel, [this](IOSCServer*, IOSCMethod* m) {
            (void)m->getNameParametersRx(Channel, 0);
            (void)m->getParameters(0)->AsInt();
        });
        Receiver->AddOSCMethod(
            TOSCMethodFootprint{"/out*/eq/*?", "ifsb", "", "", "", "", "", "Out;Band;Sub", ""},
            nullptr);
        Receiver->SetOnCallBack([](IOSCServer*, IOSCMethod* m) { (void)m->ToString(); });
        Server->AddReceiver(Receiver.get());
    }
    ~TFixture() { Server->RemoveReceiver(Receiver.get()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture fixture;
    fixture.Server->ReceiveOSCBytes(data, size);
    // Every message that decodes survives a second trip through the codec unchanged.
    UnpackOSCPacket(data, size,
                    [](const std::uint8_t* p, std::size_t n) {
                        IntfPtr<IOSCMethod> m = CreateOSCMethod();
                        TOSCReader r(p, n);
                        if (!m->FromOSCBytes(r, false)) return;
                        const QByteArray once = m->AsOSCBytes();
                        IntfPtr<IOSCMethod> again = CreateOSCMethod();
                        if (!again->FromOSCBytes(once, false)) std::abort();
                        if (again->AsOSCBytes() != once) std::abort();
                    },
                    {});
    // The same bytes into a template that keeps its address and reuses its arguments.
    IntfPtr<IOSCMethod> tmpl = CreateOSCMethod();
    tmpl->FromFootprint(fixture.Channel);
    TOSCReader r(data, size);
    if (tmpl->FromOSCBytes(r, true)) (void)tmpl->AsASCIIString({});
    return 0;
}
