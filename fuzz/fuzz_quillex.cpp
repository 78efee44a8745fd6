// The Quillex models as a device's traffic reaches them: OSC packets through the decoder of the
// interface's server to a connected paging sender (QX-Welkan8) or receiver (QXR-2), with the
// models' own changes, connections and disconnections in between. Whatever arrives, a model
// keeps its shape (26 command sets, 8 zone names, three volumes), never holds sending blocked
// and keeps serving.
//
// Input: a flags byte (bit 0: a receiver, else a paging sender), then operations: an operation
// byte and, for those that carry one, a datagram as a 2-byte little-endian length and its
// bytes.
#include "FuzzDeviceInput.h"
#include "FuzzOSCIntf.h"
#include "blocks/Gains.Intf.h"
#include "devices/QXReceiver.h"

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
    fuzz::QuietApplication("fuzz_quillex");
    fuzz::ShortestDeviceTimings();
    ConfirmQuillexWarning = [](const QString&) { return true; };
}

template <class TModel> void Run(TInput& AIn) {
    IntfPtr<TModel> model = TIaAObject::Create<TModel>();
    IDevice* dev = model->Device();
    auto intf = TIaAObject::Create<TFuzzIntf>(dev);
    intf->AnswerRenegotiation = true;
    intf->AcknowledgeBundles = true;
    dev->AddHwIntf(intf.get());
    intf->Server()->SetOSCTxDelay(0);
    dev->Connect();
    for (int ops = 0; !AIn.Empty() && ops < 64; ++ops) {
        const std::uint8_t op = AIn.Byte();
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
            model->SetZone(AIn.Byte());
            model->SetPriority(static_cast<std::int8_t>(AIn.Byte()));
            break;
        default:
            if constexpr (std::is_base_of_v<IQXWelkan8, TModel>) {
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
            break;
        }
        // The reports were applied with sending held; it is free again.
        if (!intf->Server()->IsTxAllowed()) std::abort();
        if constexpr (std::is_base_of_v<IQXWelkan8, TModel>) {
            if (model->Commander()->CommandsCount() != TQX_Welkan8::NCommandSets) std::abort();
            if (!model->getZones(8).isEmpty()) std::abort();
            for (int i = 0; i < TQX_Welkan8::NCommandSets; ++i)
                for (const TWelkan8Cmd& c : model->Commander()->Commands(i))
                    if (static_cast<qsizetype>(c.Header.DataSize) != c.Data.size()) std::abort();
        } else {
            if (model->Volumen(2) || !model->Volumen(-1) || !model->Volumen(0)) std::abort();
            if (model->Mode() > omMono) std::abort();
        }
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
        Run<TQXR_2>(in);
    else
        Run<TQX_Welkan8>(in);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
