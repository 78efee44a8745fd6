/*
 * Builds a processor model with two inputs and six outputs, together with the live preset that
 * holds its signal blocks. TFasmer26NPreset creates the gains, mixer, equalisers, crossovers,
 * dynamics and delays and hangs them on channels. On a preset-download message it sends every
 * block's settings as OSC methods through the bank's device. TFasmer26N creates the preset bank,
 * the channel set and the preset. It then registers handlers that apply incoming OSC reports to
 * the blocks, turn local block changes into outgoing OSC methods, and copy password lock bits onto
 * the blocks, and it polls the level meters on a repeating timer. BeforeDestruction unregisters
 * all of these before it releases the preset and bank.
 */
#include "devices/Fasmer26N.h"
#include "devices/ChannelPinNames.h"

#include "devcomm/DeviceConnectionStep.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "devices/ModelRegistration.h"
#include "foundation/Clock.h"
#include "foundation/FMXClipboard.h"
#include "foundation/SafeCall.h"

#include <algorithm>
#include <cmath>

namespace korvel {

// getLevels takes no arguments. setLevels carries eight floats and then one integer, in the layout
// ReadFasmer26NLevels expects: the levels first, then a mute mask.
const TOSCMethodFootprint Fasmer26NFootprint_GetLevels = {
    "/OT2x6/getLevels", "", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint Fasmer26NFootprint_SetLevels = {
    "/OT2x6/setLevels", "ffffffffi", {}, {}, {}, {}, {}, {}, {}};

namespace {

// These clipboard format names are registered for the preset and set on its blocks and channels by
// CreateBlocks.
const char* const SPresetFormat = "Preset_26N";
const char* const SEQInFormat = "CF_EqualizerIn_26N";
const char* const SEQOutFormat = "CF_EqualizerOut_26N";
const char* const SXOverFormat = "CF_XOver_26N";
const char* const SDynamicsFormat = "CF_DYNAMICS_26N";
const char* const SInputFormat = "Input_26N";
const char* const SOutputFormat = "Output_26N";

// The loudest level a meter takes, in dB either way.
constexpr float LevelBound = 200.0f;

} // namespace

// These are the standard factories for each block type; TFasmer26N stores whichever set its
// constructor is given and passes it to the preset.
TFasmer26N_ModulesCreator DefaultFasmer26NCreators() {
    TFasmer26N_ModulesCreator r;
    r.VQCreators = DefaultVQCreators();
    r.CreateGain = CreateGain;
    r.CreateGains = CreateGains;
    r.CreateMixer = CreateMixer;
    r.CreateFrequencyGen = GetFrequencyGen;
    r.CreateEQ = CreateEQParametric;
    r.CreateXOver = CreateXOver;
    r.CreateDynamic = CreateLimiterCompressor;
    r.CreateDelays = CreateDelay;
    return r;
}

// A reply that has the wrong argument count, or any argument of the wrong type, yields no reading
// at all rather than a partial one. Levels are clamped to ±LevelBound; for example, 250 becomes
// 200 and -300 becomes -200. A NaN becomes minus infinity. Only the low eight bits of the mute
// integer are kept, so 0x1FF becomes 0xFF.
std::optional<TFasmer26NLevels> ReadFasmer26NLevels(IOSCMethod* AMethod) {
    if (!AMethod || AMethod->OSCParameterCount() != TFasmer26NLevels::Count + 1) return {};
    TFasmer26NLevels r;
    for (int i = 0; i < TFasmer26NLevels::Count; ++i) {
        IOSCParameter* p = AMethod->Parameter(i);
        if (!p || p->ParamType() != opFloat) return {};
        const float v = p->AsFloat();
        r.Levels[static_cast<std::size_t>(i)] =
            std::isnan(v) ? -INFINITY : std::clamp(v, -LevelBound, LevelBound);
    }
    IOSCParameter* mutes = AMethod->Parameter(TFasmer26NLevels::Count);
    if (!mutes || mutes->ParamType() != opInteger) return {};
    r.Mutes = static_cast<std::uint32_t>(mutes->AsInt()) & 0xFFu;
    return r;
}

// Builds a setLevels method whose level arguments are all 0.0 and whose last argument is the mute
// mask given. It relies on FromFootprint having created all the footprint's parameters.
IntfPtr<IOSCMethod> Fasmer26NMuteMethod(std::uint32_t AMutes) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(Fasmer26NFootprint_SetLevels);
    for (int i = 0; i < TFasmer26NLevels::Count; ++i)
        m->Parameter(i)->SetAsFloat(0.0f);
    m->Parameter(TFasmer26NLevels::Count)->SetAsInt(static_cast<std::int32_t>(AMutes));
    return m;
}

// ---------------------------------------------------------------------------------------------
// The live preset

TFasmer26NPreset::TFasmer26NPreset(const TFasmer26N_ModulesCreator& ACreators,
                                   IMsgServer* AMsgServer, IHasChannels* AChannels,
                                   IPreseteable* APresets)
    : TIaAObject(nullptr), FEQPresets(APresets), FCreators(ACreators), FChannels(AChannels),
      FGivenServer(AMsgServer) {}

// When the creator set leaves a factory empty, the global CreateMsgServer and CreatePresetInstance
// are used instead. The instance receives both the given server and a server of its own. The
// IPresetInstance check comes before CreateBlocks because every block is placed inside FInstance.
// The download handler is registered only after the blocks exist.
void TFasmer26NPreset::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    RegisterClipboardFormat(QString::fromLatin1(SPresetFormat));
    const _CreateMsgServer newServer = FCreators.VQCreators.CreateMsgServer
                                           ? FCreators.VQCreators.CreateMsgServer
                                           : _CreateMsgServer(CreateMsgServer);
    const _CreatePresetInst create = FCreators.VQCreators.CreatePresetInstance
                                         ? FCreators.VQCreators.CreatePresetInstance
                                         : CreatePresetInstance;
    IntfPtr<IMsgServer> own = newServer();
    IntfPtr<IInstance> instance = create(Identity(), FGivenServer.get(), own.get());
    Supports<IPresetInstance>(instance.get(), FInstance);
    if (!FInstance) throw EBlocksException(QStringLiteral("The preset has no preset instance"));
    CreateBlocks();
    if (FGivenServer)
        FGivenServer->RegisterMsgHandler(
            msgPresetDownload,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                GuardedCall("TFasmer26NPreset.PresetDownload", [&] { PresetDownload(); });
            },
            TMsgOwner(this), nullptr);
}

