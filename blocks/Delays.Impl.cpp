/*
 * Keeps a delay block's per-channel delays as whole samples within limits fixed at creation,
 * converting other units through ConvertDelay at the block's sample rate. setDelays and
 * LoadFromXML write the delays. A stored change goes through Notify, which posts a message on the
 * block's server and marks the instance modified. LoadFromXML reads and checks the whole document
 * before it changes any field, then applies it. CreateDelay and the XML constructor registered in
 * InitializeDelaysImpl both build blocks through a creator record.
 */
#include "blocks/Delays.Impl.h"

#include "devcomm/Intf.OT.Presets.h"
#include "foundation/XML.Persist.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// Throws with the attribute's name when the node is null or lacks the attribute, so each required
// read takes one line.
IntfPtr<IXMLAttribute> NeedAttribute(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode ? ANode->Attribute(AName) : nullptr;
    if (!a)
        throw EBlocksException(
            QStringLiteral("Malformed delay data: \"%1\" is missing").arg(AName));
    return a;
}

} // namespace

TDelay::TDelay(const TCreateRec& ANHCreators, int AMin, int AMax) {
    // Each part comes from the creator record when the record supplies that creator; only the
    // message server has a fallback.
    FServer = ANHCreators.CreateMsgServer ? ANHCreators.CreateMsgServer() : CreateMsgServer();
    if (ANHCreators.CreateInstance)
        FInstance = ANHCreators.CreateInstance(this, FServer.get()).get();
    if (ANHCreators.CreateForm)
        FForm = ANHCreators.CreateForm(this, BoundFormClass<TDelay>()).get();
    if (ANHCreators.CreateBlock) FBlock = ANHCreators.CreateBlock(this).get();
    FMin = AMin;
    FMax = AMax;
}

void TDelay::BeforeDestruction() {
    // Cleared before the base teardown, so Notify finds no instance during it.
    FForm = nullptr;
    FBlock = nullptr;
    FInstance = nullptr;
    TIaAObject::BeforeDestruction();
}

void TDelay::Notify(const TGUID& AType, int AIndex) {
    if (FServer) {
        IDelay* self = this;
        // A delay change carries the block and the channel index; every other message carries only
        // the block.
        if (AType == msgDelayChanged)
            FServer->NotifyMsg(TMsgOwner(this), AType, {&self, &AIndex});
        else
            FServer->NotifyMsg(TMsgOwner(this), AType, {&self});
    }
    if (FInstance) FInstance->SetModified(true);
}

int TDelay::getDelaysSamples(int Index) {
    // An index outside the channels reads as 0 samples.
    if (Index < 0 || Index >= GetChannels()) return 0;
    return FDelays[std::size_t(Index)];
}

float TDelay::getDelays(TDelayUnit AUnit, int Index) {
    return ConvertDelay(duSamples, AUnit, FFSample, static_cast<float>(getDelaysSamples(Index)));
}

void TDelay::setDelays(TDelayUnit AUnit, int Index, float ADelay) {
    if (Index < 0 || Index >= GetChannels() || !std::isfinite(ADelay)) return;
    // Example at 48000 Hz: 2.5 ms converts to 120 samples; a value already given in samples is
    // rounded here.
    const double n = std::nearbyint(double(ConvertDelay(AUnit, duSamples, FFSample, ADelay)));
    if (std::isnan(n)) return;
    // Limited before it becomes an integer, so no value overflows.
    int v = FMax;
    // Example with limits 0..4800: 1e12 samples gives 4800 with no cast, -3 gives 0, and 120 stays
    // 120.
    if (n < double(FMax)) v = n < double(FMin) ? FMin : static_cast<int>(n);
    if (v > FMax) v = FMax;
    if (v < FMin) v = FMin;
    int& stored = FDelays[std::size_t(Index)];
    // No message is sent when the rounded, limited value equals the stored one.
    if (stored == v) return;
    stored = v;
    Notify(msgDelayChanged, Index);
}

void TDelay::SetChannels(int Value) {
    if (Value < 0 || Value == GetChannels()) return;
    // Added channels start at the minimum; a smaller count drops channels from the end.
    FDelays.resize(std::size_t(Value), FMin);
    Notify(msgDelayChannelsChanged, 0);
}

void TDelay::SetFSample(float Value) {
    // Rates that are NaN, infinite, zero or negative are ignored, and a new rate sends no message.
    if (!std::isfinite(Value) || Value <= 0) return;
    FFSample = Value;
}

