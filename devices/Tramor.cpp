/*
 * Implements the eight-in, eight-out processor models. Construction builds the OSC preset bank,
 * the channel set and the live TTramorPreset, and only then registers handlers. Message handlers
 * turn each block change into one OSC method for the device, and OSC handlers apply the device's
 * reports to those blocks. Password flags lock blocks. After an update from an older device,
 * defaults can be rebuilt from a freshly made model of the same type. Teardown unregisters every
 * handler owner before the preset is released. TTramor also rewrites the firmware version in
 * discovery strings.
 */
#include "devices/Tramor.h"
#include "devices/ChannelPinNames.h"

#include "blocks/Gains.Intf.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "devcomm/OT.Preseteable.h"
#include "devices/ModelRegistration.h"
#include "devices/PresetBlocks.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "ui/OperatorDialogs.h"

namespace korvel {

// The "%s" is filled by a QString replace in UpdateEnd, not by printf-style formatting, so no
// other format specifier is honoured.
const char* const STramorInvalidPresets =
    "Presets in the device \"%s\" are invalid. Default ones must be downloaded.\r\nDownload now?";

namespace {

// Bit handed to MirrorStoreLock. When mirroring alters the flags, ApplyLockBits writes them back
// instead of applying locks.
constexpr int MirroredLockBit = 22;

// Returns the AIndex-th parameter cast to T*, or nullptr when the list is too short or the entry
// is null. For example, with three parameters, Param<int>(p, 3) gives nullptr. The caller must
// know which type sits at that position.
template <class T> T* Param(TMsgParams AParams, std::size_t AIndex) {
    if (AParams.size() <= AIndex || !AParams[AIndex]) return nullptr;
    return static_cast<T*>(AParams[AIndex]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TCustomTramor

TCustomTramor::TCustomTramor(int AGPICount, int AGPIEventSize)
    : TOSCDeviceFormBlock(nullptr, BoundFormClass<TCustomTramor>()),
      TTramorGPIs(AGPICount, AGPIEventSize) {
    // The connection handler goes with the model's other handlers, after the bank's and the
    // channel set's: it runs first, and their requests follow the read-back.
    FLateConnectionHandler = true;
}

// DoCreatePreseteable must come before both registrations, because RegisterMsgHandlers registers
// no block handlers and RegisterOSCHandlers returns at once while FPreset is null.
void TCustomTramor::AfterConstructionSafe() {
    TOSCDeviceFormBlock::AfterConstructionSafe();
    if (FInstance)
        FInstance->SetInstanceDescription(QStringLiteral("Processor 8 inputs - 8 outputs"));
    // CreateEthernetIntf is a function pointer and may be unset.
    if (FDevice && CreateEthernetIntf) CreateEthernetIntf(FDevice);
    if (FBlock) {
        FBlock->SetNInputs(8);
        FBlock->SetNOutputs(8);
    }
    DoCreatePreseteable();
    RegisterMsgHandlers();
    RegisterOSCHandlers();
    FUARTBaudRate = 4800;
}

// Null when the model has no instance, which makes every registration below skip.
IMsgServer* TCustomTramor::Server() const {
    if (!FInstance) return nullptr;
    return FInstance->MsgServer().get();
}

// The bank has 8 presets and the channel set has 8 inputs and 8 outputs. Both are kept as raw
// pointers once their local references are dropped. The live preset is built on both and on this
// model's server.
void TCustomTramor::DoCreatePreseteable() {
    IMsgServer* server = Server();
    IntfPtr<IPreseteable> bank;
    CreateOSCPreseteable(this, server, 8, bank);
    FEQPresets = bank.get();
    bank.reset();
    IntfPtr<IHasChannels> channels = CreateOSCHasChannels(FInstance, 8, 8);
    FChannels = channels.get();
    channels.reset();
    FPreset = TIaAObject::Create<TTramorPreset>(FEQPresets, server, FChannels);
    IInstance* presetInstance = FPreset->PresetInstance();
    // Parented to the model but marked not stored, so the live preset is not persisted as an
    // instance of its own.
    presetInstance->SetParent(FInstance);
    presetInstance->SetIsStored(false);
    // Storing and recalling a preset serialises and restores the live preset.
    IIaAFullUpdate* update = nullptr;
    {
        IntfPtr<IIaAFullUpdate> u;
        // When the preset instance lacks IIaAFullUpdate, update stays null and each preset below
        // receives null.
        if (Supports<IIaAFullUpdate>(presetInstance, u)) update = u.get();
    }
    // Indices 0 through PresetsCount inclusive are tried; an index for which getPresets yields
    // nothing is skipped.
    for (int i = 0; i <= FEQPresets->PresetsCount(); ++i)
        if (IntfPtr<IPreset> p = FEQPresets->getPresets(i)) p->SetPresetInstance(update);
    // Channel names follow to the model's pins and the mixer's, and a renamed mixer pin to its
    // channel.
    TChannelPinNames names;
    names.ModelServer = server;
    names.ModelBlock = [this] { return FBlock; };
    names.Mixer = [this]() -> IInterface* { return FPreset ? FPreset->Mixer().get() : nullptr; };
    names.Channels = FChannels;
    // FBlockServers is passed in with this model as owner; BeforeDestruction walks that list to
    // unregister the owner.
    BindChannelPinNames(names, TMsgOwner(this), FBlockServers);
}

// Order matters: the alive flag drops first, handlers on block servers and the own server are
// unregistered before the base teardown, and the preset instance is detached from its parent
// before Forget and release.
void TCustomTramor::BeforeDestruction() {
    *FAlive = false;
    GuardedCall("TCustomTramor.BeforeDestruction", [&] {
        for (const IntfPtr<IMsgServer>& s : FBlockServers)
            s->UnregisterMsgOwner(TMsgOwner(this));
        if (IMsgServer* server = Server()) server->UnregisterMsgOwner(TMsgOwner(this));
    });
    FBlockServers.clear();
    TOSCDeviceFormBlock::BeforeDestruction();
    if (FPreset) {
        GuardedCall("TCustomTramor.BeforeDestruction", [&] {
            if (IInstance* inst = FPreset->PresetInstance()) inst->SetParent(nullptr);
        });
        FPreset->Forget();
    }
    FPreset.reset();
    // With these null, QueryOwnInterface for IPreseteable or IHasChannels ends in E_NOINTERFACE,
    // because dynamic_cast of a null target yields null.
    FEQPresets = nullptr;
    FChannels = nullptr;
}

// For the two part interfaces, the part object itself answers through its own QueryOwnInterface. A
// null obj yields E_NOINTERFACE without writing anything.
HResult TCustomTramor::QueryOwnInterface(const TGUID& iid, void** obj) {
    IInterface* target = nullptr;
    if (iid == IPreseteable::IID)
        target = FEQPresets;
    else if (iid == IHasChannels::IID)
        target = FChannels;
    else
        return TOSCDeviceFormBlock::QueryOwnInterface(iid, obj);
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    auto* part = dynamic_cast<TIaAObject*>(target);
    if (!part) return E_NOINTERFACE;
    return part->QueryOwnInterface(iid, obj);
}

void TCustomTramor::RegisterMsgHandlers() {
    IMsgServer* server = Server();
    if (!server) return;
    const TMsgOwner owner(this);
    // The password-flag and password-set messages below both carry the flags as parameter 1. A
    // message without them is ignored.
    RegisterConnectionHandler();
    server->RegisterMsgHandler(
        msgDevUpdateEnd,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) { UpdateEnd(AParams); }, owner,
        nullptr);
    server->RegisterMsgHandler(
        msgPresetSynchronized, [this](IMsgServer*, const TGUID&, void*, TMsgParams) { SendGPIs(); },
        owner, nullptr);
    server->RegisterMsgHandler(
        msgDevPasswordFlags,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (const auto* flags = Param<const std::uint32_t>(AParams, 1)) ApplyLockBits(*flags);
        },
        owner, nullptr);
    server->RegisterMsgHandler(
        msgDevPasswordSet,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (const auto* flags = Param<const std::uint32_t>(AParams, 1)) ApplyLockBits(*flags);
        },
        owner, nullptr);

