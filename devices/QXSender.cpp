/*
 * Implements the Quillex senders' OSC traffic. Each setter stores a changed value and sends it as
 * one method built from a footprint, and the format, IGMP, zone and switch handlers pass the
 * received argument through the same setters, so an unchanged value is neither stored again nor
 * sent. TQuillexSenderCommon carries the format and IGMP values; TQX_Welkan8 adds zone names, five
 * switches and 26 command sets held by a TCommandsExecutor, whose change callback sends the set
 * that changed. Command sets travel as blobs at zone, preset or alarm addresses, and SendCommands
 * and CommandsReceived map between those addresses and the set index in opposite directions. The
 * paging sender also rewrites the "dev_ver" string when a device refresh begins.
 */
#include "devices/QXSender.h"

#include "devices/QuillexSystem.h"

namespace korvel {

const TOSCMethodFootprint QXFootprint_Format = {"/qx/*/format", "i", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_IGMPQuerier = {
    "/qx/*/igmp/querier", "T", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_ZoneConfig = {
    "/qx/*/zoneConfig/*", "s", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_ZoneCommand = {
    "/qx/*/zoneCommand/*/*", "b", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_PresetCommand = {
    "/qx/*/presetCommand/*/*", "b", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_AlarmCommand = {
    "/qx/*/alarmCommand/*", "b", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_AuxMode = {"/qx/*/auxMode", "T", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_DingDongStart = {
    "/qx/*/dingDong/start", "T", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_DingDongEnd = {
    "/qx/*/dingDong/end", "T", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_KeepSelection = {
    "/welkan8/keepSelection", "T", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_PTTAsToggle = {
    "/welkan8/pttAsTogle", "T", {}, {}, {}, {}, {}, {}, {}};

// ---------------------------------------------------------------------------------------------
// TQuillexSenderCommon

TQuillexSenderCommon::TQuillexSenderCommon()
    : TQuillexCommon(BoundFormClass<TQuillexSenderCommon>()) {}

// The base setup runs first; the sender's block then gets no inputs and no outputs, and without a
// block this step is skipped.
void TQuillexSenderCommon::AfterConstructionSafe() {
    TQuillexCommon::AfterConstructionSafe();
    if (FBlock) {
        FBlock->SetNInputs(0);
        FBlock->SetNOutputs(0);
    }
}

// A value equal to the stored one returns at once, so a handler that reports the current format
// sends nothing back.
void TQuillexSenderCommon::SetFormat(TQXFormat AValue) {
    if (AValue == FFormat) return;
    FFormat = AValue;
    SendFormat();
}

void TQuillexSenderCommon::SetDisableIGMP(bool AValue) {
    if (AValue == FDisableIGMP) return;
    FDisableIGMP = AValue;
    SendIGMP();
}

// Builds /qx/0/format with the enum's number (bfAdpcm 0, bfPcm 1, bfMp3 2) as its one integer
// argument.
void TQuillexSenderCommon::SendFormat() {
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(QXFootprint_Format);
    m->Parameter(0)->SetAsInt(FFormat);
    SendAndNotify({m});
}

// Sends the stored FDisableIGMP value as the boolean argument of the igmp/querier address.
void TQuillexSenderCommon::SendIGMP() {
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(QXFootprint_IGMPQuerier);
    m->Parameter(0)->SetAsBool(FDisableIGMP);
    SendAndNotify({m});
}

void TQuillexSenderCommon::RegisterOSCHandlers() {
    TQuillexCommon::RegisterOSCHandlers();
    AddHandler(QXFootprint_Format, [this](IOSCMethod* m) {
        // When QuillexArgument yields null the method changes nothing.
        IOSCParameter* p = QuillexArgument(m);
        if (!p) return;
        const std::int32_t v = p->AsInt();
        // A format the program does not know is ignored.
        if (v >= bfAdpcm && v <= bfMp3) SetFormat(static_cast<TQXFormat>(v));
    });
    AddHandler(QXFootprint_IGMPQuerier, [this](IOSCMethod* m) {
        if (IOSCParameter* p = QuillexArgument(m)) SetDisableIGMP(p->AsBool());
    });
}

// ---------------------------------------------------------------------------------------------
// TQX_Welkan8

void TQX_Welkan8::AfterConstructionSafe() {
    TQuillexSenderCommon::AfterConstructionSafe();
    // The executor exists only from here on, with NCommandSets (26) sets; SendCommands and
    // CommandsReceived do nothing while it is missing. The callback sends each changed set by its
    // index.
    FCommander = std::make_unique<TCommandsExecutor>(NCommandSets);
    FCommander->SetOnCommandChange([this](int AIndex) { SendCommands(AIndex); });
}

QString TQX_Welkan8::getZones(int AIndex) {
    // Indexes outside 0 to NZones - 1 read as an empty name.
    if (AIndex < 0 || AIndex >= NZones) return {};
    return FZones[static_cast<std::size_t>(AIndex)];
}

void TQX_Welkan8::setZones(int AIndex, const QString& AValue) {
    if (AIndex < 0 || AIndex >= NZones) return;
    QString& zone = FZones[static_cast<std::size_t>(AIndex)];
    if (zone == AValue) return;
    zone = AValue;
    // The address number is the index plus one: zone index 2 goes out as /qx/0/zoneConfig/3, with
    // the name as its string argument.
    IntfPtr<IOSCMethod> m =
        CreateMethodFromFootprintValues(QXFootprint_ZoneConfig, {QString::number(AIndex + 1)});
    m->Parameter(0)->SetAsString(zone);
    SendAndNotify({m});
}

// Common send of the five switches: one boolean argument on the given footprint's address.
void TQX_Welkan8::SendSwitch(const TOSCMethodFootprint& AFootprint, bool AValue) {
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(AFootprint);
    m->Parameter(0)->SetAsBool(AValue);
    SendAndNotify({m});
}

void TQX_Welkan8::SetDingDongStart(bool AValue) {
    if (AValue == FDingDongStart) return;
    FDingDongStart = AValue;
    SendSwitch(QXFootprint_DingDongStart, AValue);
}

void TQX_Welkan8::SetDingDongEnd(bool AValue) {
    if (AValue == FDingDongEnd) return;
    FDingDongEnd = AValue;
    SendSwitch(QXFootprint_DingDongEnd, AValue);
}

void TQX_Welkan8::SetAuxMode(bool AValue) {
    if (AValue == FAuxMode) return;
    FAuxMode = AValue;
    SendSwitch(QXFootprint_AuxMode, AValue);
}

void TQX_Welkan8::SetKeepZoneSelection(bool AValue) {
    if (AValue == FKeepZoneSelection) return;
    FKeepZoneSelection = AValue;
    SendSwitch(QXFootprint_KeepSelection, AValue);
}

void TQX_Welkan8::SetPTTAsToggle(bool AValue) {
    if (AValue == FPttAsToggle) return;
    FPttAsToggle = AValue;
    SendSwitch(QXFootprint_PTTAsToggle, AValue);
}

void TQX_Welkan8::SendCommands(int AIndex) {
    if (!FCommander || AIndex < 0 || AIndex >= NCommandSets) return;
    // b is the button (index / 2) and e the event (1 or 2). Buttons 0 to 7 are zones 1 to 8,
    // buttons 8 to 11 presets 1 to 4, and button 12 the alarm. For example, index 19 gives b 9 and
    // e 2, so /qx/0/presetCommand/2/2, and index 25 gives /qx/0/alarmCommand/2.
    const int b = AIndex / 2;
    const QString e = QString::number(AIndex % 2 + 1);
    IntfPtr<IOSCMethod> m;
    if (b <= 7)
        m = CreateMethodFromFootprintValues(QXFootprint_ZoneCommand, {QString::number(b + 1), e});
    else if (b <= 11)
        m = CreateMethodFromFootprintValues(QXFootprint_PresetCommand, {QString::number(b - 7), e});
    else
        m = CreateMethodFromFootprintValues(QXFootprint_AlarmCommand, {e});
    // The set's commands go out as one blob made by cmdsToBytes.
    m->Parameter(0)->SetAsBlob(TCommandsExecutor::cmdsToBytes(FCommander->Commands(AIndex)));
    SendAndNotify({m});
}

// Reverses SendCommands: name parameter 1 (and 2 for zones and presets) gives the numbers, each
// checked before use. The footprint is told apart by its address, so only the global footprint
// objects may be passed in.
void TQX_Welkan8::CommandsReceived(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint) {
    IOSCParameter* blob = QuillexArgument(AMethod);
    if (!blob || blob->ParamType() != opBlob || !FCommander) return;
    int index = -1;
    if (&AFootprint == &QXFootprint_AlarmCommand) {
        const auto e = QuillexNameNumber(AMethod, AFootprint, 1);
        if (!e || *e < 1 || *e > 2) return;
        // Alarm event 1 or 2 gives set 24 or 25.
        index = 24 + (*e - 1);
    } else {
        const auto n = QuillexNameNumber(AMethod, AFootprint, 1);
        const auto e = QuillexNameNumber(AMethod, AFootprint, 2);
        if (!n || !e || *e < 1 || *e > 2) return;
        if (&AFootprint == &QXFootprint_ZoneCommand) {
            if (*n < 1 || *n > 8) return;
            index = 2 * (*n - 1) + (*e - 1);
        } else {
            if (*n < 1 || *n > 4) return;
            // Preset n sits after the 16 zone sets: preset 2, event 2 gives 2 x 9 + 1 = 19, the
            // same index that SendCommands turns into presetCommand/2/2.
            index = 2 * (*n + 7) + (*e - 1);
        }
    }
    if (index < 0 || index >= NCommandSets) return;
    // The decoded commands replace the whole set at that index.
    FCommander->setCommands(index, TCommandsExecutor::cmdsFromBytes(blob->AsBlob()));
}

void TQX_Welkan8::RegisterOSCHandlers() {
    TQuillexSenderCommon::RegisterOSCHandlers();
    AddHandler(QXFootprint_ZoneConfig, [this](IOSCMethod* m) {
        IOSCParameter* p = QuillexArgument(m);
        const auto n = QuillexNameNumber(m, QXFootprint_ZoneConfig, 1);
        // The received 1-based number becomes the 0-based index of setZones; numbers outside 1 to
        // 8 are dropped.
        if (p && n && *n >= 1 && *n <= NZones) setZones(*n - 1, OSCReceivedName(p->AsString()));
    });
    // Each lambda captures its own footprint pointer, which CommandsReceived compares by address.
    for (const TOSCMethodFootprint* fp :
         {&QXFootprint_ZoneCommand, &QXFootprint_PresetCommand, &QXFootprint_AlarmCommand})
        AddHandler(*fp, [this, fp](IOSCMethod* m) { CommandsReceived(m, *fp); });
    const std::pair<const TOSCMethodFootprint*, void (TQX_Welkan8::*)(bool)> switches[] = {
        {&QXFootprint_AuxMode, &TQX_Welkan8::SetAuxMode},
        {&QXFootprint_DingDongStart, &TQX_Welkan8::SetDingDongStart},
        {&QXFootprint_DingDongEnd, &TQX_Welkan8::SetDingDongEnd},
        {&QXFootprint_KeepSelection, &TQX_Welkan8::SetKeepZoneSelection},
        {&QXFootprint_PTTAsToggle, &TQX_Welkan8::SetPTTAsToggle},
    };
    for (const auto& sw : switches) {
        // The member pointer is copied into the lambda because the switches table ends with this
        // function, while the handlers are called later.
        const auto setter = sw.second;
        AddHandler(*sw.first, [this, setter](IOSCMethod* m) {
            if (IOSCParameter* p = QuillexArgument(m)) (this->*setter)(p->AsBool());
        });
    }
}

QString TQX_Welkan8::FixHardwareVersion(const QString& AValue) {
    // split returns at least one part, so parts[0] exists even for an empty string, which is then
    // returned unchanged.
    QStringList parts = AValue.split(QLatin1Char('.'));
    const QString& first = parts[0];
    // A whole number of digits only, not too long to be one.
    if (first.isEmpty() || first.size() > 9) return AValue;
    for (const QChar c : first)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return AValue;
    // Only a first part worth 0 or 1 is replaced, leading zeros included ("01.5" becomes "2.5").
    // The other parts are joined back unchanged, and "12.1" or "1a.2" are returned as given.
    if (first.toInt() >= 2) return AValue;
    parts[0] = QStringLiteral("2");
    return parts.join(QLatin1Char('.'));
}

// The handler is owned by this model and edits the refresh data in place: the second parameter
// points to a TStringsData pointer, and each "dev_ver" entry, in any letter case, gets
// FixHardwareVersion. Without a message server no handler is registered.
void TQX_Welkan8::RegisterMsgHandlers() {
    TQuillexSenderCommon::RegisterMsgHandlers();
    IMsgServer* server = Server();
    if (!server) return;
    server->RegisterMsgHandler(
        msgDevRefreshBegin,
        [](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // Fewer than two parameters, or a null second one, leave the data untouched.
            if (AParams.size() < 2 || !AParams[1]) return;
            TStringsData* strings = *static_cast<TStringsData* const*>(AParams[1]);
            if (!strings) return;
            for (TStringsPair& p : *strings)
                if (p.Key.compare(QLatin1String("dev_ver"), Qt::CaseInsensitive) == 0)
                    p.Value = FixHardwareVersion(p.Value);
        },
        TMsgOwner(this), nullptr);
}

} // namespace korvel
