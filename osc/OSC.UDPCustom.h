// The base of the UDP family of OSC servers (unicast and multicast): received datagrams are
// queued (from whichever thread the socket layer delivers on) and handed to the OSC core on
// the GUI thread, 5 ms after the first of a batch.
//
// A pass hands over the datagrams queued when it began until their work has taken a few ms
// (PassBudgetMs): it ends before a datagram that, as long as the last one, would take it
// beyond; what it leaves follows as soon as the event loop has handled what else waits. A
// flood of small datagrams goes in few passes, one of large ones a datagram a pass: the GUI
// thread gets to its events every few ms or one datagram's work, and nothing queued is
// dropped (only the byte bound refuses). A handler that waits while processing messages is
// never re-entered by the socket that fed it.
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
    // The time a pass hands datagrams over for (ms) before the event loop gets its turn.
    static constexpr int PassBudgetMs = 3;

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
    TGuiThreadQueue FDispatchMsgList{{.Where = "OSC reception",
                                      .PeriodMs = DispatchIntervalMs,
                                      .MaxCost = MaxQueuedBytes,
                                      .PassBudgetMs = PassBudgetMs}};
};

} // namespace korvel