    // Without a live preset only the model-level handlers exist.
    if (!FPreset) return;
    // Registers one handler on a block's own server with custom data encoding kind and output. For
    // example, equaliser 3 carries BlockChangeData(bkEqualizer, 3), and BlockChangeOf recovers (0,
    // 3) for SendBlockChange. A block without an instance or server gets no handler and is not
    // recorded.
    auto onBlock = [this](IInterface* ABlock, const TGUID& AType, TBlockKind AKind, int AIndex) {
        IntfPtr<IInstance> inst = FindPart<IInstance>(ABlock);
        IntfPtr<IMsgServer> blockServer = inst ? inst->MsgServer() : IntfPtr<IMsgServer>();
        if (!blockServer) return;
        blockServer->RegisterMsgHandler(
            AType,
            [this](IMsgServer*, const TGUID&, void* AData, TMsgParams AParams) {
                int kind = 0, index = 0;
                BlockChangeOf(AData, kind, index);
                SendBlockChange(static_cast<TBlockKind>(kind), index, AParams);
            },
            TMsgOwner(this), BlockChangeData(AKind, AIndex));
        FBlockServers.push_back(blockServer);
    };
    onBlock(FPreset->OutputGains().get(), msgGainChanged, bkGains, 0);
    onBlock(FPreset->Mixer().get(), msgMixerGainChanged, bkMixer, 0);
    for (int n = 0; n < TTramorPreset::NChannels; ++n) {
        onBlock(FPreset->Equalizer(n).get(), msgEqualizerSOSChanged, bkEqualizer, n);
        onBlock(FPreset->XOver(n).get(), msgXOverViaChanged, bkXOver, n);
    }
    onBlock(FPreset->Limiter(0).get(), msgDynamicChanged, bkDynamic, 0);
    // The second dynamics block reports as output 7 (NChannels - 1). SendBlockChange then reads
    // Dynamic(7), which resolves to that same block.
    onBlock(FPreset->Limiter(1).get(), msgDynamicChanged, bkDynamic, TTramorPreset::NChannels - 1);
}

void TCustomTramor::SendBlockChange(TBlockKind AKind, int AIndex, TMsgParams AParams) {
    // Nothing is sent while parts are missing or the live preset is loading.
    if (!FPreset || !FDevice || !FEQPresets || FPreset->Loading()) return;
    // A change the device reported is applied with the transmission held: what would go back
    // is not even made.
    if (IntfPtr<IOSCServer> server = FDevice->GetOSCServer(); server && !server->IsTxAllowed())
        return;
    IntfPtr<IOSCMethod> m;
    switch (AKind) {
    // Parameter 1 holds the section and parameter 3 the band; AIndex, the registered output,
    // supplies the channel.
    case bkEqualizer: {
        // (equaliser, section, channel, band)
        auto* sos = Param<ISOS*>(AParams, 1);
        auto* band = Param<int>(AParams, 3);
        if (!sos || !*sos || !band) return;
        EQBandToOSCOut(nullptr, *sos, *band, AIndex, m);
        break;
    }
    case bkXOver:
        XOverToOSC(FPreset->XOver(AIndex).get(), AIndex, m);
        break;
    // Only this case creates the method up front, since DynamicToOSC fills a raw method pointer
    // while the other converters fill m themselves.
    case bkDynamic:
        m = CreateOSCMethod();
        DynamicToOSC(FPreset->Dynamic(AIndex).get(), AIndex, m.get());
        break;
    // The channel comes from parameter 2; AIndex is always 0 for the gains block.
    case bkGains: {
        // (gains, gain, channel)
        auto* gain = Param<IGain*>(AParams, 1);
        auto* channel = Param<int>(AParams, 2);
        if (!gain || !*gain || !channel) return;
        GainToOSCOut(*gain, *channel, m);
        break;
    }
    case bkMixer: {
        // (mixer, gain, output, input)
        auto* output = Param<int>(AParams, 2);
        auto* input = Param<int>(AParams, 3);
        // A negative output or input index drops the change.
        if (!output || !input || *output < 0 || *input < 0) return;
        MixerToOSC(FPreset->Mixer().get(), *output, *input, m);
        break;
    }
    }
    // An empty method sends nothing. This covers a converter that produced no arguments.
    if (!m || m->OSCParameterCount() == 0) return;
    // Stamps the bank's current live mode on every outgoing change.
    SetLiveArgument(m.get(), FEQPresets->LiveMode());
    if (IntfPtr<IOSCServer> server = FDevice->GetOSCServer()) server->SendOSCMethod(m.get());
}

void TCustomTramor::RegisterOSCHandlers() {
    // The base construction asks before the blocks exist; they are registered once they do.
    if (!FPreset || !FMethodReceiver) return;
    // Read on every report rather than captured, so a mode switch applies immediately.
    auto live = [this] { return FEQPresets && FEQPresets->LiveMode(); };
    // Builds a gain-report handler around one converter. ALiveOnly makes it drop reports outside
    // live mode, and SettleReportedPreset returning false drops the report as well.
    auto gains = [this](const _OSCToGains& AApply, bool ALiveOnly, auto ALive) {
        return [this, AApply, ALiveOnly, ALive](IOSCServer* AServer, IOSCMethod* AMethod) {
            if (!FPreset || (ALiveOnly && !ALive())) return;
            if (!SettleReportedPreset(FEQPresets)) return;
            GuardedCall("TCustomTramor.osc_gainChanged",
                        [&] { AApply(AServer, FPreset->OutputGains().get(), AMethod); });
        };
    };
    // Same shape as the gains factory, applied to the mixer block.
    auto mixer = [this](const _OSCToMixer& AApply, bool ALiveOnly, auto ALive) {
        return [this, AApply, ALiveOnly, ALive](IOSCServer* AServer, IOSCMethod* AMethod) {
            if (!FPreset || (ALiveOnly && !ALive())) return;
            if (!SettleReportedPreset(FEQPresets)) return;
            GuardedCall("TCustomTramor.osc_mixerChanged",
                        [&] { AApply(AServer, FPreset->Mixer().get(), AMethod); });
        };
    };
    FMethodReceiver->AddOSCMethod(OSCFootprint_GainOut, gains(OSCToGainOut, false, live));
    FMethodReceiver->AddOSCMethod(OSCFootprint_GainOutMute, gains(OSCToGainMuteOut, true, live));
    FMethodReceiver->AddOSCMethod(OSCFootprint_GainOutValue, gains(OSCToGainValueOut, true, live));
    FMethodReceiver->AddOSCMethod(OSCFootprint_Mixer, mixer(OSCToMixer, false, live));
    FMethodReceiver->AddOSCMethod(OSCFootprint_MixerMute, mixer(OSCToMixerMute, true, live));
    FMethodReceiver->AddOSCMethod(OSCFootprint_MixerValue, mixer(OSCToMixerValue, true, live));
    // The lookup lambdas re-check FPreset on each call, because they run later from inside the
    // converters.
    FMethodReceiver->AddOSCMethod(EQFootprint_Out, [this](IOSCServer* AServer,
                                                          IOSCMethod* AMethod) {
        if (!FPreset) return;
        if (!SettleReportedPreset(FEQPresets)) return;
        GuardedCall("TCustomTramor.osc_eqChanged", [&] {
            OSCToEQOut(AServer, AMethod, TTramorPreset::NChannels,
                       [this](int n) { return FPreset ? FPreset->Equalizer(n).get() : nullptr; });
        });
    });
    FMethodReceiver->AddOSCMethod(
        XOverFootprintRx, [this](IOSCServer* AServer, IOSCMethod* AMethod) {
            if (!FPreset) return;
            if (!SettleReportedPreset(FEQPresets)) return;
            GuardedCall("TCustomTramor.osc_xoverChanged", [&] {
                OSCToXOver(AServer, AMethod, TTramorPreset::NChannels,
                           [this](int n) { return FPreset ? FPreset->XOver(n).get() : nullptr; });
            });
        });
    FMethodReceiver->AddOSCMethod(OSCFootprint_Dynamic, [this](IOSCServer* AServer,
                                                               IOSCMethod* AMethod) {
        if (!FPreset) return;
        if (!SettleReportedPreset(FEQPresets)) return;
        GuardedCall("TCustomTramor.osc_dynamicChanged", [&] {
            OSCToDynamic(AServer, AMethod, TTramorPreset::NChannels,
                         [this](int n) { return FPreset ? FPreset->Dynamic(n).get() : nullptr; });
        });
    });
    // GPI handlers are added after the block handlers, on the same receiver.
    RegisterGPIHandlers();
}

// Base registration comes first. The queued step then reads the serial port and opens a 100 ms gap
// before whatever follows.
void TCustomTramor::RegisterListener() {
    TOSCDeviceFormBlock::RegisterListener();
    // Queued now, ahead of what the parts ask on connection.
    ConnectionStep().Then([this] {
        RequestUART();
        ConnectionStep().Begin(UARTReadGapMs);
    });
}

// Starts the GPI reads and the 600 ms gap during which the queued serial-port step waits.
void TCustomTramor::ListenerRegistered() {
    RequestGPIs();
    ConnectionStep().Begin(GPIReadGapMs);
}

// Only flags that pass through MirrorStoreLock unchanged lock blocks. Bits 16 to 20 lock the
// mixer, every crossover, every equaliser, both dynamics blocks and the output gains, in that
// order. For example, 0x00050000 sets bits 16 and 18, locking the mixer and all equalisers and
// unlocking the rest.
void TCustomTramor::ApplyLockBits(std::uint32_t AFlags) {
    const std::uint32_t b = MirrorStoreLock(AFlags, MirroredLockBit);
    if (b != AFlags) {
        // Their message brings the mended flags back here.
        WriteBackPasswordFlags(FDevice, b, FAlive);
        return;
    }
    if (!FPreset) return;
    auto bit = [&](int n) { return (AFlags & (1u << n)) != 0; };
    SetBlockLocked(FPreset->Mixer().get(), bit(16));
    for (int n = 0; n < TTramorPreset::NChannels; ++n) {
        SetBlockLocked(FPreset->XOver(n).get(), bit(17));
        SetBlockLocked(FPreset->Equalizer(n).get(), bit(18));
    }
    SetBlockLocked(FPreset->Limiter(0).get(), bit(19));
    SetBlockLocked(FPreset->Limiter(1).get(), bit(19));
    SetBlockLocked(FPreset->OutputGains().get(), bit(20));
}

// Acts only after an update flagged as coming from an older device. Declining the question leaves
// everything as it is.
void TCustomTramor::UpdateEnd(TMsgParams AParams) {
    if (!FDevice || !FDevice->State().contains(dsUpdateComesFromOldOTDevice)) return;
    QString text = QString::fromLatin1(STramorInvalidPresets);
    text.replace(QLatin1String("%s"), FDevice->Name());
    if (AskOperator({.Kind = TDialogKind::Information,
                     .Caption = QStringLiteral("Information"),
                     .Text = text,
                     .Buttons = TDialogButtons::YesNo}) != TDialogAnswer::Yes)
        return;
    if (!DownloadDefaultPresets()) {
        // Failure is reported through the message's parameters: result 1 at index 2 and the text
        // at index 3, each only when present.
        if (int* result = Param<int>(AParams, 2)) *result = 1;
        if (QString* message = Param<QString>(AParams, 3))
            *message = QStringLiteral("The default presets could not be downloaded to \"%1\".")
                           .arg(FDevice->Name());
        return;
    }
    // On success the first preset is executed.
    if (FEQPresets) FEQPresets->ExecutePreset(0);
}

bool TCustomTramor::DownloadDefaultPresets() {
    // Every false return happens before the disconnect, so a failure leaves the device connected
    // and the model unchanged.
    if (!FDevice || !CreateDeviceFromType) return false;
    // The device is taken off only when the defaults can reach it afterwards.
    if (!FDevice->CanReachDevice()) return false;
    IntfPtr<IDevice> fresh = CreateDeviceFromType(FDevice->GetDevType());
    IntfPtr<IIaAObject> freshObject;
    // Refuses a factory result that is this very model, since its saved state would then be the
    // state being replaced.
    if (!fresh || !Supports<IIaAObject>(fresh.get(), freshObject) ||
        SameIntfObject(fresh.get(), static_cast<ITramor*>(this)))
        return false;
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Defaults"));
    // The fresh model's whole state is captured in a detached node, so the fresh model can be
    // released before this one changes.
    SaveObjectToXML(node.get(), freshObject.get());
    // The device keeps its own name.
    for (const char* name : {"Name", "NameHalf"})
        if (node->Attribute(QString::fromLatin1(name)))
            node->DeleteAttribute(QString::fromLatin1(name));
    fresh.reset();
    freshObject.reset();
    // Disconnects first so that loading the defaults is not streamed to the device block by block;
    // the following Synchronize sends them as local presets.
    FDevice->Disconnect();
    // Read in the layout it was written in: the program's own.
    TVersion version = ProgramVersion();
    LoadObjectFromXML(node.get(), this, TXMLParams{&version});
    FDevice->Synchronize(soLocal);
    return true;
}

// ---------------------------------------------------------------------------------------------
// XML

void TCustomTramor::SaveToXML(IXMLNode* ANode) {
    // Only the GPIs are written; block state is saved through the instance tree.
    if (!ANode) return;
    SaveGPIsToXML(ANode);
}

void TCustomTramor::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    if (!ANode) return;
    // Files older than XMLCurrentFormVersion hold presets and channel names in the older layout;
    // newer ones hold only GPIs.
    if (IsVersionLower(XMLLoadVersion(AParams), XMLCurrentFormVersion))
        LoadOlderLayout(ANode, AParams);
    else
        LoadGPIsFromXML(ANode, AParams);
}

