// The Quillex models as a device's traffic reaches them: OSC packets through the decoder of the
// interface's server to a connected paging sender (QX-Welkan8) or receiver (QXR-2), with the
// models' own changes, connections and disconnections in between. Whatever arrives, a model
// keeps its shape (26 command sets, 8 zone names, three volumes), never holds sending blocked
// and keeps serving.
//
// Input: a flags byte (bit 0: a receiver, else a paging sender), then operations: an operation
// byte and, for those that carry one, a datagram as a 2-byte little-endian length and its
// bytes.
#include "FuzzDeviceModel.h"
#include "blocks/Gains.Intf.h"
#include "devices/QXReceiver.h"

#include <cstdlib>
#include <type_traits>

using namespace korvel;
using korvel::fuzz::TDeviceOp;
using korvel::fuzz::TInput;

namespace {

template <class TModel> void Run(TInput& AIn) {
    fuzz::TDeviceHarness<TModel> h(TIaAObject::Create<TModel>());
    TModel* model = h.Model.get();
    constexpr bool sender = std::is_base_of_v<IQXWelkan8, TModel>;
    h.Run(
        AIn, {8, 3, false},
        [&](int AOwn) {
            if (AOwn == 0) {
                model->SetZone(AIn.Byte());
                model->SetPriority(static_cast<std::int8_t>(AIn.Byte()));
            } else if constexpr (sender) {
                const int set = AIn.Byte();
                if (set < TQX_Welkan8::NCommandSets)
                    model->Commander()->setCommands(
                        set, TCommandsExecutor::cmdsFromBytes(AIn.Datagram()));
                model->setZones(AIn.Byte() % 10, QStringLiteral("Zone"));
            } else {
                IntfPtr<IGain> g = CreateGain();
                g->SetValueDB(-static_cast<float>(AIn.Byte()));
                model->SetVolumen(static_cast<int>(AIn.Byte() % 4) - 1, g.get());
            }
        },
        [&](TDeviceOp) {
            // The reports were applied with sending held; it is free again.
            if (!h.Intf->Server()->IsTxAllowed()) std::abort();
            if constexpr (sender) {
                if (model->Commander()->CommandsCount() != TQX_Welkan8::NCommandSets) std::abort();
                if (!model->getZones(8).isEmpty()) std::abort();
                for (int i = 0; i < TQX_Welkan8::NCommandSets; ++i)
                    for (const TWelkan8Cmd& c : model->Commander()->Commands(i))
                        if (static_cast<qsizetype>(c.Header.DataSize) != c.Data.size())
                            std::abort();
            } else {
                if (model->Volumen(2) || !model->Volumen(-1) || !model->Volumen(0)) std::abort();
                if (model->Mode() > omMono) std::abort();
            }
        });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a GUI the manual-reboot warning takes its default button, OK.
    fuzz::StartDeviceTarget("fuzz_quillex");
    TInput in{data, size};
    if (in.Byte() & 1)
        Run<TQXR_2>(in);
    else
        Run<TQX_Welkan8>(in);
    return 0;
}
