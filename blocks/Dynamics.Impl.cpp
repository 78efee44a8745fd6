/*
 * Implements TDynamic. Each float setter drops non-finite input, bounds the value (a fixed range
 * for times and ratios, the matching rule against the other stages' thresholds for a threshold)
 * and hands it to Store, which commits it and calls Changed only when it differs. Each enable
 * setter flips its flag and re-runs its own threshold's rule in one step. getNextThreshold derives
 * the transfer curve's breakpoints from the same fields, and the XML code reads either the
 * attribute form or the older three-point form. The registry constructor reads a node's
 * LinealAllow before building the block, since the allowance is set only at construction.
 */
#include "blocks/Dynamics.Impl.h"

#include "blocks/LinesHelper.h"
#include "devcomm/Intf.OT.Presets.h"
#include "foundation/FMXClipboard.h"
#include "foundation/XML.Persist.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

// Start values of the compressor threshold with and without the lineal allowance, and of the
// lineal threshold when it is allowed; the constructor picks between them from AAllowLineal.
constexpr float CompDefault = -37.5f;
constexpr float CompDefaultLineal = -23.333334f;
constexpr float LinealDefaultAllowed = -51.666668f;

bool Finite(float v) {
    return std::isfinite(v);
}

// True when AValue is a finite single float.
bool FiniteSingle(double AValue) {
    // The magnitude test turns away doubles that are finite but would overflow on the cast to
    // float, such as 1e300.
    return std::isfinite(AValue) && std::abs(AValue) <= std::numeric_limits<float>::max();
}

// The float attribute when it is there and a finite single float, as it stands.
void ReadFloat(IXMLNode* ANode, const char* AName, float& AField) {
    IntfPtr<IXMLAttribute> a = ANode->Attribute(QString::fromLatin1(AName));
    if (!a) return;
    const double v = a->AsFloat();
    if (FiniteSingle(v)) AField = static_cast<float>(v);
}

// A missing attribute leaves AField as it was; any present one is taken through AsBool.
void ReadBool(IXMLNode* ANode, const char* AName, bool& AField) {
    if (IntfPtr<IXMLAttribute> a = ANode->Attribute(QString::fromLatin1(AName)))
        AField = a->AsBool();
}

// A decimal attribute of an older document; refused when missing or not a finite number.
double NeedDecimal(IXMLNode* ANode, const char* AName) {
    // A null node, as for a Point child that is not there, counts as a missing attribute.
    IntfPtr<IXMLAttribute> a = ANode ? ANode->Attribute(QString::fromLatin1(AName)) : nullptr;
    if (!a)
        throw EBlocksException(
            QStringLiteral("Malformed dynamics data: \"%1\" is missing").arg(QLatin1String(AName)));
    double v = 0;
    // A parse failure in AsFloatDirect becomes NaN, so it ends in the same refusal as an infinite
    // value.
    try {
        v = a->AsFloatDirect();
    } catch (const Exception&) {
        v = NAN;
    }
    // Magnitudes beyond 1e30 are refused as well, which keeps every accepted value within
    // single-float range for the casts that follow.
    if (!std::isfinite(v) || std::abs(v) > 1e30)
        throw EBlocksException(QStringLiteral("Malformed dynamics data: \"%1\" is not a number")
                                   .arg(QLatin1String(AName)));
    return v;
}

} // namespace

TDynamic::TDynamic(bool AAllowLineal, const TCreateRec& ANHCreators) {
    // A creator record may leave any part out: only the message server has a fallback, the other
    // parts stay null, and Changed checks both FServer and FInstance before use.
    FServer = ANHCreators.CreateMsgServer ? ANHCreators.CreateMsgServer() : CreateMsgServer();
    if (ANHCreators.CreateInstance)
        FInstance = ANHCreators.CreateInstance(this, FServer.get()).get();
    if (ANHCreators.CreateForm)
        FForm = ANHCreators.CreateForm(this, BoundFormClass<TDynamic>()).get();
    if (ANHCreators.CreateBlock) FBlock = ANHCreators.CreateBlock(this).get();
    if (FInstance) {
        FInstance->SetInstanceTypeName(QStringLiteral("Limiter / Compressor"));
        FInstance->SetInstanceDescription(QStringLiteral("Dynamics processor"));
    }
    // Registered here so ClipboardFormat holds a value from construction on; with no clipboard it
    // is 0.
    FClipboardFormat = RegisterClipboardFormat(QStringLiteral("CF_DYNAMICS"));
    FLinealAllow = AAllowLineal;
    // Without the lineal allowance the lineal threshold starts at 0 and takes part in no rule,
    // since LinealActive is then false.
    FCompThreshold = AAllowLineal ? CompDefaultLineal : CompDefault;
    FLinealThreshold = AAllowLineal ? LinealDefaultAllowed : 0.0f;
}

