#include "blocks/VQ.Channels.h"

#include "devcomm/DeviceConnectionStep.h"
#include "devcomm/Intf.OT.Presets.h"
#include "devcomm/Intf.OT.h"
#include "foundation/FMXClipboard.h"
#include "foundation/WaitLoop.h"
#include "osc/OSC.Method.h"

#include <QDebug>

#include <algorithm>
#include <array>

namespace korvel {

namespace {

// By the convention here, parameter 0 is a TVersion pointer; empty parameters give nullptr.
const TVersion* VersionOf(const TXMLParams& AParams) {
    return AParams.empty() ? nullptr : static_cast<const TVersion*>(AParams[0]);
}

// This helper and NeedChild throw with the missing name. DoLoadChannelNames uses them, so a
// malformed channel section stops loading with an EBlocksException.
IntfPtr<IXMLAttribute> NeedAttribute(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
    if (!a)
        throw EBlocksException(
            QStringLiteral("Malformed channel data: \"%1\" is missing").arg(AName));
    return a;
}
IntfPtr<IXMLNode> NeedChild(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLNode> c = ANode->Child(AName);
    if (!c)
        throw EBlocksException(
            QStringLiteral("Malformed channel data: \"%1\" is missing").arg(AName));
    return c;
}

// The received channel number: decimal digits only, 1..ACount; 0 otherwise.
int ChannelNumber(const QString& AText, int ACount) {
    // Nine digits at most keeps toInt within int range (999999999 fits). For example, "03" gives
    // 3, "+3" gives 0, and "10" with 8 channels gives 0.
    if (AText.isEmpty() || AText.size() > 9) return 0;
    for (QChar c : AText)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    const int n = AText.toInt();
    return (n >= 1 && n <= ACount) ? n : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TChannel

TChannel::TChannel(IInstance* AInstOwner, IGain* AGain, int AIndex, TChannelType AType,
                   bool AHasHWMute)
    : FGain(AGain), FIndex(AIndex), FType(AType), FHasHWMute(AHasHWMute), FInstOwner(AInstOwner) {
    // The default name stays until SetChName changes it, and an empty SetChName brings it back.
    FChName = DefaultName();
    if (TClipboard* c = Clipboard()) {
        // Only inputs and outputs register a format; other types keep the member's initial format.
        if (AType == ctInput) FClipboardFormat = c->RegisterFormat(QStringLiteral("ChInput"));
        if (AType == ctOutput) FClipboardFormat = c->RegisterFormat(QStringLiteral("ChOutput"));
    }
}

QString TChannel::DefaultName() const {
    QString prefix;
    if (FType == ctInput) prefix = QStringLiteral("Input");
    if (FType == ctOutput) prefix = QStringLiteral("Output");
    // The widening to qint64 keeps the +1 from overflowing; index 0 of an input gives "Input 1".
    return prefix + QLatin1Char(' ') + QString::number(static_cast<qint64>(FIndex) + 1);
}

TClipboardFormat TChannel::RegisterClipboardFormat(const QString& AName) {
    // The channel copies and pastes in the format it was given from then on.
    TClipboard* c = Clipboard();
    if (c) FClipboardFormat = c->RegisterFormat(AName);
    return FClipboardFormat;
}

IntfPtr<IInstance> TChannel::getChannelBlocks(int Index) {
    // An out-of-range index gives an empty pointer rather than throwing.
    if (Index < 0 || Index >= ChannelBlocksCount()) return {};
    return FBlocks[static_cast<std::size_t>(Index)];
}

void TChannel::SetChName(const QString& Value) {
    QString v = Value;
    // An empty name restores the default for inputs and outputs (an output at index 2 becomes
    // "Output 3"); for other types an empty name is ignored.
    if (v.isEmpty()) {
        if (FType != ctInput && FType != ctOutput) return;
        v = DefaultName();
    }
    // No message is sent when the name is unchanged, which also stops a name received from the
    // device from being sent back.
    if (v == FChName) return;
    FChName = v;
    if (!FInstOwner) return;
    if (IntfPtr<IMsgServer> server = FInstOwner->MsgServer()) {
        IChannel* self = this;
        // Receivers read AParams[0] as IChannel* const*, so the address of a local IChannel* is
        // passed.
        server->NotifyMsg(TMsgOwner(this), msgChannelNameChanged, std::array<void*, 1>{&self});
    }
}

void TChannel::SetChSignalLevel(float Value) {
    if (Value != FSignalLevel) FSignalLevel = Value;
}

void TChannel::SetChHWMute(bool Value) {
    if (Value != FHWMute) FHWMute = Value;
}

void TChannel::AddBlock(IInstance* ABlock) {
    if (!ABlock) return;
    // Interface pointers of the same object count as one block, so adding the same block again
    // does nothing.
    if (std::any_of(FBlocks.begin(), FBlocks.end(),
                    [&](IInstance* b) { return SameIntfObject(b, ABlock); }))
        return;
    FBlocks.push_back(ABlock);
    if (IntfPtr<IMsgServer> server = ABlock->MsgServer()) WatchBlock(server.get(), ABlock);
}

void TChannel::WatchBlock(IMsgServer* AServer, IInstance* ABlock) {
    // The handler is tagged with this channel as owner, and it drops ABlock only when the
    // destroyed instance pointer equals the stored one.
    AServer->RegisterMsgHandler(
        msgInstDestroying,
        [this, ABlock](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (!AParams.empty() && AParams[0] &&
                *static_cast<IInstance* const*>(AParams[0]) == ABlock)
                DeleteBlock(ABlock);
        },
        TMsgOwner(this), ABlock);
}

void TChannel::DeleteBlock(IInstance* ABlock) {
    // The exact pointer is tried first; the identity search catches another interface pointer to
    // the same block.
    auto it = std::find(FBlocks.begin(), FBlocks.end(), ABlock);
    if (it == FBlocks.end())
        it = std::find_if(FBlocks.begin(), FBlocks.end(),
                          [&](IInstance* b) { return SameIntfObject(b, ABlock); });
    if (it == FBlocks.end()) return;
    IInstance* block = *it;
    FBlocks.erase(it);
    // The channel's registrations on a server shared with other blocks of the channel stay.
    IntfPtr<IMsgServer> server = block->MsgServer();
    if (!server) return;
    server->UnregisterMsgOwner(TMsgOwner(this));
    // UnregisterMsgOwner took off every handler of this channel on that server, so each remaining
    // block on the same server is watched again.
    for (IInstance* other : FBlocks)
        if (other->MsgServer().get() == server.get()) WatchBlock(server.get(), other);
}

void TChannel::Clear() {
    // Each DeleteBlock erases one entry, so the loop ends.
    while (!FBlocks.empty())
        DeleteBlock(FBlocks.back());
}

void TChannel::BeforeDestruction() {
    // Blocks go, and their handlers with them, before the gain is released.
    GuardedCall("TChannel.BeforeDestruction", [&] { Clear(); });
    FGain.reset();
    TIaAObject::BeforeDestruction();
}

void TChannel::SaveToXML(IXMLNode* ANode) {
    // Loading compares this count with the channel's current block count and loads nothing on a
    // mismatch.
    ANode->AddAttribute(QStringLiteral("BlockCount"))->SetAsInt(ChannelBlocksCount());
    IntfPtr<IXMLNode> blocks = ANode->AddChild(QStringLiteral("Blocks"));
    for (int i = 0; i < ChannelBlocksCount(); ++i) {
        IInstance* block = FBlocks[static_cast<std::size_t>(i)];
        IntfPtr<IXMLNode> node = blocks->AddChild(QStringLiteral("Block%1").arg(i));
        // A block that knows channels saves only its part for this channel; any other block is
        // saved whole as an aggregate.
        if (IntfPtr<IChanneledInstance> ch = FindPart<IChanneledInstance>(block)) {
            ch->SaveChannelToXML(node.get(), FIndex, FType);
            continue;
        }
        IntfPtr<IIaAObject> aggregate;
        if (Supports<IIaAObject>(block, aggregate)) SaveObjectToXML(node.get(), aggregate.get());
    }
}

void TChannel::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    if (!ANode) return;
    IntfPtr<IXMLAttribute> count = ANode->Attribute(QStringLiteral("BlockCount"));
    // A missing count, or one that differs from the current block count, loads nothing and reports
    // nothing.
    if (!count || count->AsInt() != ChannelBlocksCount()) return;
    IntfPtr<IXMLNode> blocks = ANode->Child(QStringLiteral("Blocks"));
    if (!blocks) return;
    const TVersion* version = VersionOf(AParams);
    // Used when the parameters carry no version.
    const TVersion none;
    for (int i = 0; i < ChannelBlocksCount(); ++i) {
        IInstance* block = FBlocks[static_cast<std::size_t>(i)];
        IntfPtr<IXMLNode> node = blocks->Child(QStringLiteral("Block%1").arg(i));
        if (!node) continue;
        if (IntfPtr<IChanneledInstance> ch = FindPart<IChanneledInstance>(block)) {
            ch->LoadChannelFromXML(node.get(), FIndex, version ? *version : none, FType);
            continue;
        }
        IntfPtr<IIaAObject> aggregate;
        if (Supports<IIaAObject>(block, aggregate))
            LoadObjectFromXML(node.get(), aggregate.get(), AParams);
    }
}

// ---------------------------------------------------------------------------------------------
// THasChannels

std::function<void(int)> THasChannels::NamesPause = [](int AMs) {
    // Waits AMs while processing messages; the predicate never ends the wait early. It is
    // replaceable, and an empty function skips the pause.
    WaitProcessingMessages([] { return false; }, AMs);
};

THasChannels::THasChannels(IInstance* AInstOwner, int ANInputs, int ANOutputs)
    : TIaAObject(AInstOwner), FInstOwner(AInstOwner),
      FInputChannels(static_cast<std::size_t>(std::max(ANInputs, 0))),
      FChannels(static_cast<std::size_t>(std::max(ANOutputs, 0))) {}

void THasChannels::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    // Without an owner or a server, the set registers no handlers.
    if (!FInstOwner) return;
    FServer = FInstOwner->MsgServer();
    if (!FServer) return;
    const TMsgOwner owner(this);
    FServer->RegisterMsgHandler(
        msgDevConnection,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (AParams.empty() || !AParams[0]) return;
            IDevice* dev = *static_cast<IDevice* const*>(AParams[0]);
            // Only a device that is connected and not in dsSyncLocal triggers the request.
            if (!dev || !dev->IsConnected() || dev->State().contains(dsSyncLocal)) return;
            // After what the device's model asks first (its listener registration and reads).
            AfterDeviceConnectionSteps(dev, [this] {
                RequestChannelNames();
                // Gives the device NamesPauseMs to answer before the next queued step.
                if (NamesPause) NamesPause(NamesPauseMs);
            });
        },
        owner, nullptr);
    FServer->RegisterMsgHandler(
        msgChannelNameChanged,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (AParams.empty() || !AParams[0]) return;
            IChannel* ch = *static_cast<IChannel* const*>(AParams[0]);
            // The server may be shared: only this set's channels concern it.
            if (ch && ch->InstOwner() == FInstOwner) ChannelNameChanged(ch);
        },
        owner, nullptr);
    FServer->RegisterMsgHandler(
        msgPresetSynchronized,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
            // After a preset sync, every channel's name is passed on, outputs first; in
            // TOSCHasChannels each is sent to the device.
            for (const auto& ch : FChannels)
                if (ch) ChannelNameChanged(ch.get());
            for (const auto& ch : FInputChannels)
                if (ch) ChannelNameChanged(ch.get());
        },
        owner, nullptr);
}

