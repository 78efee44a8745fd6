/*
 * Implements the older-protocol device. It turns a discovery type number into a device through the
 * device-class list. It turns IDevice calls (name, group, password, presets, config) into
 * older-protocol packets or into notifications on the device's message server. It also links the
 * older protocol's server to the device server. Setters store the value locally before sending,
 * and discovery replies refresh those same fields. InitializeOTDevices binds the creation hooks
 * used by discovery and the device server, and FinalizeOTDevices empties the class list.
 */
#include "devcomm/older/OTDevice.h"

#include "devcomm/Device.h"
#include "devcomm/OT.Media.h"
#include "devcomm/OT.Server.h"
#include "devcomm/older/OTServer.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "foundation/WaitLoop.h"
#include "ui/OperatorDialogs.h"

#include <cstring>

namespace korvel {

namespace {

// The longest time one acknowledged packet can take: its repetitions and a margin.
int PacketWaitLimitMs(const TOTClientTiming& ATiming) {
    // Example: with ResendMs 500 and MaxRetransmissions 3, the limit is 500 * 5 + 1000 = 3500 ms.
    return ATiming.ResendMs * (ATiming.MaxRetransmissions + 2) + 1000;
}

// A text field of a reply, up to its first zero character.
QString UpToZero(const QString& AText) {
    // indexOf gives -1 when there is no zero character, so the whole text is kept; "Stage\0\0"
    // gives "Stage".
    const qsizetype z = AText.indexOf(QChar(0));
    return z < 0 ? AText : AText.left(z);
}

} // namespace

// ---- the device-class list --------------------------------------------------------------

const TOTDeviceClass* TOTDeviceClassList::FindByTipo(std::uint16_t AType) const {
    // Only the low byte counts, so types 0x0105 and 0x0005 find the same class, and the first
    // listed class of that number wins.
    const auto low = static_cast<TOTDeviceType>(AType & 0xFF);
    for (const TOTDeviceClass& c : FList)
        if (c.Tipo == low) return &c;
    return nullptr;
}

TOTDeviceClassList& GetOTDeviceClassList() {
    static TOTDeviceClassList list;
    return list;
}

IntfPtr<TOTDevice> TOTDevice::CreateFromType(const QString& APhysicalAddr, std::uint16_t AType) {
    const TOTDeviceClass* c = GetOTDeviceClassList().FindByTipo(AType);
    if (!c || !c->Create) return {};
    // A copy: creating a device must not depend on the list staying as it is.
    const auto create = c->Create;
    return create(APhysicalAddr);
}

// ---- the device -------------------------------------------------------------------------

TOTDevice::TOTDevice(const QString& APhysicalAddr, TOTClientTiming ATiming)
    : TOTEthernetDevice(APhysicalAddr, ATiming), fPhysicalAddr(APhysicalAddr) {
    // Without the hook FMsgServer stays empty, and Notify then does nothing.
    if (CreateMsgServer) FMsgServer = CreateMsgServer();
}

TOTDevice::~TOTDevice() = default;

void TOTDevice::AfterConstructionSafe() {
    TOTEthernetDevice::AfterConstructionSafe();
    // The media interface receives this device, so it is made only after the base part of
    // AfterConstructionSafe has run.
    if (CreateEthernetIntf) FDevMedia = CreateEthernetIntf(this);
}

void TOTDevice::BeforeDestruction() {
    TOTEthernetDevice::BeforeDestruction();
    // The media interface is detached from this device before this reference to it is dropped; the
    // message server goes last.
    if (FDevMedia) DetachHwIntfOwner(FDevMedia.get());
    FDevMedia.reset();
    FMsgServer.reset();
}

void TOTDevice::Notify(const TGUID& AType, std::initializer_list<void*> AParams) {
    if (FMsgServer) FMsgServer->NotifyMsg(TMsgOwner(this), AType, AParams);
}

void TOTDevice::SetName(const QString& Value) {
    // An unchanged name sends no packet and no refresh; tipoInfo 1 marks the name, while SetGroup
    // uses 2.
    if (Value == fInfo) return;
    fInfo = Value;
    pkt_cambiaInfo p;
    p.tipoInfo = 1;
    p.info = Value;
    enviaPkt(p, ordCambiaInfo);
    DoDeviceNotify(deRefresh);
}

void TOTDevice::SetGroup(const QString& Value) {
    if (Value == fGrupo) return;
    fGrupo = Value;
    pkt_cambiaInfo p;
    p.tipoInfo = 2;
    p.group = Value;
    enviaPkt(p, ordCambiaInfo);
    DoDeviceNotify(deRefresh);
}

void TOTDevice::SetPassword(const QString& APassword, std::uint32_t AFlags) {
    IDevice* dev = this;
    // The password is not stored; listeners get pointers to these locals and can read them only
    // during the notification.
    QString password = APassword;
    Notify(msgDevPasswordSet, {&dev, &AFlags, &password});
}

void TOTDevice::SetPasswordFlags(std::uint32_t AFlags) {
    if (AFlags == fpassWordFlags) return;
    fpassWordFlags = AFlags;
    IDevice* dev = this;
    Notify(msgDevPasswordFlags, {&dev, &AFlags});
}

void TOTDevice::SetOptions(std::uint32_t AOptions) {
    // Unlike the password flags, options are stored and notified even when unchanged.
    FOptions = AOptions;
    IDevice* dev = this;
    Notify(msgDevOptions, {&dev, &AOptions});
}

bool TOTDevice::IsConnectable() {
    // Connectable only when reachable, not held by another client, and with current firmware.
    return CanReachDevice() && !yaConectado && NotUpdated() == 0;
}

TDeviceState TOTDevice::State() {
    TDeviceState s;
    if (!IsConnectable()) s.include(dsIsNotConnectable);
    if (fNotResponding) s.include(dsIsNotResponding);
    const int latest = getLatestVersion();
    // The super-updated test wins. Example with latest 9: fVDisp 10 or fVBoot 15 gives
    // super-updated; fVDisp 8 or fVBoot 13 gives not updated; fVDisp 9 with fVBoot 14 adds
    // neither.
    if (fVBoot > 14 || latest < fVDisp)
        s.include(dsIsSuperUpdated);
    else if (fVBoot <= 13 || fVDisp < latest)
        s.include(dsIsNotUpdated);
    return s;
}

IntfPtr<IOT_Media_Intf> TOTDevice::getHwIntfByMedia(const QString& AMediaName) {
    if (!FDevMedia) return {};
    auto media = FDevMedia->Media();
    // The name of the attached medium, or the class's medium when none is attached; the single
    // interface is returned only on a name match.
    const QString name = media ? media->Name() : getMedia();
    return name == AMediaName ? FDevMedia : IntfPtr<IOT_Media_Intf>();
}

void TOTDevice::enviaPassword(std::uint32_t APass, std::uint32_t AFlags) {
    pkt_cambiarPassword p;
    p.pass = APass;
    p.flagsPass = AFlags;
    enviaPkt(p, ordCambiarPassword);
}

void TOTDevice::enviaPeticionInfo(int ANumConfig) {
    // Dropped silently when not connected.
    if (!TOTClient::IsConnected()) return;
    pkt_peticionInfo p;
    p.numConfig = ANumConfig;
    enviaPkt(p, ordPeticionInfo);
}

bool TOTDevice::enviaPreset(const QByteArray& AStream, int APreset) {
    // A device whose firmware is not current takes no command: nothing would be written.
    if (!TOTClient::IsConnected() || NotUpdated() != 0) return false;
    constexpr qsizetype kChunk = 256;
    // A 600-byte stream goes as chunks at offsets 0, 256 and 512 of 256, 256 and 88 bytes. An
    // empty stream sends nothing and returns the connection state.
    for (qsizetype at = 0; at < AStream.size(); at += kChunk) {
        const QByteArray chunk = AStream.mid(at, kChunk);
        pkt_escrituraDatos w;
        w.memoria = APreset;
        w.tipo = 2;
        w.numDatos = static_cast<std::uint16_t>(chunk.size());
        w.dir = static_cast<std::uint32_t>(at);
        enviaPkt(w, ordEscrituraDatos, chunk);
        // An empty transmit queue counts as the chunk's acknowledgement; a disconnect also ends
        // the wait, which is bounded by the packet limit.
        const TWaitResult r = WaitProcessingMessages(
            [this] { return TxQueueCount() == 0 || !TOTClient::IsConnected(); },
            PacketWaitLimitMs(Timing()));
        if (r != TWaitResult::Done || !TOTClient::IsConnected()) return false;
    }
    return TOTClient::IsConnected();
}

void TOTDevice::SendSetConfig(int ANumConfig, std::uint16_t AWhatToDo) {
    pkt_cambiaConfig p;
    p.numConfig = ANumConfig;
    p.whatToDo = AWhatToDo;
    std::uint64_t bits = 0;
    const double ts = fTimeStamp;
    // The double's bit pattern is copied into an integer and split into high and low 32-bit words.
    std::memcpy(&bits, &ts, sizeof bits);
    p.newTimeStampHW = static_cast<std::uint32_t>(bits >> 32);
    p.newTimeStampLW = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
    enviaPkt(p, ordCambiaConfig);
}

void TOTDevice::ExecutePreset(int APreset) {
    // A negative preset is ignored.
    if (APreset >= 0) SendSetConfig(APreset, 2);
}

void TOTDevice::SavePreset(int APreset) {
    // -1 selects action 4; any other preset number selects action 3.
    SendSetConfig(APreset, APreset == -1 ? 4 : 3);
}

void TOTDevice::SetEditingPreset(int AValue) {
    // -1 means no preset being edited; anything lower is rejected before the field is stored.
    if (AValue < -1) return;
    fEditingConfig = AValue;
    SendSetConfig(AValue, 5);
}

void TOTDevice::UpdateFromDiscover(const pkt_respuestaDiscover& AReply, const QString& AIPText) {
    TOTEthernetDevice::UpdateFromDiscover(AReply, AIPText);
    QString name, group;
    // On a first-time reply the name is the physical address and the group a fixed default, not
    // the reply's text.
    if (AReply.primeraVez) {
        group = QStringLiteral("Default Group");
        name = fPhysicalAddr;
    } else {
        group = UpToZero(AReply.grupo);
        name = UpToZero(AReply.info);
    }
    primeraVez = AReply.primeraVez;
    mInv = AReply.memInv;
    // A nonzero memory state clears the password flags.
    fpassWordFlags = AReply.memInv != 0 ? 0 : AReply.flagsPassword;
    fInfo = name;
    fNotResponding = false;
    fGrupo = group.isEmpty() ? QStringLiteral("No Group") : group;
    // Held by another only when the reply says so and this client is not the one connected.
    yaConectado = AReply.yaConectado != 0 && !TOTClient::IsConnected();
    // 255 in the reply means no preset, kept as -1.
    fEditingConfig = AReply.numConfig == 255 ? -1 : AReply.numConfig;
}

void TOTDevice::DoDisconnected(int AKind) {
    // Kind 1 marks the device not responding before the base handles the disconnect.
    if (AKind == 1) fNotResponding = true;
    TOTEthernetDevice::DoDisconnected(AKind);
}

void TOTDevice::DoPacketReceived(const pkt_cabecera& APacket, const QByteArray& AExtra) {
    // Password flags are taken from the reply; the base still processes the packet.
    if (APacket.orden == ordReplyPassword)
        if (const auto* r = dynamic_cast<const pkt_replyPassword*>(&APacket))
            fpassWordFlags = r->flagsPass;
    TOTEthernetDevice::DoPacketReceived(APacket, AExtra);
}

void TOTDevice::Update() {
    TOstrelServer* server = TOstrelServer::Instance();
    // BeginDeviceUpdate is paired with the scope exit below, which also runs when CancelUpdate
    // vetoes.
    if (server) server->BeginDeviceUpdate();
    // The server may have gone while the update waited.
    const TScopeExit end("TOTDevice.Update", [server] {
        if (server && TOstrelServer::Instance() == server) server->EndDeviceUpdate();
    });
    if (CancelUpdate()) return;
    FIsUpdating = true;
    // This scope exit is declared after the one above, so FIsUpdating is cleared before
    // EndDeviceUpdate runs.
    const TScopeExit updating("TOTDevice.Update", [this] { FIsUpdating = false; });
    IntfPtr<TOTDevice> keep(this); // the server may let the device go while it updates
    if (UpdateLegacy() != 0)
        ShowProgramMessage(QStringLiteral("Error ocurred while updating the device."));
}

int TOTDevice::UpdateLegacy() {
    return UpdateLegacyFirmware(this);
}

// ---- the older protocol's server behind the device server ----------------------------------

namespace {

// Forwards the server's new- and removed-device events to the two callbacks, only for clients that
// are TOTDevice.
class TOlderProtocolServerLink : public IOTOlderProtocolServer {
public:
    TOlderProtocolServerLink(TOTDeviceFoundEvent AOnNew, TOTDeviceFoundEvent AOnRemoved)
        : FOnNew(std::move(AOnNew)), FOnRemoved(std::move(AOnRemoved)) {
        FServer = TIaAObject::Create<TOstrelServer>();
        FServer->SetOnDeviceNotify([this](TOTClient* AClient, TOTDeviceEvent AEvent) {
            auto* dev = dynamic_cast<TOTDevice*>(AClient);
            if (!dev) return;
            if (AEvent == deNewDevice && FOnNew)
                FOnNew(dev);
            else if (AEvent == deRemovedDevice && FOnRemoved)
                FOnRemoved(dev);
        });
    }
    ~TOlderProtocolServerLink() override {
        // The handler captures this, so it is cleared before the link goes.
        if (FServer) FServer->SetOnDeviceNotify(nullptr);
    }
    void SendDiscover() override { FServer->SendDiscover(); }

private:
    TOTDeviceFoundEvent FOnNew, FOnRemoved;
    IntfPtr<TOstrelServer> FServer;
};

} // namespace

void InitializeOTDevices() {
    (void)GetOTDeviceClassList();
    OTCreateDeviceFromType = [](std::uint16_t AType, const QString& APhyAddr) {
        return IntfPtr<TOTEthernetDevice>(TOTDevice::CreateFromType(APhyAddr, AType));
    };
    CreateOlderProtocolServer =
        [](TOTDeviceFoundEvent AOnNew,
           TOTDeviceFoundEvent AOnRemoved) -> std::unique_ptr<IOTOlderProtocolServer> {
        std::unique_ptr<IOTOlderProtocolServer> r;
        // r is set only when the link's construction completes; otherwise the caller gets an empty
        // pointer.
        GuardedCall("Older protocol server", [&] {
            r = std::make_unique<TOlderProtocolServerLink>(std::move(AOnNew),
                                                           std::move(AOnRemoved));
        });
        return r;
    };
}

void FinalizeOTDevices() {
    // After this, CreateFromType finds no class and returns empty.
    GetOTDeviceClassList().Clear();
}

} // namespace korvel