void TDynamic::BeforeDestruction() {
    // Once the part pointers are null, Changed skips marking the instance modified.
    FForm = nullptr;
    FBlock = nullptr;
    FInstance = nullptr;
    TIaAObject::BeforeDestruction();
}

TClipboardFormat TDynamic::RegisterClipboardFormat(const QString& AName) {
    TClipboard* c = Clipboard();
    if (!c) return 0;
    FClipboardFormat = c->RegisterFormat(AName);
    return FClipboardFormat;
}

void TDynamic::Changed() {
    if (FServer) {
        // The parameter is the address of this local, so it stays valid only until Changed
        // returns.
        ILimiterCompressor* self = this;
        FServer->NotifyMsg(TMsgOwner(this), msgDynamicChanged, {&self});
    }
    if (FInstance) FInstance->SetModified(true);
}

template <class T> void TDynamic::Store(T& AField, T AValue) {
    // Equal values return early, so repeating a setter with the stored value neither notifies nor
    // marks the instance modified.
    if (AField == AValue) return;
    AField = AValue;
    Changed();
}

// Example: limiter on at -10 and lineal off, x = -5 gives -10.1; limiter off, x = 12 gives 5; x =
// -95 gives -80. The upper bound is applied first, so when the limiter sits at or below the lineal
// threshold the lower bound decides.
float TDynamic::CompRule(float x) const {
    if (FLimiterEnabled && x >= FLimThreshold)
        x = FLimThreshold - 0.1f;
    else if (!FLimiterEnabled && x >= 5)
        x = 5;
    if (LinealActive() && x <= FLinealThreshold)
        x = FLinealThreshold + 0.1f;
    else if (!LinealActive() && x <= -80)
        x = -80;
    return x;
}

// Example: compressor on at -30, x = -35 gives -29.9. The -40..5 clamp comes first, so with
// neither stage on x = -60 ends at -40 and the -80 floor cannot bite.
float TDynamic::LimRule(float x) const {
    if (x > 5) x = 5;
    if (x < -40) x = -40;
    if (FCompressorEnabled && x <= FCompThreshold)
        x = FCompThreshold + 0.1f;
    else if (LinealActive() && x <= FLinealThreshold)
        x = FLinealThreshold + 0.1f;
    else if (x <= -80)
        x = -80;
    return x;
}

// Example: compressor on at -30, x = -20 gives -30.1; nothing enabled, x = 9 gives 5. The -80
// floor is applied last in every case.
float TDynamic::LinealRule(float x) const {
    if (FCompressorEnabled && x >= FCompThreshold)
        x = FCompThreshold - 0.1f;
    else if (FLimiterEnabled && x >= FLimThreshold)
        x = FLimThreshold - 0.1f;
    else if (x > 5)
        x = 5;
    if (x < -80) x = -80;
    return x;
}

void TDynamic::SetTAttack(float Value) {
    // Attack is floored at 2 and release at 1, with no upper limit; 0.5 is stored as 2.
    if (!Finite(Value)) return;
    Store(FTAttack, std::max(Value, 2.0f));
}

void TDynamic::SetTRelease(float Value) {
    if (!Finite(Value)) return;
    Store(FTRelease, std::max(Value, 1.0f));
}

void TDynamic::SetGain(float Value) {
    if (!Finite(Value)) return;
    Store(FGain, Value);
}

void TDynamic::SetLim_Threshold(float Value) {
    if (!Finite(Value)) return;
    // The stored value is what LimRule returns, so Lim_Threshold may read back moved: 8 becomes 5.
    Store(FLimThreshold, LimRule(Value));
}

void TDynamic::SetComp_Ratio(float Value) {
    if (!Finite(Value)) return;
    // Both ratios share the 1..10 range: 0 is stored as 1, 25 as 10.
    Store(FCompRatio, std::clamp(Value, 1.0f, 10.0f));
}

void TDynamic::SetComp_Threshold(float Value) {
    if (!Finite(Value)) return;
    Store(FCompThreshold, CompRule(Value));
}

void TDynamic::SetGateNoise_Ratio(float Value) {
    if (!Finite(Value)) return;
    Store(FGateNoiseRatio, std::clamp(Value, 1.0f, 10.0f));
}

void TDynamic::SetLineal_Threshold(float Value) {
    if (!Finite(Value)) return;
    Store(FLinealThreshold, LinealRule(Value));
}

void TDynamic::SetGateNoise_Enabled(bool Value) {
    Store(FGateNoiseEnabled, Value);
}

void TDynamic::SetComp_Enabled(bool Value) {
    // Store is bypassed so the flag and the re-limited threshold change together under a single
    // Changed.
    if (Value == FCompressorEnabled) return;
    FCompressorEnabled = Value;
    // Example: turning the compressor on with the limiter on at -10 and the threshold at -5 moves
    // the threshold to -10.1.
    FCompThreshold = CompRule(FCompThreshold);
    Changed();
}

