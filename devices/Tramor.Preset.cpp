// TTramorPreset: the live preset of the eight-by-eight processors, its blocks and channels, and
// the whole-preset download.
#include "devices/Tramor.h"

#include "blocks/Gains.Intf.h"
#include "devcomm/OT.Preseteable.h"
#include "devices/PresetBlocks.h"
#include "foundation/FMXClipboard.h"

namespace korvel {

// The bank, owner server and channels are kept as raw pointers, and Forget sets all three to null.
// CreateChannels, PresetDownload, DownloadMethods and the teardown check them before use.
TTramorPreset::TTramorPreset(IPreseteable* ABank, IMsgServer* AOwnerServer, IHasChannels* AChannels)
    : FEQPresets(ABank), FOwnerServer(AOwnerServer), FChannels(AChannels) {}

// Order matters here. The instance must exist before CreateBlocks places blocks under it, and
// CreateChannels reads the output gains, mixer and per-output blocks that CreateBlocks made. The
// download handler is registered last, with this as owner, so BeforeDestruction and Forget can
// remove it by owner.
void TTramorPreset::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    RegisterClipboardFormat(QStringLiteral("PresetTramor"));
    FServer = CreateMsgServer();
    IntfPtr<IInstance> inst = CreatePresetInstance(this, FOwnerServer, FServer.get());
    IntfPtr<IPresetInstance> preset;
    // Without IPresetInstance there is no parent for the blocks, so construction stops with an
    // exception.
    if (!Supports<IPresetInstance>(inst.get(), preset))
        throw EBlocksException(QStringLiteral("The preset instance is missing"));
    FInstance = preset.get();
    CreateBlocks();
    CreateChannels();
    if (FEQPresets)
        if (IntfPtr<IMsgServer> bankServer = FEQPresets->MsgServer())
            bankServer->RegisterMsgHandler(
                msgPresetDownload,
                [this](IMsgServer*, const TGUID&, void*, TMsgParams) { PresetDownload(); },
                TMsgOwner(this), nullptr);
}

// Both servers' handlers are dropped inside GuardedCall, so an exception there does not stop
// Forget and the base teardown from running.
void TTramorPreset::BeforeDestruction() {
    GuardedCall("TTramorPreset.BeforeDestruction", [&] {
        if (FEQPresets)
            if (IntfPtr<IMsgServer> bankServer = FEQPresets->MsgServer())
                bankServer->UnregisterMsgOwner(TMsgOwner(this));
        if (FOwnerServer) FOwnerServer->UnregisterMsgOwner(TMsgOwner(this));
    });
    Forget();
    TIaAObject::BeforeDestruction();
}

// Detaches the preset: afterwards PresetDownload returns at once because FEQPresets is null, and
// QueryOwnInterface hands null parts to QueryPresetPart.
void TTramorPreset::Forget() {
    GuardedCall("TTramorPreset.Forget", [&] {
        if (FEQPresets)
            if (IntfPtr<IMsgServer> bankServer = FEQPresets->MsgServer())
                bankServer->UnregisterMsgOwner(TMsgOwner(this));
    });
    FEQPresets = nullptr;
    FChannels = nullptr;
    FOwnerServer = nullptr;
}

