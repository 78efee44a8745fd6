#include "devcomm/older/OTClient.h"
#include "foundation/FlagGuard.h"

#include "devcomm/OT.FirmwareImage.h"
#include "foundation/Clock.h"
#include "devcomm/UpdateProgress.h"
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>

namespace korvel {

namespace {

constexpr int kMaxRxQueue = 1024;

// The command and number of a queued packet (always in the client's own byte order).
bool PeekHeader(const QByteArray& AData, TEndianNessType AOrder, pkt_postCabecera& AHeader) {
    if (AData.size() < OSTREL_HEADER_SIZE) return false;
    AHeader.LoadFromStream(reinterpret_cast<const std::uint8_t*>(AData.constData()),
                           OSTREL_HEADER_SIZE, AOrder);
    return true;
}

} // namespace

// ---- small thread-safe parts ------------------------------------------------------------

void TOTWakeEvent::Set() {
    {
        std::lock_guard<std::mutex> l(FMutex);
        FSet = true;
    }
    FCond.notify_all();
}

void TOTWakeEvent::Reset() {
    std::lock_guard<std::mutex> l(FMutex);
    FSet = false;
}

bool TOTWakeEvent::Wait(int ATimeoutMs) {
    std::unique_lock<std::mutex> l(FMutex);
    if (ATimeoutMs < 0) {
        FCond.wait(l, [this] { return FSet; });
        return true;
    }
    return FCond.wait_for(l, std::chrono::milliseconds(ATimeoutMs), [this] { return FSet; });
}

void TOTTxRxThreadList::Add(const QByteArray& AData) {
    std::lock_guard<std::mutex> l(FMutex);
    FList.append(AData);
}

void TOTTxRxThreadList::Delete(int AIndex) {
    std::lock_guard<std::mutex> l(FMutex);
    if (AIndex >= 0 && AIndex < FList.size()) FList.removeAt(AIndex);
}

void TOTTxRxThreadList::Clear() {
    std::lock_guard<std::mutex> l(FMutex);
    FList.clear();
}

int TOTTxRxThreadList::GetCount() const {
    std::lock_guard<std::mutex> l(FMutex);
    return static_cast<int>(FList.size());
}

QByteArray TOTTxRxThreadList::getData(int AIndex) const {
    std::lock_guard<std::mutex> l(FMutex);
    return AIndex >= 0 && AIndex < FList.size() ? FList.at(AIndex) : QByteArray();
}

bool TOTTxRxThreadList::TakeFirst(QByteArray& AData) {
    std::lock_guard<std::mutex> l(FMutex);
    if (FList.isEmpty()) return false;
    AData = FList.takeFirst();
    return true;
}

void TOTClientThreadSafeInfo::Restart() {
    std::lock_guard<std::mutex> l(fMutex);
    fPackets[0] = fPackets[1] = fPackets[2] = 0;
    fPackets[3] = 0xFFFFFFFFu;
}

std::uint32_t TOTClientThreadSafeInfo::Get(int AIndex) const {
    std::lock_guard<std::mutex> l(fMutex);
    return fPackets[AIndex & 3];
}

void TOTClientThreadSafeInfo::Set(int AIndex, std::uint32_t AValue) {
    std::lock_guard<std::mutex> l(fMutex);
    fPackets[AIndex & 3] = AValue;
}

// ---- life -------------------------------------------------------------------------------

TOTClient::TOTClient(TOTClientTiming ATiming)
    : fTiming(ATiming),
      // A received packet costs 1, the other records nothing: only those can be refused.
      fMsgList({"TOTClient hand-over", fTiming.HandOverMs, 1, MaxReceivedWaiting}) {
    fBufferList.CreateBuffer(QStringLiteral("BURST"));
    fBufferList.CreateBuffer(QStringLiteral("CONT"));
}

TOTClient::~TOTClient() {
    StopThreads(); // normally done in BeforeDestruction already
}

void TOTClient::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    fThreadData.Restart();
    StartThreads();
}

void TOTClient::StartThreads() {
    fThreadRx = std::thread([this] { RxThreadBody(); });
    fThreadTx = std::thread([this] { TxThreadBody(); });
}