void THasChannels::BeforeDestruction() {
    GuardedCall("THasChannels.BeforeDestruction", [&] {
        // Handlers come off before the lists are cleared, so no message reaches a channel that is
        // being let go.
        if (FServer) FServer->UnregisterMsgOwner(TMsgOwner(this));
    });
    FServer.reset();
    auto forget = [](std::vector<IntfPtr<IChannel>>& AList) {
        for (auto& ch : AList)
            if (auto* c = dynamic_cast<TChannel*>(ch.get())) c->ForgetOwner();
        AList.clear();
    };
    forget(FChannels);
    forget(FInputChannels);
    if (auto* c = dynamic_cast<TChannel*>(FOthers.get())) c->ForgetOwner();
    FOthers.reset();
    TIaAObject::BeforeDestruction();
}

IntfPtr<IChannel> THasChannels::getOutputs(int Index) {
    if (Index < 0 || Index >= NOutputs()) return {};
    return FChannels[static_cast<std::size_t>(Index)];
}

IntfPtr<IChannel> THasChannels::getInputs(int Index) {
    if (Index < 0 || Index >= NInputs()) return {};
    return FInputChannels[static_cast<std::size_t>(Index)];
}

void THasChannels::CreateChannel(IGain* AGain, int AIndex, IntfPtr<IChannel>& AChannel,
                                 bool AHasHWMute, TChannelType AType) {
    auto channel = IntfPtr<IChannel>(
        TIaAObject::Create<TChannel>(FInstOwner, AGain, AIndex, AType, AHasHWMute).get());
    auto place = [&](std::vector<IntfPtr<IChannel>>& AList) {
        // The index must fall within the size fixed at construction. Otherwise the call throws,
        // and the new channel is released with its pointer.
        if (AIndex < 0 || AIndex >= static_cast<int>(AList.size()))
            throw EBlocksException(QStringLiteral("Channel index %1 out of range").arg(AIndex));
        AList[static_cast<std::size_t>(AIndex)] = channel;
    };
    // An ctOthers channel replaces FOthers; a channel of any other type is only handed back
    // through AChannel.
    if (AType == ctInput)
        place(FInputChannels);
    else if (AType == ctOutput)
        place(FChannels);
    else if (AType == ctOthers)
        FOthers = channel;
    AChannel = channel;
}

