// The base of the UDP family of OSC servers (unicast and multicast): received datagrams are
// queued (from whichever thread the socket layer delivers on) and handed to the OSC core on
// the GUI thread in batches, every 5 ms while any wait.
//
// A pass takes only the datagrams queued when it starts, so a steady stream cannot hold the
// GUI thread, and a handler that waits while processing messages is never re-entered by the
// socket that fed it.
#pragma once

#include "foundation/GuiThreadQueue.h"
#include "osc/OSC.Server.h"

#include <QByteArray>

namespace korvel {

class TOSCServerUDPCustom : public TOSCServer {
public:
    // The hand-over period (ms).
    static constexpr int DispatchIntervalMs = 5;
    // The most received bytes held per server while the GUI thread is busy; beyond, new
    // datagrams are dropped (a flood must not eat the memory).
    static constexpr qsizetype MaxQueuedBytes = 16 << 20;

    TOSCServerUDPCustom();
    ~TOSCServerUDPCustom() override;

    // Thread-safe: copies the datagram into the queue.
    void QueueDatagram(const QByteArray& ABytes);
    // Datagrams waiting for the next pass, and those dropped because the queue was full.
    int QueuedCount() const;
    std::size_t DroppedCount() const;

protected:
    void BeforeDestruction() override;

private:
    void Dispatch(const QByteArray& ABytes);

    // The datagrams, each weighed by its bytes.
    TGuiThreadQueue FDispatchMsgList{{"OSC reception", DispatchIntervalMs, 0, MaxQueuedBytes}};
};

} // namespace korvel
