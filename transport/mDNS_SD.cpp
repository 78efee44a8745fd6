/*
 * Implements the DNS-SD front end. The constructor picks a back end, and the search, refresh and
 * register calls pass straight to it. Found or removed services are wrapped into events on a
 * GUI-thread queue, whose pass later hands them to the registry; deletions of listed services skip
 * the queue.
 */
#include "transport/mDNS_SD.h"

#include "transport/mDNS_SD.Bonjour.h"
#include "transport/mDNS_SD.Custom.h"

namespace korvel {

// The library back end is tried only when the library is loaded and the flag asks for it.
TDNSSDClient::TDNSSDClient(int flags, TDNSServices* registry) : FRegistry(registry) {
    const bool library = BonjourLibraryLoaded();
    if (library && (flags & TDNSServices::DNSSD_USE_LIBRARY)) {
        FBackEnd = CreateBonjour(this);
        FUsesLibrary = FBackEnd != nullptr;
    }
    // Also taken when creating the library back end returned null. Multicast answers are used when
    // the flag asks for them or whenever the library is loaded.
    if (!FBackEnd) {
        const bool multicast = (flags & TDNSServices::DNSSD_MULTICAST_ANSWERS) || library;
        FBackEnd = std::make_unique<TDNSSDClientIndy>(this, multicast);
    }
}

TDNSSDClient::~TDNSSDClient() {
    // The back end's threads and sockets stop before the queue goes.
    FThreadedEvents.Stop();
    FBackEnd.reset();
}

void TDNSSDClient::FindService(const QString& serviceType, const QString& domain) {
    FBackEnd->FindService(serviceType, domain);
}

void TDNSSDClient::RefreshService(TDNSService* service, bool refreshing) {
    FBackEnd->RefreshService(service, refreshing);
}

// With the library back end, registration is skipped entirely.
void TDNSSDClient::RegisterService(const TDNSService& service) {
    if (!FUsesLibrary) FBackEnd->RegisterService(service);
}

void TDNSSDClient::DoServiceFound(std::unique_ptr<TDNSService> service) {
    // Services of types no longer searched are dropped here, before they reach the queue.
    if (!service || !FRegistry->IsSearching(service->FServiceType)) return;
    QueueEvent(saAdded, std::move(service));
}

void TDNSSDClient::DoServiceDeleted(TDNSService* service) {
    FRegistry->ServiceDeleted(service);
}

void TDNSSDClient::QueueServiceDeleted(std::unique_ptr<TDNSService> key) {
    if (!key) return;
    QueueEvent(saRemoved, std::move(key));
}

void TDNSSDClient::QueueEvent(TServiceAction AEvent, std::unique_ptr<TDNSService> AService) {
    // An event still queued when the client goes is dropped with its service.
    FThreadedEvents.Post([this, AEvent, service = std::move(AService)]() mutable {
        FRegistry->ServiceChanged(AEvent, std::move(service));
    });
}

int TDNSSDClient::QueuedCount() const {
    return FThreadedEvents.Count();
}

} // namespace korvel
