/*
 * Builds the OSC messages of the Orbin-1 and Lisk-5N controllers, keeps their configuration in
 * step with the device, and registers both models. Each setter stores its field and calls SendAll,
 * which turns the whole configuration into one bundle through ConfigurationMethods. UpdateInfo
 * raises FUpdating so that a batch of setters goes out as a single bundle. RegisterListener first
 * sends the get requests, and RegisterOSCHandlers installs one report handler per set address
 * through AddReport, which writes the reported value into the same fields and posts
 * msgOrbinChanged. Arrays of flags travel as 32-bit masks: Mask packs them and Spread unpacks
 * them.
 */
#include "devices/Orbin1.h"

#include "devices/ModelRegistration.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"

namespace korvel {

namespace {

// Only the address and the type tags are filled; the seven remaining members of the footprint stay
// value-initialised.
TOSCMethodFootprint Footprint(const char* AAddress, const char* ATypes) {
    return {QString::fromLatin1(AAddress), QString::fromLatin1(ATypes), {}, {}, {}, {}, {}, {}, {}};
}

// The get requests carry no arguments; the "*" of the state request is filled with a name
// parameter in RequestAll.
const TOSCMethodFootprint GetTargetCh = Footprint("/targetCh/get", "");
const TOSCMethodFootprint GetTargetMAC = Footprint("/targetMAC/get", "");
const TOSCMethodFootprint GetState = Footprint("/state*/get", "");
const TOSCMethodFootprint GetEnabledStates = Footprint("/enabledStates/get", "");
const TOSCMethodFootprint GetOptions = Footprint("/options/get", "");
const TOSCMethodFootprint GetTargetZone = Footprint("/targetZone/get", "");
const TOSCMethodFootprint GetSceneOffset = Footprint("/targetSceneOffset/get", "");
const TOSCMethodFootprint GetSubmaster = Footprint("/targetDMXSubmaster/get", "");

// Packs a bool array into a mask, element i to bit i, at most 32 elements; {true, false, true}
// gives 5. The cast keeps the bit pattern for the signed int argument.
template <std::size_t N> std::int32_t Mask(const std::array<bool, N>& AValue) {
    std::uint32_t m = 0;
    for (std::size_t i = 0; i < N && i < 32; ++i)
        if (AValue[i]) m |= 1u << i;
    return static_cast<std::int32_t>(m);
}

// Bits above the array's size are ignored.
template <std::size_t N> void Spread(std::uint32_t AMask, std::array<bool, N>& AValue) {
    // Every element is overwritten, so a clear bit clears its element: mask 5 on an array of 8
    // leaves elements 0 and 2 true and the other six false.
    for (std::size_t i = 0; i < N; ++i)
        AValue[i] = ((AMask >> i) & 1u) != 0;
}

// ANames fills the wildcard parts of the address, as RequestAll and ConfigurationMethods do for
// "/state*".
IntfPtr<IOSCMethod> Method(const TOSCMethodFootprint& AFootprint, const QStringList& ANames = {}) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint, ANames);
    return m;
}

// These three helpers each assume a footprint with one argument, which they set in parameter 0.
IntfPtr<IOSCMethod> IntMethod(const TOSCMethodFootprint& AFootprint, std::int32_t AValue) {
    IntfPtr<IOSCMethod> m = Method(AFootprint);
    m->Parameter(0)->SetAsInt(AValue);
    return m;
}

IntfPtr<IOSCMethod> TextMethod(const TOSCMethodFootprint& AFootprint, const QString& AValue) {
    IntfPtr<IOSCMethod> m = Method(AFootprint);
    m->Parameter(0)->SetAsString(AValue);
    return m;
}

IntfPtr<IOSCMethod> FloatMethod(const TOSCMethodFootprint& AFootprint, float AValue) {
    IntfPtr<IOSCMethod> m = Method(AFootprint);
    m->Parameter(0)->SetAsFloat(AValue);
    return m;
}