// Reads presets from "Childs/ChildN", one per bank index, and channel names from
// "Child10/ChNames". Missing nodes are skipped, not treated as errors.
void TCustomTramor::LoadOlderLayout(IXMLNode* ANode, const TXMLParams& AParams) {
    if (!FEQPresets || !FPreset) return;
    IntfPtr<IXMLNode> childs = ANode->Child(QStringLiteral("Childs"));
    if (!childs) return;
    auto load = [&](IXMLNode* AParent, const QString& AGroup, const QString& AName,
                    IInterface* ABlock) {
        if (!AParent || !ABlock) return;
        IntfPtr<IXMLNode> group = AParent->Child(AGroup);
        IntfPtr<IXMLNode> node = group ? group->Child(AName) : IntfPtr<IXMLNode>();
        if (!node) return;
        IntfPtr<IXMLPersist> persist;
        if (Supports<IXMLPersist>(ABlock, persist)) persist->LoadFromXML(node.get(), AParams);
    };
    auto loadDirect = [&](IXMLNode* AParent, const QString& AName, IInterface* ABlock) {
        if (!AParent || !ABlock) return;
        IntfPtr<IXMLNode> node = AParent->Child(AName);
        IntfPtr<IXMLPersist> persist;
        if (node && Supports<IXMLPersist>(ABlock, persist))
            persist->LoadFromXML(node.get(), AParams);
    };
    try {
        for (int i = 0; i < FEQPresets->PresetsCount(); ++i) {
            IntfPtr<IXMLNode> presetNode = childs->Child(QStringLiteral("Child%1").arg(i));
            if (!presetNode) continue;
            // Makes preset i the edit preset so that PresetCurrent returns it and the live blocks
            // load into it.
            FEQPresets->SetLiveAndEditPreset(false, i);
            IntfPtr<IPreset> current = FEQPresets->PresetCurrent();
            if (!current) continue;
            if (IntfPtr<IXMLAttribute> name = presetNode->Attribute(QStringLiteral("Name")))
                current->SetName(name->AsStr());
            IntfPtr<IXMLNode> blocks = presetNode->Child(QStringLiteral("Childs"));
            if (blocks) {
                // What a file holds is not sent to the device while it loads.
                FPreset->BeginLoad();
                // EndLoad runs even when a block's loader throws, so the preset never stays in
                // loading mode.
                const TScopeExit end("TCustomTramor.LoadOlderLayout",
                                     [preset = FPreset.get()] { preset->EndLoad(); });
                for (int k = 0; k < TTramorPreset::NChannels; ++k) {
                    load(blocks.get(), QStringLiteral("XOvers"), QStringLiteral("XOver%1").arg(k),
                         FPreset->XOver(k).get());
                    load(blocks.get(), QStringLiteral("EQs"), QStringLiteral("EQ%1").arg(k),
                         FPreset->Equalizer(k).get());
                }
                load(blocks.get(), QStringLiteral("Dynamics"), QStringLiteral("Dynamic0"),
                     FPreset->Limiter(0).get());
                load(blocks.get(), QStringLiteral("Dynamics"), QStringLiteral("Dynamic1"),
                     FPreset->Limiter(1).get());
                loadDirect(blocks.get(), QStringLiteral("GainOutput"),
                           FPreset->OutputGains().get());
                loadDirect(blocks.get(), QStringLiteral("Matrix"), FPreset->Mixer().get());
            }
            // Stores the loaded live blocks into preset i before the next index replaces them.
            current->StorePresetInfo();
        }
    } catch (...) {
        // On failure the bank is returned to preset 0 before the exception continues.
        GuardedCall("TCustomTramor.LoadOlderLayout",
                    [&] { FEQPresets->SetLiveAndEditPreset(false, 0); });
        throw;
    }
    FEQPresets->SetLiveAndEditPreset(false, 0);
    if (!FChannels) return;
    IntfPtr<IXMLNode> names = childs->Child(QStringLiteral("Child10"));
    if (names) names = names->Child(QStringLiteral("ChNames"));
    if (!names) return;
    // ChName0 to ChName7 are inputs and ChName8 to ChName15 outputs. For example, ChName10 renames
    // output 2.
    for (int n = 0; n < 2 * TTramorPreset::NChannels; ++n) {
        IntfPtr<IXMLAttribute> a = names->Attribute(QStringLiteral("ChName%1").arg(n));
        if (!a) continue;
        IntfPtr<IChannel> ch = n < TTramorPreset::NChannels
                                   ? FChannels->getInputs(n)
                                   : FChannels->getOutputs(n - TTramorPreset::NChannels);
        if (ch) ch->SetChName(a->AsStr());
    }
}