void TDynamic::SetLimiter_Enabled(bool Value) {
    if (Value == FLimiterEnabled) return;
    FLimiterEnabled = Value;
    // LimRule looks at the compressor and the lineal range but not at this flag, so either state
    // re-runs the same bounds on the threshold.
    FLimThreshold = LimRule(FLimThreshold);
    Changed();
}

void TDynamic::SetLineal_Enabled(bool Value) {
    // A block without the lineal allowance ignores every request, so Lineal_Enabled stays false
    // there.
    if (!FLinealAllow || Value == FLinealEnabled) return;
    FLinealEnabled = Value;
    FLinealThreshold = LinealRule(FLinealThreshold);
    Changed();
}

float TDynamic::MaxLevel() {
    // Example: limiter on at -6 with gain 3 gives -3; limiter off with gain -2 gives 3, capped at
    // 0.
    const float level = FLimiterEnabled ? FGain + FLimThreshold : FGain + 5;
    return std::min(level, 0.0f);
}

QPointF TDynamic::getNextThreshold(int ACurrentThreshold) {
    // Breakpoint 0 sits at input -90 on the line LineFromPoint builds from breakpoint 1 and the
    // gate ratio, or 1 when the gate is off; getting breakpoint 1 takes one recursive call.
    if (ACurrentThreshold == 0) {
        const QPointF p = getNextThreshold(1);
        const double s = FGateNoiseEnabled ? FGateNoiseRatio : 1.0;
        return QPointF(-90, LineYAtX(LineFromPoint(p.x(), p.y(), s), -90));
    }
    // Built from the compressor threshold point on the diagonal and 1/FCompRatio; it serves both
    // the limiter point and the end point below.
    const TLine comp = LineFromPoint(FCompThreshold, FCompThreshold, 1.0 / FCompRatio);
    // Indexes map to stages by range: 1 is the lineal point, up to 3 the compressor point, up to 7
    // the limiter point, anything higher the end at input 24. A disabled stage lets its index fall
    // through, so index 1 with nothing enabled already gives the end point.
    if (LinealActive() && ACurrentThreshold < 2) return QPointF(FLinealThreshold, FLinealThreshold);
    if (FCompressorEnabled && ACurrentThreshold <= 3)
        return QPointF(FCompThreshold, FCompThreshold);
    if (FLimiterEnabled && ACurrentThreshold < 8) {
        if (!FCompressorEnabled) return QPointF(FLimThreshold, FLimThreshold);
        // With the compressor on, the limiter point is where the compression line reaches the
        // limiter threshold, held to input 24 at most.
        const double x = LineXAtY(comp, FLimThreshold);
        if (x > 24) return QPointF(24, LineYAtX(comp, 24));
        return QPointF(x, FLimThreshold);
    }
    // The end point's output is 24 when no stage shapes the top, else the compression line at 24,
    // lowered to the limiter threshold when that is lower.
    double y = 24;
    if (FCompressorEnabled) {
        y = LineYAtX(comp, 24);
        if (FLimiterEnabled && FLimThreshold < y) y = FLimThreshold;
    } else if (FLimiterEnabled) {
        y = FLimThreshold;
    }
    return QPointF(24, y);
}

void TDynamic::SaveToXML(IXMLNode* ANode) {
    // Writes every field as an attribute, LinealAllow included, which the registry constructor
    // reads back before it builds the block.
    auto f = [&](const char* AName, float AValue) {
        ANode->AddAttribute(QString::fromLatin1(AName))->SetAsFloat(AValue);
    };
    auto b = [&](const char* AName, bool AValue) {
        ANode->AddAttribute(QString::fromLatin1(AName))->SetAsBool(AValue);
    };
    f("TAttack", FTAttack);
    f("TRelease", FTRelease);
    f("GateNoiseRatio", FGateNoiseRatio);
    b("GateNoiseEnable", FGateNoiseEnabled);
    f("LinealThreshold", FLinealThreshold);
    b("LinealEnable", FLinealEnabled);
    b("LinealAllow", FLinealAllow);
    f("CompressorRatio", FCompRatio);
    f("CompressorThreshold", FCompThreshold);
    b("CompressorEnable", FCompressorEnabled);
    f("LimiterThreshold", FLimThreshold);
    b("LimiterEnable", FLimiterEnabled);
    f("Gain", FGain);
}