// The state number of a "/state*/set" address: 1 to 8, nothing for anything else.
std::optional<int> StateNumber(IOSCMethod* AMethod) {
    // Takes the text that stands for the first wildcard; only a single character from '1' to '8'
    // is accepted, so "3" gives 3 while "9", "10" or an empty text give nothing.
    const QString text = AMethod->getNameParametersRx(OrbinFootprint_State, 0);
    if (text.size() != 1 || text[0] < QLatin1Char('1') || text[0] > QLatin1Char('8'))
        return std::nullopt;
    return text[0].unicode() - '0';
}

} // namespace

// The set addresses serve both ways: the model sends them, and the report handlers listen for the
// same addresses from the device.
const TOSCMethodFootprint OrbinFootprint_TargetCh = Footprint("/targetCh/set", "i");
const TOSCMethodFootprint OrbinFootprint_TargetMAC = Footprint("/targetMAC/set", "s");
const TOSCMethodFootprint OrbinFootprint_State = Footprint("/state*/set", "iiiiiiii");
const TOSCMethodFootprint OrbinFootprint_EnabledStates = Footprint("/enabledStates/set", "i");
const TOSCMethodFootprint OrbinFootprint_Options = Footprint("/options/set", "i");
const TOSCMethodFootprint OrbinFootprint_TargetZone = Footprint("/targetZone/set", "s");
const TOSCMethodFootprint OrbinFootprint_SceneOffset = Footprint("/targetSceneOffset/set", "i");
const TOSCMethodFootprint OrbinFootprint_Submaster = Footprint("/targetDMXSubmaster/set", "i");
const TOSCMethodFootprint OrbinFootprint_MaxValue = Footprint("/maxValue", "f");
const TOSCMethodFootprint OrbinFootprint_MinValue = Footprint("/minValue", "f");

TOrbinBase::TOrbinBase() : TOSCDeviceFormBlock(nullptr, BoundFormClass<TOrbinBase>()) {
    // Output 1 only; in state n, input n reaches output 1.
    FOutputs[0] = true;
    // OrbinStateIndex(s, 0, s) is 64 * s + s, so state 3 (s = 2) sets element 130.
    for (int s = 0; s < OrbinStates; ++s)
        FStateChannels[static_cast<std::size_t>(OrbinStateIndex(s, 0, s))] = true;
}

// Runs once the object is fully built, so GetDevInfo and InstanceDescription reach the concrete
// model's overrides, which a base constructor could not.
void TOrbinBase::AfterConstructionSafe() {
    TOSCDeviceFormBlock::AfterConstructionSafe();
    // The controllers are reached over Ethernet.
    if (FDevice && CreateEthernetIntf) CreateEthernetIntf(FDevice);
    TDevInfo info;
    GetDevInfo(info);
    if (FInstance) {
        FInstance->SetInstanceTypeName(info.Name);
        FInstance->SetInstanceDescription(InstanceDescription());
    }
    if (FBlock) {
        // The block has no inputs or outputs of its own.
        FBlock->SetNInputs(0);
        FBlock->SetNOutputs(0);
    }
    // A hook that does nothing in this class.
    RegisterMsgHandlers();
}

// ---------------------------------------------------------------------------------------------
// Setters

void TOrbinBase::SetTargetMAC(const QString& AValue) {
    // An unchanged address sends nothing; the array, text and float setters below send on every
    // call.
    if (AValue == FTargetMAC) return;
    FTargetMAC = AValue;
    SendAll();
}

void TOrbinBase::SetStateChannels(const TStatesChannels& AValue) {
    FStateChannels = AValue;
    SendAll();
}

void TOrbinBase::SetOutputs(const TOrbinOutputs& AValue) {
    FOutputs = AValue;
    SendAll();
}

void TOrbinBase::SetStateEnables(const TOrbinStatesEnables& AValue) {
    FStateEnables = AValue;
    SendAll();
}