// ---------------------------------------------------------------------------------------------
// The models

TTramor::TTramor() : TCustomTramor(12, 422) {}

void TTramor::GetDevInfo(TDevInfo& AInfo) const {
    // Falls back to the base description when the registry has no record for this type.
    if (!ModelRecord(DevType, AInfo)) TCustomTramor::GetDevInfo(AInfo);
}

void TTramor::AfterConstructionSafe() {
    TCustomTramor::AfterConstructionSafe();
    if (FInstance) FInstance->SetInstanceTypeName(QStringLiteral("Tramor MX"));
}

void TTramor::RegisterMsgHandlers() {
    TCustomTramor::RegisterMsgHandlers();
    IMsgServer* server = Server();
    if (!server) return;
    // Discovery strings arriving with a refresh are corrected in place, before the refresh handles
    // them.
    server->RegisterMsgHandler(
        msgDevRefreshBegin,
        [](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            TStringsData* const* strings = Param<TStringsData* const>(AParams, 1);
            if (strings && *strings) FixVersion(**strings);
        },
        TMsgOwner(this), nullptr);
}

namespace {

// The major version of a "dev_ver" value: -1 when absent or not a number; 255 counts as 0.
int MajorVersion(const QString& AValue) {
    // For example, "0.3.1" gives 0, "255.2" gives 0, "v1.2" and "" give -1. The nine-digit limit
    // keeps toInt within int range.
    const QString first = AValue.section(QLatin1Char('.'), 0, 0);
    if (first.isEmpty() || first.size() > 9) return -1;
    for (const QChar c : first)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    const int v = first.toInt();
    return v == 255 ? 0 : v;
}

// A hardware address of six hexadecimal fields separated by "-" (a field that does not parse
// counts as 0); false for another number of fields.
bool HardwareAddress(const QString& AValue, std::array<std::uint8_t, 6>& AAddress) {
    // For example, "00-1E-C0-80-00-05" fills six bytes; a field like "zz" or "100" becomes 0.
    const QStringList fields = AValue.split(QLatin1Char('-'));
    if (fields.size() != 6) return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = fields[i].trimmed().toUInt(&ok, 16);
        AAddress[static_cast<std::size_t>(i)] = ok && v <= 0xFF ? static_cast<std::uint8_t>(v) : 0;
    }
    return true;
}

} // namespace