void TTramorPreset::CreateBlocks() {
    const TCreateRec creators = DefaultVQCreators();
    IInstance* parent = FInstance;

    FOutputGains = CreateGains(creators);
    FOutputGains->SetNChannels(NChannels);
    FOutputGains->SetHasMaster(true);
    FOutputGains->SetStereoMode(smMono);
    PlaceBlock(FOutputGains.get(), parent, QStringLiteral("Outputs"));

    FMixer = CreateMixer(creators, [] { return CreateGain(); });
    FMixer->SetNInputs(NChannels);
    FMixer->SetNOutputs(NChannels);
    FMixer->SetHasMaster(false);
    FMixer->SetStereoMode(smMono);
    // Input n to output n only.
    for (int o = 0; o < NChannels; ++o)
        for (int i = 0; i < NChannels; ++i)
            if (o != i) FMixer->getOutputChannels(o, i)->SetMute(true);
    PlaceBlock(FMixer.get(), parent, QStringLiteral("Mixer"));

    // One SOS pool per output, shared by that output's crossover and equalizer below, so both draw
    // their sections from the same NSections-sized pool.
    for (auto& pool : FPools)
        pool = CreateSOSPool(NSections);

    for (int n = 0; n < NChannels; ++n) {
        IntfPtr<IXOver> x = CreateXOver(creators, GetFrequencyGen());
        x->SetNVias(1);
        x->SetStereoMode(smMono);
        x->SetNFiltrosVia(NSections);
        if (IntfPtr<ISOSContainer> c = FindPart<ISOSContainer>(x.get()))
            c->SetSOSPool(FPools[static_cast<std::size_t>(n)].get());
        PlaceBlock(x.get(), parent, QStringLiteral("XOver %1").arg(n + 1));
        SetClipboardFormat(x.get(), "CF_XOverTramor");
        FXOver[static_cast<std::size_t>(n)] = x;
    }

    for (int n = 0; n < NChannels; ++n) {
        IntfPtr<IEqualizer> eq = CreateEQParametric(
            creators, [] { return CreateGain(); }, GetFrequencyGen());
        eq->SetNBands(NBands);
        eq->SetHasGains(false);
        eq->SetStereoMode(smMono);
        if (IntfPtr<ISOSContainer> c = FindPart<ISOSContainer>(eq.get()))
            c->SetSOSPool(FPools[static_cast<std::size_t>(n)].get());
        PlaceBlock(eq.get(), parent, QStringLiteral("Output EQ %1").arg(n + 1));
        SetClipboardFormat(eq.get(), "CF_EqualizerOutTramor");
        FEqualizer[static_cast<std::size_t>(n)] = eq;
    }

    // The limiters are not one per output; Dynamic maps outputs onto them.
    for (std::size_t k = 0; k < FLimiters.size(); ++k) {
        IntfPtr<ILimiterCompressor> d = CreateLimiterCompressor(false, creators);
        PlaceBlock(d.get(), parent, QStringLiteral("Comp / Lim %1").arg(k + 1));
        SetClipboardFormat(d.get(), "CF_DYNAMICSTramor");
        FLimiters[k] = d;
    }
}

// Inputs get no blocks. Output j is created from output-gain channel j, then gets its equalizer,
// crossover, dynamics, the mixer and the gains block, skipping any that expose no IInstance. One
// ctOthers channel follows.
void TTramorPreset::CreateChannels() {
    if (!FChannels) return;
    for (int i = 0; i < NChannels; ++i) {
        IntfPtr<IChannel> ch;
        FChannels->CreateChannel(nullptr, i, ch, false, ctInput);
        SetClipboardFormat(ch.get(), "InputTramor");
    }
    for (int j = 0; j < NChannels; ++j) {
        IntfPtr<IChannel> ch;
        FChannels->CreateChannel(FOutputGains->getChannels(j).get(), j, ch, false, ctOutput);
        SetClipboardFormat(ch.get(), "OutputTramor");
        for (IInterface* block :
             std::initializer_list<IInterface*>{Equalizer(j).get(), XOver(j).get(),
                                                Dynamic(j).get(), FMixer.get(), FOutputGains.get()})
            if (IntfPtr<IInstance> inst = FindPart<IInstance>(block)) ch->AddBlock(inst.get());
    }
    IntfPtr<IChannel> others;
    FChannels->CreateChannel(nullptr, 0, others, false, ctOthers);
}

// Channel, bank and instance interfaces are answered by the held parts rather than by this object;
// every other IID goes to the base class.
HResult TTramorPreset::QueryOwnInterface(const TGUID& iid, void** obj) {
    IInterface* target = nullptr;
    if (iid == IHasChannels::IID)
        target = FChannels;
    else if (iid == IPreseteable::IID)
        target = FEQPresets;
    else if (iid == IPresetInstance::IID || iid == IInstance::IID || iid == IIaAFullUpdate::IID ||
             iid == IInstanceChildClasses::IID)
        target = FInstance;
    else
        return TIaAObject::QueryOwnInterface(iid, obj);
    return QueryPresetPart(target, iid, obj);
}