void TOrbinBase::SetSendOnlyChanges(bool AValue) {
    // Only bit 0 is touched; the other option bits keep what the device last reported.
    FOptions = AValue ? (FOptions | 1u) : (FOptions & ~1u);
    SendAll();
}

void TOrbinBase::SetQuillexZone(const QString& AValue) {
    FQuillexZone = AValue;
    SendAll();
}

void TOrbinBase::SetSubmaster(std::uint32_t AValue) {
    if (AValue == FSubmaster) return;
    FSubmaster = AValue;
    SendAll();
}

void TOrbinBase::SetSceneOffset(std::uint32_t AValue) {
    if (AValue == FSceneOffset) return;
    FSceneOffset = AValue;
    SendAll();
}

void TOrbinBase::SetMax(float AValue) {
    FMax = AValue;
    SendAll();
}

void TOrbinBase::SetMin(float AValue) {
    FMin = AValue;
    SendAll();
}

void TOrbinBase::UpdateInfo(const QString& ATargetMAC, const TStatesChannels& AStates, float AMin,
                            float AMax, std::uint32_t ASceneOffset, std::uint32_t ASubmaster,
                            bool ASendOnlyChanges, const QString& AZone,
                            const TOrbinOutputs& AOutputs, const TOrbinStatesEnables& AEnables) {
    // A counter, so SendAll stays quiet as long as any update is still running.
    ++FUpdating;
    // Whatever was set goes out once, also when a step fails.
    const TScopeExit sendOnce("TOrbinBase.UpdateInfo", [this] {
        --FUpdating;
        SendAll();
    });
    // Each setter's own SendAll returns at once while FUpdating is above zero; the equality checks
    // that skip a setter do not matter, because the final SendAll sends every field anyway.
    SetTargetMAC(ATargetMAC);
    SetStateChannels(AStates);
    SetStateEnables(AEnables);
    SetOutputs(AOutputs);
    SetQuillexZone(AZone);
    SetSendOnlyChanges(ASendOnlyChanges);
    SetSubmaster(ASubmaster);
    SetSceneOffset(ASceneOffset);
    SetMax(AMax);
    SetMin(AMin);
}

// ---------------------------------------------------------------------------------------------
// Sending

std::vector<IntfPtr<IOSCMethod>> TOrbinBase::ConfigurationMethods() const {
    std::vector<IntfPtr<IOSCMethod>> r;
    // Nine single-argument messages plus one per state (eight).
    r.reserve(17);
    r.push_back(IntMethod(OrbinFootprint_TargetCh, Mask(FOutputs)));
    r.push_back(TextMethod(OrbinFootprint_TargetMAC, FTargetMAC));
    r.push_back(IntMethod(OrbinFootprint_EnabledStates, Mask(FStateEnables)));
    r.push_back(IntMethod(OrbinFootprint_Options, static_cast<std::int32_t>(FOptions)));
    r.push_back(TextMethod(OrbinFootprint_TargetZone, FQuillexZone));
    r.push_back(IntMethod(OrbinFootprint_SceneOffset, static_cast<std::int32_t>(FSceneOffset)));
    r.push_back(IntMethod(OrbinFootprint_Submaster, static_cast<std::int32_t>(FSubmaster)));
    r.push_back(FloatMethod(OrbinFootprint_MaxValue, FMax));
    r.push_back(FloatMethod(OrbinFootprint_MinValue, FMin));
    // Parameter o of "/state{s+1}/set" is the mask of the inputs routed to output o + 1: if state
    // 2 routes inputs 1 and 3 to output 1, parameter 0 of "/state2/set" is 5.
    for (int s = 0; s < OrbinStates; ++s) {
        IntfPtr<IOSCMethod> m = Method(OrbinFootprint_State, {QString::number(s + 1)});
        for (int o = 0; o < OrbinOutputs; ++o) {
            std::int32_t inputs = 0;
            for (int i = 0; i < OrbinInputs; ++i)
                if (FStateChannels[static_cast<std::size_t>(OrbinStateIndex(s, o, i))])
                    inputs |= 1 << i;
            m->Parameter(o)->SetAsInt(inputs);
        }
        r.push_back(m);
    }
    return r;
}