// The preset unregisters itself from both servers while FGivenServer is still held. Only after
// that guarded block is the server pointer released.
void TFasmer26NPreset::BeforeDestruction() {
    GuardedCall("TFasmer26NPreset.BeforeDestruction", [&] {
        if (FGivenServer) FGivenServer->UnregisterMsgOwner(TMsgOwner(this));
        if (FInstance)
            if (IntfPtr<IMsgServer> s = FInstance->MsgServer())
                s->UnregisterMsgOwner(TMsgOwner(this));
        // The blocks leave the tree before the instance goes.
        for (const IntfPtr<IInstance>& b : BlockInstances())
            if (b) b->SetParent(nullptr);
    });
    FGivenServer.reset();
    TIaAObject::BeforeDestruction();
}

// Channel and bank queries go to the objects given at construction, and instance-related queries
// go to FInstance. All three go through QueryPresetPart. Every other interface is left to the base
// class.
HResult TFasmer26NPreset::QueryOwnInterface(const TGUID& iid, void** obj) {
    IInterface* target = nullptr;
    if (iid == IHasChannels::IID)
        target = FChannels;
    else if (iid == IPreseteable::IID)
        target = FEQPresets;
    else if (iid == IInstance::IID || iid == IPresetInstance::IID || iid == IIaAFullUpdate::IID)
        target = FInstance.get();
    else
        return TIaAObject::QueryOwnInterface(iid, obj);
    return QueryPresetPart(target, iid, obj);
}

TClipboardFormat TFasmer26NPreset::RegisterClipboardFormat(const QString& AName) {
    FClipboardFormat = RegisterFormatOnClipboard(AName);
    return FClipboardFormat;
}

IntfPtr<IEqualizer> TFasmer26NPreset::getEqualizer(int AIndex) {
    return BlockAt(FEqualizer, AIndex);
}

IntfPtr<IEqualizer> TFasmer26NPreset::getEqualizerIn(int AIndex) {
    return BlockAt(FEQIn, AIndex);
}

IntfPtr<IXOver> TFasmer26NPreset::getXOver(int AIndex) {
    return BlockAt(FXOver, AIndex);
}

IntfPtr<ILimiterCompressor> TFasmer26NPreset::getDynamic(int AIndex) {
    return BlockAt(FLimiters, AIndex);
}

// There is one section pool per output. An index outside 0..NOutputs-1 gives nullptr.
ISOSPool* TFasmer26NPreset::Pool(int AIndex) const {
    if (AIndex < 0 || AIndex >= NOutputs) return nullptr;
    return FPools[static_cast<std::size_t>(AIndex)].get();
}

// The instance parts are collected in a fixed order, and null blocks are skipped.
// BeforeDestruction uses this list to detach every block from the tree.
std::vector<IntfPtr<IInstance>> TFasmer26NPreset::BlockInstances() const {
    std::vector<IntfPtr<IInstance>> r;
    auto add = [&](IInterface* b) {
        if (b) r.push_back(FindPart<IInstance>(b));
    };
    add(FInputGains.get());
    add(FOutputGains.get());
    add(FMixer.get());
    for (const auto& e : FEQIn)
        add(e.get());
    for (const auto& e : FEqualizer)
        add(e.get());
    for (const auto& x : FXOver)
        add(x.get());
    for (const auto& d : FLimiters)
        add(d.get());
    add(FDelaysIn.get());
    add(FDelaysOut.get());
    return r;
}

