// TOTClient: one connection to one device of the older packet protocol.
//
// Outgoing packets are numbered and kept in a transmit queue until the device acknowledges
// them; only the head packet is in flight, repeated after a silence and given up after ten
// repetitions. Every received packet is acknowledged, delivered once and in order. An ACK
// carries the number expected next, so the newest stands for all before it: at most one
// waits beside the transmit queue, and a transmit pass sends it and goes on with the head
// packet, so that however fast a device sends, the console's own packets keep their pace. A
// received packet waits for the GUI thread only while fewer than MaxReceivedWaiting do;
// beyond that it is not taken, the ACK asks for it again and the device repeats it. A receive
// and a transmit thread per client do the network side, each woken by its own manual-reset
// event; their results reach the GUI thread, where every event fires, through a hand-over
// queue that delivers one record every 10 ms.
// The medium (SendData, CanReachDevice) is the descendant's.
#pragma once

#include "devcomm/DeviceGoodbye.h"
#include "devcomm/older/protocoloOstrel.h"
#include "foundation/GuiThreadQueue.h"
#include "foundation/OtBuffer.h"
#include "foundation/System.IntfClasses.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvel {

class TOTClient;

enum TOTDeviceEvent { deNewDevice, deRefresh, deRemovedDevice };

using TDeviceNotifyEvent = std::function<void(TOTClient* Sender)>;
using TDeviceDisconnectEvent =
    std::function<void(TOTClient* Sender, int Kind)>; // 0 orderly, 1 lost
using TOstrelPacketTxRx =
    std::function<void(TOTClient* Sender, const pkt_cabecera& Packet, const QByteArray& Extra)>;
using TUpdatedDeviceEvent = std::function<void(TOTClient* Sender, TOTDeviceEvent Event)>;
using TUpdatePacketSent = std::function<void(TOTClient* Sender, int Sent, int Total)>;
using TBeforeDisconect = std::function<void(TOTClient* Sender, bool& Allow)>;

// The protocol's times; tests shorten them.
struct TOTClientTiming {
    int ResendMs = 1000;         // silence before the head packet is sent again
    int MaxRetransmissions = 10; // the tenth repetition attempt loses the connection
    int IdleMs = 10000;          // silence before a ping (transmit) / half the loss time (receive)
    int TxPauseMs = 5;           // pause after each transmit pass
    int HandOverMs = 10;         // period of the hand-over to the GUI thread
};

// A manual-reset event of this client.
class TOTWakeEvent {
public:
    void Set();
    void Reset();
    // True when set; false after ATimeoutMs (< 0: no limit).
    bool Wait(int ATimeoutMs);

private:
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FSet = false;
};

// A locked list of datagrams.
class TOTTxRxThreadList {
public:
    void Add(const QByteArray& AData);
    void Delete(int AIndex);
    void Clear();
    int GetCount() const;
    QByteArray getData(int AIndex) const; // empty outside the range
    bool TakeFirst(QByteArray& AData);
    template <class F> auto Locked(F&& f) {
        std::lock_guard<std::mutex> l(FMutex);
        return f(FList);
    }

private:
    mutable std::mutex FMutex;
    QList<QByteArray> FList;
};

// The four packet counters under one mutex.
class TOTClientThreadSafeInfo {
public:
    enum { RxCounter = 0, TxCounter = 1, AckMark = 2, LastSent = 3 };
    void Restart();
    std::uint32_t Get(int AIndex) const;
    void Set(int AIndex, std::uint32_t AValue);

private:
    mutable std::mutex fMutex;
    std::uint32_t fPackets[4] = {0, 0, 0, 0xFFFFFFFFu};
};

class TOTClient : public TIaAObject, public IDeviceGoodbye {
public:
    // Received packets that may wait for the GUI thread's hand-over (about ten seconds of it).
    static constexpr int MaxReceivedWaiting = 1024;

    explicit TOTClient(TOTClientTiming ATiming = {});
    ~TOTClient() override;