void TOTClient::BeforeDestruction() {
    // Nothing here waits: the program's quit has said goodbye to its devices already
    // (DeviceGoodbye.h). A client still connected now sends its disconnect once, unanswered.
    QByteArray goodbye;
    GuardedCall("TOTClient destruction", [this, &goodbye] {
        fMsgList.Stop();
        if (fConnected) {
            bool allow = true;
            DoBeforeDisconnect(allow);
            if (allow) {
                pkt_postCabecera d;
                goodbye = BuildOstrelPacket(d, fVProt, ordDisconnect,
                                            fThreadData.Get(TOTClientThreadSafeInfo::TxCounter), {},
                                            PacketByteOrder());
            }
            DropConnection(0);
        }
        DoDeviceNotify(deRemovedDevice);
        fConnected = false;
    });
    ClearTxQueue();
    fRxQueue.Clear();
    StopThreads();
    if (!goodbye.isEmpty())
        GuardedCall("TOTClient destruction", [this, &goodbye] { SendDataNow(goodbye); });
    TIaAObject::BeforeDestruction();
}

void TOTClient::StopThreads() {
    fTerminated = true;
    fWakeThreadRx.Set();
    fWakeThreadTx.Set();
    if (fThreadRx.joinable()) fThreadRx.join();
    if (fThreadTx.joinable()) fThreadTx.join();
}

// ---- events -----------------------------------------------------------------------------
// Each handler is copied before it runs: it may free the client, and the stored one with it.

void TOTClient::DoConnected() {
    if (auto h = FOnConnected) h(this);
}
void TOTClient::DoAfterConnect() {
    if (auto h = FOnAfterConnect) h(this);
}
void TOTClient::DoDisconnected(int AKind) {
    if (auto h = FOnDisconnected) h(this, AKind);
}
void TOTClient::DoDeviceNotify(TOTDeviceEvent AEvent) {
    if (auto h = FOnDeviceNotify) h(this, AEvent);
}
void TOTClient::DoUpdating(int ASent, int ATotal) {
    if (auto h = FOnUpdating) h(this, ASent, ATotal);
}
void TOTClient::DoBeforeDisconnect(bool& AAllow) {
    if (auto h = FOnBeforeDisconnect) h(this, AAllow);
}
void TOTClient::DoPacketReceived(const pkt_cabecera& APacket, const QByteArray& AExtra) {
    if (auto h = FOnPacketReceived) h(this, APacket, AExtra);
}
void TOTClient::DoPacketSent(const pkt_cabecera& APacket, const QByteArray& AExtra) {
    if (auto h = FOnPacketSent) h(this, APacket, AExtra);
}

// ---- sending ----------------------------------------------------------------------------

void TOTClient::SendPacket(pkt_postCabecera& APkt, std::uint16_t AVProt, std::uint16_t AOrden,
                           const QByteArray& AExtra) {
    if (!fConnected) return;
    std::lock_guard<std::mutex> l(fSendMutex);
    if (AOrden == ordAck) {
        // The number expected next stands for every packet before it: the newest ACK takes
        // the place of one that still waits, so a device's stream queues one ACK, not one a
        // datagram.
        fWaitingAck = BuildOstrelPacket(APkt, AVProt, AOrden,
                                        fThreadData.Get(TOTClientThreadSafeInfo::RxCounter), AExtra,
                                        PacketByteOrder());
        fWakeThreadTx.Set();
        return;
    }
    const std::uint32_t number = fThreadData.Get(TOTClientThreadSafeInfo::TxCounter);
    fThreadData.Set(TOTClientThreadSafeInfo::TxCounter, number + 1);
    EnviaDatos(BuildOstrelPacket(APkt, AVProt, AOrden, number, AExtra, PacketByteOrder()));
}

QByteArray TOTClient::TakeWaitingAck() {
    std::lock_guard<std::mutex> l(fSendMutex);
    return std::exchange(fWaitingAck, QByteArray());
}

bool TOTClient::AckWaiting() {
    std::lock_guard<std::mutex> l(fSendMutex);
    return !fWaitingAck.isEmpty();
}

void TOTClient::ClearTxQueue() {
    fTxQueue.Clear();
    TakeWaitingAck();
}

void TOTClient::EnviaDatos(const QByteArray& AData) {
    fTxQueue.Add(AData);
    fWakeThreadTx.Set();
}

void TOTClient::RecibeDatos(const QByteArray& AData) {
    // A flood must not grow memory without end; a dropped packet is not acknowledged, so
    // the device sends it again.
    if (fRxQueue.GetCount() >= kMaxRxQueue) return;
    fRxQueue.Add(AData);
    fWakeThreadRx.Set();
}

void TOTClient::enviaPkt(pkt_postCabecera& APkt, std::uint16_t AOrden, const QByteArray& AExtra) {
    if (NotUpdated() == 0 || (APkt.options & OSTREL_OPT_FORCE))
        SendPacket(APkt, OSTREL_PROT_VERSION, AOrden, AExtra);
}