// Blocks are created and placed in FInstance in the numbered order below. gen stays null when no
// frequency-generator creator is set, and the equaliser and crossover creators receive it as it
// is.
void TFasmer26NPreset::CreateBlocks() {
    const TCreateRec& vq = FCreators.VQCreators;
    IFrequencyGenerator* gen =
        FCreators.CreateFrequencyGen ? FCreators.CreateFrequencyGen() : nullptr;
    auto place = [&](IInterface* ABlock, const QString& AName) {
        PlaceBlock(ABlock, FInstance.get(), AName);
    };
    // Only blocks that support ISOSContainer receive a pool. For any other block the call does
    // nothing.
    auto setPool = [](IInterface* ABlock, ISOSPool* APool) {
        IntfPtr<ISOSContainer> c;
        if (Supports<ISOSContainer>(ABlock, c)) c->SetSOSPool(APool);
    };

    // 1, 2: gains.
    auto gains = [&](int AChannels, bool AMaster, const QString& AName) {
        IntfPtr<IGains> g = FCreators.CreateGains(vq);
        g->SetNChannels(AChannels);
        g->SetHasMaster(AMaster);
        g->SetStereoMode(smMono);
        place(g.get(), AName);
        return g;
    };
    FInputGains = gains(NInputs, false, QStringLiteral("Input Gains"));
    FOutputGains = gains(NOutputs, true, QStringLiteral("Outputs"));

    // 3: the mixer; input 1 feeds the odd outputs, input 2 the even ones.
    FMixer = FCreators.CreateMixer(vq, FCreators.CreateGain);
    FMixer->SetNInputs(NInputs);
    FMixer->SetNOutputs(NOutputs);
    FMixer->SetHasMaster(false);
    FMixer->SetStereoMode(smMono);
    for (int o = 0; o < NOutputs; ++o)
        for (int i = 0; i < NInputs; ++i)
            FMixer->getOutputChannels(o, i)->SetMute((o % 2) != (i % 2));
    place(FMixer.get(), QStringLiteral("Mixer"));

    // 4 to 6: the input equalisers without a section pool; one pool per output, shared by its
    // equaliser and its crossover; the output equalisers.
    auto equaliser = [&](int ABands, ISOSPool* APool, const QString& AName, const char* AFormat) {
        IntfPtr<IEqualizer> eq = FCreators.CreateEQ(vq, FCreators.CreateGain, gen);
        if (APool) setPool(eq.get(), APool);
        eq->SetNBands(ABands);
        eq->SetHasGains(false);
        eq->SetStereoMode(smMono);
        place(eq.get(), AName);
        SetClipboardFormat(eq.get(), AFormat);
        return eq;
    };
    for (int i = 0; i < NInputs; ++i)
        FEQIn[static_cast<std::size_t>(i)] =
            equaliser(InputBands, nullptr, QStringLiteral("Input EQ %1").arg(i + 1), SEQInFormat);
    // The pools must exist before the output equalisers, because output i's equaliser and output
    // i's crossover both take FPools[i]. The input equalisers pass nullptr, so setPool is skipped
    // for them.
    for (auto& pool : FPools)
        pool = CreateSOSPool(PoolSections);
    for (int i = 0; i < NOutputs; ++i)
        FEqualizer[static_cast<std::size_t>(i)] =
            equaliser(OutputBands, FPools[static_cast<std::size_t>(i)].get(),
                      QStringLiteral("Output EQ %1").arg(i + 1), SEQOutFormat);

    // 7: the crossovers.
    for (int i = 0; i < NOutputs; ++i) {
        IntfPtr<IXOver> x = FCreators.CreateXOver(vq, gen);
        setPool(x.get(), FPools[static_cast<std::size_t>(i)].get());
        x->SetNVias(1);
        x->SetStereoMode(smMono);
        x->SetNFiltrosVia(OutputBands);
        place(x.get(), QStringLiteral("XOver %1").arg(i + 1));
        SetClipboardFormat(x.get(), SXOverFormat);
        FXOver[static_cast<std::size_t>(i)] = x;
    }

    // 8: the dynamics blocks.
    for (int i = 0; i < NOutputs; ++i) {
        IntfPtr<ILimiterCompressor> d = FCreators.CreateDynamic(true, vq);
        place(d.get(), QStringLiteral("Comp / Lim %1").arg(i + 1));
        SetClipboardFormat(d.get(), SDynamicsFormat);
        FLimiters[static_cast<std::size_t>(i)] = d;
    }

    // 9: the delays.
    FDelaysIn = FCreators.CreateDelays(vq, InputDelayMax, InputDelayMin);
    FDelaysIn->SetChannels(NInputs);
    place(FDelaysIn.get(), QStringLiteral("Delays In"));
    FDelaysOut = FCreators.CreateDelays(vq, OutputDelayMax, OutputDelayMin);
    FDelaysOut->SetChannels(NOutputs);
    place(FDelaysOut.get(), QStringLiteral("Delays Out"));

    // The channels and the blocks on each.
    if (!FChannels) return;
    auto addBlock = [](IChannel* ACh, IInterface* ABlock) {
        // A block that has no IInstance part is not added to the channel.
        if (IntfPtr<IInstance> inst = FindPart<IInstance>(ABlock)) ACh->AddBlock(inst.get());
    };
    for (int i = 0; i < NInputs; ++i) {
        IntfPtr<IChannel> ch;
        // Input channel i wraps input gain i. Its blocks are added in this order: input equaliser,
        // gains, input delays.
        FChannels->CreateChannel(FInputGains->getChannels(i).get(), i, ch, true, ctInput);
        SetClipboardFormat(ch.get(), SInputFormat);
        addBlock(ch.get(), FEQIn[static_cast<std::size_t>(i)].get());
        addBlock(ch.get(), FInputGains.get());
        addBlock(ch.get(), FDelaysIn.get());
    }
    for (int j = 0; j < NOutputs; ++j) {
        const auto k = static_cast<std::size_t>(j);
        IntfPtr<IChannel> ch;
        FChannels->CreateChannel(FOutputGains->getChannels(j).get(), j, ch, true, ctOutput);
        SetClipboardFormat(ch.get(), SOutputFormat);
        addBlock(ch.get(), FEqualizer[k].get());
        addBlock(ch.get(), FXOver[k].get());
        addBlock(ch.get(), FLimiters[k].get());
        addBlock(ch.get(), FMixer.get());
        addBlock(ch.get(), FOutputGains.get());
        addBlock(ch.get(), FDelaysOut.get());
    }
    IntfPtr<IChannel> others;
    // A final channel of type ctOthers is created with no gain and index 0.
    FChannels->CreateChannel(nullptr, 0, others, false, ctOthers);
}