// Only the first "dev_ver" and "hard_addr" keys count, compared without case.
void TTramor::FixVersion(TStringsData& AStrings) {
    TStringsPair* version = nullptr;
    const TStringsPair* address = nullptr;
    for (TStringsPair& p : AStrings) {
        if (!version && p.Key.compare(QLatin1String("dev_ver"), Qt::CaseInsensitive) == 0)
            version = &p;
        else if (!address && p.Key.compare(QLatin1String("hard_addr"), Qt::CaseInsensitive) == 0)
            address = &p;
    }
    // Both keys are required, and only major version 0 (including 255) is rewritten.
    if (!version || !address || MajorVersion(version->Value) != 0) return;
    std::array<std::uint8_t, 6> hw{};
    // std::array compares bytes lexicographically. 00-1E-C0-80-00-05 is at or above the threshold
    // and is rewritten; 00-1E-C0-7F-FF-FF is below it and left alone.
    if (!HardwareAddress(address->Value, hw) || hw < VersionFixAddress) return;
    QStringList parts = version->Value.split(QLatin1Char('.'));
    // split always returns at least one part. "0.4.2" becomes "1.4.2".
    parts[0] = QStringLiteral("1");
    version->Value = parts.join(QLatin1Char('.'));
}

TTramor8::TTramor8() : TCustomTramor(4, 1000) {}

void TTramor8::GetDevInfo(TDevInfo& AInfo) const {
    if (!ModelRecord(DevType, AInfo)) TCustomTramor::GetDevInfo(AInfo);
}

void TTramor8::AfterConstructionSafe() {
    TCustomTramor::AfterConstructionSafe();
    if (FInstance) FInstance->SetInstanceTypeName(QStringLiteral("Tramor 8"));
}

// ---------------------------------------------------------------------------------------------
// Registration

void InitializeTramorModels() {
    // Registers both models; InitializeTramorModels must run before either type can be created.
    BindModelClass<TTramor>();
    BindModelClass<TTramor8>();
}

} // namespace korvel
