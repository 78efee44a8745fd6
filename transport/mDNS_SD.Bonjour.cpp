/*
 * Binds the DNS-SD C library at run time with dlopen/dlsym into GApi, and implements a back end,
 * TBonjour, whose own thread polls the library every 200 ms. A browse answer that adds a service
 * starts a resolve; the resolve result (host, port, TXT pairs) starts an A-record query; the first
 * address answer completes a TDNSService and hands it to the client with DoServiceFound. A browse
 * answer that removes a service sends a key-only service to QueueServiceDeleted. Each operation is
 * owned by FOps under the recursive FOpsLock, because the library's callbacks run inside PollOnce
 * while it holds that lock and add operations of their own.
 */
#include "transport/mDNS_SD.Bonjour.h"

#include "transport/System.mDNSSD.Utils.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel {

namespace {

// The library's calling convention and types (a binding of our own; only what is used).
using DNSServiceRef = struct _DNSServiceRef_t*;
using DNSServiceFlags = std::uint32_t;
using DNSServiceErrorType = std::int32_t;
// Set in a browse or query answer when the record is added; clear when it is removed.
constexpr DNSServiceFlags kFlagsAdd = 0x2;
// DNS record type A and class IN, both 1 in the DNS standard.
constexpr std::uint16_t kTypeA = 1, kClassIN = 1;

using BrowseReply = void (*)(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                             const char*, const char*, const char*, void*);
using ResolveReply = void (*)(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                              const char*, const char*, std::uint16_t, std::uint16_t,
                              const unsigned char*, void*);
using QueryReply = void (*)(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                            const char*, std::uint16_t, std::uint16_t, std::uint16_t, const void*,
                            std::uint32_t, void*);

// Every pointer stays null until LoadDNSSDLibrary has bound all of them.
struct TDNSSDApi {
    void* Handle = nullptr;
    DNSServiceErrorType (*Browse)(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                  const char*, BrowseReply, void*) = nullptr;
    DNSServiceErrorType (*Resolve)(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                   const char*, const char*, ResolveReply, void*) = nullptr;
    DNSServiceErrorType (*QueryRecord)(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                       std::uint16_t, std::uint16_t, QueryReply, void*) = nullptr;
    int (*RefSockFD)(DNSServiceRef) = nullptr;
    DNSServiceErrorType (*ProcessResult)(DNSServiceRef) = nullptr;
    void (*RefDeallocate)(DNSServiceRef) = nullptr;
    std::uint16_t (*TXTGetCount)(std::uint16_t, const void*) = nullptr;
    DNSServiceErrorType (*TXTGetItemAtIndex)(std::uint16_t, const void*, std::uint16_t,
                                             std::uint16_t, char*, std::uint8_t*,
                                             const void**) = nullptr;
};

TDNSSDApi GApi;
std::mutex GApiLock;

template <class F> bool Bind(void* h, const char* name, F& f) {
    // dlsym gives void*; a missing symbol leaves null and yields false.
    f = reinterpret_cast<F>(dlsym(h, name));
    return f != nullptr;
}

QString Stripped(const char* s) {
    // Null becomes empty; then one leading and one trailing dot go, so "_x._udp." becomes
    // "_x._udp".
    return StripDots(QString::fromUtf8(s ? s : ""));
}

// One running library operation.
struct TOperation {
    enum TKind { Browse, Resolve, Query } Kind;
    DNSServiceRef Ref = nullptr;
    // A finished operation is deallocated and erased at the end of the next PollOnce round.
    bool Done = false;
    QString Instance, Type, Domain;       // browse: type and domain; resolve: all three
    std::unique_ptr<TDNSService> Service; // query: the service being completed
    class TBonjour* Owner = nullptr;
};

class TBonjour final : public TDNSSDBackEnd {
public:
    explicit TBonjour(TDNSSDClient* client) : FClient(client) {
        // FThread is the last member, so every other member is built before Run starts.
        FThread = std::thread([this] { Run(); });
    }

    ~TBonjour() override {
        {
            std::lock_guard lock(FStopLock);
            // FStop is set under FStopLock, so the wait in Run cannot miss it.
            FStop = true;
        }
        FStopCv.notify_all();
        // Joined before the references are freed, so no PollOnce runs while they go.
        FThread.join();
        std::lock_guard lock(FOpsLock);
        for (auto& op : FOps)
            if (op->Ref) GApi.RefDeallocate(op->Ref);
        FOps.clear();
    }

    void FindService(const QString& serviceType, const QString& domain) override {
        // Example: type "_x._udp" and domain "local" give the key "_x._udp.local".
        const QString key = serviceType + QLatin1Char('.') + domain;
        std::lock_guard lock(FOpsLock);
        // One browse for each type and domain; a repeated request is ignored.
        if (FBrowses.count(key)) return;
        auto op = std::make_unique<TOperation>();
        op->Kind = TOperation::Browse;
        op->Type = serviceType;
        op->Domain = domain;
        op->Owner = this;
        // On failure nothing is stored, so a later call tries again.
        if (GApi.Browse(&op->Ref, 0, 0, serviceType.toUtf8().constData(),
                        domain.toUtf8().constData(), &OnBrowse, op.get()) != 0) {
            qWarning("DNS-SD library: browse for %s failed", qPrintable(key));
            return;
        }
        FBrowses[key] = op.get();
        FOps.push_back(std::move(op));
    }