void TOrbinBase::SendAll() {
    // Nothing goes out without a device or inside UpdateInfo; the scope exit there sends once the
    // counter is back at zero.
    if (FUpdating > 0 || !FDevice) return;
    FDevice->SendMethods(ConfigurationMethods());
}

void TOrbinBase::RequestAll() {
    if (!FDevice) return;
    // All eight requests go in one call; "*" as the state name parameter asks for every state.
    FDevice->SendMethods({Method(GetTargetCh), Method(GetTargetMAC),
                          Method(GetState, {QStringLiteral("*")}), Method(GetEnabledStates),
                          Method(GetOptions), Method(GetTargetZone), Method(GetSceneOffset),
                          Method(GetSubmaster)});
}

void TOrbinBase::RegisterListener() {
    // The device is asked for its configuration first; "/osc/add" and its gap follow.
    RequestAll();
    TOSCDeviceFormBlock::RegisterListener();
}

// ---------------------------------------------------------------------------------------------
// Reports

void TOrbinBase::NotifyOrbinChanged() {
    if (!FInstance) return;
    IntfPtr<IMsgServer> server = FInstance->MsgServer();
    if (!server) return;
    IInstance* instance = FInstance;
    // The parameter is the address of the local pointer; the form's handler reads it as IInstance*
    // const* and compares it with its own instance.
    server->NotifyMsg(TMsgOwner(this), msgOrbinChanged, {&instance});
}

void TOrbinBase::AddReport(const TOSCMethodFootprint& AFootprint,
                           std::function<bool(IOSCMethod* AMethod)> AApply) {
    // Without a method receiver no report is ever heard.
    if (!FMethodReceiver) return;
    FMethodReceiver->AddOSCMethod(
        AFootprint, [this, apply = std::move(AApply)](IOSCServer*, IOSCMethod* AMethod) {
            if (!AMethod) return;
            GuardedCall("TOrbinBase.Report", [&] {
                // msgOrbinChanged is posted only when AApply took the report.
                if (apply(AMethod)) NotifyOrbinChanged();
            });
        });
}

bool TOrbinBase::StateReported(IOSCMethod* AMethod) {
    // A state number outside 1 to 8 (or no number) is ignored; bits above input 8 too.
    const auto n = StateNumber(AMethod);
    // A report must carry exactly one argument per output, or nothing is stored.
    if (!n || AMethod->OSCParameterCount() != OrbinOutputs) return false;
    const int s = *n - 1;
    for (int o = 0; o < OrbinOutputs; ++o) {
        // Bits 0 to 7 are inputs 1 to 8: a parameter of 6 for output 1 in state 2 sets elements 65
        // and 66 and clears the other six of that output.
        const std::uint32_t inputs = AMethod->Parameter(o)->AsUInt();
        for (int i = 0; i < OrbinInputs; ++i)
            FStateChannels[static_cast<std::size_t>(OrbinStateIndex(s, o, i))] =
                ((inputs >> i) & 1u) != 0;
    }
    return true;
}