void TDelay::SaveToXML(IXMLNode* ANode) {
    ANode->AddAttribute(QStringLiteral("DelayMin"))->SetAsInt(FMin);
    ANode->AddAttribute(QStringLiteral("DelayMax"))->SetAsInt(FMax);
    ANode->AddAttribute(QStringLiteral("FSample"))->SetAsFloat(FFSample);
    // Always written as children, which LoadFromXML reads for any version.
    IntfPtr<IXMLNode> delays = ANode->AddChild(QStringLiteral("Delays"));
    delays->AddAttribute(QStringLiteral("Count"))->SetAsInt(GetChannels());
    for (int i = 0; i < GetChannels(); ++i)
        delays->AddChild(QStringLiteral("Delay%1").arg(i))
            ->AddAttribute(QStringLiteral("Delay"))
            ->SetAsInt(FDelays[std::size_t(i)]);
}

void TDelay::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    if (!ANode) return;
    // Everything is read and checked before the block changes.
    const int min = NeedAttribute(ANode, QStringLiteral("DelayMin"))->AsInt();
    const int max = NeedAttribute(ANode, QStringLiteral("DelayMax"))->AsInt();
    // The rate is kept as a 32-bit float: it is checked as it will be kept (a tiny positive
    // double would become 0), and from 1 Hz up every delay reads as a finite time.
    const double stored = NeedAttribute(ANode, QStringLiteral("FSample"))->AsFloat();
    // Example: a stored 0.5 or NaN becomes 0 and is refused; 44100 is kept.
    const float fs =
        std::isfinite(stored) && stored >= 1 && stored <= 1e9 ? static_cast<float>(stored) : 0.0f;
    if (fs < 1.0f)
        throw EBlocksException(QStringLiteral("Malformed delay data: the sample rate is not "
                                              "between 1 Hz and 1 GHz"));
    if (min > max)
        throw EBlocksException(
            QStringLiteral("Malformed delay data: the minimum delay is above the maximum"));
    IntfPtr<IXMLNode> delays = ANode->Child(QStringLiteral("Delays"));
    if (!delays)
        throw EBlocksException(QStringLiteral("Malformed delay data: \"Delays\" is missing"));
    const int count = NeedAttribute(delays.get(), QStringLiteral("Count"))->AsInt();
    if (count < 0 || count > MaxDelayChannels)
        throw EBlocksException(QStringLiteral("Malformed delay data: %1 channels (at most %2)")
                                   .arg(count)
                                   .arg(MaxDelayChannels));
    const bool inAttributes = IsVersionLower(XMLLoadVersion(AParams), QStringLiteral("2.0.0.20"));
    std::vector<int> values(std::size_t(count), 0);
    std::vector<bool> present(std::size_t(count), false);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Delay%1").arg(i);
        IntfPtr<IXMLAttribute> a;
        if (inAttributes) a = delays->Attribute(name);
        // This program writes the children, and its own version is below 2.0.0.20: what it
        // wrote is read back from them.
        if (!a)
            if (IntfPtr<IXMLNode> child = delays->Child(name))
                a = child->Attribute(QStringLiteral("Delay"));
        // A missing delay leaves that channel at its current value, limited to the new range.
        if (!a) continue;
        // Example with limits 0..4800: a stored 9000 loads as 4800.
        values[std::size_t(i)] = std::clamp(a->AsInt(), min, max);
        present[std::size_t(i)] = true;
    }

    FMin = min;
    FMax = max;
    FFSample = fs;
    // Sends msgDelayChannelsChanged only when the count differs; added channels start at the
    // loaded minimum.
    SetChannels(count);
    // Existing delays are brought within the loaded limits without a message each.
    for (int& d : FDelays)
        d = std::clamp(d, FMin, FMax);
    for (int i = 0; i < count; ++i) {
        if (!present[std::size_t(i)]) continue;
        int& stored = FDelays[std::size_t(i)];
        const int v = values[std::size_t(i)];
        if (stored == v) continue;
        stored = v;
        if (!inAttributes) Notify(msgDelayChanged, i);
    }
}

namespace {

IntfPtr<IDelay> DoCreateDelay(const TCreateRec& ANHCreators, int AMax, int AMin) {
    // The factory takes the maximum before the minimum, while TDelay takes the minimum first.
    return TIaAObject::Create<TDelay>(ANHCreators, AMin, AMax);
}

} // namespace

_CreateDelay CreateDelay = DoCreateDelay;

void InitializeDelaysImpl() {
    RegisterXMLConstructor(XMLClassOf<TDelay>(), [](IXMLNode* ANode, IntfPtr<IInterface>& AObj) {
        // A limit missing from the node becomes 0.
        int min = 0, max = 0;
        if (ANode) {
            if (IntfPtr<IXMLAttribute> a = ANode->Attribute(QStringLiteral("DelayMin")))
                min = a->AsInt();
            if (IntfPtr<IXMLAttribute> a = ANode->Attribute(QStringLiteral("DelayMax")))
                max = a->AsInt();
        }
        // Passed as maximum, then minimum, to match CreateDelay's order.
        IntfPtr<IDelay> block = CreateDelay(DefaultVQCreators(), max, min);
        AObj = IntfPtr<IInterface>(static_cast<IInterface*>(block.get()));
    });
}

} // namespace korvel