// Methods are produced in this order: the output gains, then the master as index -1, then for each
// output an EQ init followed by its bands, then crossovers, dynamics, output delays, and mixer
// crosspoints by output and then by input. After that come the input gains, the input EQ bands
// (with no init) and the input delays. Each method is marked live or not, and null methods are
// dropped.
TOSCMethodArray TFasmer26NPreset::DownloadMethods(bool ALive) const {
    TOSCMethodArray r;
    auto push = [&](IntfPtr<IOSCMethod> m) {
        if (!m) return;
        SetLiveArgument(m.get(), ALive);
        r.push_back(std::move(m));
    };
    // made is for routines that fill a method they are given rather than returning one: it creates
    // the method first and then passes it in.
    auto made = [](auto AFill) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        AFill(m.get());
        return m;
    };
    for (int j = 0; j < NOutputs; ++j) {
        IntfPtr<IOSCMethod> m;
        GainToOSCOut(FOutputGains->getChannels(j).get(), j, m);
        push(m);
    }
    {
        IntfPtr<IOSCMethod> m;
        GainToOSCOut(FOutputGains->Master().get(), -1, m);
        push(m);
    }
    for (int j = 0; j < NOutputs; ++j) {
        IEqualizer* eq = FEqualizer[static_cast<std::size_t>(j)].get();
        IntfPtr<IOSCMethod> init;
        EQInitToOSC(j, init);
        push(init);
        for (int b = 0; b < eq->NBands(); ++b) {
            IntfPtr<IOSCMethod> m;
            EQBandToOSCOut(nullptr, eq->getSOS(0, b).get(), b, j, m);
            push(m);
        }
    }
    for (int j = 0; j < NOutputs; ++j) {
        IntfPtr<IOSCMethod> m;
        XOverToOSC(FXOver[static_cast<std::size_t>(j)].get(), j, m);
        push(m);
    }
    for (int j = 0; j < NOutputs; ++j)
        push(made([&](IOSCMethod* m) {
            DynamicToOSC(FLimiters[static_cast<std::size_t>(j)].get(), j, m);
        }));
    for (int j = 0; j < NOutputs; ++j)
        push(made([&](IOSCMethod* m) { DelayToOSCOut(FDelaysOut.get(), j, m); }));
    for (int o = 0; o < NOutputs; ++o)
        for (int i = 0; i < NInputs; ++i) {
            IntfPtr<IOSCMethod> m;
            MixerToOSC(FMixer.get(), o, i, m);
            push(m);
        }
    for (int i = 0; i < NInputs; ++i) {
        IntfPtr<IOSCMethod> m;
        GainToOSCIn(FInputGains->getChannels(i).get(), i, m);
        push(m);
    }
    for (int i = 0; i < NInputs; ++i) {
        IEqualizer* eq = FEQIn[static_cast<std::size_t>(i)].get();
        for (int b = 0; b < eq->NBands(); ++b) {
            IntfPtr<IOSCMethod> m;
            EQBandToOSCIn(nullptr, eq->getSOS(0, b).get(), b, i, m);
            push(m);
        }
    }
    for (int i = 0; i < NInputs; ++i)
        push(made([&](IOSCMethod* m) { DelayToOSCIn(FDelaysIn.get(), i, m); }));
    return r;
}

// The device is reached through the bank's root object, which must be an IOSCDevice with an OSC
// server. If any link in that chain is missing, nothing is sent. The live flag comes from the
// bank.
void TFasmer26NPreset::PresetDownload() {
    if (!FEQPresets) return;
    IntfPtr<IIaAObject> bank;
    if (!Supports<IIaAObject>(FEQPresets, bank)) return;
    IntfPtr<IOSCDevice> device;
    if (!Supports<IOSCDevice>(bank->GetRootIntf().get(), device)) return;
    IntfPtr<IOSCServer> server = device->GetOSCServer();
    if (!server) return;
    for (const IntfPtr<IOSCMethod>& m : DownloadMethods(FEQPresets->LiveMode()))
        server->SendOSCMethod(m.get());
}

// ---------------------------------------------------------------------------------------------
// The model

TFasmer26N::TFasmer26N(const TFasmer26N_ModulesCreator& ACreators,
                       std::function<IntfPtr<IOSCMethod>()> AOSCMethodConstructor)
    : TOSCDeviceFormBlock(nullptr, BoundFormClass<TFasmer26N>()), FCreators(ACreators),
      FOSCMethodCreate(std::move(AOSCMethodConstructor)) {
    // Without a given constructor, the level requests use CreateOSCMethod.
    if (!FOSCMethodCreate) FOSCMethodCreate = [] { return CreateOSCMethod(); };
    FLateConnectionHandler = true;
}

void TFasmer26N::GetDevInfo(TDevInfo& AInfo) const {
    // When the registry has no record for DevType, the default device info is used.
    if (!ModelRecord(DevType, AInfo)) DefaultDevInfo(AInfo);
}