void TOrbinBase::RegisterOSCHandlers() {
    // Each report is stored as it comes; nothing is sent back.
    auto arg = [](IOSCMethod* m) -> IOSCParameter* {
        return m->OSCParameterCount() > 0 ? m->Parameter(0) : nullptr;
    };
    auto text = [arg](IOSCMethod* m, QString& AField) {
        IOSCParameter* p = arg(m);
        if (!p) return false;
        const QString v = p->AsString();
        // A text longer than MaxReportedText leaves the field unchanged and posts nothing.
        if (v.size() > MaxReportedText) return false;
        AField = v;
        return true;
    };
    auto whole = [arg](IOSCMethod* m, std::uint32_t& AField) {
        IOSCParameter* p = arg(m);
        if (!p) return false;
        AField = p->AsUInt();
        return true;
    };
    auto real = [arg](IOSCMethod* m, float& AField) {
        IOSCParameter* p = arg(m);
        if (!p) return false;
        AField = p->AsFloat();
        return true;
    };
    AddReport(OrbinFootprint_TargetCh, [this, arg](IOSCMethod* m) {
        IOSCParameter* p = arg(m);
        if (!p) return false;
        // The outputs and the state enables come as masks; Spread rewrites all eight flags.
        Spread(p->AsUInt(), FOutputs);
        return true;
    });
    AddReport(OrbinFootprint_TargetMAC,
              [this, text](IOSCMethod* m) { return text(m, FTargetMAC); });
    AddReport(OrbinFootprint_State, [this](IOSCMethod* m) { return StateReported(m); });
    AddReport(OrbinFootprint_EnabledStates, [this, arg](IOSCMethod* m) {
        IOSCParameter* p = arg(m);
        if (!p) return false;
        Spread(p->AsUInt(), FStateEnables);
        return true;
    });
    // FOptions takes every reported bit as it stands, and the next configuration bundle carries
    // them all.
    AddReport(OrbinFootprint_Options, [this, whole](IOSCMethod* m) { return whole(m, FOptions); });
    AddReport(OrbinFootprint_TargetZone,
              [this, text](IOSCMethod* m) { return text(m, FQuillexZone); });
    AddReport(OrbinFootprint_SceneOffset,
              [this, whole](IOSCMethod* m) { return whole(m, FSceneOffset); });
    AddReport(OrbinFootprint_Submaster,
              [this, whole](IOSCMethod* m) { return whole(m, FSubmaster); });
    AddReport(OrbinFootprint_MaxValue, [this, real](IOSCMethod* m) { return real(m, FMax); });
    AddReport(OrbinFootprint_MinValue, [this, real](IOSCMethod* m) { return real(m, FMin); });
}

// ---------------------------------------------------------------------------------------------
// The models

void TOrbin1::GetDevInfo(TDevInfo& AInfo) const {
    // Falls back to DefaultDevInfo when there is no registration record for the type number.
    if (!ModelRecord(DevType, AInfo)) DefaultDevInfo(AInfo);
}

TOrbinDevTypes TOrbin1::TargetDeviceTypes() const {
    // The Tramor processors and the Quillex receivers.
    return OrbinTypes({9, 12, 13, 21, 32, 33, 41, 42, 45});
}

QString TOrbin1::InstanceDescription() const {
    return QStringLiteral("Controller for Tramor serie");
}

void TLisk5N::GetDevInfo(TDevInfo& AInfo) const {
    if (!ModelRecord(DevType, AInfo)) DefaultDevInfo(AInfo);
}

TOrbinDevTypes TLisk5N::TargetDeviceTypes() const {
    // Pel-5 and Pel-5 MKII.
    return OrbinTypes({18, 28});
}

QString TLisk5N::InstanceDescription() const {
    return QStringLiteral("Controller for Pel-5");
}

// ---------------------------------------------------------------------------------------------
// Registration

namespace {

// Binds the model class to its type number twice: the device constructor returns the new model's
// Device() and the stored-class creator returns its Identity(); in both, the model is reached only
// through the returned interface.
template <class T> void Bind() {
    SetModelConstructor(T::DevType, []() -> IntfPtr<IDevice> {
        IntfPtr<T> model = TIaAObject::Create<T>();
        return IntfPtr<IDevice>(model->Device());
    });
    RegisterModelXMLClass<T>([] {
        IntfPtr<T> model = TIaAObject::Create<T>();
        return IntfPtr<IInterface>(model->Identity());
    });
}

} // namespace

void InitializeOrbinModels() {
    Bind<TOrbin1>();
    Bind<TLisk5N>();
}

} // namespace korvel
