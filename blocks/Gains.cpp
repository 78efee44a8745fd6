#include "blocks/Gains.h"

#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "foundation/XML.Persist.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace korvel {

namespace {

// The first XML parameter, when present, is taken to be the data's version.
const TVersion* VersionOf(const TXMLParams& AParams) {
    return AParams.empty() ? nullptr : static_cast<const TVersion*>(AParams[0]);
}

// With no version given, the data counts as current.
bool IsOldData(const TVersion* AVersion) {
    return AVersion && IsVersionLower(*AVersion, QStringLiteral("2.0.0.1"));
}

// Throws when the attribute or the node itself is missing, which the loaders rely on to reject a
// node before changing anything.
IntfPtr<IXMLAttribute> NeedAttribute(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode ? ANode->Attribute(AName) : IntfPtr<IXMLAttribute>();
    if (!a)
        throw EBlocksException(QStringLiteral("Malformed gain data: \"%1\" is missing").arg(AName));
    return a;
}

IntfPtr<IXMLNode> NeedChild(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLNode> c = ANode ? ANode->Child(AName) : IntfPtr<IXMLNode>();
    if (!c)
        throw EBlocksException(QStringLiteral("Malformed gain data: \"%1\" is missing").arg(AName));
    return c;
}

// The linear factor of a level in dB: negative infinity is silence; NaN, positive infinity
// and levels whose factor overflows a single float are no level (false).
bool FactorOfDB(float ADB, float& AValue) {
    if (std::isnan(ADB)) return false;
    if (std::isinf(ADB)) {
        if (ADB > 0) return false;
        AValue = 0.0f;
        return true;
    }
    // The factor is 10^(dB/20), computed in double. For example -6 dB gives about 0.501 and 20 dB
    // gives 10. 800 dB gives 1e40, which becomes infinity as a float and is refused.
    const float v = static_cast<float>(std::pow(10.0, static_cast<double>(ADB) / 20.0));
    if (!std::isfinite(v)) return false;
    AValue = v;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TGain

float TGain::ValueDB() {
    // A factor of 0.5 gives about -6.02 dB. A factor of 0 has no logarithm and reads as negative
    // infinity.
    if (FValue > 0.0f) return static_cast<float>(20.0 * std::log10(static_cast<double>(FValue)));
    return -std::numeric_limits<float>::infinity();
}

// Mute wins over invert; inversion is a negated factor.
float TGain::CalcValue() {
    if (FMute) return 0.0f;
    return FInvert ? -FValue : FValue;
}

float TGain::CalcValueDB() {
    const float v = CalcValue();
    if (v > 0.0f) return static_cast<float>(20.0 * std::log10(static_cast<double>(v)));
    return -std::numeric_limits<float>::infinity();
}

// While FUpdating is above zero, the change is only recorded and the callback stays silent; Assign
// and LoadFromXML then call Notify once themselves.
void TGain::Notify() {
    FChanged = true;
    if (FUpdating == 0 && FOnChanged) FOnChanged(this);
}

void TGain::SetValue(float AValue) {
    // Negative, non-finite and unchanged factors are ignored without notifying.
    if (!std::isfinite(AValue) || AValue < 0.0f || AValue == FValue) return;
    FValue = AValue;
    Notify();
}

void TGain::SetValueDB(float AValue) {
    float v = 0.0f;
    // Refused levels and levels whose factor equals the current one change nothing and do not
    // notify.
    if (!FactorOfDB(AValue, v) || v == FValue) return;
    FValue = v;
    Notify();
}

void TGain::SetMute(bool AValue) {
    if (AValue == FMute) return;
    FMute = AValue;
    Notify();
}

void TGain::SetInvert(bool AValue) {
    // A gain that cannot invert refuses true, so FInvert can only turn on while FCanInvert is set.
    if (AValue && !FCanInvert) return;
    // Compares with the effective polarity, which counts as false while inversion is not allowed.
    if (AValue == (FCanInvert && FInvert)) return;
    FInvert = AValue;
    Notify();
}

// Turning the permission off also clears a set invert, and only that clear notifies.
void TGain::SetCanInvert(bool AValue) {
    FCanInvert = AValue;
    if (!AValue && FInvert) {
        FInvert = false;
        Notify();
    }
}

// Nothing happens for a null source or one that already matches by SameGain, so an equal copy does
// not notify.
void TGain::Assign(IGain* ASource) {
    if (!ASource || SameGain(this, ASource)) return;
    {
        // Counted rather than flagged so nested suppression works; TScopeExit undoes it even if a
        // setter throws.
        ++FUpdating;
        const TScopeExit end("TGain.Assign", [this] { --FUpdating; });
        SetValueDB(ASource->ValueDB());
        SetMute(ASource->Mute());
        // CanInvert is copied before Invert so a source that inverts can pass that on.
        SetCanInvert(ASource->CanInvert());
        SetInvert(ASource->Invert());
    }
    // A single notification for the whole copy, sent after the counter is back down.
    Notify();
}

// The level is stored in dB, so a silent gain writes negative infinity.
void TGain::SaveToXML(IXMLNode* ANode) {
    ANode->AddAttribute(QStringLiteral("Value"))->SetAsFloat(ValueDB());
    ANode->AddAttribute(QStringLiteral("Mute"))->SetAsBool(FMute);
    ANode->AddAttribute(QStringLiteral("Invert"))->SetAsBool(FInvert);
}

void TGain::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    // Everything is read before anything changes: a malformed node changes nothing.
    const bool old = IsOldData(VersionOf(AParams));
    const bool mute =
        NeedAttribute(ANode, old ? QStringLiteral("Muted") : QStringLiteral("Mute"))->AsBool();
    const bool invert =
        NeedAttribute(ANode, old ? QStringLiteral("Inverted") : QStringLiteral("Invert"))->AsBool();
    // Old data keeps the linear factor under GainLin. Current data keeps dB under Value.
    const double level = old ? NeedAttribute(ANode, QStringLiteral("GainLin"))->AsFloatDirect()
                             : NeedAttribute(ANode, QStringLiteral("Value"))->AsFloat();
    // All three attributes have been read by this point, so nothing above changed state if one was
    // missing.
    FChanged = false;
    ++FUpdating;
    {
        const TScopeExit end("TGain.LoadFromXML", [this] { --FUpdating; });
        FMute = mute;
        // Mute and invert are set directly, without the setters, so neither notifies; invert is
        // masked by the current permission.
        FInvert = invert && FCanInvert;
        if (old)
            SetValue(static_cast<float>(level));
        else
            SetValueDB(static_cast<float>(level));
    }
    // Called even if nothing changed, so a load always notifies exactly once.
    Notify();
}

// ---------------------------------------------------------------------------------------------
// TGains

TGains::TGains(const TCreateRec& AVQCreators) : FServer(AVQCreators.CreateMsgServer()) {
    // The instance, form and block are held as raw pointers; FindOwnInterface hands them out as
    // this object's interfaces.
    FInstance = AVQCreators.CreateInstance(this, FServer.get()).get();
    FInstance->SetInstanceTypeName(QStringLiteral("Gain"));
    FInstance->SetInstanceDescription(QStringLiteral("Gain block"));
    FForm = AVQCreators.CreateForm(this, BoundFormClass<TGains>()).get();
    FBlock = AVQCreators.CreateBlock(this).get();
    FBlock->SetNInputs(1);
    FBlock->SetNOutputs(1);
    // The master cannot invert; channels made by SetNChannels can.
    FMaster = NewGain(false);
}

// The callbacks capture this, so they are cleared before the block goes away.
void TGains::BeforeDestruction() {
    if (FMaster) FMaster->SetOnChanged(nullptr);
    for (auto& g : FGains)
        g->SetOnChanged(nullptr);
    TIaAObject::BeforeDestruction();
}

bool TGains::FindOwnInterface(const TGUID& iid, void** obj) {
    if (iid == IInstance::IID && FInstance) {
        *obj = static_cast<IInstance*>(FInstance);
        return true;
    }
    if (iid == IInstBlock::IID && FBlock) {
        *obj = static_cast<IInstBlock*>(FBlock);
        return true;
    }
    if (iid == IInstForm::IID && FForm) {
        *obj = static_cast<IInstForm*>(FForm);
        return true;
    }
    // The parts made by the creator record answer first, then the listed interfaces, then the base
    // class.
    return IntfTable<TGains, IChanneledInstance, IGains, IFreqChanger, IXMLPersist>::Find(this, iid,
                                                                                          obj) ||
           TIaAObject::FindOwnInterface(iid, obj);
}

IntfPtr<IGain> TGains::NewGain(bool ACanInvert) {
    IntfPtr<IGain> g = CreateGain();
    g->SetCanInvert(ACanInvert);
    // Each gain reports through GainChanged, which finds its index in the block.
    g->SetOnChanged([this](IGain* AGain) { GainChanged(AGain); });
    return g;
}

void TGains::Post(const TGUID& AType, std::initializer_list<void*> AParams) {
    if (FServer) FServer->NotifyMsg(TMsgOwner(this), AType, AParams);
}

void TGains::MarkModified() {
    if (FInstance) FInstance->SetModified(true);
}

float TGains::GetGainDB(int AIndex) {
    // -1 is the master; any other index out of range reads as 0 dB and does not throw.
    if (AIndex == -1) return FMaster->ValueDB();
    if (AIndex < 0 || AIndex >= NChannels()) return 0.0f;
    return FGains[static_cast<std::size_t>(AIndex)]->ValueDB();
}

void TGains::SetNChannels(int Value) {
    // Negative counts are taken as 0. An unchanged count returns early and posts nothing.
    Value = std::max(Value, 0);
    if (Value == NChannels()) return;
    while (NChannels() > Value) {
        // A dropped gain's callback is cleared so it cannot call back into this block if it
        // outlives its slot.
        FGains.back()->SetOnChanged(nullptr);
        FGains.pop_back();
    }
    while (NChannels() < Value)
        FGains.push_back(NewGain(true));
    IGains* self = this;
    Post(msgGainsNChannelsChanged, {&self});
    MarkModified();
}

void TGains::SetHasMaster(bool Value) {
    if (Value == FHaveMaster) return;
    FHaveMaster = Value;
    IGains* self = this;
    Post(msgGainsHasMasterChanged, {&self});
    MarkModified();
}

IntfPtr<IGain> TGains::getChannels(int Index) {
    if (Index < 0 || Index >= NChannels())
        throw EBlocksException(QStringLiteral("Argument out of range"));
    return FGains[static_cast<std::size_t>(Index)];
}

void TGains::SetStereoMode(TStereoMode Value) {
    // smDual is refused here; only the other modes are set.
    if (Value == smDual || Value == FMode) return;
    FMode = Value;
    IGains* self = this;
    Post(msgGainsStereoModeChanged, {&self});
    MarkModified();
}

// The index is -1 for the master and the channel's position otherwise.
void TGains::GainChanged(IGain* AGain) {
    int index = -1;
    if (AGain != FMaster.get()) {
        index = -2;
        for (std::size_t i = 0; i < FGains.size(); ++i)
            if (FGains[i].get() == AGain) index = static_cast<int>(i);
        // -2 is the marker for a gain not in this block; such a change is ignored.
        if (index == -2) return;
    }
    IGains* self = this;
    Post(msgGainChanged, {&self, &AGain, &index});
    // Both messages carry the same index, so listeners update only the affected channel or the
    // master.
    Post(msgFreqResponseChanged, {&self, &index});
    MarkModified();
}

void LoadGain(IXMLNode* ANode, const IntfPtr<IGain>& AGain, const TXMLParams& AParams) {
    IntfPtr<IIaAObject> gain;
    if (ANode && Supports<IIaAObject>(AGain, gain)) LoadObjectFromXML(ANode, gain.get(), AParams);
}

void CheckGainNodes(const std::vector<IntfPtr<IXMLNode>>& ANodes, const TXMLParams& AParams,
                    const std::function<IntfPtr<IGain>()>& ACreate) {
    // A null node is skipped. Any exception from a bad node reaches the caller before the real
    // gains are loaded.
    for (const IntfPtr<IXMLNode>& node : ANodes)
        if (node) LoadGain(node.get(), ACreate ? ACreate() : CreateGain(), AParams);
}

void TGains::SaveChannelToXML(IXMLNode* ANode, int AChIndex, TChannelType) {
    IntfPtr<IIaAObject> gain;
    if (Supports<IIaAObject>(getChannels(AChIndex), gain)) SaveObjectToXML(ANode, gain.get());
}

void TGains::LoadChannelFromXML(IXMLNode* ANode, int AChIndex, const TVersion& AVersion,
                                TChannelType) {
    IntfPtr<IIaAObject> gain;
    // Copied so a pointer to it can be put in the parameter list, whose first entry is read as the
    // version.
    TVersion version = AVersion;
    if (Supports<IIaAObject>(getChannels(AChIndex), gain))
        LoadObjectFromXML(ANode, gain.get(), TXMLParams{&version});
}

void TGains::SaveToXML(IXMLNode* ANode) {
    // Children are named Gain0, Gain1 and so on, which LoadFromXML expects in the same order.
    ANode->AddAttribute(QStringLiteral("StereoMode"))->SetAsInt(static_cast<int>(FMode));
    IntfPtr<IXMLNode> gains = ANode->AddChild(QStringLiteral("Gains"));
    gains->AddAttribute(QStringLiteral("Count"))->SetAsInt(NChannels());
    for (int i = 0; i < NChannels(); ++i) {
        IntfPtr<IIaAObject> gain;
        if (Supports<IIaAObject>(FGains[static_cast<std::size_t>(i)], gain))
            SaveObjectToXML(gains->AddChild(QStringLiteral("Gain%1").arg(i)).get(), gain.get());
    }
    IntfPtr<IIaAObject> master;
    // The master is written only while the block has one.
    if (FHaveMaster && Supports<IIaAObject>(FMaster, master))
        SaveObjectToXML(gains->AddChild(QStringLiteral("GainMaster")).get(), master.get());
}

void TGains::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    const bool old = IsOldData(VersionOf(AParams));
    // Read and check the shape first: a malformed or oversized node leaves the block as it was.
    const int mode =
        NeedAttribute(ANode, old ? QStringLiteral("Mode") : QStringLiteral("StereoMode"))->AsInt();
    IntfPtr<IXMLNode> gains =
        old ? IntfPtr<IXMLNode>(ANode) : NeedChild(ANode, QStringLiteral("Gains"));
    const int count = NeedAttribute(old ? ANode : gains.get(),
                                    old ? QStringLiteral("NWays") : QStringLiteral("Count"))
                          ->AsInt();
    // Checked before any child is looked up, so a huge count is refused at once.
    if (count < 0 || count > MaxStoredChannels)
        throw EBlocksException(QStringLiteral("Malformed gain data: %1 channels (at most %2)")
                                   .arg(count)
                                   .arg(MaxStoredChannels));
    // Every Gain0..Gain(count-1) child must be present, or NeedChild throws before anything
    // changes.
    std::vector<IntfPtr<IXMLNode>> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(NeedChild(
            gains.get(), (old ? QStringLiteral("gain%1") : QStringLiteral("Gain%1")).arg(i)));
    IntfPtr<IXMLNode> masterNode;
    if (old) {
        if (IntfPtr<IXMLNode> masters = ANode->Child(QStringLiteral("gainMasters")))
            masterNode = masters->Child(QStringLiteral("gainMaster0"));
    } else {
        masterNode = gains->Child(QStringLiteral("GainMaster"));
    }

