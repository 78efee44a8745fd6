#include "transport/mDNS_SD.h"

#include "foundation/SafeCall.h"
#include "transport/mDNS_SD.Bonjour.h"
#include "transport/mDNS_SD.Custom.h"

#include <QTimer>

namespace korvel {

TDNSSDClient::TDNSSDClient(int flags, TDNSServices* registry) : FRegistry(registry) {
    FCheckTimer = new QTimer(this);
    FCheckTimer->setInterval(DELIVERY_INTERVAL_MS);
    connect(FCheckTimer, &QTimer::timeout, this, [this] { DeliverQueued(); });
    FCheckTimer->start();
    const bool library = BonjourLibraryLoaded();
    if (library && (flags & TDNSServices::DNSSD_USE_LIBRARY)) {
        FBackEnd = CreateBonjour(this);
        FUsesLibrary = FBackEnd != nullptr;
    }
    if (!FBackEnd) {
        const bool multicast = (flags & TDNSServices::DNSSD_MULTICAST_ANSWERS) || library;
        FBackEnd = std::make_unique<TDNSSDClientIndy>(this, multicast);
    }
}

TDNSSDClient::~TDNSSDClient() {
    FCheckTimer->stop();
    // The back end's threads and sockets stop before the queue goes.
    FBackEnd.reset();
    std::lock_guard lock(FQueueLock);
    FThreadedEvents.clear();
}

void TDNSSDClient::FindService(const QString& serviceType, const QString& domain) {
    FBackEnd->FindService(serviceType, domain);
}

void TDNSSDClient::RefreshService(TDNSService* service, bool refreshing) {
    FBackEnd->RefreshService(service, refreshing);
}

void TDNSSDClient::RegisterService(const TDNSService& service) {
    if (!FUsesLibrary) FBackEnd->RegisterService(service);
}

void TDNSSDClient::DoServiceFound(std::unique_ptr<TDNSService> service) {
    if (!service || !FRegistry->IsSearching(service->FServiceType)) return;
    std::lock_guard lock(FQueueLock);
    FThreadedEvents.push_back({saAdded, std::move(service)});
}

void TDNSSDClient::DoServiceDeleted(TDNSService* service) {
    FRegistry->ServiceDeleted(service);
}

void TDNSSDClient::QueueServiceDeleted(std::unique_ptr<TDNSService> key) {
    if (!key) return;
    std::lock_guard lock(FQueueLock);
    FThreadedEvents.push_back({saRemoved, std::move(key)});
}

int TDNSSDClient::QueuedCount() const {
    std::lock_guard lock(FQueueLock);
    return static_cast<int>(FThreadedEvents.size());
}

void TDNSSDClient::DeliverQueued() {
    std::deque<TDNSEvent> events;
    {
        std::lock_guard lock(FQueueLock);
        events.swap(FThreadedEvents);
    }
    for (auto& e : events)
        GuardedCall("TDNSSDClient.DeliverQueued",
                    [&] { FRegistry->ServiceChanged(e.AEvent, std::move(e.AService)); });
}

} // namespace korvel
