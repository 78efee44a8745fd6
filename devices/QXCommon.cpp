/*
 * Holds the parts shared by the Quillex device blocks: OSC footprints for source, channel,
 * stand-alone, zone and priority, a setter and sender for each value, and a hook that rewrites
 * update status arguments for older firmware. After construction the block sets the instance texts
 * from its device info, registers its message handlers and installs the hook on the device's
 * current OSC server. The hook is moved to the new server whenever the interface, the connection
 * or an update begins. The device's reports reach the setters through AddHandler under a transmit
 * hold. Each setter sends and then notifies msgQuillexChanged only when its value differs from the
 * stored one.
 */
#include "devices/QXCommon.h"

#include "devices/QuillexSystem.h"
#include "foundation/SafeCall.h"
#include "foundation/Versioning.h"
#include "ui/OperatorDialogs.h"

#include <bit>
#include <cmath>

namespace korvel {

// Each footprint is an OSC address pattern plus its type tags: "i" is one int, "T" is true, "is"
// is an int and a string, and "" means no arguments.
const TOSCMethodFootprint QXFootprint_Source = {"/qx/*/source", "i", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_Channel = {"/qx/*/channel", "i", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_SourceStandAlone = {
    "/qx/*/source/standalone", "T", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_Zone = {"/qx/*/zone", "i", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_PrioritySet = {
    "/priority/*/set", "is", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_PriorityGet = {
    "/priority/*/get", "", {}, {}, {}, {}, {}, {}, {}};

const char* const SQuillexManualReboot =
    "This version requieres a manual reboot.\r\nAfter the update starts, it will show an error "
    "message. Then, just turn off the device, restart it and update it again.";

IOSCParameter* QuillexArgument(IOSCMethod* AMethod, int AIndex) {
    if (!AMethod || AIndex >= AMethod->OSCParameterCount()) return nullptr;
    return AMethod->Parameter(AIndex);
}

void QuillexUpdateStatusFix(const QString& AVApp, IOSCMethod* AMethod) {
    if (!AMethod || AMethod->OSCMethodAddress() != QLatin1String("/osc/update")) return;
    // Versions whose first dot-separated field is "0" are never rewritten, and neither is any
    // version from 1.0.2 up.
    if (AVApp.section(QLatin1Char('.'), 0, 0) == QLatin1String("0")) return;
    if (!IsVersionLower(AVApp, QStringLiteral("1.0.2"))) return;
    IOSCParameter* status = QuillexArgument(AMethod, 0);
    if (!status || status->ParamType() != opFloat) return;
    // A status is a whole number from 1 up; its integer pattern read as a float is far below
    // 1, so a bundle sent again (the same method object) is not rewritten twice.
    const float f = status->AsFloat();
    // For a status of 3.0 the int 3 is reinterpreted as a float, a tiny denormal value; a second
    // pass sees f < 1 and leaves it, and fractions, values below 1 and NaN are skipped too.
    if (!(f >= 1.0f && f < 2147483648.0f) || std::trunc(f) != f) return;
    status->SetAsFloat(std::bit_cast<float>(static_cast<std::int32_t>(f)));
}

TQuillexCommon::TQuillexCommon(const TFormClass& AForm) : TOSCDeviceFormBlock(nullptr, AForm) {}

void TQuillexCommon::GetDevInfo(TDevInfo& AInfo) const {
    TOSCDeviceFormBlock::GetDevInfo(AInfo);
}

void TQuillexCommon::AfterConstructionSafe() {
    TOSCDeviceFormBlock::AfterConstructionSafe();
    // The devices are reached over Ethernet (their discovery strings fill its addresses).
    if (FDevice && CreateEthernetIntf) CreateEthernetIntf(FDevice);
    // The description and type name of the instance come from the device info that GetDevInfo
    // fills in, which is the base class's.
    TDevInfo info;
    GetDevInfo(info);
    if (FInstance) {
        FInstance->SetInstanceDescription(info.Description);
        FInstance->SetInstanceTypeName(info.Name);
    }
    RegisterMsgHandlers();
    InstallUpdateFix();
}

void TQuillexCommon::BeforeDestruction() {
    GuardedCall("TQuillexCommon.BeforeDestruction", [&] {
        // The hook captures this, so it is removed from the server before the reference is dropped
        // and the base is torn down.
        if (FFixedServer) FFixedServer->SetOnOSCBeforeSend({});
    });
    FFixedServer.reset();
    TOSCDeviceFormBlock::BeforeDestruction();
}

IMsgServer* TQuillexCommon::Server() const {
    if (!FInstance) return nullptr;
    return FInstance->MsgServer().get();
}

void TQuillexCommon::RegisterMsgHandlers() {
    IMsgServer* server = Server();
    if (!server) return;
    server->RegisterMsgHandler(
        msgDevUpdateBegin,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) { UpdateBegin(AParams); },
        TMsgOwner(this), nullptr);
    // The update's sends go through the server of the interface that reaches the device.
    server->RegisterMsgHandler(
        msgDevHwIntfChanged,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) { InstallUpdateFix(); },
        TMsgOwner(this), nullptr);
    server->RegisterMsgHandler(
        msgDevConnection,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) { InstallUpdateFix(); },
        TMsgOwner(this), nullptr);
}

void TQuillexCommon::InstallUpdateFix() {
    if (!FDevice) return;
    IntfPtr<IOSCServer> server = FDevice->GetOSCServer();
    // Nothing changes while the device's server is the one already hooked; a missing server leaves
    // the old hook in place.
    if (!server || server == FFixedServer) return;
    // Only one server carries the hook at a time: the previous server's hook is cleared before the
    // new server is hooked.
    if (FFixedServer) FFixedServer->SetOnOSCBeforeSend({});
    FFixedServer = server;
    FFixedServer->SetOnOSCBeforeSend([this](IOSCServer*, IOSCMethod* AMethod) {
        // VApp is read at send time, so a firmware version learned after the hook was installed
        // still applies.
        if (FDevice) QuillexUpdateStatusFix(FDevice->VApp(), AMethod);
    });
}

void TQuillexCommon::UpdateBegin(TMsgParams AParams) {
    InstallUpdateFix();
    // The second message parameter must point at an int; it is only written when the device's
    // version lies between 1.0.0 and 1.0.2, as IsVersionInRange judges that range.
    if (!FDevice || AParams.size() < 2 || !AParams[1]) return;
    if (!IsVersionInRange(FDevice->VApp(), QStringLiteral("1.0.0"), QStringLiteral("1.0.2")))
        return;
    const bool ok = AskOperator({.Kind = TDialogKind::Warning,
                                 .Caption = QStringLiteral("Warning"),
                                 .Text = QString::fromLatin1(SQuillexManualReboot),
                                 .Buttons = TDialogButtons::OkCancel,
                                 .Default = TDialogAnswer::Ok}) == TDialogAnswer::Ok;
    // On Cancel, 1 is written into the int that the second parameter points at; on OK it is left
    // untouched.
    if (!ok) *static_cast<int*>(AParams[1]) = 1;
}

void TQuillexCommon::AddHandler(const TOSCMethodFootprint& AFootprint,
                                std::function<void(IOSCMethod* AMethod)> AApply) {
    if (!FMethodReceiver) return;
    FMethodReceiver->AddOSCMethod(
        AFootprint, [apply = std::move(AApply)](IOSCServer* AServer, IOSCMethod* AMethod) {
            if (!AMethod) return;
            // What the device reports is not sent back to it.
            const TTxHold hold(AServer);
            // The transmit hold lasts until this lambda returns, so it covers the send that the
            // setter makes from the reported value.
            GuardedCall("TQuillexCommon.OSCHandler", [&] { apply(AMethod); });
        });
}

void TQuillexCommon::RegisterOSCHandlers() {
    auto asInt = [](IOSCMethod* m) -> std::optional<std::int32_t> {
        IOSCParameter* p = QuillexArgument(m);
        if (!p) return std::nullopt;
        return p->AsInt();
    };
    AddHandler(QXFootprint_Source, [this, asInt](IOSCMethod* m) {
        // Negative reports are ignored for source, channel and zone, so the unsigned fields only
        // ever hold values reported as non-negative ints.
        if (auto v = asInt(m); v && *v >= 0) SetSource(static_cast<std::uint32_t>(*v));
    });
    AddHandler(QXFootprint_Channel, [this, asInt](IOSCMethod* m) {
        if (auto v = asInt(m); v && *v >= 0) SetChannel(static_cast<std::uint32_t>(*v));
    });
    AddHandler(QXFootprint_SourceStandAlone, [this](IOSCMethod* m) {
        if (IOSCParameter* p = QuillexArgument(m)) SetSourceStandAlone(p->AsBool());
    });
    AddHandler(QXFootprint_Zone, [this, asInt](IOSCMethod* m) {
        if (auto v = asInt(m); v && *v >= 0) SetZone(static_cast<std::uint32_t>(*v));
    });
    AddHandler(QXFootprint_PrioritySet, [this, asInt](IOSCMethod* m) {
        if (auto v = asInt(m)) SetPriority(*v);
    });
}

void TQuillexCommon::SendAndNotify(const TOSCMethodArray& AMethods) {
    if (FDevice) FDevice->SendMethods(AMethods);
    // Listeners are notified even when there is no device and nothing was sent.
    NotifyChanged();
}

void TQuillexCommon::NotifyChanged() {
    IMsgServer* server = Server();
    if (!server) return;
    IInstance* instance = FInstance;
    // The parameter points at a local copy of FInstance, so listeners read an IInstance* through
    // it.
    server->NotifyMsg(TMsgOwner(this), msgQuillexChanged, {&instance});
}

void TQuillexCommon::SetSource(std::uint32_t AValue) {
    // Each setter returns early on an unchanged value, so a report that echoes the stored value
    // sends nothing and notifies nobody.
    if (AValue == FSource) return;
    FSource = AValue;
    SendSource();
}

void TQuillexCommon::SetZone(std::uint32_t AValue) {
    if (AValue == FZone) return;
    FZone = AValue;
    SendZone();
}

void TQuillexCommon::SetSourceStandAlone(bool AValue) {
    if (AValue == FSourceStandAlone) return;
    FSourceStandAlone = AValue;
    SendSourceStandAlone();
}

void TQuillexCommon::SetPriority(std::int32_t AValue) {
    // Negative priorities are rejected here because the field is unsigned.
    if (AValue < 0 || static_cast<std::uint32_t>(AValue) == FPriority) return;
    FPriority = static_cast<std::uint32_t>(AValue);
    SendPriority();
}

void TQuillexCommon::SetChannel(std::uint32_t AValue) {
    if (AValue == FChannel) return;
    FChannel = AValue;
    SendChannel();
}

namespace {
IntfPtr<IOSCMethod> IntMethod(const TOSCMethodFootprint& AFootprint, std::uint32_t AValue) {
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(AFootprint);
    // Parameter(0) exists because every footprint passed here has the single "i" tag; values above
    // 2147483647 would wrap negative in the cast.
    m->Parameter(0)->SetAsInt(static_cast<std::int32_t>(AValue));
    return m;
}
} // namespace

void TQuillexCommon::SendSource() {
    SendAndNotify({IntMethod(QXFootprint_Source, FSource)});
}

void TQuillexCommon::SendChannel() {
    SendAndNotify({IntMethod(QXFootprint_Channel, FChannel)});
}

void TQuillexCommon::SendZone() {
    SendAndNotify({IntMethod(QXFootprint_Zone, FZone)});
}

void TQuillexCommon::SendSourceStandAlone() {
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(QXFootprint_SourceStandAlone);
    m->Parameter(0)->SetAsBool(FSourceStandAlone);
    SendAndNotify({m});
}

void TQuillexCommon::SendPriority() {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    // Unlike IntMethod, the method is built with FromFootprint and the list {"-1"}, and both
    // arguments of the "is" tags are then set: the priority and an empty string.
    m->FromFootprint(QXFootprint_PrioritySet, {QStringLiteral("-1")});
    m->Parameter(0)->SetAsInt(static_cast<std::int32_t>(FPriority));
    m->Parameter(1)->SetAsString(QString());
    SendAndNotify({m});
}

void TQuillexCommon::RequestPriority() {
    if (!FDevice) return;
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(QXFootprint_PriorityGet, {QStringLiteral("-1")});
    // The request is sent without a notification, since no stored value has changed.
    FDevice->SendMethods({m});
}

} // namespace korvel
