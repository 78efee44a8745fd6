/*
 * Keeps one process-wide registry of found DNS-SD services, held in GRegistry, and a set of static
 * calls that act on it and do nothing, or return empty, null or 0, while no registry exists. The
 * client calls ServiceChanged and ServiceDeleted; these update the owned list FServicesList and
 * its lookup map FServicesIndex, then Notify hands the listed object to each subscriber. Notify
 * counts its nesting in FNotifying, so Remove and Retire keep objects alive until the outermost
 * delivery has returned. InitializeDNSServices and CreateClass come before searching;
 * FinalizeDNSServices comes last.
 */
#include "transport/System.mDNSSD.h"

#include "foundation/AfterThisCall.h"
#include "foundation/Clock.h"
#include "transport/mDNS_SD.Bonjour.h"
#include "transport/mDNS_SD.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>

namespace korvel {

namespace {
// The only registry. It is null before CreateClass and after FreeClass, which is why every static
// call below checks it first.
std::unique_ptr<TDNSServices> GRegistry;
} // namespace

void InitializeDNSServices() {
    LoadDNSSDLibrary();
}

// The registry goes before the library is unloaded, so the library's functions are still bound
// while it is torn down.
void FinalizeDNSServices() {
    TDNSServices::FreeClass();
    UnloadDNSSDLibrary();
}

// ---- TDNSService ----

QString TDNSService::getStringValue(const QString& name) const {
    // Linear search in which the first pair with this name wins; a later pair with the same name
    // is never returned.
    for (const auto& p : FStrings)
        if (p.Field == name) return p.Value;
    return QString();
}

// FLastReply, FObjectTag and FIntf are left out, so an answer that differs only in arrival time
// counts as equal and is reported as saRedetected.
bool TDNSService::Equal(const TDNSService& a, const TDNSService& b) {
    return a.FInstance == b.FInstance && a.FServiceType == b.FServiceType &&
           a.FDomain == b.FDomain && a.FHostName == b.FHostName && a.FPort == b.FPort &&
           a.FIP == b.FIP && a.FAddresses == b.FAddresses && a.FStrings == b.FStrings;
}

// FLastReply is copied although Equal ignores it; FObjectTag stays with the listed object, so a
// subscriber's tag survives a change.
void TDNSService::Assign(const TDNSService& o) {
    FInstance = o.FInstance;
    FServiceType = o.FServiceType;
    FDomain = o.FDomain;
    FHostName = o.FHostName;
    FPort = o.FPort;
    FIP = o.FIP;
    FAddresses = o.FAddresses;
    FLastReply = o.FLastReply;
    FStrings = o.FStrings;
}

// ---- class-level operations ----

void TDNSServices::CreateClass(int flags) {
    // The same flags keep the running registry as it is; nothing is re-sent to subscribers.
    if (GRegistry && GRegistry->FFlags == flags) return;
    std::vector<TSubscriber> subscribers;
    std::vector<QString> searching;
    if (GRegistry) {
        // The earlier registry goes entirely: its users hear that its services are gone.
        GRegistry->ReportAllRemoved();
        // The subscribers and searched types are taken before Retire, because a deferred
        // retirement clears FNotifyEvents.
        subscribers = std::move(GRegistry->FNotifyEvents);
        searching = GRegistry->SearchingSnapshot();
        Retire();
    }
    // The searched types are searched again in the "local" domain, whatever domain was first asked
    // for, because the list keeps only the types.
    GRegistry = std::make_unique<TDNSServices>(flags);
    GRegistry->FNotifyEvents = std::move(subscribers);
    for (const auto& t : searching)
        FindService(t, QStringLiteral("local"));
}

void TDNSServices::FreeClass() {
    Retire();
}

void TDNSServices::Retire() {
    if (!GRegistry) return;
    // With no delivery on the stack, or with no Qt application to run the deferred step, the
    // registry is deleted at once.
    if (GRegistry->FNotifying == 0 || !QCoreApplication::instance()) {
        GRegistry.reset();
        return;
    }
    // Released first, so Instance() already returns null. FRetired makes the running Notify loop
    // stop after the current subscriber.
    TDNSServices* old = GRegistry.release();
    old->FNotifyEvents.clear();
    old->FRetired = true;
    DeleteWhenIdle(old);
}

void TDNSServices::DeleteWhenIdle(TDNSServices* old) {
    // A subscriber may wait (a nested event loop) while the registry is still on its stack.
    RunAfterThisCall("TDNSServices.DeleteWhenIdle", [old] {
        // Reschedules itself until every nested delivery on the old registry has returned, then
        // deletes it.
        if (old->FNotifying > 0)
            DeleteWhenIdle(old);
        else
            delete old;
    });
}

TDNSServices* TDNSServices::Instance() {
    return GRegistry.get();
}

void TDNSServices::FindService(const QString& serviceType, const QString& domain) {
    if (!GRegistry) return;
    {
        // The lock is needed because back-end threads read this list through IsSearching.
        std::lock_guard lock(GRegistry->FSearchingLock);
        auto& l = GRegistry->FSearchingServices;
        // A type is listed once, but the browser is asked again on every call.
        if (std::find(l.begin(), l.end(), serviceType) == l.end()) l.push_back(serviceType);
    }
    GRegistry->FServicesBrowser->FindService(serviceType, domain);
}

void TDNSServices::StopSearch(const QString& serviceType, const QString&) {
    if (!GRegistry) return;
    // Only the searched-type list changes; the domain argument is not used.
    std::lock_guard lock(GRegistry->FSearchingLock);
    auto& l = GRegistry->FSearchingServices;
    l.erase(std::remove(l.begin(), l.end(), serviceType), l.end());
}

bool TDNSServices::getSearchingForService(const QString& serviceType) {
    return GRegistry && GRegistry->IsSearching(serviceType);
}

QString TDNSServices::getSearchingServices(int index) {
    if (!GRegistry) return QString();
    // A copy taken under the lock, so the size check and the read see the same list.
    const auto l = GRegistry->SearchingSnapshot();
    return index >= 0 && index < static_cast<int>(l.size()) ? l[static_cast<std::size_t>(index)]
                                                            : QString();
}

int TDNSServices::SearchingServicesCount() {
    return GRegistry ? static_cast<int>(GRegistry->SearchingSnapshot().size()) : 0;
}

TDNSService* TDNSServices::getService(const QString& instance, const QString& domain,
                                      const QString& serviceType) {
    return GRegistry ? GRegistry->Find(instance, domain, serviceType) : nullptr;
}

TDNSService* TDNSServices::getServices(int index, const QString& serviceType) {
    if (!GRegistry || index < 0) return nullptr;
    // The index counts only matching services, in list order. Example: with a list of A(_a),
    // B(_b), C(_a), type "_a" and index 1, the result is C. An empty type matches every service.
    for (const auto& s : GRegistry->FServicesList)
        if (serviceType.isEmpty() || s->FServiceType == serviceType)
            if (index-- == 0) return s.get();
    return nullptr;
}

int TDNSServices::getServicesCount(const QString& serviceType) {
    if (!GRegistry) return 0;
    return static_cast<int>(std::count_if(
        GRegistry->FServicesList.begin(), GRegistry->FServicesList.end(),
        [&](const auto& s) { return serviceType.isEmpty() || s->FServiceType == serviceType; }));
}

void TDNSServices::RefreshService(TDNSService* service, bool refreshing) {
    if (GRegistry) GRegistry->FServicesBrowser->RefreshService(service, refreshing);
}

void TDNSServices::RegisterService(const TDNSService& service) {
    if (GRegistry) GRegistry->FServicesBrowser->RegisterService(service);
}

void TDNSServices::AddNotifyServiceChange(const void* key, TOnServiceChanged handler) {
    if (!GRegistry) return;
    auto& l = GRegistry->FNotifyEvents;
    // A key that is already subscribed is ignored; its handler is not replaced.
    if (std::any_of(l.begin(), l.end(), [&](const TSubscriber& s) { return s.Key == key; })) return;
    l.push_back({key, std::move(handler)});
}

void TDNSServices::RemoveNotifyServiceChange(const void* key) {
    if (!GRegistry) return;
    auto& l = GRegistry->FNotifyEvents;
    l.erase(std::remove_if(l.begin(), l.end(), [&](const TSubscriber& s) { return s.Key == key; }),
            l.end());
}

// ---- the registry ----

TDNSServices::TDNSServices(int flags) : FFlags(flags) {
    // The client gets this registry to deliver to.
    FServicesBrowser = std::make_unique<TDNSSDClient>(flags, this);
}

TDNSServices::~TDNSServices() {
    // The client and its back end stop before the services they may point at go.
    FServicesBrowser.reset();
    // The index holds raw pointers into the list's objects, so it is cleared first.
    FServicesIndex.clear();
    FServicesList.clear();
}

bool TDNSServices::IsSearching(const QString& serviceType) const {
    std::lock_guard lock(FSearchingLock);
    return std::find(FSearchingServices.begin(), FSearchingServices.end(), serviceType) !=
           FSearchingServices.end();
}

std::vector<QString> TDNSServices::SearchingSnapshot() const {
    std::lock_guard lock(FSearchingLock);
    return FSearchingServices;
}

TDNSService* TDNSServices::Find(const QString& instance, const QString& domain,
                                const QString& type) const {
    // The map key is ordered type, instance, domain, not in the parameter order of Find.
    const auto it = FServicesIndex.find({type, instance, domain});
    return it == FServicesIndex.end() ? nullptr : it->second;
}

void TDNSServices::ServiceChanged(TServiceAction action, std::unique_ptr<TDNSService> service) {
    if (!service) return;
    // A removal's object serves only as a key: it is dropped, and the listed object with those
    // names goes through ServiceDeleted.
    if (action == saRemoved) {
        TDNSService* listed = Find(service->FInstance, service->FDomain, service->FServiceType);
        if (listed) ServiceDeleted(listed);
        return;
    }
    TDNSService* target = nullptr;
    if (action == saAdded) {
        // A known service is updated in place, so the pointer subscribers hold stays valid, and
        // the incoming object is dropped.
        if (TDNSService* e = Find(service->FInstance, service->FDomain, service->FServiceType)) {
            // An answer without an address tells nothing new about it: a known address is
            // never blanked.
            if (service->FIP.isEmpty()) {
                service->FIP = e->FIP;
                service->FAddresses = e->FAddresses;
            }
            // Example: the same names with the port changed from 8000 to 9000 give Assign and
            // saChanged; an identical answer gives saRedetected.
            if (!TDNSService::Equal(*e, *service)) {
                e->Assign(*service);
                action = saChanged;
            } else {
                action = saRedetected;
            }
            target = e;
            service.reset();
        }
    }
    if (!target) {
        // saChanged or saRedetected arriving for a service that is not listed is dropped.
        if (action != saAdded) return; // a change for a service no longer listed
        if (FServicesList.size() >= MAX_SERVICES) {
            // FRefusing limits the warning to one line for each time the list is full.
            if (!FRefusing)
                qWarning("DNS-SD: %zu services are listed; \"%s\" and further newcomers are "
                         "left out until one goes",
                         FServicesList.size(), qPrintable(service->FInstance.left(64)));
            FRefusing = true;
            return;
        }
        FServicesList.push_back(std::move(service));
        target = FServicesList.back().get();
        FServicesIndex[{target->FServiceType, target->FInstance, target->FDomain}] = target;
    }
    // Set for every outcome, including saRedetected.
    target->FLastReply = ClockMs();
    Notify(action, target);
}

void TDNSServices::ServiceDeleted(TDNSService* service) {
    // The pointer must be the indexed object itself, so a stale or copied pointer is ignored.
    if (!service || Find(service->FInstance, service->FDomain, service->FServiceType) != service)
        return; // not listed
    Notify(saRemoved, service);
}

void TDNSServices::Notify(TServiceAction action, TDNSService* service) {
    // A subscriber may subscribe or unsubscribe while it is called.
    const std::vector<TSubscriber> subscribers = FNotifyEvents;
    bool failed = false;
    ++FNotifying;
    for (const auto& s : subscribers) {
        try {
            if (s.Handler) s.Handler(action, service);
        } catch (...) {
            failed = true;
            // The first exception ends delivery to the remaining subscribers.
            break;
        }
        if (FRetired) break; // a subscriber replaced or freed the registry
    }
    --FNotifying;
    // A removed service is unlisted only after every subscriber has heard about it with the object
    // still valid.
    if (action == saRemoved)
        Remove(service);
    else if (failed && !FRetired)
        // A subscriber that could not take the service: everybody hears that it is gone.
        Notify(saRemoved, service);
    // Objects kept while deliveries were nested are freed only when the outermost one returns.
    if (FNotifying == 0) FRemovedWhileNotifying.clear();
}

void TDNSServices::Remove(TDNSService* service) {
    // The index entry is erased only when it points at this very object.
    if (auto it =
            FServicesIndex.find({service->FServiceType, service->FInstance, service->FDomain});
        it != FServicesIndex.end() && it->second == service)
        FServicesIndex.erase(it);
    // A service may still be in the hands of a notification further up the stack.
    if (FNotifying > 0)
        for (auto& s : FServicesList)
            if (s.get() == service) FRemovedWhileNotifying.push_back(std::move(s));
    FServicesList.erase(std::remove_if(FServicesList.begin(), FServicesList.end(),
                                       [&](const auto& s) { return !s || s.get() == service; }),
                        FServicesList.end());
    // Falling below the bound re-arms the warning.
    if (FServicesList.size() < MAX_SERVICES) FRefusing = false;
}

void TDNSServices::ReportAllRemoved() {
    // Each Notify with saRemoved ends in Remove of that back element, so the list shrinks on every
    // pass.
    while (!FServicesList.empty())
        Notify(saRemoved, FServicesList.back().get());
}

} // namespace korvel
