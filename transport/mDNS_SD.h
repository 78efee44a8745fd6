// The DNS-SD client front end: chooses a back end at creation (the own multicast DNS client,
// or the DNS-SD library when asked for and present), queues what back ends report from any
// thread, and delivers it to the registry on the GUI thread every 100 ms.
#pragma once

#include "foundation/GuiThreadQueue.h"
#include "transport/System.mDNSSD.h"

#include <QObject>

#include <memory>

namespace korvel {

// What the front end needs of a back end.
class TDNSSDBackEnd {
public:
    virtual ~TDNSSDBackEnd() = default;
    virtual void FindService(const QString& serviceType, const QString& domain) = 0;
    virtual void RefreshService(TDNSService* service, bool refreshing) = 0;
    virtual void RegisterService(const TDNSService& service) = 0;
};

class TDNSSDClient : public QObject {
    Q_OBJECT
public:
    static constexpr int DELIVERY_INTERVAL_MS = 100;

    TDNSSDClient(int flags, TDNSServices* registry);
    ~TDNSSDClient() override;

    void FindService(const QString& serviceType, const QString& domain);
    void RefreshService(TDNSService* service, bool refreshing);
    void RegisterService(const TDNSService& service);

    // Any thread: a found service is queued when its type is searched, dropped otherwise.
    void DoServiceFound(std::unique_ptr<TDNSService> service);
    // GUI thread: a listed service is reported removed at once.
    void DoServiceDeleted(TDNSService* service);
    // Any thread: a removal, named by instance, type and domain, queued like additions.
    void QueueServiceDeleted(std::unique_ptr<TDNSService> key);

    // The timer step: delivers the events queued when it begins.
    void DeliverQueued() { FThreadedEvents.RunPass(); }

    TDNSServices* Registry() const { return FRegistry; }
    TDNSSDBackEnd* BackEnd() const { return FBackEnd.get(); }
    bool UsesLibrary() const { return FUsesLibrary; }
    int QueuedCount() const;

private:
    void QueueEvent(TServiceAction AEvent, std::unique_ptr<TDNSService> AService);

    TDNSServices* FRegistry; // weak: the registry owns this client
    std::unique_ptr<TDNSSDBackEnd> FBackEnd;
    bool FUsesLibrary = false;
    // What the back ends report, for the registry on the GUI thread every 100 ms.
    TGuiThreadQueue FThreadedEvents{{"TDNSSDClient.DeliverQueued", DELIVERY_INTERVAL_MS}};
};

} // namespace korvel