// The refresh-end handler reads a pointer to a TStringsData from AParams[1] and passes that data
// to the first hardware interface. CreateModules must come before RegisterHandlers, because the
// handlers need FPreset, the bank and the channel set. The level timer starts last, once
// everything it touches exists.
void TFasmer26N::AfterConstructionSafe() {
    TOSCDeviceFormBlock::AfterConstructionSafe();
    if (FDevice) {
        if (CreateEthernetIntf) CreateEthernetIntf(FDevice);
        if (CreateUSBIntf) CreateUSBIntf(FDevice);
    }
    if (FInstance) {
        FInstance->SetInstanceTypeName(QStringLiteral("Fasmer26N"));
        FInstance->SetInstanceDescription(QStringLiteral("Processor 2 inputs - 6 outputs"));
    }
    if (FBlock) {
        FBlock->SetNInputs(TFasmer26NPreset::NInputs);
        FBlock->SetNOutputs(TFasmer26NPreset::NOutputs);
    }
    if (FDevice)
        if (IntfPtr<IMsgServer> server = FDevice->GetMsgServer())
            server->RegisterMsgHandler(
                msgDevRefreshEnd,
                [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                    if (AParams.size() < 2 || !AParams[1] || !FDevice) return;
                    const TStringsData* strings = *static_cast<TStringsData* const*>(AParams[1]);
                    if (!strings || FDevice->HW_IntfCount() < 1) return;
                    if (IntfPtr<IOT_Media_Intf> intf = FDevice->getHwIntf(0))
                        intf->InitFromNetwork(*strings);
                },
                TMsgOwner(this), nullptr);
    CreateModules();
    RegisterHandlers();
    FLevelsTimer =
        CreateTimer(TTimer::tkRepeating, "TFasmer26N.Levels", [this] { RequestLevels(); });
    FLevelsTimer->Start(LevelsIntervalMs);
}

// FAlive, which ApplyLockBits hands to WriteBackPasswordFlags, is set false before anything else
// is torn down.
void TFasmer26N::BeforeDestruction() {
    *FAlive = false;
    GuardedCall("TFasmer26N.BeforeDestruction", [&] {
        if (FLevelsTimer) FLevelsTimer->Stop();
        if (FDevice)
            if (IntfPtr<IMsgServer> s = FDevice->GetMsgServer())
                s->UnregisterMsgOwner(TMsgOwner(this));
        UnregisterHandlers();
    });
    // The timer and the preset are released only after every handler has been unregistered.
    // FChannels and FEQPresets hold no count, so they are simply cleared.
    FLevelsTimer.reset();
    FPreset.reset();
    TOSCDeviceFormBlock::BeforeDestruction();
    FChannels = nullptr;
    FEQPresets = nullptr;
}

// The bank and the channel set answer through their own QueryOwnInterface, reached by dynamic_cast
// to TIaAObject. The preset's interface is answered by FPreset. A null obj gives E_NOINTERFACE,
// and *obj is cleared before any delegation.
HResult TFasmer26N::QueryOwnInterface(const TGUID& iid, void** obj) {
    IInterface* target = nullptr;
    TIaAObject* part = nullptr;
    if (iid == IPreseteable::IID) {
        target = FEQPresets;
    } else if (iid == IHasChannels::IID) {
        target = FChannels;
    } else if (iid == IFasmer26NPreset::IID) {
        part = FPreset.get();
    } else {
        return TOSCDeviceFormBlock::QueryOwnInterface(iid, obj);
    }
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    if (part) return part->QueryOwnInterface(iid, obj);
    if (!target) return E_NOINTERFACE;
    if (auto* p = dynamic_cast<TIaAObject*>(target)) return p->QueryOwnInterface(iid, obj);
    return E_NOINTERFACE;
}

IMsgServer* TFasmer26N::Server() const {
    if (!FInstance) return nullptr;
    return FInstance->MsgServer().get();
}

// Without a bank the model is never in live mode.
bool TFasmer26N::LiveMode() const {
    return FEQPresets && FEQPresets->LiveMode();
}

// The bank and the channel set are created on the model instance's server. The preset instance is
// parented under the model's instance and is not stored. The presets indexed 0 to PresetCount,
// which is PresetCount+1 of them, all receive the same full-update interface of the live preset
// instance. Null presets are skipped.
void TFasmer26N::CreateModules() {
    IMsgServer* server = Server();
    {
        // Parts of the model: kept without a count (a count would keep the model alive).
        IntfPtr<IPreseteable> bank;
        CreateOSCPreseteable(Identity(), server, PresetCount, bank);
        FEQPresets = bank.get();
        IntfPtr<IHasChannels> channels =
            CreateOSCHasChannels(FInstance, TFasmer26NPreset::NInputs, TFasmer26NPreset::NOutputs);
        FChannels = channels.get();
    }
    FPreset = TIaAObject::Create<TFasmer26NPreset>(FCreators, server, FChannels, FEQPresets);
    FPreset->Instance()->SetParent(FInstance);
    FPreset->Instance()->SetIsStored(false);
    IntfPtr<IIaAFullUpdate> update;
    Supports<IIaAFullUpdate>(static_cast<IInterface*>(FPreset->Instance()), update);
    for (int i = 0; i <= PresetCount; ++i)
        if (IntfPtr<IPreset> p = FEQPresets->getPresets(i)) p->SetPresetInstance(update.get());

    // Channel names follow to the model's pins and the mixer's, and a renamed mixer pin to its
    // channel.
    TChannelPinNames names;
    names.ModelServer = server;
    // Both lambdas read their fields at call time, so once FPreset is reset the mixer lookup gives
    // nullptr.
    names.ModelBlock = [this] { return FBlock; };
    names.Mixer = [this]() -> IInterface* { return FPreset ? FPreset->Mixer().get() : nullptr; };
    names.Channels = FChannels;
    BindChannelPinNames(names, TMsgOwner(this), FHandlerServers);
}

// The listener method is sent first. ListenerRegistered runs after ListenerGapMs, and until then
// RequestLevels sends nothing.
void TFasmer26N::RegisterListener() {
    SendListenerMethod(OSCFootprint_Add);
    // The device takes the registration before anything else reaches it.
    ConnectionStep().Begin(ListenerGapMs);
    ConnectionStep().Then([this] { ListenerRegistered(); });
}