void TOTClient::enviaPeticionLectura(int AMemoria, std::uint16_t ATipoLectura, std::uint32_t ADir,
                                     std::uint16_t ANumDatos) {
    pkt_peticionLectura p;
    p.memoria = AMemoria & 0xFF;
    p.tipoLectura = ATipoLectura;
    p.dir = ADir;
    p.numDatos = ANumDatos;
    enviaPkt(p, ordPeticionLectura);
}

void TOTClient::enviaLecturaPaginas(std::uint32_t ADirInicial) {
    pkt_enviaPagina p;
    p.dirInicial = ADirInicial;
    enviaPkt(p, ordEnviaPagina);
}

void TOTClient::SetTimeStamp(double AValue) {
    fTimeStamp = AValue;
    std::uint64_t bits;
    std::memcpy(&bits, &AValue, sizeof bits);
    pkt_cambiaConfig p;
    p.numConfig = 0;
    p.whatToDo = 4;
    p.newTimeStampHW = static_cast<std::uint32_t>(bits >> 32);
    p.newTimeStampLW = static_cast<std::uint32_t>(bits);
    enviaPkt(p, ordCambiaConfig);
}

int TOTClient::NotUpdated() {
    if (fVProt <= 8) return 3;
    if (fVProt >= 10) return 4;
    if (fVBoot > 14) return 2;
    if (getLatestVersion() < fVDisp) return 2;
    if (fVBoot <= 13) return 1;
    return fVDisp >= getLatestVersion() ? 0 : 1;
}

void TOTClient::UpdateFromDiscover(const pkt_respuestaDiscover& AReply) {
    fVProt = AReply.vProt;
    double ts = 0;
    if (fVProt > 6) {
        const std::uint64_t bits =
            (static_cast<std::uint64_t>(AReply.timeStampHW) << 32) | AReply.timeStampLW;
        std::memcpy(&ts, &bits, sizeof ts);
        if (!std::isfinite(ts)) ts = 0;
    }
    fTimeStamp = ts;
    fVBoot = AReply.vBootloader;
    fVDisp = AReply.vDisp;
    fVHardware = AReply.vHardware == 255 ? 0 : AReply.vHardware;
}

// ---- connection -------------------------------------------------------------------------

bool TOTClient::Connect() {
    if (fConnected) return true;
    fThreadData.Restart();
    if (!CanReachDevice()) return false;
    ++fConnection;
    ClearTxQueue(); // nothing of an earlier connection goes out in this one
    fConnected = true;
    // The silence that loses a device counts from now, not from before the connection.
    fWakeThreadRx.Set();
    pkt_connect c;
    c.opts = 0;
    SendPacket(c, fVProt, ordConnect);
    DoConnected();
    return true;
}

void TOTClient::Disconnect() {
    if (!fConnected || fDisconnecting) return;
    bool allow = true;
    DoBeforeDisconnect(allow);
    if (!allow) return;
    const TFlagGuard guard(fDisconnecting);
    pkt_postCabecera d;
    SendPacket(d, fVProt, ordDisconnect);
    WaitTxQueueEmpty();
    fConnected = false;
    ClearTxQueue();
    DoDisconnected(0);
}

void TOTClient::ResetDevice() {
    if (fResetting) return;
    const TFlagGuard guard(fResetting);
    pkt_reset r;
    r.tipo = 0;
    SendPacket(r, OSTREL_PROT_VERSION, ordReset);
    WaitTxQueueEmpty();
    DropConnection(1);
    DoDeviceNotify(deRemovedDevice);
}

void TOTClient::SendGoodbye() {
    if (!fConnected || fDisconnecting) return;
    bool allow = true;
    DoBeforeDisconnect(allow);
    if (!allow) return;
    pkt_postCabecera d;
    SendPacket(d, fVProt, ordDisconnect);
}

bool TOTClient::GoodbyeDone() {
    return !fConnected || fTxQueue.GetCount() == 0;
}

void TOTClient::LetGo() {
    DropConnection(0);
}

void TOTClient::DropConnection(int AKind) {
    if (!fConnected) return;
    fConnected = false;
    ClearTxQueue();
    DoDisconnected(AKind);
}

bool TOTClient::WaitTxQueueEmpty() {
    // Bounded: the transmit thread gives a packet up after its repetitions. The ACK that
    // waits is not waited for: it goes in the next pass, and a device that keeps sending
    // keeps asking for one.
    const int limit = fTiming.ResendMs * (fTiming.MaxRetransmissions + 2) + 1000;
    return WaitProcessingMessages([this] { return fTxQueue.GetCount() == 0 || !fConnected; },
                                  limit) == TWaitResult::Done;
}

