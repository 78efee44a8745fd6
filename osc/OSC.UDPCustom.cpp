#include "osc/OSC.UDPCustom.h"

#include "foundation/SafeCall.h"

namespace korvel {

TOSCServerUDPCustom::TOSCServerUDPCustom() {
    FDispatchTimer.setSingleShot(true);
    FDispatchTimer.setInterval(DispatchIntervalMs);
    QObject::connect(&FDispatchTimer, &QTimer::timeout, &FReceiver, [this] { Dispatch(); });
}

TOSCServerUDPCustom::~TOSCServerUDPCustom() = default;

void TOSCServerUDPCustom::QueueDatagram(const QByteArray& ABytes) {
    bool schedule = false;
    {
        std::lock_guard lock(FLock);
        if (FStopped) return;
        if (FQueuedBytes + ABytes.size() > MaxQueuedBytes) {
            if (FDropped++ == 0)
                qWarning("OSC: received datagrams dropped, the queue is full (%lld bytes)",
                         static_cast<long long>(FQueuedBytes));
            return;
        }
        FDispatchMsgList.push_back(ABytes);
        FQueuedBytes += ABytes.size();
        schedule = !FScheduled;
        FScheduled = true;
    }
    // Started on the GUI thread; from another thread through its event queue (a hand-over to
    // a server freed meanwhile is discarded with its receiver object).
    if (schedule)
        QMetaObject::invokeMethod(
            &FReceiver, [this] { Schedule(); }, Qt::AutoConnection);
}

int TOSCServerUDPCustom::QueuedCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FDispatchMsgList.size());
}

std::size_t TOSCServerUDPCustom::DroppedCount() const {
    std::lock_guard lock(FLock);
    return FDropped;
}

void TOSCServerUDPCustom::Schedule() {
    if (!FDispatchTimer.isActive()) FDispatchTimer.start();
}

void TOSCServerUDPCustom::Dispatch() {
    // A handler may release the last reference to this server: keep it for the pass.
    IntfPtr<IOSCServer> keep(static_cast<IOSCServer*>(this));
    std::size_t count = 0;
    {
        std::lock_guard lock(FLock);
        count = FDispatchMsgList.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        QByteArray bytes;
        {
            std::lock_guard lock(FLock);
            if (FStopped || FDispatchMsgList.empty()) break;
            bytes = std::move(FDispatchMsgList.front());
            FDispatchMsgList.pop_front();
            FQueuedBytes -= bytes.size();
        }
        GuardedCall("OSC reception", [&] { ReceiveOSCBytes(bytes); });
    }
    std::lock_guard lock(FLock);
    FScheduled = !FStopped && !FDispatchMsgList.empty();
    if (FScheduled) FDispatchTimer.start();
}

void TOSCServerUDPCustom::BeforeDestruction() {
    {
        std::lock_guard lock(FLock);
        FStopped = true;
        FDispatchMsgList.clear();
        FQueuedBytes = 0;
    }
    FDispatchTimer.stop();
    TOSCServer::BeforeDestruction();
}

} // namespace korvel
