/*
 * Carries received datagrams through a GUI-thread queue into ReceiveOSCBytes. Each dispatch keeps
 * the server alive while it runs, and the queue is stopped before the base teardown.
 */
#include "osc/OSC.UDPCustom.h"

#include "foundation/SafeCall.h"

namespace korvel {

TOSCServerUDPCustom::TOSCServerUDPCustom() = default;

TOSCServerUDPCustom::~TOSCServerUDPCustom() = default;

void TOSCServerUDPCustom::QueueDatagram(const QByteArray& ABytes) {
    // Post refuses once the queued bytes would pass MaxQueuedBytes. The warning is printed only
    // while the refusal count is 1, so a flood logs once and not once per datagram.
    if (!FDispatchMsgList.Post([this, ABytes] { Dispatch(ABytes); }, ABytes.size()) &&
        FDispatchMsgList.Refused() == 1)
        qWarning("OSC: received datagrams dropped, the queue is full (%lld bytes)",
                 static_cast<long long>(FDispatchMsgList.Cost()));
}

int TOSCServerUDPCustom::QueuedCount() const {
    return FDispatchMsgList.Count();
}

std::size_t TOSCServerUDPCustom::DroppedCount() const {
    return FDispatchMsgList.Refused();
}

void TOSCServerUDPCustom::Dispatch(const QByteArray& ABytes) {
    // A handler may release the last reference to this server: keep it for the datagram.
    IntfPtr<IOSCServer> keep(static_cast<IOSCServer*>(this));
    ReceiveOSCBytes(ABytes);
}

void TOSCServerUDPCustom::BeforeDestruction() {
    // Stopped first, so no queued dispatch runs on a server that is already being torn down.
    FDispatchMsgList.Stop();
    TOSCServer::BeforeDestruction();
}

} // namespace korvel