// ---- firmware ---------------------------------------------------------------------------

int TOTClient::enviaUpdate(const QString& AFileName, std::uint32_t ANewVersion,
                           std::uint16_t AVProt) {
    if (AVProt < 4 || AVProt > 65534) return 1;
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return 1;
    return enviaUpdateData(data, ANewVersion, AVProt);
}

int TOTClient::enviaUpdateData(const QByteArray& AFile, std::uint32_t ANewVersion,
                               std::uint16_t AVProt) {
    if (AVProt < 4 || AVProt > 65534 || fUpdating) return 1;
    // The whole image is walked before anything goes: a file whose records do not fit between
    // its header and its trailer sends nothing.
    TFirmwareImage image;
    if (!ReadFirmwareImage(AFile, image)) return 1;
    const TFlagGuard updating(fUpdating);
    const std::uint32_t total = image.TotalBytes;
    const int steps = total > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(total);
    // The ticket from the announcement on, so that the operator may cancel it (after the
    // question) in every step of it.
    TUpdateProgress progress(steps, QStringLiteral("Updating"));

    pkt_update u;
    u.numBytes = total;
    u.newVersion = ANewVersion;
    u.status = 1;
    u.dir = 0;
    SendPacket(u, AVProt, ordUpdate);
    if (!WaitTxQueueEmpty() || !fConnected) return 1;

    u.status = 2;
    std::uint64_t sent = 0;
    for (const TFirmwareRecord& record : image.Records) {
        if (progress.Interrupted()) break;
        u.dir = record.Address;
        u.numBytes = record.Length;
        SendPacket(u, AVProt, ordUpdate, FirmwareRecordData(AFile, record));
        const bool waited = WaitTxQueueEmpty();
        sent += record.Length;
        progress.SetPosition(static_cast<int>(std::min<std::uint64_t>(sent, steps)));
        if (!fConnected || !waited) return 1;
        DoUpdating(static_cast<int>(std::min<std::uint64_t>(sent, 0x7FFFFFFF)), steps);
    }
    // All sent, or the operator stopped it: the device restarts either way.
    pkt_reset r;
    r.tipo = 0;
    SendPacket(r, AVProt, ordReset);
    WaitTxQueueEmpty();
    DropConnection(1);
    DoDeviceNotify(deRemovedDevice);
    const bool interrupted = progress.Interrupted();
    progress.Release();
    return interrupted ? 1 : 0;
}

// ---- receive thread ---------------------------------------------------------------------

void TOTClient::RxThreadBody() {
    GuardedCall("TOTClient receive thread", [this] {
        while (!fTerminated) {
            fWakeThreadRx.Reset();
            QByteArray d;
            if (fRxQueue.TakeFirst(d)) {
                HandleDatagram(d);
                if (fRxQueue.GetCount() > 0) continue;
            }
            if (fTerminated) break;
            const std::uint32_t connection = ConnectionNumber();
            if (!fWakeThreadRx.Wait(fConnected ? fTiming.IdleMs : -1)) {
                if (fTerminated) break;
                if (!fWakeThreadRx.Wait(fTiming.IdleMs) && !fTerminated && fConnected)
                    PostLost(connection);
            }
        }
    });
}

void TOTClient::HandleDatagram(const QByteArray& AData) {
    pkt_postCabecera h;
    if (!PeekHeader(AData, PacketByteOrder(), h) || h.prot != OSTREL_PROT_MARK) return;
    if (h.orden == ordRespuestaDiscover || !fConnected) return;
    if (h.orden == ordAck) {
        fThreadData.Set(TOTClientThreadSafeInfo::AckMark, h.numPacket);
        fWakeThreadTx.Set();
        return;
    }
    // The packet expected is taken when the hand-over to the GUI thread has room for it;
    // otherwise it is not, the ACK asks for it again and the device repeats it: a device that
    // sends faster than the GUI thread takes its packets is held back, and none is lost.
    if (h.numPacket == fThreadData.Get(TOTClientThreadSafeInfo::RxCounter) &&
        Post(hoReceived, AData))
        fThreadData.Set(TOTClientThreadSafeInfo::RxCounter, h.numPacket + 1);
    pkt_ack ack;
    SendPacket(ack, OSTREL_PROT_VERSION, ordAck);
}

