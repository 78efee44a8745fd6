// The wall controllers as a device's traffic reaches them: OSC packets through the decoder of
// the interface's server to a connected Orbin-1 or Lisk-5N, with the models' own changes,
// connections and disconnections in between. Whatever arrives, a report never sends the
// configuration back, a reported text stays within its bound, and the model keeps serving:
// its own change still sends one configuration of 17 messages.
//
// Input: a flags byte (bit 0: a Lisk-5N, else an Orbin-1), then operations: an operation byte
// and, for those that carry one, a datagram as a 2-byte little-endian length and its bytes.
#include "FuzzDeviceModel.h"
#include "devices/Orbin1.h"

#include <cstdlib>

using namespace korvel;
using korvel::fuzz::TDeviceOp;
using korvel::fuzz::TFuzzIntf;
using korvel::fuzz::TInput;

namespace {

// Counts the configurations the model sends (datagrams that carry "/targetCh/set").
class TCountingIntf : public TFuzzIntf {
public:
    using TFuzzIntf::TFuzzIntf;
    int Configurations = 0;

protected:
    void Watch(const QByteArray& B) override {
        static const QByteArray config("/targetCh/set\0\0\0", 16);
        if (B.contains(config)) ++Configurations;
    }
};

template <class TModel> void Run(TInput& AIn) {
    fuzz::TDeviceHarness<TModel, TCountingIntf> h(TIaAObject::Create<TModel>());
    TModel* model = h.Model.get();
    TCountingIntf* intf = h.Intf.get();
    int before = intf->Configurations;
    h.Run(
        AIn, {8, 3, false},
        [&](int AOwn) {
            if (AOwn == 0) {
                model->SetMax(static_cast<float>(AIn.Byte()));
                return;
            }
            TStatesChannels t{};
            for (std::size_t k = 0; k < t.size(); k += 8)
                t[k + AIn.Byte() % 8] = true;
            model->UpdateInfo(QString::fromLatin1(AIn.Datagram().left(17)), t, -1.0f, 1.0f,
                              AIn.Byte(), AIn.Byte(), AIn.Byte() & 1, QStringLiteral("[0]"),
                              TOrbinOutputs{}, TOrbinStatesEnables{});
        },
        [&](TDeviceOp AKind) {
            // A report is never sent back; a change of the model's own goes out once.
            if (AKind == TDeviceOp::Datagram && intf->Configurations != before) std::abort();
            if (AKind == TDeviceOp::Own && h.Dev->IsConnected() &&
                intf->Configurations != before + 1)
                std::abort();
            if (model->QuillexZone().size() > TOrbinBase::MaxReportedText) std::abort();
            if (model->TargetMAC().size() > TOrbinBase::MaxReportedText) std::abort();
            if (model->ConfigurationMethods().size() != 17) std::abort();
            before = intf->Configurations;
        });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::StartDeviceTarget("fuzz_orbin");
    TInput in{data, size};
    if (in.Byte() & 1)
        Run<TLisk5N>(in);
    else
        Run<TOrbin1>(in);
    return 0;
}