TClipboardFormat TTramorPreset::RegisterClipboardFormat(const QString& AName) {
    FClipboardFormat = RegisterFormatOnClipboard(AName);
    return FClipboardFormat;
}

IntfPtr<IEqualizer> TTramorPreset::Equalizer(int AOutput) {
    return BlockAt(FEqualizer, AOutput);
}

IntfPtr<IXOver> TTramorPreset::XOver(int AOutput) {
    return BlockAt(FXOver, AOutput);
}

// Only the last output maps to limiter 1; every other output shares limiter 0. An out-of-range
// output gives an empty pointer.
IntfPtr<ILimiterCompressor> TTramorPreset::Dynamic(int AOutput) {
    if (AOutput < 0 || AOutput >= NChannels) return {};
    return FLimiters[AOutput == NChannels - 1 ? 1 : 0];
}

IntfPtr<ILimiterCompressor> TTramorPreset::Limiter(int AIndex) {
    return BlockAt(FLimiters, AIndex);
}

IntfPtr<ISOSPool> TTramorPreset::Pool(int AOutput) {
    return BlockAt(FPools, AOutput);
}

bool TTramorPreset::Loading() {
    return GetObjectStatus().contains(ioLoading);
}

// The order is: per output, the EQ init and then its bands; all crossovers; the limiters; the
// output gains; the master gain (index -1); then the mixer crosspoints, output by output. Every
// message gets the bank's live flag, which is false when there is no bank.
TOSCMethodArray TTramorPreset::DownloadMethods() {
    const bool live = FEQPresets && FEQPresets->LiveMode();
    TOSCMethodArray r;
    auto add = [&](IntfPtr<IOSCMethod> AMethod) {
        if (!AMethod) return;
        SetLiveArgument(AMethod.get(), live);
        r.push_back(std::move(AMethod));
    };
    for (int i = 0; i < NChannels; ++i) {
        IntfPtr<IOSCMethod> init;
        EQInitToOSC(i, init);
        add(init);
        IEqualizer* eq = FEqualizer[static_cast<std::size_t>(i)].get();
        for (int b = 0; b < eq->NBands(); ++b) {
            IntfPtr<IOSCMethod> band;
            EQBandToOSCOut(nullptr, eq->getSOS(0, b).get(), b, i, band);
            add(band);
        }
    }
    for (int i = 0; i < NChannels; ++i) {
        IntfPtr<IOSCMethod> m;
        XOverToOSC(FXOver[static_cast<std::size_t>(i)].get(), i, m);
        add(m);
    }
    for (std::size_t k = 0; k < FLimiters.size(); ++k) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        // Limiter 0 is sent as output 0 and the others as the last output, matching Dynamic.
        DynamicToOSC(FLimiters[k].get(), k == 0 ? 0 : NChannels - 1, m.get());
        add(m);
    }
    for (int i = 0; i < NChannels; ++i) {
        IntfPtr<IOSCMethod> m;
        GainToOSCOut(FOutputGains->getChannels(i).get(), i, m);
        add(m);
    }
    {
        IntfPtr<IOSCMethod> m;
        GainToOSCOut(FOutputGains->Master().get(), -1, m);
        add(m);
    }
    for (int o = 0; o < NChannels; ++o)
        for (int i = 0; i < NChannels; ++i) {
            IntfPtr<IOSCMethod> m;
            MixerToOSC(FMixer.get(), o, i, m);
            add(m);
        }
    return r;
}

// The device is found through the bank's root object. If any link is missing, the download is
// dropped without a message. Messages go out in DownloadMethods' order.
void TTramorPreset::PresetDownload() {
    if (!FEQPresets) return;
    IntfPtr<IOSCDevice> device;
    IntfPtr<IIaAObject> bank;
    if (!Supports<IIaAObject>(FEQPresets, bank)) return;
    auto* root = bank->GetRootObject();
    if (!root || !Supports<IOSCDevice>(root->Identity(), device)) return;
    IntfPtr<IOSCServer> server = device->GetOSCServer();
    if (!server) return;
    for (const IntfPtr<IOSCMethod>& m : DownloadMethods())
        server->SendOSCMethod(m.get());
}

} // namespace korvel
