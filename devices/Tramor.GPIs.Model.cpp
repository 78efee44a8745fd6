// TTramorGPIs: the GPI, LMI and serial-port data inside a Tramor model, and the Tramor model's
// hooks that run it.
#include "devices/Tramor.GPIs.h"

#include "devices/Tramor.h"

#include "blocks/VQ.Intf.h"
#include "foundation/Intf.Messages.h"
#include "foundation/SafeCall.h"
#include "osc/OSC.Parameter.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>

namespace korvel {

namespace {

// XML node names of list 0 and list 1 of an entry, indexed by the list number.
const char* const ListNodeNames[2] = {"OnActivate", "OnDeactivate"};

// Each entry has exactly two lists, 0 and 1.
bool ValidList(int AWhich) {
    return AWhich == 0 || AWhich == 1;
}

// Levels read from XML are clamped into 16 bits: -5 gives 0, 70000 gives 65535.
std::uint16_t LevelFromXML(int AValue) {
    return static_cast<std::uint16_t>(std::clamp(AValue, 0, 0xFFFF));
}

} // namespace

// FGPIs holds one entry per GPI plus one more, each with two action lists; FGPIsState holds one
// state per GPI, all gsInput at first. A negative count is taken as 0. An AEventSize of 0 or less
// turns off the room check of CheckBlockFits.
TTramorGPIs::TTramorGPIs(int AGPICount, int AEventSize)
    : FGPIs(static_cast<std::size_t>(std::max(AGPICount, 0)) + 1),
      FGPIsState(static_cast<std::size_t>(std::max(AGPICount, 0)), gsInput),
      FGPIEventSize(AEventSize) {}

// Until this is called, the sends do nothing and Notify reports nothing, since they check the
// bound device and instance. The footprints are the ones used to decode received action lists.
void TTramorGPIs::BindGPIs(IOSCDevice* ADevice, IInstance* AInstance,
                           std::vector<POSCMethodFootprint> AFootprints) {
    FGPIDevice = ADevice;
    FGPIInstance = AInstance;
    FActionFootprints = std::move(AFootprints);
}

TGPIActions TTramorGPIs::GetLMIActions(int AWhich) {
    return GetGPIActions(LMIEntry(), AWhich);
}

void TTramorGPIs::SetLMIActions(int AWhich, const TGPIActions& AActions) {
    SetGPIActions(LMIEntry(), AWhich, AActions);
}

// An index outside 0 to LMIEntry(), or a list other than 0 or 1, gives an empty list.
TGPIActions TTramorGPIs::GetGPIActions(int AIndex, int AWhich) {
    if (AIndex < 0 || AIndex > LMIEntry() || !ValidList(AWhich)) return {};
    return FGPIs[static_cast<std::size_t>(AIndex)][static_cast<std::size_t>(AWhich)];
}

void TTramorGPIs::SetGPIActions(int AIndex, int AWhich, const TGPIActions& AActions) {
    if (AIndex < 0 || AIndex > LMIEntry() || !ValidList(AWhich)) return;
    // Encoded before it is stored: an action without a wire form leaves the list as it was.
    TGPIActions list;
    for (const auto& a : AActions)
        if (a) list.push_back(a);
    // The LMI entry's block is encoded together with FLMIData; other entries pass no LMI data.
    const QByteArray block = EncodeGPIActions(list, AIndex == LMIEntry() ? &FLMIData : nullptr);
    CheckBlockFits(block);
    FGPIs[static_cast<std::size_t>(AIndex)][static_cast<std::size_t>(AWhich)] = std::move(list);
    // Sent only after the list is stored, so the model holds it even when no device is bound.
    SendBlock(AIndex, AWhich, block);
}

// The check fires at or above the room: with an event size of 64, a 63-byte block fits and a
// 64-byte one throws.
void TTramorGPIs::CheckBlockFits(const QByteArray& ABlock) const {
    // A list longer than the device's room would be written over whatever follows it in the
    // device's memory (a list read from a file is checked here too, before it is resent).
    if (FGPIEventSize > 0 && ABlock.size() >= FGPIEventSize)
        throw Exception(QStringLiteral("Not enough space to store GPI data. Remove GPI commands."));
}

// An unchanged rate sends nothing.
void TTramorGPIs::SetUARTBaudRate(std::int32_t ARate) {
    if (ARate == FUARTBaudRate) return;
    FUARTBaudRate = ARate;
    SendBaudRate();
}

// Indexes outside the GPIs read as gsInput.
TGPIOState TTramorGPIs::GetGPIState(int AIndex) {
    if (AIndex < 0 || AIndex >= static_cast<int>(FGPIsState.size())) return gsInput;
    return FGPIsState[static_cast<std::size_t>(AIndex)];
}

void TTramorGPIs::SetGPIState(int AIndex, TGPIOState AState) {
    if (AIndex < 0 || AIndex >= static_cast<int>(FGPIsState.size())) return;
    if (FGPIsState[static_cast<std::size_t>(AIndex)] == AState) return;
    FGPIsState[static_cast<std::size_t>(AIndex)] = AState;
    // The state is stored even without a bound device; only a changed state is sent, and reliably.
    if (FGPIDevice) FGPIDevice->SendReliableMethods({MakeTramorGPIOSet(AIndex, AState)}, {});
}

// The indexes are not checked here: callers pass an entry from 0 to LMIEntry() and a list of 0 or
// 1. The stored list is resent as it is, after the same room check.
void TTramorGPIs::SendActions(int AEntry, int AList) {
    const TGPIActions& list =
        FGPIs[static_cast<std::size_t>(AEntry)][static_cast<std::size_t>(AList)];
    const QByteArray block = EncodeGPIActions(list, AEntry == LMIEntry() ? &FLMIData : nullptr);
    CheckBlockFits(block);
    SendBlock(AEntry, AList, block);
}

void TTramorGPIs::SendBlock(int AEntry, int AList, const QByteArray& ABlock) {
    if (!FGPIDevice) return;
    FGPIDevice->SendReliableMethods({MakeTramorOSCWrite(GPIActionsAddress(AEntry, AList), ABlock)},
                                    {});
}

// The rate goes through SendMethods, while action lists and GPIO states use SendReliableMethods.
void TTramorGPIs::SendBaudRate() {
    if (!FGPIDevice) return;
    FGPIDevice->SendMethods(
        {MakeTramorOSCWrite(TramorUARTAddress, EncodeUARTBaudRate(FUARTBaudRate))});
}

void TTramorGPIs::SendGPIReadRequests() {
    if (FGPIDevice) FGPIDevice->SendMethods(TramorGPIReadRequests(LMIEntry()));
}

void TTramorGPIs::SendUARTReadRequest() {
    if (FGPIDevice) FGPIDevice->SendMethods({MakeTramorOSCRead(TramorUARTAddress)});
}

// Every list of every entry is resent, each inside its own GuardedCall, so an exception from one
// list's room check is confined to that call; the baud rate follows.
void TTramorGPIs::ResendGPIs() {
    for (int e = 0; e <= LMIEntry(); ++e)
        for (int l = 0; l < 2; ++l)
            GuardedCall("TTramorGPIs.ResendGPIs", [&] { SendActions(e, l); });
    SendBaudRate();
}

// params[0] points to the instance pointer and each further slot to one of AValues; the arrays
// hold two values, so callers pass at most two. Notify(msgTramorGPIActions, {3, 1}) sends three
// parameters: the instance, 3 and 1.
void TTramorGPIs::Notify(const TGUID& AType, std::initializer_list<int> AValues) {
    if (!FGPIInstance) return;
    IntfPtr<IMsgServer> server = FGPIInstance->MsgServer();
    if (!server) return;
    IInstance* instance = FGPIInstance;
    std::array<int, 2> values{};
    std::array<void*, 3> params{&instance, nullptr, nullptr};
    std::size_t n = 1;
    for (int v : AValues) {
        values[n - 1] = v;
        params[n] = &values[n - 1];
        ++n;
    }
    server->NotifyMsg(TMsgOwner(this), AType, TMsgParams(params.data(), n));
}

// Takes a device write: an integer address and a blob. The address decodes to the UART rate or an
// action list; other kinds are ignored.
void TTramorGPIs::OSCWriteReceived(IOSCMethod* AMethod) {
    if (!AMethod || AMethod->OSCParameterCount() < 2) return;
    IOSCParameter* address = AMethod->Parameter(0);
    IOSCParameter* data = AMethod->Parameter(1);
    if (address->ParamType() != opInteger && address->ParamType() != opUInteger) return;
    if (data->ParamType() != opBlob) return;
    const TTramorMemoryAddress at = DecodeTramorAddress(address->AsUInt(), LMIEntry());
    if (at.Kind == tmUART) {
        std::int32_t rate = 0;
        // An undecodable or unchanged rate changes nothing; a new one is stored and reported, not
        // resent.
        if (!DecodeUARTBaudRate(data->AsBlob(), rate) || rate == FUARTBaudRate) return;
        FUARTBaudRate = rate;
        Notify(msgTramorUART, {rate});
        return;
    }
    if (at.Kind != tmActions) return;
    const bool lmi = at.Entry == LMIEntry();
    TGPIActionsBlock block;
    QString error;
    // A list that fails to decode is logged, and the stored list is kept.
    if (!DecodeGPIActions(data->AsBlob(), lmi, FActionFootprints, block, &error)) {
        qDebug().noquote() << "Action list" << at.Entry << at.List << "refused:" << error;
        return;
    }
    // For the LMI entry, the decoded block also replaces the LMI data.
    if (lmi) FLMIData = block.LMI;
    FGPIs[static_cast<std::size_t>(at.Entry)][static_cast<std::size_t>(at.List)] =
        std::move(block.Actions);
    Notify(msgTramorGPIActions, {at.Entry, at.List});
}

void TTramorGPIs::GPIOSetReceived(IOSCMethod* AMethod) {
    if (!AMethod || AMethod->OSCParameterCount() < 2) return;
    const auto flag = [&](int i) {
        const TOSCParameterType t = AMethod->Parameter(i)->ParamType();
        return t == opTrue || t == opFalse ? std::optional<bool>(t == opTrue) : std::nullopt;
    };
    // Both arguments must have the OSC true or false type tag; any other type drops the method.
    const std::optional<bool> isOutput = flag(0), isActive = flag(1);
    if (!isOutput || !isActive) return;
    const TGPIOState state = GPIOStateFromFlags(*isOutput, *isActive);
    const int count = static_cast<int>(FGPIsState.size());
    std::vector<int> numbers;
    int skipped = 0;
    QString error;
    // Numbers outside the device's GPIs are skipped; no number is ever used to index unchecked.
    if (!ParseOSCRangeWithin(AMethod->getNameParametersRx(TramorFootprint_GPIOSet, 0), 1, count,
                             std::numeric_limits<int>::min(), numbers, skipped, error))
        return;
    for (int n : numbers) {
        if (n < 1 || n > count) continue;
        // Each number is 1-based: "2" sets FGPIsState[1] and reports index 1.
        FGPIsState[static_cast<std::size_t>(n - 1)] = state;
        Notify(msgTramorGPIState, {n - 1});
    }
}

// Registers the write and GPIO-set handlers on AReceiver; a null receiver registers nothing. Each
// handler runs its apply inside a GuardedCall labelled with AWhere.
void TTramorGPIs::RegisterGPIOSCHandlers(IOSCMethodReceiverDefault* AReceiver) {
    if (!AReceiver) return;
    const auto add = [&](const TOSCMethodFootprint& AFootprint,
                         void (TTramorGPIs::*AApply)(IOSCMethod*), const char* AWhere) {
        AReceiver->AddOSCMethod(AFootprint,
                                [this, AApply, AWhere](IOSCServer* AServer, IOSCMethod* AMethod) {
                                    // What the device reports is not sent back to it.
                                    if (AServer) AServer->AllowTx(false);
                                    GuardedCall(AWhere, [&] { (this->*AApply)(AMethod); });
                                    if (AServer) AServer->AllowTx(true);
                                });
    };
    add(TramorFootprint_OSCWrite, &TTramorGPIs::OSCWriteReceived, "TTramorGPIs.OSCWrite");
    add(TramorFootprint_GPIOSet, &TTramorGPIs::GPIOSetReceived, "TTramorGPIs.GPIOSet");
}

void TTramorGPIs::SaveGPIsToXML(IXMLNode* ANode) {
    if (!ANode) return;
    IntfPtr<IXMLNode> gpis = ANode->AddChild(QStringLiteral("GPIs"));
    // Count is the number of entries, extra one included. Entries are written from GPI0 upward,
    // and the last carries the LMI enabled flag and both levels.
    gpis->AddAttribute(QStringLiteral("Count"))->SetAsInt(static_cast<int>(FGPIs.size()));
    for (int i = 0; i <= LMIEntry(); ++i) {
        IntfPtr<IXMLNode> entry = gpis->AddChild(QStringLiteral("GPI%1").arg(i));
        if (i == LMIEntry()) {
            entry->AddAttribute(QStringLiteral("LMI_Enabled"))->SetAsBool(FLMIData.Enabled != 0);
            entry->AddAttribute(QStringLiteral("LMI_LowLevel"))->SetAsInt(FLMIData.LowSteresis);
            entry->AddAttribute(QStringLiteral("LMI_HighLevel"))->SetAsInt(FLMIData.HighSteresis);
        }
        for (int l = 0; l < 2; ++l) {
            const TGPIActions& list =
                FGPIs[static_cast<std::size_t>(i)][static_cast<std::size_t>(l)];
            IntfPtr<IXMLNode> node = entry->AddChild(QString::fromLatin1(ListNodeNames[l]));
            node->AddAttribute(QStringLiteral("Count"))->SetAsInt(static_cast<int>(list.size()));
            // Actions are numbered from Action0 upward in list order, which LoadGPIsFromXML relies
            // on.
            for (std::size_t k = 0; k < list.size(); ++k)
                list[k]->SaveToXML(node->AddChild(QStringLiteral("Action%1").arg(k)).get());
        }
    }
}

// Without a GPIs node or its Count, nothing is loaded. A missing entry or list node keeps the list
// already held. Loaded lists are neither sent nor room-checked here.
void TTramorGPIs::LoadGPIsFromXML(IXMLNode* ANode) {
    if (!ANode) return;
    IntfPtr<IXMLNode> gpis = ANode->Child(QStringLiteral("GPIs"));
    if (!gpis) return;
    IntfPtr<IXMLAttribute> countAttr = gpis->Attribute(QStringLiteral("Count"));
    if (!countAttr) return;
    // Entries beyond the model's have no place here; the count sizes nothing.
    const int entries = std::min(countAttr->AsInt(), static_cast<int>(FGPIs.size()));
    for (int i = 0; i < entries; ++i) {
        IntfPtr<IXMLNode> entry = gpis->Child(QStringLiteral("GPI%1").arg(i));
        if (!entry) continue;
        if (i == LMIEntry()) {
            if (auto a = entry->Attribute(QStringLiteral("LMI_Enabled")))
                FLMIData.Enabled = a->AsBool() ? 1 : 0;
            if (auto a = entry->Attribute(QStringLiteral("LMI_LowLevel")))
                FLMIData.LowSteresis = LevelFromXML(a->AsInt());
            if (auto a = entry->Attribute(QStringLiteral("LMI_HighLevel")))
                FLMIData.HighSteresis = LevelFromXML(a->AsInt());
        }
        for (int l = 0; l < 2; ++l) {
            IntfPtr<IXMLNode> node = entry->Child(QString::fromLatin1(ListNodeNames[l]));
            if (!node) continue;
            IntfPtr<IXMLAttribute> n = node->Attribute(QStringLiteral("Count"));
            // A list node without Count gets a count of 0 and so loads as empty.
            const int count = n ? n->AsInt() : 0;
            // The actions named "Action0" .. below the count, in their order; a missing one
            // leaves no gap. Walked by the children present, never by the count.
            std::map<int, IntfPtr<IXMLNode>> actions;
            for (int c = 0; c < node->ChildCount(); ++c) {
                IntfPtr<IXMLNode> child = node->Child(c);
                const QString name = child->NodeName();
                // The prefix match ignores case, so "action2" is taken too.
                if (!name.startsWith(QLatin1String("Action"), Qt::CaseInsensitive)) continue;
                bool ok = false;
                const int k = QStringView(name).mid(6).toInt(&ok);
                // The number must be written plainly: "Action05" and "Action+5" fail the round
                // trip through QString::number. A repeated number keeps its first node, since
                // emplace does not replace.
                if (ok && k >= 0 && k < count && QString::number(k) == name.mid(6))
                    actions.emplace(k, child);
            }
            TGPIActions list;
            for (const auto& [k, child] : actions) {
                IntfPtr<IOSCMethod> m = CreateOSCMethod();
                // An action whose XML does not load is left out, closing the gap.
                if (m->LoadFromXML(child.get())) list.push_back(std::move(m));
            }
            FGPIs[static_cast<std::size_t>(i)][static_cast<std::size_t>(l)] = std::move(list);
        }
    }
}

} // namespace korvel

// ---------------------------------------------------------------------------------------------
// The model's hooks

namespace korvel {

// The model's hooks forward to the TTramorGPIs part of this model.
void TCustomTramor::RequestGPIs() {
    SendGPIReadRequests();
}

void TCustomTramor::RequestUART() {
    SendUARTReadRequest();
}

void TCustomTramor::SendGPIs() {
    ResendGPIs();
}

// Binds first, with the footprints from the model's own device info, so the handlers registered
// next decode action lists against them.
void TCustomTramor::RegisterGPIHandlers() {
    TDevInfo info;
    GetDevInfo(info);
    BindGPIs(FDevice, FInstance, info.OSCMethods);
    RegisterGPIOSCHandlers(FMethodReceiver);
}

void TCustomTramor::SaveGPIsToXML(IXMLNode* ANode) {
    TTramorGPIs::SaveGPIsToXML(ANode);
}

// The XML parameters are not used.
void TCustomTramor::LoadGPIsFromXML(IXMLNode* ANode, const TXMLParams&) {
    TTramorGPIs::LoadGPIsFromXML(ANode);
}

} // namespace korvel