// Nothing is registered without a method receiver. Incoming methods are dropped while there is no
// preset. Each apply runs inside GuardedCall.
void TFasmer26N::AddHandler(const TOSCMethodFootprint& AFootprint,
                            std::function<void(IOSCServer*, IOSCMethod*)> AApply,
                            bool ABlockReport) {
    if (!FMethodReceiver) return;
    FMethodReceiver->AddOSCMethod(AFootprint, [this, apply = std::move(AApply), ABlockReport](
                                                  IOSCServer* AServer, IOSCMethod* AMethod) {
        if (!AMethod || !FPreset) return;
        // A block report lands on the preset the same packet reported before it; a late answer
        // to a fetch of another preset is left out.
        if (ABlockReport && !SettleReportedPreset(FEQPresets)) return;
        GuardedCall("TFasmer26N.OSCHandler", [&] { apply(AServer, AMethod); });
    });
}

void TFasmer26N::RegisterOSCHandlers() {
    using P = TFasmer26NPreset;
    // Gains and mixer: the full message whatever the mode, the value and mute only live.
    auto gains = [this](const TOSCMethodFootprint& F, _OSCToGains* ARoutine, bool AOutputs,
                        bool AOnlyLive) {
        // ARoutine points at the routine variable, which is read when a message arrives, so an
        // empty routine is skipped. Handlers marked AOnlyLive apply only while the bank is live.
        AddHandler(F, [this, ARoutine, AOutputs, AOnlyLive](IOSCServer* s, IOSCMethod* m) {
            if (AOnlyLive && !LiveMode()) return;
            IntfPtr<IGains> g = AOutputs ? FPreset->OutputGains() : FPreset->InputGains();
            if (*ARoutine) (*ARoutine)(s, g.get(), m);
        });
    };
    gains(OSCFootprint_GainOut, &OSCToGainOut, true, false);
    gains(OSCFootprint_GainOutMute, &OSCToGainMuteOut, true, true);
    gains(OSCFootprint_GainOutValue, &OSCToGainValueOut, true, true);
    gains(OSCFootprint_GainIn, &OSCToGainIn, false, false);
    gains(OSCFootprint_GainInMute, &OSCToGainMuteIn, false, true);
    gains(OSCFootprint_GainInValue, &OSCToGainValueIn, false, true);
    auto mixer = [this](const TOSCMethodFootprint& F, _OSCToMixer* ARoutine, bool AOnlyLive) {
        AddHandler(F, [this, ARoutine, AOnlyLive](IOSCServer* s, IOSCMethod* m) {
            if (AOnlyLive && !LiveMode()) return;
            if (*ARoutine) (*ARoutine)(s, FPreset->Mixer().get(), m);
        });
    };
    mixer(OSCFootprint_Mixer, &OSCToMixer, false);
    mixer(OSCFootprint_MixerMute, &OSCToMixerMute, true);
    mixer(OSCFootprint_MixerValue, &OSCToMixerValue, true);
    // One handler for both directions of the equalisers.
    const auto eqChanged = [this](IOSCServer* s, IOSCMethod* m) {
        // The same handler is registered for both EQ footprints and picks the direction by
        // address: a "/out" prefix means an output equaliser, and anything else is treated as
        // input.
        if (m->OSCMethodAddress().startsWith(QLatin1String("/out"))) {
            OSCToEQOut(s, m, P::NOutputs, [this](int i) { return FPreset->getEqualizer(i).get(); });
        } else {
            OSCToEQIn(s, m, P::NInputs, [this](int i) { return FPreset->getEqualizerIn(i).get(); });
        }
    };
    AddHandler(EQFootprint_Out, eqChanged);
    AddHandler(XOverFootprintRx, [this](IOSCServer* s, IOSCMethod* m) {
        OSCToXOver(s, m, P::NOutputs, [this](int i) { return FPreset->getXOver(i).get(); });
    });
    AddHandler(OSCFootprint_Dynamic, [this](IOSCServer* s, IOSCMethod* m) {
        OSCToDynamic(s, m, P::NOutputs, [this](int i) { return FPreset->getDynamic(i).get(); });
    });
    AddHandler(EQFootprint_In, eqChanged);
    const auto delayChanged = [this](IOSCServer* s, IOSCMethod* m) {
        // The delay handler chooses its direction the same way, by the "/out" address prefix.
        if (m->OSCMethodAddress().startsWith(QLatin1String("/out")))
            OSCToDelayOut(s, FPreset->OutputDelays().get(), m);
        else
            OSCToDelayIn(s, FPreset->InputDelays().get(), m);
    };
    AddHandler(OSCFootprint_DelayIn, delayChanged);
    AddHandler(OSCFootprint_DelayOut, delayChanged);
    // The meters are no part of a preset: their reply is no report of the blocks.
    AddHandler(
        Fasmer26NFootprint_SetLevels,
        [this](IOSCServer*, IOSCMethod* m) {
            if (const auto levels = ReadFasmer26NLevels(m)) ApplyLevels(*levels);
        },
        false);
}

void TFasmer26N::RegisterLockHandlers() {
    IMsgServer* server = Server();
    if (!server) return;
    auto lock = [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
        // AParams[1] points at the 32-bit flags. A flags report and a password set are both
        // applied through ApplyLockBits.
        if (AParams.size() < 2 || !AParams[1]) return;
        ApplyLockBits(*static_cast<const std::uint32_t*>(AParams[1]));
    };
    server->RegisterMsgHandler(msgDevPasswordFlags, lock, TMsgOwner(this), nullptr);
    server->RegisterMsgHandler(msgDevPasswordSet, lock, TMsgOwner(this), nullptr);
}