void THasChannels::SaveToXML(IXMLNode* ANode) {
    // Both hooks are replaceable, and an empty hook saves or loads nothing.
    if (SaveChannelNames) SaveChannelNames(ANode->AddChild(QStringLiteral("Channels")).get(), this);
}

void THasChannels::LoadFromXML(IXMLNode* ANode, const TXMLParams&) {
    // Child may be missing, and DoLoadChannelNames returns at once on a null node.
    if (LoadChannelNames) LoadChannelNames(ANode->Child(QStringLiteral("Channels")).get(), this);
}

namespace {

void DoSaveChannelNames(IXMLNode* ANode, IHasChannels* AChannels) {
    if (!ANode || !AChannels) return;
    // The counts are stored so that loading can clip them to a device of another size.
    ANode->AddAttribute(QStringLiteral("InputCount"))->SetAsInt(AChannels->NInputs());
    ANode->AddAttribute(QStringLiteral("OutputCount"))->SetAsInt(AChannels->NOutputs());
    IntfPtr<IXMLNode> inputs = ANode->AddChild(QStringLiteral("Inputs"));
    for (int i = 0; i < AChannels->NInputs(); ++i)
        if (IntfPtr<IChannel> ch = AChannels->getInputs(i))
            inputs->AddAttribute(QStringLiteral("InputName%1").arg(i))->SetAsStr(ch->ChName());
    IntfPtr<IXMLNode> outputs = ANode->AddChild(QStringLiteral("Outputs"));
    for (int i = 0; i < AChannels->NOutputs(); ++i)
        if (IntfPtr<IChannel> ch = AChannels->getOutputs(i))
            outputs->AddAttribute(QStringLiteral("OutputName%1").arg(i))->SetAsStr(ch->ChName());
}

void DoLoadChannelNames(IXMLNode* ANode, IHasChannels* AChannels) {
    if (!ANode || !AChannels) return;
    // Clipped to the current count. A file with 8 inputs on a 4-input set loads 4 names; a file
    // with 2 leaves inputs 3 and 4 as they are. A missing attribute throws.
    const int nIn =
        std::min(NeedAttribute(ANode, QStringLiteral("InputCount"))->AsInt(), AChannels->NInputs());
    IntfPtr<IXMLNode> inputs = NeedChild(ANode, QStringLiteral("Inputs"));
    for (int i = 0; i < nIn; ++i)
        if (IntfPtr<IChannel> ch = AChannels->getInputs(i))
            ch->SetChName(
                NeedAttribute(inputs.get(), QStringLiteral("InputName%1").arg(i))->AsStr());
    const int nOut = std::min(NeedAttribute(ANode, QStringLiteral("OutputCount"))->AsInt(),
                              AChannels->NOutputs());
    IntfPtr<IXMLNode> outputs = NeedChild(ANode, QStringLiteral("Outputs"));
    for (int i = 0; i < nOut; ++i)
        if (IntfPtr<IChannel> ch = AChannels->getOutputs(i))
            ch->SetChName(
                NeedAttribute(outputs.get(), QStringLiteral("OutputName%1").arg(i))->AsStr());
}

} // namespace