    // Without a master the stored master node is ignored entirely.
    if (!FHaveMaster) masterNode.reset(); // not read, so not checked
    // Trial loads into throw-away gains, so a gain that would fail to load fails now, while the
    // block is still untouched.
    CheckGainNodes(nodes, AParams, CreateGain);
    CheckGainNodes({masterNode}, AParams, CreateGain);

    // An unknown mode number keeps the current mode rather than failing the load.
    if (mode == smMono || mode == smStereo) FMode = static_cast<TStereoMode>(mode);
    // This posts the channel-count message and marks the block modified.
    SetNChannels(count);
    for (int i = 0; i < count; ++i)
        LoadGain(nodes[static_cast<std::size_t>(i)].get(), FGains[static_cast<std::size_t>(i)],
                 AParams);
    // LoadGain does nothing for a null node, so a block with no stored master keeps its master as
    // it was.
    LoadGain(masterNode.get(), FMaster, AParams);
}

// ---------------------------------------------------------------------------------------------
// Routine variables

std::function<IntfPtr<IGain>()> CreateGain = [] {
    return IntfPtr<IGain>(TIaAObject::Create<TGain>());
};

std::function<IntfPtr<IGains>(const TCreateRec&)> CreateGains = [](const TCreateRec& AVQCreators) {
    return IntfPtr<IGains>(TIaAObject::Create<TGains>(AVQCreators));
};

// Two nulls are equal; a null and a gain are not.
std::function<bool(IGain*, IGain*)> SameGain = [](IGain* A, IGain* B) {
    if (!A || !B) return A == B;
    // Levels are compared in dB; two NaN levels also count as equal.
    const float a = A->ValueDB(), b = B->ValueDB();
    return (a == b || (std::isnan(a) && std::isnan(b))) && A->Mute() == B->Mute() &&
           A->CanInvert() == B->CanInvert() && A->Invert() == B->Invert();
};

void RegisterGainsClass() {
    // The XML constructor builds the block with the default creator record.
    RegisterXMLConstructor(XMLClassOf<TGains>(), [](IXMLNode*, IntfPtr<IInterface>& AObject) {
        IntfPtr<IGains> gains = CreateGains(DefaultVQCreators());
        Supports<IInterface>(gains.get(), AObject);
    });
}

namespace {
void RegisterAtStartUp() {
    GuardedCall("RegisterGainsClass", [] { RegisterGainsClass(); });
}
} // namespace
// RegisterAtStartUp runs when the Qt core application object is constructed.
Q_COREAPP_STARTUP_FUNCTION(RegisterAtStartUp)

} // namespace korvel
