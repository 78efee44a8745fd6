// The Tramor's memory blocks from a hostile device, two ways:
// - the first datagram as an action-list block straight to the decoder (with the LMI data in
//   front when the first byte is odd): a block it takes encodes, decodes and encodes again to
//   the same bytes; one it refuses leaves the output untouched;
// - every datagram as an OSC packet (bundles included) through an OSC server to a model's GPI
//   part: "/osc/write" blocks nested in the packets and "/gpio/set*" number lists never size or
//   index anything outside the model, and whatever the part keeps saves and loads back as the
//   same blocks.
#include "FuzzDeviceInput.h"
#include "devices/ModelFootprints.h"
#include "devices/Tramor.GPIs.h"
#include "foundation/XML.Intf.h"
#include "osc/OSC.ServerList.h"

#include <cstdlib>

using namespace korvel;

namespace {

class TFuzzGPIs : public TIaAObject, public TTramorGPIs {
    KORVEL_INTERFACES(TIaAObject, ITramor)
public:
    TFuzzGPIs() : TTramorGPIs(12, 422) {}
    void Bind(IOSCMethodReceiverDefault* AReceiver) {
        BindGPIs(nullptr, nullptr, TramorMXFootprints());
        RegisterGPIOSCHandlers(AReceiver);
    }
    std::size_t Entries() const { return FGPIs.size(); }
    std::size_t States() const { return FGPIsState.size(); }
    QByteArray Blocks() {
        QByteArray r;
        for (int e = 0; e <= LMIEntry(); ++e) {
            const TLMIData lmi = GetLMIData();
            for (int l = 0; l < 2; ++l)
                r += EncodeGPIActions(GetGPIActions(e, l), e == LMIEntry() ? &lmi : nullptr);
        }
        for (int g = 0; g < GetGPICount(); ++g)
            r += static_cast<char>(GetGPIState(g));
        return r + EncodeUARTBaudRate(GetUARTBaudRate());
    }
};

void Check(bool AOk) {
    if (!AOk) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        fuzz::QuietApplication("fuzz_tramorgpis");
    }
    fuzz::TInput in{data, size};
    const bool lmi = in.Byte() & 1;
    const QByteArray block = in.Datagram();

    // The decoder alone.
    const auto& footprints = TramorMXFootprints();
    TGPIActionsBlock out;
    out.LMI = TLMIData{1, 2, 3};
    if (DecodeGPIActions(block, lmi, footprints, out)) {
        Check(!lmi || out.LMI.Enabled <= 1);
        const QByteArray again = EncodeGPIActions(out.Actions, lmi ? &out.LMI : nullptr);
        TGPIActionsBlock second;
        Check(DecodeGPIActions(again, lmi, footprints, second));
        Check(EncodeGPIActions(second.Actions, lmi ? &second.LMI : nullptr) == again);
    } else {
        Check(out.Actions.empty() && out.LMI == (TLMIData{1, 2, 3}));
    }

    // Packets through an OSC server to the model's part.
    static IntfPtr<IOSCServerList> list = TIaAObject::Create<TOSCServerList>();
    static IntfPtr<IOSCServer> server = [] {
        IOSCServerList* l = list.get();
        IntfPtr<IOSCServer> s = CreateOSCServer([l] { return l; });
        s->SetOnOSCReceiveError([](IOSCServer*, const QString&) {});
        return s;
    }();
    IntfPtr<IOSCMethodReceiverDefault> receiver = CreateOSCMethodReceiver();
    IntfPtr<TFuzzGPIs> gpis = TIaAObject::Create<TFuzzGPIs>();
    gpis->Bind(receiver.get());
    server->AddReceiver(receiver.get());
    server->ReceiveOSCBytes(block);
    while (!in.Empty())
        server->ReceiveOSCBytes(in.Datagram());
    server->RemoveReceiver(receiver.get());
    Check(server->IsTxAllowed());
    Check(gpis->Entries() == 13 && gpis->States() == 12);

    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Tramor"));
    gpis->SaveGPIsToXML(node.get());
    IntfPtr<TFuzzGPIs> loaded = TIaAObject::Create<TFuzzGPIs>();
    loaded->SetUARTBaudRate(gpis->GetUARTBaudRate());
    for (int g = 0; g < gpis->GetGPICount(); ++g)
        loaded->SetGPIState(g, gpis->GetGPIState(g));
    loaded->LoadGPIsFromXML(node.get());
    Check(loaded->Blocks() == gpis->Blocks());
    return 0;
}