// ---- transmit thread --------------------------------------------------------------------

void TOTClient::TxThreadBody() {
    GuardedCall("TOTClient transmit thread", [this] {
        while (!fTerminated) {
            fWakeThreadTx.Reset();
            if (fTxQueue.GetCount() > 0 || AckWaiting()) {
                const std::uint32_t connection = ConnectionNumber();
                try {
                    TransmitPass();
                } catch (...) {
                    PostLost(connection);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(fTiming.TxPauseMs));
                if (fTxQueue.GetCount() > 0 || AckWaiting()) continue;
            }
            if (fTerminated) break;
            const std::uint32_t connection = ConnectionNumber();
            if (!fWakeThreadTx.Wait(fConnected ? fTiming.IdleMs : -1)) {
                if (fTerminated) break;
                pkt_postCabecera ping;
                SendPacket(ping, OSTREL_PROT_VERSION, ordPing);
                if (!fWakeThreadTx.Wait(fTiming.IdleMs) && !fTerminated && fConnected)
                    PostLost(connection);
            }
        }
    });
}

void TOTClient::TransmitPass() {
    const std::uint32_t connection = ConnectionNumber();
    const TEndianNessType order = PacketByteOrder();
    // 1. The ACK that waits goes out first and is never kept; the pass goes on with the head
    // packet, which a device's stream (and the ACK it asks for in every pass) must not hold
    // back.
    const QByteArray ack = TakeWaitingAck();
    if (!ack.isEmpty()) SendData(ack);
    // 2. Drop what the device has acknowledged.
    const std::uint32_t mark = fThreadData.Get(TOTClientThreadSafeInfo::AckMark);
    QList<QByteArray> acked;
    QByteArray head = fTxQueue.Locked([&](QList<QByteArray>& l) {
        pkt_postCabecera h;
        while (!l.isEmpty()) {
            if (!PeekHeader(l.first(), order, h) || h.numPacket >= mark) break;
            acked.append(l.takeFirst());
        }
        return l.isEmpty() ? QByteArray() : l.first();
    });
    for (const QByteArray& a : acked)
        Post(hoAcknowledged, a);
    if (head.isEmpty()) return;

    // 3. The head packet: sent once when it is a disconnect or a reset, else kept in flight.
    pkt_postCabecera h;
    if (!PeekHeader(head, order, h)) {
        fTxQueue.Delete(0);
        return;
    }
    if (h.orden == ordDisconnect || h.orden == ordReset) {
        SendData(head);
        ClearTxQueue();
        return;
    }
    const std::int64_t now = ClockMs();
    if (h.numPacket != fThreadData.Get(TOTClientThreadSafeInfo::LastSent)) {
        fThreadData.Set(TOTClientThreadSafeInfo::LastSent, h.numPacket);
        fNumRetransmisiones = 0;
        fTimeOnPacketSent = now;
        SendData(head);
    } else if (now - fTimeOnPacketSent >= fTiming.ResendMs) {
        fTimeOnPacketSent = now;
        ++fNumRetransmisiones;
        if (fNumRetransmisiones >= static_cast<std::uint32_t>(fTiming.MaxRetransmissions))
            PostLost(connection);
        else
            SendData(head);
    }
}

// ---- GUI hand-over ----------------------------------------------------------------------

bool TOTClient::Post(THandOverKind AKind, const QByteArray& AData) {
    return fMsgList.Post(
        [this, rec = THandOver{AKind, AData, ConnectionNumber()}] { HandOver(rec); },
        AKind == hoReceived ? 1 : 0);
}

void TOTClient::PostLost(std::uint32_t AConnection) {
    fMsgList.Post([this, rec = THandOver{hoLost, {}, AConnection}] { HandOver(rec); });
}

void TOTClient::HandOver(const THandOver& ARecord) {
    // Handlers may drop the last outside reference; the client goes after this record.
    const IntfPtr<IInterface> keep(Identity());
    if (ARecord.Kind == hoLost) {
        // Records are drained one per tick: the connection this one speaks of may have ended
        // and a new one begun meanwhile.
        if (ARecord.Connection == ConnectionNumber()) DropConnection(1);
        return;
    }
    auto pkt = CreatePacket(ARecord.Data);
    if (!pkt) return;
    if (ARecord.Kind == hoAcknowledged) {
        if (pkt->orden == ordConnect) DoAfterConnect();
        DoPacketSent(*pkt, pkt->AdditionalData);
    } else {
        DoPacketReceived(*pkt, pkt->AdditionalData);
    }
}

} // namespace korvel