    bool Connect();
    bool ConnectWithoutPostCommands() { return Connect(); }
    void Disconnect();
    void ResetDevice();
    // The program's quit (DeviceGoodbye.h): the disconnect packet is queued, the caller waits
    // for all devices together, and the connection is then dropped here without a wait.
    void SendGoodbye() override;
    bool GoodbyeDone() override;
    void LetGo() override;
    // A command packet, sent only to a device whose firmware is up to date unless the caller
    // set OSTREL_OPT_FORCE in APkt.options.
    void enviaPkt(pkt_postCabecera& APkt, std::uint16_t AOrden, const QByteArray& AExtra = {});
    void enviaPeticionLectura(int AMemoria, std::uint16_t ATipoLectura, std::uint32_t ADir,
                              std::uint16_t ANumDatos);
    void enviaLecturaPaginas(std::uint32_t ADirInicial);
    void SetTimeStamp(double AValue);
    // Firmware update from a file: 0 success, 1 failure or interrupted.
    int enviaUpdate(const QString& AFileName, std::uint32_t ANewVersion, std::uint16_t AVProt);
    // The same from the file's bytes.
    int enviaUpdateData(const QByteArray& AFile, std::uint32_t ANewVersion, std::uint16_t AVProt);

    void EnviaDatos(const QByteArray& AData);
    // The medium hands a received datagram in (any thread).
    void RecibeDatos(const QByteArray& AData);

    // The own packets queued and not yet acknowledged (the ACK that waits is not one of them).
    int TxQueueCount() const { return fTxQueue.GetCount(); }
    virtual bool IsConnected() { return fConnected.load(); }
    int NotUpdated();
    virtual void UpdateFromDiscover(const pkt_respuestaDiscover& AReply);

    std::uint16_t VProt() const { return fVProt; }
    std::uint16_t VBoot() const { return fVBoot; }
    std::uint8_t VDisp() const { return fVDisp; }
    std::uint8_t VHardware() const { return fVHardware; }
    double TimeStamp() const { return fTimeStamp; }
    bool Updating() const { return fUpdating; }
    const TOTClientTiming& Timing() const { return fTiming; }
    std::uint32_t Counter(int AIndex) const { return fThreadData.Get(AIndex); }
    // The named buffers "BURST" and "CONT" in which the device models gather memory reads.
    TOtBufferMananger& BufferList() { return fBufferList; }

    void SetOnConnected(TDeviceNotifyEvent E) { FOnConnected = std::move(E); }
    void SetOnAfterConnect(TDeviceNotifyEvent E) { FOnAfterConnect = std::move(E); }
    void SetOnDisconnected(TDeviceDisconnectEvent E) { FOnDisconnected = std::move(E); }
    void SetOnPacketSent(TOstrelPacketTxRx E) { FOnPacketSent = std::move(E); }
    void SetOnPacketReceived(TOstrelPacketTxRx E) { FOnPacketReceived = std::move(E); }
    void SetOnDeviceNotify(TUpdatedDeviceEvent E) { FOnDeviceNotify = std::move(E); }
    void SetOnUpdating(TUpdatePacketSent E) { FOnUpdating = std::move(E); }
    void SetOnBeforeDisconnect(TBeforeDisconect E) { FOnBeforeDisconnect = std::move(E); }

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    virtual void DoConnected();
    virtual void DoAfterConnect();
    virtual void DoDisconnected(int AKind);
    virtual void DoDeviceNotify(TOTDeviceEvent AEvent);
    virtual void DoUpdating(int ASent, int ATotal);
    virtual void DoBeforeDisconnect(bool& AAllow);
    virtual void DoPacketReceived(const pkt_cabecera& APacket, const QByteArray& AExtra);
    virtual void DoPacketSent(const pkt_cabecera& APacket, const QByteArray& AExtra);
    virtual int getLatestVersion() { return 1; }
    virtual TEndianNessType PacketByteOrder() { return enBigEndian; }
    // Puts the bytes on the medium; runs on the transmit thread.
    virtual void SendData(const QByteArray& AData) = 0;
    // Puts the bytes on the medium from the GUI thread after the threads have stopped (the
    // goodbye of a client destroyed while connected); SendData when the medium allows it.
    virtual void SendDataNow(const QByteArray& AData) { SendData(AData); }
    virtual bool CanReachDevice() = 0;