    void RefreshService(TDNSService* service, bool refreshing) override {
        if (!service) return;
        std::lock_guard lock(FOpsLock);
        // The previous refresh is marked Done, and the next round deallocates it.
        if (FRefreshing) FRefreshing->Done = true;
        FRefreshing = nullptr;
        // With refreshing false the call only stops the running refresh.
        if (refreshing)
            FRefreshing =
                StartResolve(0, service->FInstance, service->FServiceType, service->FDomain);
    }

    void RegisterService(const TDNSService&) override {}

private:
    // Under FOpsLock.
    TOperation* StartResolve(std::uint32_t intf, const QString& instance, const QString& type,
                             const QString& domain) {
        auto op = std::make_unique<TOperation>();
        op->Kind = TOperation::Resolve;
        op->Instance = instance;
        op->Type = type;
        op->Domain = domain;
        op->Owner = this;
        // A failed start returns null and the operation is discarded.
        if (GApi.Resolve(&op->Ref, 0, intf, instance.toUtf8().constData(),
                         type.toUtf8().constData(), domain.toUtf8().constData(), &OnResolve,
                         op.get()) != 0)
            return nullptr;
        FOps.push_back(std::move(op));
        return FOps.back().get();
    }

    static void OnBrowse(DNSServiceRef, DNSServiceFlags flags, std::uint32_t intf,
                         DNSServiceErrorType err, const char* name, const char* regtype,
                         const char* domain, void* ctx) {
        auto* op = static_cast<TOperation*>(ctx);
        if (err != 0) return;
        // An added instance is resolved on the interface it was seen on.
        if (flags & kFlagsAdd) {
            op->Owner->StartResolve(intf, QString::fromUtf8(name), Stripped(regtype),
                                    Stripped(domain));
            return;
        }
        // A removal carries only the three names, as the key for the registry's lookup.
        auto key = std::make_unique<TDNSService>();
        key->FInstance = QString::fromUtf8(name);
        key->FServiceType = Stripped(regtype);
        key->FDomain = Stripped(domain);
        op->Owner->FClient->QueueServiceDeleted(std::move(key));
    }

    static void OnResolve(DNSServiceRef, DNSServiceFlags, std::uint32_t intf,
                          DNSServiceErrorType err, const char*, const char* host,
                          std::uint16_t port, std::uint16_t txtLen, const unsigned char* txt,
                          void* ctx) {
        auto* op = static_cast<TOperation*>(ctx);
        TBonjour* self = op->Owner;
        // A resolve answers once and is then finished, except the refresh resolve, which stays
        // open and keeps delivering.
        if (op != self->FRefreshing) op->Done = true;
        if (err != 0) return;
        auto s = std::make_unique<TDNSService>();
        s->FInstance = op->Instance;
        s->FServiceType = op->Type;
        s->FDomain = op->Domain;
        s->FHostName = Stripped(host);
        s->FPort = ntohs(port);
        const std::uint16_t n = GApi.TXTGetCount(txtLen, txt);
        for (std::uint16_t i = 0; i < n; ++i) {
            // Zeroed 256-byte key buffer; the library writes the item's key into it.
            char key[256] = {};
            std::uint8_t vlen = 0;
            const void* value = nullptr;
            // An item the library cannot read is skipped; the others are kept.
            if (GApi.TXTGetItemAtIndex(txtLen, txt, i, sizeof key, key, &vlen, &value) != 0)
                continue;
            s->FStrings.push_back(
                {QString::fromUtf8(key),
                 value ? QString::fromUtf8(static_cast<const char*>(value), vlen) : QString()});
        }
        // The compatibility library has no address lookup of its own: ask for the A record.
        auto q = std::make_unique<TOperation>();
        q->Kind = TOperation::Query;
        q->Owner = self;
        q->Service = std::move(s);
        // The service moves into the query. If the query cannot start, the operation and the
        // service are dropped.
        if (GApi.QueryRecord(&q->Ref, 0, intf, host, kTypeA, kClassIN, &OnQuery, q.get()) != 0)
            return;
        // PollOnce walks its own list polled while ProcessResult runs, so appending to FOps here
        // leaves that loop alone.
        self->FOps.push_back(std::move(q));
    }