std::function<void(IXMLNode*, IHasChannels*)> SaveChannelNames = DoSaveChannelNames;
std::function<void(IXMLNode*, IHasChannels*)> LoadChannelNames = DoLoadChannelNames;

// Each factory makes a set with the given counts; the OSC one also answers and sends channel
// names.
_CreateHasChannels CreateHasChannels = [](IInstance* AOwner, int ANIn, int ANOut) {
    return IntfPtr<IHasChannels>(TIaAObject::Create<THasChannels>(AOwner, ANIn, ANOut).get());
};
_CreateHasChannels CreateOSCHasChannels = [](IInstance* AOwner, int ANIn, int ANOut) {
    return IntfPtr<IHasChannels>(TIaAObject::Create<TOSCHasChannels>(AOwner, ANIn, ANOut).get());
};

IntfPtr<IHasChannels> ChannelsOf(IInterface* AInstance) {
    return FindPart<IHasChannels>(AInstance);
}

// ---------------------------------------------------------------------------------------------
// TOSCHasChannels

const TOSCMethodFootprint TOSCHasChannels::InSetName{"/in*/setName",
                                                     "s",
                                                     "Channels: Set Input Name",
                                                     "Changes the name of an input",
                                                     "NewName",
                                                     "New name",
                                                     "",
                                                     "Channel",
                                                     "Input Channel"};