void TDynamic::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    if (!ANode) return;
    // A throw from the older reader passes out of this method before the Changed call below.
    const TVersion version = XMLLoadVersion(AParams);
    if (IsVersionLower(version, QStringLiteral("2.0.0.1"))) {
        LoadFromXML_V_1_9_13_2(ANode);
    } else {
        ReadFloat(ANode, "TAttack", FTAttack);
        ReadFloat(ANode, "TRelease", FTRelease);
        ReadFloat(ANode, "GateNoiseRatio", FGateNoiseRatio);
        ReadBool(ANode, "GateNoiseEnable", FGateNoiseEnabled);
        ReadFloat(ANode, "LinealThreshold", FLinealThreshold);
        bool storedAllow = false;
        ReadBool(ANode, "LinealAllow", storedAllow);
        // The lineal range is the device's: a document of another device cannot add it.
        bool linealEnabled = false;
        if (storedAllow) ReadBool(ANode, "LinealEnable", linealEnabled);
        // Example: a file with LinealAllow and LinealEnable true, loaded into a block built
        // without the allowance, leaves the range off; its LinealThreshold is still read.
        FLinealEnabled = storedAllow && FLinealAllow && linealEnabled;
        ReadFloat(ANode, "CompressorRatio", FCompRatio);
        ReadFloat(ANode, "CompressorThreshold", FCompThreshold);
        ReadBool(ANode, "CompressorEnable", FCompressorEnabled);
        ReadFloat(ANode, "LimiterThreshold", FLimThreshold);
        ReadBool(ANode, "LimiterEnable", FLimiterEnabled);
        ReadFloat(ANode, "Gain", FGain);
    }
    // Called even when no attribute was read, so every completed load notifies and marks the
    // instance modified.
    Changed();
}

void TDynamic::LoadFromXML_V_1_9_13_2(IXMLNode* ANode) {
    IntfPtr<IXMLNode> points = ANode->Child(QStringLiteral("Points"));
    if (!points) throw EBlocksException(QStringLiteral("Malformed dynamics data: no points"));
    // All values are read and checked before any field is assigned, so a throw leaves the block
    // untouched.
    std::array<double, 3> x{}, y{};
    for (int i = 0; i < 3; ++i) {
        IntfPtr<IXMLNode> p = points->Child(QStringLiteral("Point%1").arg(i));
        x[std::size_t(i)] = NeedDecimal(p.get(), "XdB");
        y[std::size_t(i)] = NeedDecimal(p.get(), "YdB");
    }
    const double attack = NeedDecimal(ANode, "TAttack");
    const double release = NeedDecimal(ANode, "TRelease");
    // A slope below 1 is 1; where none can be computed (no rise, a zero run, or one beyond a
    // single float) it is 10. A steeper slope is kept.
    auto ratio = [](bool AComputable, double ANum, double ADen) {
        const double r = (AComputable && ADen != 0) ? ANum / ADen : 10.0;
        return static_cast<float>(std::max(FiniteSingle(r) ? r : 10.0, 1.0));
    };
    FTAttack = static_cast<float>(attack);
    FTRelease = static_cast<float>(release);
    // The gate ratio comes from points 0 to 1 as rise over run, the compression ratio from points
    // 1 to 2 as run over rise. Example: point 1 at (-40, -40) and point 2 at (0, -20) give a
    // compression ratio of 40 / 20 = 2.
    FGateNoiseRatio = ratio(y[1] != y[0], y[1] - y[0], x[1] - x[0]);
    // A ratio of exactly 1 reads as the stage being off.
    FGateNoiseEnabled = FGateNoiseRatio != 1;
    FCompThreshold = static_cast<float>(y[1]);
    FCompRatio = ratio(y[2] != y[1], x[2] - x[1], y[2] - y[1]);
    FCompressorEnabled = FCompRatio != 1;
    FLimThreshold = static_cast<float>(y[2]);
    // The limiter is always on after an older load, and gain, which the older form does not carry,
    // is set to 0.
    FLimiterEnabled = true;
    FGain = 0;
}

namespace {

IntfPtr<ILimiterCompressor> DoCreateLimiterCompressor(bool AAllowLineal,
                                                      const TCreateRec& ANHCreators) {
    return TIaAObject::Create<TDynamic>(AAllowLineal, ANHCreators);
}

} // namespace

_CreateLimiterCompressor CreateLimiterCompressor = DoCreateLimiterCompressor;

void InitializeDynamicsImpl() {
    // A null node or an absent attribute builds a block without the allowance, so a stored lineal
    // enable is dropped when the node is loaded.
    RegisterXMLConstructor(XMLClassOf<TDynamic>(), [](IXMLNode* ANode, IntfPtr<IInterface>& AObj) {
        bool allow = false;
        if (ANode)
            if (IntfPtr<IXMLAttribute> a = ANode->Attribute(QStringLiteral("LinealAllow")))
                allow = a->AsBool();
        IntfPtr<ILimiterCompressor> block = CreateLimiterCompressor(allow, DefaultVQCreators());
        AObj = IntfPtr<IInterface>(static_cast<IInterface*>(block.get()));
    });
}

} // namespace korvel