    static void OnQuery(DNSServiceRef, DNSServiceFlags flags, std::uint32_t intf,
                        DNSServiceErrorType err, const char*, std::uint16_t, std::uint16_t,
                        std::uint16_t rdlen, const void* rdata, std::uint32_t, void* ctx) {
        auto* op = static_cast<TOperation*>(ctx);
        // Only the first answer that adds a record counts; later answers and removal answers are
        // ignored.
        if (op->Done || !op->Service || (err == 0 && !(flags & kFlagsAdd))) return;
        op->Done = true;
        // An error or rdata not 4 bytes long (an IPv4 address) drops the service, and the query
        // ends.
        if (err != 0 || rdlen != 4 || !rdata) {
            op->Service.reset();
            return;
        }
        const auto* b = static_cast<const std::uint8_t*>(rdata);
        // The four address bytes are printed as dotted decimal.
        op->Service->FIP = QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
        op->Service->FIntf = static_cast<int>(intf);
        op->Owner->FClient->DoServiceFound(std::move(op->Service));
    }

    void PollOnce() {
        // The whole round, callbacks included, runs under FOpsLock, which is recursive because the
        // callbacks call StartResolve.
        std::lock_guard lock(FOpsLock);
        fd_set set;
        FD_ZERO(&set);
        int maxFd = -1, count = 0;
        std::vector<TOperation*> polled;
        for (auto& op : FOps) {
            // At most 64 sockets are polled per round, those earliest in FOps.
            if (op->Done || count >= 64) continue;
            const int fd = GApi.RefSockFD(op->Ref);
            // A descriptor outside the fd_set range is skipped.
            if (fd < 0 || fd >= FD_SETSIZE) continue;
            FD_SET(fd, &set);
            maxFd = std::max(maxFd, fd);
            polled.push_back(op.get());
            ++count;
        }
        if (maxFd >= 0) {
            timeval zero{0, 0};
            // A zero timeout makes this a poll; the waiting happens in Run.
            if (select(maxFd + 1, &set, nullptr, nullptr, &zero) > 0)
                for (auto* op : polled)
                    if (!op->Done && FD_ISSET(GApi.RefSockFD(op->Ref), &set))
                        GApi.ProcessResult(op->Ref);
        }
        // Finished operations go after the round, never inside their own callback.
        for (auto it = FOps.begin(); it != FOps.end();) {
            if ((*it)->Done) {
                // Deallocation happens here, after ProcessResult has returned.
                GApi.RefDeallocate((*it)->Ref);
                it = FOps.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Run() {
        for (;;) {
            try {
                // An exception from a round is logged and polling goes on.
                PollOnce();
            } catch (const std::exception& e) {
                qWarning("Bonjour thread exception: %s", e.what());
            } catch (...) {
                qWarning("Bonjour thread exception: unknown");
            }
            std::unique_lock lock(FStopLock);
            // Waits 200 ms between rounds; the predicate returns true once FStop is set, before or
            // during the wait, and the thread ends.
            if (FStopCv.wait_for(lock, std::chrono::milliseconds(200), [this] { return FStop; }))
                return;
        }
    }

    TDNSSDClient* FClient;
    std::recursive_mutex FOpsLock;
    std::vector<std::unique_ptr<TOperation>> FOps;
    std::map<QString, TOperation*> FBrowses;
    TOperation* FRefreshing = nullptr;
    std::mutex FStopLock;
    std::condition_variable FStopCv;
    bool FStop = false;
    std::thread FThread;
};

} // namespace

bool LoadDNSSDLibrary() {
    std::lock_guard lock(GApiLock);
    // Loading again after a success does nothing.
    if (GApi.Handle) return true;
    void* h = dlopen("libdns_sd.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    TDNSSDApi a;
    a.Handle = h;
    // All eight symbols must bind; otherwise the library is closed and GApi stays as it was.
    if (!Bind(h, "DNSServiceBrowse", a.Browse) || !Bind(h, "DNSServiceResolve", a.Resolve) ||
        !Bind(h, "DNSServiceQueryRecord", a.QueryRecord) ||
        !Bind(h, "DNSServiceRefSockFD", a.RefSockFD) ||
        !Bind(h, "DNSServiceProcessResult", a.ProcessResult) ||
        !Bind(h, "DNSServiceRefDeallocate", a.RefDeallocate) ||
        !Bind(h, "TXTRecordGetCount", a.TXTGetCount) ||
        !Bind(h, "TXTRecordGetItemAtIndex", a.TXTGetItemAtIndex)) {
        dlclose(h);
        return false;
    }
    // GApi is replaced only with a complete set.
    GApi = a;
    return true;
}

bool BonjourLibraryLoaded() {
    std::lock_guard lock(GApiLock);
    return GApi.Handle != nullptr;
}

void UnloadDNSSDLibrary() {
    std::lock_guard lock(GApiLock);
    if (GApi.Handle) dlclose(GApi.Handle);
    // Resets every pointer to null, so BonjourLibraryLoaded reports false afterwards.
    GApi = TDNSSDApi();
}

std::unique_ptr<TDNSSDBackEnd> CreateBonjour(TDNSSDClient* client) {
    // Null while the library is not loaded.
    if (!BonjourLibraryLoaded()) return nullptr;
    return std::make_unique<TBonjour>(client);
}

} // namespace korvel