// In this method and InSetName, the '*' in the address carries the one-based channel number as
// name parameter 0; NameReceived reads it there, and ChannelNameChanged supplies it.
const TOSCMethodFootprint TOSCHasChannels::OutSetName{"/out*/setName",
                                                      "s",
                                                      "Channels: Set Output Name",
                                                      "Changes the name of an output",
                                                      "NewName",
                                                      "New name",
                                                      "",
                                                      "Channel",
                                                      "Output Channel"};
const TOSCMethodFootprint TOSCHasChannels::GetNames{"/ch/getNames",
                                                    "",
                                                    "Channels: Get All Names",
                                                    "Asks for all the channels' names",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    ""};

void TOSCHasChannels::AfterConstructionSafe() {
    THasChannels::AfterConstructionSafe();
    IntfPtr<IOSCMethodReceiverDefault> receiver;
    // The receiver is looked up through this aggregate; without one, no names are received.
    if (!Supports<IOSCMethodReceiverDefault>(static_cast<IHasChannels*>(this), receiver)) return;
    FReceiver = receiver.get();
    // A receiver of its own is kept counted until the handlers are taken off it; one that is a
    // part of this aggregate is not, or the aggregate would keep itself alive.
    if (!SameIntfObject(receiver.get(), static_cast<IHasChannels*>(this))) FReceiverRef = receiver;
    // Both handlers are taken off the same receiver in BeforeDestruction.
    FReceiver->AddOSCMethod(InSetName, [this](IOSCServer* AServer, IOSCMethod* AMethod) {
        NameReceived(AServer, AMethod, true);
    });
    FReceiver->AddOSCMethod(OutSetName, [this](IOSCServer* AServer, IOSCMethod* AMethod) {
        NameReceived(AServer, AMethod, false);
    });
}

