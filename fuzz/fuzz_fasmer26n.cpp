// The two-input, six-output processor model as a device's traffic reaches it: OSC packets
// through the decoder of the interface's server to a connected model (level answers, block
// reports, preset messages), with the model's own changes, level requests, downloads,
// password flags, connections and disconnections in between. Whatever arrives, the model keeps
// its shape (fourteen presets, its blocks and channels, levels within bounds, mute bits within
// the eight channels), never holds sending blocked and keeps serving.
//
// Input: operations: an operation byte and, for those that carry one, a datagram as a 2-byte
// little-endian length and its bytes.
#include "FuzzDeviceModel.h"
#include "blocks/VQ.Channels.h"
#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "devices/Fasmer26N.h"

#include <cmath>
#include <cstdlib>

using namespace korvel;
using korvel::fuzz::TDeviceOp;
using korvel::fuzz::TFuzzIntf;
using korvel::fuzz::TInput;

namespace {

void Check(TFasmer26N* AModel, TFuzzIntf* AIntf) {
    if (!AIntf->Server()->IsTxAllowed()) std::abort();
    if (AModel->Presets()->PresetsCount() != TFasmer26N::PresetCount) std::abort();
    TFasmer26NPreset* p = AModel->Preset();
    if (p->getEqualizer(5)->NBands() != 13 || p->getEqualizerIn(1)->NBands() != 8) std::abort();
    if (p->OutputGains()->NChannels() != 6 || p->InputGains()->NChannels() != 2) std::abort();
    if (p->Mixer()->NOutputs() != 6 || p->Mixer()->NInputs() != 2) std::abort();
    for (int j = 0; j < 6; ++j) {
        const int d = p->OutputDelays()->getDelaysSamples(j);
        if (d < 1 || d > 700) std::abort();
        if (p->Pool(j)->GetUsedSOS() > 13) std::abort();
    }
    for (int i = 0; i < 2; ++i) {
        const int d = p->InputDelays()->getDelaysSamples(i);
        if (d < 0 || d > 8191) std::abort();
    }
    IHasChannels* ch = AModel->Channels();
    if (ch->NInputs() != 2 || ch->NOutputs() != 6) std::abort();
    for (int i = 0; i < 8; ++i) {
        IntfPtr<IChannel> c = i < 2 ? ch->getInputs(i) : ch->getOutputs(i - 2);
        const float level = c->ChSignalLevel();
        if (std::isnan(level) || level > 200.0f) std::abort();
    }
}

void Run(TInput& AIn) {
    fuzz::TDeviceHarness<TFasmer26N> h(TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators()));
    TFasmer26N* model = h.Model.get();
    h.Run(
        AIn, {10, 4, true},
        [&](int AOwn) {
            TFasmer26NPreset* p = model->Preset();
            switch (AOwn) {
            case 0:
                model->RequestLevels();
                break;
            case 1: {
                const int j = AIn.Byte() % 6;
                p->OutputDelays()->setDelaysSamples(j, AIn.Byte() * 4);
                p->getEqualizer(j)
                    ->getSOS(0, AIn.Byte() % 13)
                    ->SetTipoFiltro(static_cast<TFilterType>(AIn.Byte() % 9));
                p->Mixer()
                    ->getOutputChannels(j, AIn.Byte() % 2)
                    ->SetValueDB(-static_cast<float>(AIn.Byte()));
                break;
            }
            case 2:
                model->Presets()->SetLiveMode(AIn.Byte() & 1);
                model->Presets()->PresetDownload();
                break;
            default: {
                std::uint32_t flags = 0;
                for (int i = 0; i < 4; ++i)
                    flags = (flags << 8) | AIn.Byte();
                h.Dev->SetPasswordFlags(flags);
                break;
            }
            }
        },
        [&](TDeviceOp) { Check(model, h.Intf.get()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (fuzz::StartDeviceTarget("fuzz_fasmer26n")) fuzz::NoConnectionPauses();
    TInput in{data, size};
    Run(in);
    return 0;
}
