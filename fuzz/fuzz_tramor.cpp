// The Tramor models as the network reaches them: OSC packets through the decoder of the
// interface's server to a connected Tramor MX or Tramor 8 (block reports naming any output,
// preset and channel reports), discovery strings through the device's refresh (the version
// fix of the Tramor MX), with the operator's block changes, mode switches, connections and
// disconnections in between. Whatever arrives, a model keeps its shape (eight presets, 7 bands
// per equaliser, no pool over its 7 sections, one way per crossover), never holds sending
// blocked, and a mended "dev_ver" differs from the received one only in a first part "1".
//
// Input: a flags byte (bit 0: a Tramor 8, else a Tramor MX), then operations: an operation
// byte and, for those that carry one, a datagram as a 2-byte little-endian length and its
// bytes.
#include "FuzzDeviceModel.h"
#include "blocks/VQ.Channels.h"
#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "devices/Tramor.h"

#include <cstdlib>

using namespace korvel;
using korvel::fuzz::TDeviceOp;
using korvel::fuzz::TFuzzIntf;
using korvel::fuzz::TInput;

namespace {

void Setup() {
    if (!fuzz::StartDeviceTarget("fuzz_tramor")) return;
    fuzz::NoConnectionPauses();
    TDeviceTiming timing = Timing<TDeviceTiming>();
    timing.PresetsSetStatusTimeOutMs = 20;
    SetTiming(timing);
    // Without a GUI the invalid-presets question answers No.
}

// Discovery strings from a datagram: "dev_ver" up to the first zero byte, "hard_addr" after it.
void Refresh(IDevice* ADevice, const QByteArray& AData) {
    const qsizetype zero = AData.indexOf('\0');
    const QString version = QString::fromLatin1(zero < 0 ? AData : AData.left(zero));
    const QString address = zero < 0 ? QString() : QString::fromLatin1(AData.mid(zero + 1));
    TStringsData s{{QStringLiteral("dev_ver"), version}, {QStringLiteral("hard_addr"), address}};
    TStringsData fixed = s;
    TTramor::FixVersion(fixed);
    if (fixed[1] != s[1]) std::abort();
    if (fixed[0] != s[0]) {
        const qsizetype dot = version.indexOf(QLatin1Char('.'));
        const QString rest = dot < 0 ? QString() : version.mid(dot);
        if (fixed[0].Value != QStringLiteral("1") + rest) std::abort();
        const QString first = dot < 0 ? version : version.left(dot);
        // Only a major version of digits reading 0 or 255 is mended.
        if (first.isEmpty()) std::abort();
        for (const QChar c : first)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) std::abort();
        if (first.toInt() != 0 && first.toInt() != 255) std::abort();
    }
    ADevice->RefreshFromNetwork(s);
}

void CheckShape(TCustomTramor* AModel, TFuzzIntf* AIntf) {
    if (!AIntf->Server()->IsTxAllowed()) std::abort();
    TTramorPreset* p = AModel->Preset();
    if (!p || AModel->Presets()->PresetsCount() != 8) std::abort();
    for (int n = 0; n < TTramorPreset::NChannels; ++n) {
        if (p->Equalizer(n)->NBands() != TTramorPreset::NBands) std::abort();
        if (p->XOver(n)->NVias() != 1) std::abort();
        if (p->Pool(n)->GetUsedSOS() > p->Pool(n)->NSOS()) std::abort();
    }
    if (p->Mixer()->NInputs() != 8 || p->Mixer()->NOutputs() != 8) std::abort();
    if (p->OutputGains()->NChannels() != 8) std::abort();
}

template <class TModel> void Run(TInput& AIn) {
    fuzz::TDeviceHarness<TModel> h(TIaAObject::Create<TModel>());
    TModel* model = h.Model.get();
    TTramorPreset* p = model->Preset();
    h.Run(
        AIn, {10, 4, true},
        [&](int AOwn) {
            switch (AOwn) {
            case 0:
                Refresh(h.Dev, AIn.Datagram());
                break;
            case 1: {
                const int n = AIn.Byte() % 8;
                p->Equalizer(n)
                    ->getSOS(0, AIn.Byte() % 7)
                    ->SetTipoFiltro(static_cast<TFilterType>(AIn.Byte() % FilterTypeCount));
                p->Limiter(AIn.Byte() & 1)->SetGain(-static_cast<float>(AIn.Byte() % 40));
                break;
            }
            case 2:
                model->Presets()->SetLiveAndEditPreset(AIn.Byte() & 1, AIn.Byte() % 8);
                break;
            default:
                model->ApplyLockBits(static_cast<std::uint32_t>(AIn.Byte()) << 16 |
                                     (static_cast<std::uint32_t>(AIn.Byte() & 0x40) << 16));
                break;
            }
        },
        [&](TDeviceOp) { CheckShape(model, h.Intf.get()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    TInput in{data, size};
    if (in.Byte() & 1)
        Run<TTramor8>(in);
    else
        Run<TTramor>(in);
    return 0;
}