    // The header writer: numbers, packs and queues a packet (nothing when not connected).
    void SendPacket(pkt_postCabecera& APkt, std::uint16_t AVProt, std::uint16_t AOrden,
                    const QByteArray& AExtra = {});

    std::uint16_t fVProt = 0;
    std::uint16_t fVBoot = 0;
    std::uint8_t fVDisp = 0;
    std::uint8_t fVHardware = 0;
    double fTimeStamp = 0;
    TOtBufferMananger fBufferList;

    // The network side starts its two threads here. A descendant that drives the client from
    // the GUI thread instead (the fuzz target) starts none and runs the steps below itself.
    virtual void StartThreads();
    // One received datagram, as the receive thread handles it; the oldest received one is
    // taken with TakeReceived.
    void HandleDatagram(const QByteArray& AData);
    bool TakeReceived(QByteArray& AData) { return fRxQueue.TakeFirst(AData); }
    // One pass of the transmit thread.
    void TransmitPass();
    // One tick of the hand-over to the GUI thread: the oldest record, if any.
    void HandOverTick() { fMsgList.RunPass(); }

private:
    enum THandOverKind : std::uint8_t { hoReceived = 0, hoAcknowledged = 1, hoLost = 2 };
    struct THandOver {
        THandOverKind Kind;
        QByteArray Data;
        // The connection the record belongs to: a loss of an earlier one ends nothing.
        std::uint32_t Connection = 0;
    };

    void RxThreadBody();
    void TxThreadBody();
    // False when the record was refused (a received packet beyond MaxReceivedWaiting).
    bool Post(THandOverKind AKind, const QByteArray& AData = {});
    void HandOver(const THandOver& ARecord);
    // The connection AConnection (as ConnectionNumber gave it) was lost.
    void PostLost(std::uint32_t AConnection);
    std::uint32_t ConnectionNumber() const { return fConnection.load(); }
    void DropConnection(int AKind);
    // Waits, processing messages, while the transmit queue holds packets and the client is
    // connected; false when it could not wait or the time ran out.
    bool WaitTxQueueEmpty();
    // The ACK that waits, taken (empty when none).
    QByteArray TakeWaitingAck();
    bool AckWaiting();
    // Empties the transmit queue and drops the waiting ACK.
    void ClearTxQueue();
    void StopThreads();

    const TOTClientTiming fTiming;
    TOTWakeEvent fWakeThreadRx, fWakeThreadTx;
    TOTTxRxThreadList fRxQueue, fTxQueue;
    // Records for the GUI thread, one a tick (a record may speak of a connection that has
    // ended meanwhile: each is weighed when its turn comes).
    TGuiThreadQueue fMsgList;
    std::mutex fSendMutex; // numbering and queueing of one packet go together
    // The one ACK that waits for the transmit thread (under fSendMutex; empty when none): a
    // newer one takes its place.
    QByteArray fWaitingAck;
    TOTClientThreadSafeInfo fThreadData;
    std::thread fThreadRx, fThreadTx;
    std::atomic<bool> fTerminated{false};
    std::atomic<bool> fConnected{false};
    // Counts the connections made; the threads tag what they report with it.
    std::atomic<std::uint32_t> fConnection{0};
    // Each operation that waits guards itself against running again inside its own wait.
    bool fUpdating = false;
    bool fDisconnecting = false;
    bool fResetting = false;
    // Transmit thread state.
    std::uint32_t fNumRetransmisiones = 0;
    std::int64_t fTimeOnPacketSent = 0;

    TDeviceNotifyEvent FOnConnected, FOnAfterConnect;
    TDeviceDisconnectEvent FOnDisconnected;
    TOstrelPacketTxRx FOnPacketSent, FOnPacketReceived;
    TUpdatedDeviceEvent FOnDeviceNotify;
    TUpdatePacketSent FOnUpdating;
    TBeforeDisconect FOnBeforeDisconnect;
};

} // namespace korvel