void TOSCHasChannels::BeforeDestruction() {
    // Removal is guarded, so a failing receiver does not stop the rest of the teardown.
    if (FReceiver) {
        GuardedCall("TOSCHasChannels.BeforeDestruction", [&] {
            FReceiver->DeleteOSCMethod(InSetName);
            FReceiver->DeleteOSCMethod(OutSetName);
        });
        FReceiver = nullptr;
        FReceiverRef.reset();
    }
    THasChannels::BeforeDestruction();
}

void TOSCHasChannels::NameReceived(IOSCServer* AServer, IOSCMethod* AMethod, bool AInput) {
    if (!AMethod) return;
    const TTxHold hold(AServer);
    GuardedCall("TOSCHasChannels.NameReceived", [&] {
        const TOSCMethodFootprint& fp = AInput ? InSetName : OutSetName;
        std::vector<IntfPtr<IChannel>>& list = AInput ? FInputChannels : FChannels;
        // For example, "3" with 8 inputs gives n 3 and list entry 2; "9" or "x" gives 0, and the
        // name is logged as refused.
        const QString number = AMethod->getNameParametersRx(fp, 0);
        const int n = ChannelNumber(number, static_cast<int>(list.size()));
        IChannel* ch = n > 0 ? list[static_cast<std::size_t>(n - 1)].get() : nullptr;
        if (!ch) {
            OSCLogRefused(AInput ? "input name ignored" : "output name ignored", [&] {
                return QStringLiteral("Channel name ignored: %1 names no %2 of this device")
                    .arg(OSCLogText(AMethod->OSCMethodAddress()),
                         AInput ? QStringLiteral("input") : QStringLiteral("output"));
            });
            return;
        }
        IOSCParameter* p = AMethod->Parameter(0);
        if (!p) return;
        // SetChName posts msgChannelNameChanged on the owner's server, so a changed name passes
        // through ChannelNameChanged and is sent to the device again.
        ch->SetChName(OSCReceivedName(p->AsString()));
    });
}

void TOSCHasChannels::Send(IOSCMethod* AMethod) {
    IntfPtr<IOSCDevice> device;
    // Without an IOSCDevice in the aggregate, nothing is sent.
    if (!Supports<IOSCDevice>(static_cast<IHasChannels*>(this), device)) return;
    device->SendMethods(TOSCMethodArray{IntfPtr<IOSCMethod>(AMethod)});
}

void TOSCHasChannels::ChannelNameChanged(IChannel* AChannel) {
    if (!AChannel) return;
    const TChannelType type = AChannel->ChType();
    if (type != ctInput && type != ctOutput) return;
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(type == ctInput ? InSetName : OutSetName,
                     QStringList{QString::number(static_cast<qint64>(AChannel->ChIndex()) + 1)});
    if (IOSCParameter* p = m->Parameter(0)) p->SetAsString(AChannel->ChName());
    Send(m.get());
}

void TOSCHasChannels::RequestChannelNames() {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    // An empty-argument request; the answers come back through the setName handlers.
    m->FromFootprint(GetNames);
    Send(m.get());
}

} // namespace korvel
