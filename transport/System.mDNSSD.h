// DNS-SD services and the process-wide registry of found services.
//
// The device layer asks the registry to search for a service type, subscribes to service
// changes and reads the found services. Everything here runs on the GUI thread, except the
// read of the searched types that back ends make from their own threads (locked).
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace korvel {

enum TServiceAction { saAdded = 0, saRemoved = 1, saChanged = 2, saRedetected = 3 };

struct TStringPair {
    QString Field;
    QString Value;
    friend bool operator==(const TStringPair&, const TStringPair&) = default;
};

class TDNSService {
public:
    QString FInstance;
    QString FServiceType;
    QString FDomain;
    QString FHostName;
    std::uint16_t FPort = 0;
    QString FIP;
    // Every address the host has now, sorted (FIP among them); empty when the back end knows
    // only FIP.
    std::vector<QString> FAddresses;
    std::vector<TStringPair> FStrings;
    std::int64_t FLastReply = 0; // on ClockMs (foundation/Clock.h)
    void* FObjectTag = nullptr;  // for the user of the registry; not owned
    int FIntf = 0;               // network interface index (library back end)

    const TStringPair& getStrings(int i) const { return FStrings.at(static_cast<std::size_t>(i)); }
    int StringsCount() const { return static_cast<int>(FStrings.size()); }
    // The value of the first pair named exactly so, or empty.
    QString getStringValue(const QString& name) const;
    static bool Equal(const TDNSService& a, const TDNSService& b);
    bool Equal(const TDNSService& o) const { return Equal(*this, o); }
    // Copies everything but ObjectTag and Intf.
    void Assign(const TDNSService& o);
};

using TOnServiceChanged = std::function<void(TServiceAction, TDNSService*)>;

class TDNSSDClient;

// Start-up of discovery: loads the DNS-SD library by name when it is installed (the
// library back end is still used only when a registry is created asking for it).
void InitializeDNSServices();
// Program end: frees the registry with its client, sockets, threads and timers, then
// forgets the library.
void FinalizeDNSServices();

class TDNSServices {
public:
    // Creation flags: bit 0 asks for the library back end (when the library is loaded),
    // bit 1 for multicast answers from the own client.
    static constexpr int DNSSD_USE_LIBRARY = 1;
    static constexpr int DNSSD_MULTICAST_ANSWERS = 2;
    // Most services listed at once. A newcomer beyond it is not listed (one log line until
    // there is room again); the services listed keep working, and a service unheard for long
    // enough leaves the list and makes room.
    static constexpr std::size_t MAX_SERVICES = 2048;

    // Makes the global registry. A second call with the same flags keeps the running one;
    // with other flags the running one reports its services removed and goes, and its
    // subscribers and searched types move to the new one. Nothing of an earlier registry
    // keeps running.
    static void CreateClass(int flags);
    // Frees the global registry (unit finalisation).
    static void FreeClass();
    static TDNSServices* Instance();

    static void FindService(const QString& serviceType, const QString& domain);
    static void StopSearch(const QString& serviceType, const QString& domain);
    static bool getSearchingForService(const QString& serviceType);
    static QString getSearchingServices(int index);
    static int SearchingServicesCount();
    static TDNSService* getService(const QString& instance, const QString& domain,
                                   const QString& serviceType);
    static TDNSService* getServices(int index, const QString& serviceType);
    static int getServicesCount(const QString& serviceType);
    static void RefreshService(TDNSService* service, bool refreshing);
    static void RegisterService(const TDNSService& service);
    // Each key subscribes at most once.
    static void AddNotifyServiceChange(const void* key, TOnServiceChanged handler);
    static void RemoveNotifyServiceChange(const void* key);

    explicit TDNSServices(int flags);
    ~TDNSServices();
    TDNSServices(const TDNSServices&) = delete;
    TDNSServices& operator=(const TDNSServices&) = delete;

    int Flags() const { return FFlags; }
    TDNSSDClient* ServicesBrowser() const { return FServicesBrowser.get(); }
    // Thread-safe: whether the type is searched.
    bool IsSearching(const QString& serviceType) const;
    std::vector<QString> SearchingSnapshot() const;
    // The found services (GUI thread).
    const std::vector<std::unique_ptr<TDNSService>>& Services() const { return FServicesList; }
    // The listed service with exactly these names, or null (GUI thread).
    TDNSService* Find(const QString& instance, const QString& domain, const QString& type) const;

    // Delivery from the front end (GUI thread). An added service is handed over; a removal
    // names a listed service or carries the instance, type and domain of one.
    void ServiceChanged(TServiceAction action, std::unique_ptr<TDNSService> service);
    void ServiceDeleted(TDNSService* service);

private:
    struct TSubscriber {
        const void* Key;
        TOnServiceChanged Handler;
    };
    void Notify(TServiceAction action, TDNSService* service);
    void Remove(TDNSService* service);
    void ReportAllRemoved();
    // Takes the global registry away; while it is delivering (a subscriber replaced or
    // freed it) it is freed once the delivery has returned to the event loop.
    static void Retire();
    static void DeleteWhenIdle(TDNSServices* old);

    int FFlags;
    int FNotifying = 0;
    bool FRetired = false;
    std::vector<std::unique_ptr<TDNSService>> FRemovedWhileNotifying;
    std::unique_ptr<TDNSSDClient> FServicesBrowser;
    std::vector<TSubscriber> FNotifyEvents;
    std::vector<std::unique_ptr<TDNSService>> FServicesList;
    // The listed services by type, instance and domain.
    std::map<std::tuple<QString, QString, QString>, TDNSService*> FServicesIndex;
    bool FRefusing = false; // a newcomer was refused since the list was last below its bound
    mutable std::mutex FSearchingLock;
    std::vector<QString> FSearchingServices;
};

} // namespace korvel