void TFasmer26N::RegisterHandlers() {
    // After the bank's and the channel set's: the model's connection handler runs first, and
    // their requests follow the listener gap.
    RegisterConnectionHandler();
    RegisterLockHandlers();
    if (!FPreset) return;
    // Each handler is registered on the block instance's own server with BlockChangeData(kind,
    // index) as its data. When it fires, BlockChangeOf decodes the kind and index back out. A
    // server is recorded in FHandlerServers only once, even when several blocks share it.
    auto on = [this](IInterface* ABlock, const TGUID& AMsg, TFasmer26NChangeKind AKind,
                     int AIndex) {
        IntfPtr<IInstance> inst = FindPart<IInstance>(ABlock);
        IntfPtr<IMsgServer> server = inst ? inst->MsgServer() : IntfPtr<IMsgServer>();
        if (!server) return;
        server->RegisterMsgHandler(
            AMsg,
            [this](IMsgServer*, const TGUID&, void* AData, TMsgParams AParams) {
                int kind = 0, index = 0;
                BlockChangeOf(AData, kind, index);
                GuardedCall("TFasmer26N.SendBlockChange", [&] {
                    SendBlockChange(static_cast<TFasmer26NChangeKind>(kind), index, AParams);
                });
            },
            TMsgOwner(this), BlockChangeData(AKind, AIndex));
        if (std::find(FHandlerServers.begin(), FHandlerServers.end(), server) ==
            FHandlerServers.end())
            FHandlerServers.push_back(server);
    };
    TFasmer26NPreset* p = FPreset.get();
    on(p->OutputGains().get(), msgGainChanged, fkOutputGains, 0);
    on(p->InputGains().get(), msgGainChanged, fkInputGains, 0);
    on(p->Mixer().get(), msgMixerGainChanged, fkMixer, 0);
    for (int i = 0; i < TFasmer26NPreset::NOutputs; ++i) {
        on(p->getEqualizer(i).get(), msgEqualizerSOSChanged, fkOutputEQ, i);
        on(p->getXOver(i).get(), msgXOverViaChanged, fkXOver, i);
        on(p->getDynamic(i).get(), msgDynamicChanged, fkDynamic, i);
    }
    for (int i = 0; i < TFasmer26NPreset::NInputs; ++i)
        on(p->getEqualizerIn(i).get(), msgEqualizerSOSChanged, fkInputEQ, i);
    on(p->InputDelays().get(), msgDelayChanged, fkInputDelays, 0);
    on(p->OutputDelays().get(), msgDelayChanged, fkOutputDelays, 0);
}

// The model unregisters from the bank's server, the preset instance's server, every collected
// server and the model's own server. Clearing the list means a second call does not repeat the
// collected ones.
void TFasmer26N::UnregisterHandlers() {
    const TMsgOwner owner(this);
    if (FEQPresets)
        if (IntfPtr<IMsgServer> s = FEQPresets->MsgServer()) s->UnregisterMsgOwner(owner);
    if (FPreset && FPreset->Instance())
        if (IntfPtr<IMsgServer> s = FPreset->Instance()->MsgServer()) s->UnregisterMsgOwner(owner);
    for (const IntfPtr<IMsgServer>& s : FHandlerServers)
        if (s) s->UnregisterMsgOwner(owner);
    FHandlerServers.clear();
    if (IMsgServer* s = Server()) s->UnregisterMsgOwner(owner);
}

// Nothing is sent while the preset is loading or while the device's transmission is held.
// Parameters are read as pointers to int; a missing or null one aborts the send. For gains, index
// 2 is the channel, and -1 means the master, which is allowed for outputs only. For example, -1 on
// output gains sends the master with index -1, while 6 on six channels sends nothing.
void TFasmer26N::SendBlockChange(TFasmer26NChangeKind AKind, int AIndex, TMsgParams AParams) {
    if (!FPreset || !FDevice) return;
    IntfPtr<IIaAObject> preset;
    if (Supports<IIaAObject>(static_cast<IInterface*>(FPreset->Instance()), preset) &&
        preset->GetObjectStatus().contains(ioLoading))
        return;
    // A change the device reported is applied with the transmission held: what would go back
    // is not even made.
    if (IntfPtr<IOSCServer> server = FDevice->GetOSCServer(); server && !server->IsTxAllowed())
        return;
    auto param = [&](std::size_t i) -> void* { return i < AParams.size() ? AParams[i] : nullptr; };
    auto intAt = [&](std::size_t i) -> std::optional<int> {
        if (void* p = param(i)) return *static_cast<const int*>(p);
        return std::nullopt;
    };
    TFasmer26NPreset* p = FPreset.get();
    IntfPtr<IOSCMethod> m;
    switch (AKind) {
    case fkOutputGains:
    case fkInputGains: {
        IGains* gains = AKind == fkOutputGains ? p->OutputGains().get() : p->InputGains().get();
        const auto ch = intAt(2);
        if (!ch || *ch < -1 || *ch >= gains->NChannels()) return;
        if (*ch == -1 && AKind == fkInputGains) return;
        IntfPtr<IGain> g = *ch == -1 ? gains->Master() : gains->getChannels(*ch);
        if (AKind == fkOutputGains)
            GainToOSCOut(g.get(), *ch, m);
        else
            GainToOSCIn(g.get(), *ch, m);
        break;
    }
    case fkMixer: {
        // For the mixer, parameters 2 and 3 are the output and the input, and both are checked
        // against the mixer's counts.
        const auto o = intAt(2), i = intAt(3);
        IMixer* mixer = p->Mixer().get();
        if (!o || !i || *o < 0 || *i < 0 || *o >= mixer->NOutputs() || *i >= mixer->NInputs())
            return;
        MixerToOSC(mixer, *o, *i, m);
        break;
    }
    case fkOutputEQ:
    case fkInputEQ: {
        // For equalisers, parameter 1 holds the changed section's pointer and parameter 3 its
        // band. The equaliser index comes from the registration, not from the parameters.
        ISOS* sos = param(1) ? *static_cast<ISOS* const*>(param(1)) : nullptr;
        const auto band = intAt(3);
        if (!sos || !band) return;
        if (AKind == fkOutputEQ)
            EQBandToOSCOut(nullptr, sos, *band, AIndex, m);
        else
            EQBandToOSCIn(nullptr, sos, *band, AIndex, m);
        break;
    }
    case fkXOver:
        // A crossover or dynamics change resends the whole block at the registered index, whatever
        // the parameters say.
        XOverToOSC(p->getXOver(AIndex).get(), AIndex, m);
        break;
    case fkDynamic:
        m = CreateOSCMethod();
        DynamicToOSC(p->getDynamic(AIndex).get(), AIndex, m.get());
        break;
    case fkInputDelays:
    case fkOutputDelays: {
        IDelay* delay = AKind == fkInputDelays ? p->InputDelays().get() : p->OutputDelays().get();
        // For delays, parameter 1 is the channel and must lie within the delay block's channel
        // count.
        const auto ch = intAt(1);
        if (!ch || *ch < 0 || *ch >= delay->GetChannels()) return;
        m = CreateOSCMethod();
        if (AKind == fkInputDelays)
            DelayToOSCIn(delay, *ch, m.get());
        else
            DelayToOSCOut(delay, *ch, m.get());
        break;
    }
    }
    if (!m) return;
    SetLiveArgument(m.get(), LiveMode());
    FDevice->SendMethods({m});
}

