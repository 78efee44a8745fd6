// The wall controllers as a device's traffic reaches them: OSC packets through the decoder of
// the interface's server to a connected Orbin-1 or Lisk-5N, with the models' own changes,
// connections and disconnections in between. Whatever arrives, a report never sends the
// configuration back, a reported text stays within its bound, and the model keeps serving:
// its own change still sends one configuration of 17 messages.
//
// Input: a flags byte (bit 0: a Lisk-5N, else an Orbin-1), then operations: an operation byte
// and, for those that carry one, a datagram as a 2-byte little-endian length and its bytes.
#include "FuzzDeviceInput.h"
#include "FuzzOSCIntf.h"
#include "devices/Orbin1.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace korvel;
using korvel::fuzz::TFuzzIntf;
using korvel::fuzz::TInput;

namespace {

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::QuietApplication("fuzz_orbin");
    fuzz::ShortestDeviceTimings();
}

// Counts the configurations the model sends (datagrams that carry "/targetCh/set"), and
// answers renegotiations and numbered bundles as the base does.
class TCountingIntf : public TFuzzIntf {
public:
    explicit TCountingIntf(IDevice* AOwner) : TFuzzIntf(AOwner) {
        // The same answers as the base gives, and the count.
        FOSCServer->SetOSCOnSendBytes([this](IOSCServer*, const QByteArray& b, bool& ok) {
            static const QByteArray flow("/osc/flow\0\0\0", 12);
            static const QByteArray bundle("#bundle\0", 8);
            static const QByteArray config("/targetCh/set\0\0\0", 16);
            if (b.contains(config)) ++Configurations;
            if (b.startsWith(flow))
                Receive(fuzz::FlowAnswer(0));
            else if (b.startsWith(bundle) && b.size() >= 44 && b.mid(20, 12) == flow)
                Receive(fuzz::FlowAnswer(fuzz::ReadInt(b, 40) + 1));
            ok = true;
        });
    }
    int Configurations = 0;
};

template <class TModel> void Run(TInput& AIn) {
    IntfPtr<TModel> model = TIaAObject::Create<TModel>();
    IDevice* dev = model->Device();
    auto intf = TIaAObject::Create<TCountingIntf>(dev);
    intf->AnswerRenegotiation = true;
    intf->AcknowledgeBundles = true;
    dev->AddHwIntf(intf.get());
    intf->Server()->SetOSCTxDelay(0);
    dev->Connect();
    for (int ops = 0; !AIn.Empty() && ops < 64; ++ops) {
        const std::uint8_t op = AIn.Byte();
        const int before = intf->Configurations;
        bool sends = false;
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
            intf->Receive(AIn.Datagram());
            break;
        case 3:
            for (int i = 0; i < 1 + AIn.Byte() % 4; ++i)
                QCoreApplication::processEvents();
            break;
        case 4:
            dev->Connect();
            break;
        case 5:
            dev->Disconnect();
            break;
        case 6:
            model->SetMax(static_cast<float>(AIn.Byte()));
            sends = true;
            break;
        default: {
            TStatesChannels t{};
            for (std::size_t k = 0; k < t.size(); k += 8)
                t[k + AIn.Byte() % 8] = true;
            model->UpdateInfo(QString::fromLatin1(AIn.Datagram().left(17)), t, -1.0f, 1.0f,
                              AIn.Byte(), AIn.Byte(), AIn.Byte() & 1, QStringLiteral("[0]"),
                              TOrbinOutputs{}, TOrbinStatesEnables{});
            sends = true;
            break;
        }
        }
        // A report is never sent back; a change of the model's own goes out once.
        if (!sends && op % 8 <= 2 && intf->Configurations != before) std::abort();
        if (sends && dev->IsConnected() && intf->Configurations != before + 1) std::abort();
        if (model->QuillexZone().size() > TOrbinBase::MaxReportedText) std::abort();
        if (model->TargetMAC().size() > TOrbinBase::MaxReportedText) std::abort();
        if (model->ConfigurationMethods().size() != 17) std::abort();
    }
    dev->Disconnect();
    intf.reset();
    model.reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    TInput in{data, size};
    if (in.Byte() & 1)
        Run<TLisk5N>(in);
    else
        Run<TOrbin1>(in);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