void TFasmer26N::ApplyLockBits(std::uint32_t AFlags) {
    if (!FDevice || !FPreset) return;
    // When MirrorStoreLock changes the flags, the corrected flags are written back to the device
    // and no block is locked on this call.
    const std::uint32_t b = MirrorStoreLock(AFlags, flStorePresets);
    if (b != AFlags) {
        WriteBackPasswordFlags(FDevice, b, FAlive);
        return;
    }
    auto lock = [&](IInterface* ABlock, int ABit) {
        // Each block is locked by the bit at its fl position. For example, with the flOutputEQs
        // bit set, all output equalisers are locked, and with it clear they are all unlocked.
        SetBlockLocked(ABlock, (AFlags >> ABit) & 1u);
    };
    TFasmer26NPreset* p = FPreset.get();
    lock(p->Mixer().get(), flMixer);
    for (int i = 0; i < TFasmer26NPreset::NOutputs; ++i) {
        lock(p->getXOver(i).get(), flXOvers);
        lock(p->getEqualizer(i).get(), flOutputEQs);
        lock(p->getDynamic(i).get(), flDynamics);
    }
    for (int i = 0; i < TFasmer26NPreset::NInputs; ++i)
        lock(p->getEqualizerIn(i).get(), flInputEQs);
    lock(p->OutputGains().get(), flOutputGains);
    lock(p->InputGains().get(), flInputGains);
    lock(p->OutputDelays().get(), flOutputDelays);
    lock(p->InputDelays().get(), flInputDelays);
}

// Runs on every timer tick. It is skipped while the device is disconnected or the listener step is
// pending. It uses the method constructor given to the model, and a null method is not sent.
void TFasmer26N::RequestLevels() {
    if (!FDevice || !FDevice->IsConnected()) return;
    // The device takes the listener registration first.
    if (ConnectionStep().Pending()) return;
    IntfPtr<IOSCMethod> m = FOSCMethodCreate();
    if (!m) return;
    m->FromFootprint(Fasmer26NFootprint_GetLevels);
    FDevice->SendMethods({m});
}

// The levels go to the channels of the bank's live preset instance. Inputs take entries 0 and 1,
// and output j takes entry j+2 along with mute bit j+2; for example, output 1 (j=0) reads
// Levels[2]. Both loops stop at the channel set's own counts.
void TFasmer26N::ApplyLevels(const TFasmer26NLevels& ALevels) {
    if (!FEQPresets) return;
    IntfPtr<IPreset> live = FEQPresets->PresetLive();
    IntfPtr<IHasChannels> channels;
    if (!live || !Supports<IHasChannels>(live->PresetInstance(), channels)) return;
    for (int i = 0; i < TFasmer26NPreset::NInputs && i < channels->NInputs(); ++i)
        if (IntfPtr<IChannel> ch = channels->getInputs(i)) {
            ch->SetChSignalLevel(ALevels.Levels[static_cast<std::size_t>(i)]);
            ch->SetChHWMute(ALevels.Muted(i));
        }
    for (int j = 0; j < TFasmer26NPreset::NOutputs && j < channels->NOutputs(); ++j)
        if (IntfPtr<IChannel> ch = channels->getOutputs(j)) {
            ch->SetChSignalLevel(ALevels.Levels[static_cast<std::size_t>(j + 2)]);
            ch->SetChHWMute(ALevels.Muted(j + 2));
        }
}

// ---------------------------------------------------------------------------------------------
// Registration

void TFasmer26N::RegisterServices() {
    BindModelClass<TFasmer26N>();
}

// Registration of the model class goes through RegisterServices.
void InitializeFasmer26NModel() {
    TFasmer26N::RegisterServices();
}

} // namespace korvel
