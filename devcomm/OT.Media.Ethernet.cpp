#include "devcomm/OT.Media.Ethernet.h"

#include "osc/OSC.UDP.h"
#include "devcomm/Device.h"
#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.Server.h"
#include "foundation/AfterThisCall.h"
#include "foundation/Clock.h"
#include "foundation/FlagGuard.h"
#include "foundation/SafeCall.h"
#include "foundation/Timing.h"
#include "transport/IPInfo.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace korvel {

TOTEthernetDNSHooks EthernetDNSHooks{
    [](const QString& AServiceType, const QString& ADomain) {
        TDNSServices::FindService(AServiceType, ADomain);
    },
    [](const TOTServiceInfo& AService, bool AOn) {
        TDNSService service;
        service.FInstance = AService.Instance;
        service.FServiceType = AService.ServiceType;
        service.FDomain = AService.Domain;
        service.FHostName = AService.HostName;
        service.FIntf = AService.Intf;
        TDNSServices::RefreshService(&service, AOn);
    },
};

TOTServiceInfo ServiceInfoFromDNS(const TDNSService& AService) {
    TOTServiceInfo r;
    r.Instance = AService.FInstance;
    r.ServiceType = AService.FServiceType;
    r.Domain = AService.FDomain;
    r.HostName = AService.FHostName;
    r.Port = AService.FPort;
    r.IP = AService.FIP;
    for (const QString& a : AService.FAddresses)
        r.Addresses << a;
    r.Intf = AService.FIntf;
    for (const auto& p : AService.FStrings)
        r.Strings.push_back({p.Field, p.Value});
    return r;
}

namespace {

const QString SOSCService = QStringLiteral("_osc._udp");
const QString SZeroIP = QStringLiteral("0.0.0.0");

IntfPtr<TOTMediaEthernet>& Instance() {
    static IntfPtr<TOTMediaEthernet> media;
    return media;
}

bool IsDottedIP(const QString& AText) {
    return IPv4FromText(AText).has_value();
}

bool CanReach(const QString& AIP) {
    const TIPInfo* info = GetIPInfo();
    return info && IsDottedIP(AIP) && AIP != SZeroIP && info->CanReachIP(AIP);
}

// Printable ASCII without the separators of the discovery strings, at most 64 characters.
bool IsSoundHardwareAddress(const QString& AText) {
    if (AText.isEmpty() || AText.size() > 64) return false;
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F || u == u';' || u == u'=' || u == u'|') return false;
    }
    return true;
}

std::optional<int> StrictInt(const QString& AText, int AMin, int AMax) {
    if (AText.isEmpty() || AText.size() > 10) return std::nullopt;
    for (QChar c : AText)
        if (!c.isDigit() || c.unicode() > u'9') return std::nullopt;
    bool ok = false;
    const long long v = AText.toLongLong(&ok);
    if (!ok || v < AMin || v > AMax) return std::nullopt;
    return static_cast<int>(v);
}

QString TxtValue(const TStringsData& AStrings, const QString& AKey) {
    for (const auto& p : AStrings)
        if (p.Key.compare(AKey, Qt::CaseInsensitive) == 0) return p.Value;
    return {};
}

bool HasTxt(const TStringsData& AStrings, const QString& AKey) {
    for (const auto& p : AStrings)
        if (p.Key.compare(AKey, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool IsOSCServiceType(QString AType) {
    if (AType.endsWith(QLatin1Char('.'))) AType.chop(1);
    return AType.compare(SOSCService, Qt::CaseInsensitive) == 0;
}

// Whether the registry still holds a sound service of the device with hardware address
// AHardAddr besides AService: a device still heard through it is not going down.
bool OtherServiceHeld(const QString& AHardAddr, const TOTServiceInfo& AService) {
    const TDNSServices* registry = TDNSServices::Instance();
    if (!registry) return false;
    for (const auto& listed : registry->Services()) {
        if (!listed) continue;
        const TOTServiceInfo other = ServiceInfoFromDNS(*listed);
        if (other.Instance == AService.Instance && other.Domain == AService.Domain &&
            other.ServiceType == AService.ServiceType)
            continue;
        if (IsOSCServiceType(other.ServiceType) &&
            TxtValue(other.Strings, QStringLiteral("hard_addr")) == AHardAddr &&
            CheckServiceStrings(other).isEmpty())
            return true;
    }
    return false;
}

void ApplyService(IDevice* ADevice, const QString& AHardAddr, const TStringsData& AStrings,
                  const QStringList& AAddresses) {
    if (auto intf = ADevice->getHwIntfByMedia(QStringLiteral("Ethernet"))) {
        if (auto* eth = dynamic_cast<TOTIntf_Ethernet*>(intf.get()))
            eth->SetHostAddresses(AAddresses);
        intf->SetHardwareAddress(AHardAddr);
        intf->InitFromNetwork(AStrings);
    }
    ADevice->RefreshFromNetwork(AStrings);
}

} // namespace

std::optional<TIPPair> ParseIPPairValue(const QString& AValue, bool AFirst) {
    const QStringList parts = AValue.split(QLatin1Char('|'));
    if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
    TIPPair pair;
    pair.IP = parts[0].trimmed();
    pair.SubnetMask = parts[1].trimmed();
    if (!IsDottedIP(pair.IP) || !IsDottedIP(pair.SubnetMask)) return std::nullopt;
    pair.DefaultGateway = parts.size() >= 4 ? parts[2].trimmed() : SZeroIP;
    if (!IsDottedIP(pair.DefaultGateway)) return std::nullopt;
    pair.IsEnabled = true;
    if (parts.size() >= 3) {
        const auto flag = StrictInt(parts[parts.size() == 3 ? 2 : 3].trimmed(), 0, 1 << 30);
        if (!flag) return std::nullopt;
        if (AFirst) pair.IsEnabled = *flag != 0;
    }
    return pair;
}

QString CheckServiceStrings(const TOTServiceInfo& AService) {
    const TStringsData& s = AService.Strings;
    const QString hard = TxtValue(s, QStringLiteral("hard_addr"));
    if (hard.isEmpty()) return QStringLiteral("no \"hard_addr\"");
    if (!IsSoundHardwareAddress(hard)) return QStringLiteral("malformed \"hard_addr\"");
    if (!StrictInt(TxtValue(s, QStringLiteral("devtype")).trimmed(), 1, 255))
        return QStringLiteral("\"devtype\" missing or not a number from 1 to 255");
    for (const char* key : {"ip0", "ip1"})
        if (HasTxt(s, QLatin1String(key)) &&
            !ParseIPPairValue(TxtValue(s, QLatin1String(key)), key[2] == '0'))
            return QStringLiteral("malformed \"%1\"").arg(QLatin1String(key));
    if (AService.Port == 0) return QStringLiteral("no service port");
    if (!IsDottedIP(AService.IP)) return QStringLiteral("malformed service address");
    return {};
}

void TOTMediaEthernet::Subscribe() {
    TDNSServices::AddNotifyServiceChange(this, [](TServiceAction AAction, TDNSService* AService) {
        if (AService && Instance())
            Instance()->ServiceChanged(AAction, ServiceInfoFromDNS(*AService));
    });
}

void TOTMediaEthernet::SendDiscover() {
    Subscribe();
    if (EthernetDNSHooks.FindService)
        EthernetDNSHooks.FindService(SOSCService, QStringLiteral("local"));
}

void TOTMediaEthernet::BeforeDestruction() {
    while (!FHeld.empty())
        ForgetHeld(FHeld.begin()->first);
    TIaAObject::BeforeDestruction();
}

TOTMediaEthernet::THeldForUpdate* TOTMediaEthernet::HoldForUpdate(IDevice* ADevice,
                                                                  const QString& AHardAddr) {
    const auto known = FHeld.find(AHardAddr);
    if (known != FHeld.end()) return &known->second;
    IntfPtr<IMsgServer> messages = ADevice->GetMsgServer();
    if (!messages) return nullptr;
    THeldForUpdate& held = FHeld[AHardAddr];
    held.Messages = messages;
    messages->RegisterMsgHandler(
        msgDevStateChanged,
        [this, AHardAddr](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (AParams.empty() || !AParams[0]) return;
            IDevice* device = *static_cast<IDevice* const*>(AParams[0]);
            if (!device) return;
            // Back from its restart (or no longer waited for).
            if (!device->IsRebooting())
                if (const auto held = FHeld.find(AHardAddr); held != FHeld.end())
                    held->second.DownAtMs.reset();
            if (device->IsUpdating()) return;
            // Once the device's own step is over: its update ends as it tells it.
            const IntfPtr<TOTMediaEthernet> self(this);
            RunAfterThisCall("Ethernet discovery: the end of a device's update", [self, AHardAddr] {
                if (Instance().get() == self.get()) self->UpdateEnded(AHardAddr);
            });
        },
        TMsgOwner(&held), nullptr);
    return &held;
}

TOTMediaEthernet::THeldForUpdate TOTMediaEthernet::ForgetHeld(const QString& AHardAddr) {
    const auto it = FHeld.find(AHardAddr);
    if (it == FHeld.end()) return {};
    if (it->second.Messages) it->second.Messages->UnregisterMsgOwner(TMsgOwner(&it->second));
    THeldForUpdate held = std::move(it->second);
    FHeld.erase(it);
    return held;
}

bool TOTMediaEthernet::DownTooShortAgo(IDevice* ADevice, const QString& AHardAddr) const {
    if (!ADevice || !ADevice->IsUpdating() || !ADevice->IsRebooting()) return false;
    const auto held = FHeld.find(AHardAddr);
    return held != FHeld.end() && held->second.DownAtMs &&
           ClockMs() - *held->second.DownAtMs < Timing<TDeviceTiming>().RestartPauseMs;
}

bool TOTMediaEthernet::TakeBackGoodbye(const QString& AHardAddr, const QString& AInstance) {
    const auto held = FHeld.find(AHardAddr);
    if (held == FHeld.end()) return false;
    auto& goodbyes = held->second.Goodbyes;
    const auto goodbye = goodbyes.find(AInstance);
    if (goodbye == goodbyes.end()) return false;
    if (--goodbye->second == 0) goodbyes.erase(goodbye);
    return true;
}

void TOTMediaEthernet::UpdateEnded(const QString& AHardAddr) {
    if (!FHeld.count(AHardAddr)) return;
    IOT_Server* server = GetOTServer ? GetOTServer() : nullptr;
    const IntfPtr<IDevice> device = server ? server->getDevicesSN(AHardAddr) : IntfPtr<IDevice>();
    // Another update of it began meanwhile: what is held waits for that one to end.
    if (device && device->IsUpdating()) return;
    const THeldForUpdate held = ForgetHeld(AHardAddr);
    if (!device) return;
    // The goodbyes its services' returns did not take back.
    for (const auto& [instance, count] : held.Goodbyes)
        for (int i = 0; i < count; ++i)
            server->RemoveDevice(device.get());
    if (held.OtherType.empty()) return;
    // Back as another type: the model it was made as gives way to that type's, made from the
    // services that said so.
    if (SameIntfObject(server->getDevicesSN(AHardAddr).get(), device.get())) {
        auto* counted = dynamic_cast<TOT_Server*>(server);
        const int reports = counted ? counted->ReportCount(device.get()) : 1;
        for (int i = 0; i < std::max(1, reports); ++i)
            server->RemoveDevice(device.get());
    }
    if (server->getDevicesSN(AHardAddr)) return; // it would not go (it restarts again)
    for (const auto& [instance, other] : held.OtherType)
        ServiceChanged(saAdded, other.Service);
}

void TOTMediaEthernet::ServiceChanged(TServiceAction AAction, const TOTServiceInfo& AService) {
    if (!IsOSCServiceType(AService.ServiceType)) return;
    IOT_Server* server = GetOTServer ? GetOTServer() : nullptr;
    if (!server) return;

    const QString hard = TxtValue(AService.Strings, QStringLiteral("hard_addr"));
    if (hard.isEmpty() && AAction == saRemoved) return;
    // A removal needs only the address it names; everything else must be sound first.
    if (AAction != saRemoved) {
        const QString why = CheckServiceStrings(AService);
        // Said when the service is found or changes, not at every answer that repeats it.
        if (!why.isEmpty() && AAction == saRedetected) return;
        if (!why.isEmpty()) {
            qWarning().noquote() << QStringLiteral(
                                        "Ethernet discovery: service \"%1\" at %2 ignored: %3")
                                        .arg(AService.Instance, AService.IP, why);
            return;
        }
    }
    TStringsData strings = AService.Strings;
    strings.push_back({QStringLiteral("service_port"), QString::number(AService.Port)});
    strings.push_back({QStringLiteral("service_ip"), AService.IP});

    IntfPtr<IDevice> device = server->getDevicesSN(hard);
    // What was held for a device the server no longer lists is nobody's.
    if (!device) ForgetHeld(hard);
    if (WaitsForMaking(AAction, AService, hard, static_cast<bool>(device))) return;
    TServiceAction action = AAction;
    if (!device && (action == saChanged || action == saRedetected)) action = saAdded;
    // A device under update that comes back as another type: the update goes on with the model
    // it began with, which counts it back; that type's model is made once the update has ended.
    bool otherType = false;
    if (device && device->IsUpdating() && action != saRemoved &&
        *StrictInt(TxtValue(strings, QStringLiteral("devtype")).trimmed(), 1, 255) !=
            device->GetDevType())
        if (THeldForUpdate* held = HoldForUpdate(device.get(), hard)) {
            const auto [other, isNew] = held->OtherType.try_emplace(
                AService.Instance, THeldForUpdate::TOtherType{AService, action != saAdded});
            if (!isNew) other->second.Service = AService;
            otherType = true;
        }
    // A device that went down a moment ago is not back by what is heard of it now: its strings
    // wait for its return.
    const bool notBack = action != saRemoved && DownTooShortAgo(device.get(), hard);
    auto apply = [&] { ApplyService(device.get(), hard, strings, AService.Addresses); };
    switch (action) {
    case saAdded:
        if (!device && server->DevicesCount() >= MAX_DEVICES) {
            if (!FRefusing)
                qWarning().noquote()
                    << QStringLiteral("Ethernet discovery: %1 devices are known; service \"%2\" "
                                      "and further new devices are left out until one goes")
                           .arg(server->DevicesCount())
                           .arg(AService.Instance.left(64));
            FRefusing = true;
            return;
        }
        if (server->DevicesCount() < MAX_DEVICES) FRefusing = false;
        if (!device) {
            const int type =
                *StrictInt(TxtValue(strings, QStringLiteral("devtype")).trimmed(), 1, 255);
            device = CreateDeviceFromType(static_cast<TOTDeviceType>(type));
            if (!device) {
                // Said when the service is found or changes, not at every answer that repeats it.
                if (AAction != saRedetected)
                    qWarning().noquote()
                        << QStringLiteral(
                               "Ethernet discovery: service \"%1\": no device model for type %2")
                               .arg(AService.Instance)
                               .arg(type);
                return;
            }
        }
        if (!notBack) apply();
        if (!otherType && !TakeBackGoodbye(hard, AService.Instance))
            server->AddDevice(device.get());
        break;
    case saRemoved:
        // A device under update restarts into each file it is sent, and its mDNS stack may say
        // goodbye on the way down: it stays the device the update waits for, listed, and the
        // return of this service finds it again. The goodbye is held for its service, and the
        // device is going down only when the registry holds no other service of it (another
        // name, or an older one not yet expired, still tells it is there); then only what it
        // says after this, and not at once, tells that it is back, whatever it said before.
        if (device && device->IsUpdating())
            if (THeldForUpdate* held = HoldForUpdate(device.get(), hard)) {
                const auto other = held->OtherType.find(AService.Instance);
                // An announcement as another type that the server does not count is taken back
                // by its own goodbye.
                const bool counted = other == held->OtherType.end() || other->second.Counted;
                if (other != held->OtherType.end()) held->OtherType.erase(other);
                if (counted) ++held->Goodbyes[AService.Instance];
                if (!OtherServiceHeld(hard, AService)) {
                    held->DownAtMs = ClockMs();
                    if (auto* d = dynamic_cast<TDevice*>(device->GetDeviceObject()))
                        d->IncludeState(dsIsRebooting);
                }
                break;
            }
        if (device) server->RemoveDevice(device.get());
        break;
    case saChanged:
        if (!notBack) apply();
        break;
    case saRedetected:
        // An answer of the device matters to one that restarts, or that is not responding.
        if (!notBack && (device->IsRebooting() || device->IsNotResponding())) apply();
        break;
    }
    if (!device) return;
    if (auto intf = device->getHwIntfByMedia(QStringLiteral("Ethernet"))) {
        intf->SetUserData(std::make_unique<TEtherUserData>(AService.Instance, AService.Intf));
        intf->SetReceivedStrings(true);
    }
}

bool TOTMediaEthernet::WaitsForMaking(TServiceAction AAction, const TOTServiceInfo& AService,
                                      const QString& AHard, bool AKnown) {
    if (std::exchange(FReplaying, false)) return false;
    const auto it = FWaiting.find(AHard);
    if (it == FWaiting.end()) {
        // Only the making of a device waits, and none is made ahead of those already waiting.
        if (AKnown || AAction == saRemoved) return false;
        if (FWaitingOrder.empty() && MayMakeNow()) return false;
        FWaiting[AHard].push_back({AAction, AService});
        FWaitingOrder.push_back(AHard);
        return true;
    }
    // The device waits to be made: the change joins what waits for it.
    std::vector<TWaitingChange>& changes = it->second;
    const auto last = std::find_if(changes.rbegin(), changes.rend(), [&](const TWaitingChange& c) {
        return c.Service.Instance == AService.Instance;
    });
    const bool pending = last != changes.rend() && last->Action != saRemoved;
    if (AAction == saRemoved && pending) {
        // A goodbye takes back what its service waits for; a device nothing waits for any more
        // is not made.
        changes.erase(std::next(last).base());
        if (std::none_of(changes.begin(), changes.end(),
                         [](const TWaitingChange& c) { return c.Action != saRemoved; })) {
            FWaiting.erase(it);
            FWaitingOrder.erase(std::remove(FWaitingOrder.begin(), FWaitingOrder.end(), AHard),
                                FWaitingOrder.end());
        }
        return true;
    }
    TServiceAction action = AAction;
    if (pending && AAction != saAdded) {
        // What the service says now replaces what it said while waiting, and is applied after
        // what other services of the device said meanwhile. A finding stays a finding, a change
        // a change.
        if (last->Action == saAdded || (last->Action == saChanged && AAction == saRedetected))
            action = last->Action;
        changes.erase(std::next(last).base());
    }
    changes.push_back({action, AService});
    return true;
}

bool TOTMediaEthernet::MayMakeNow() {
    if (!FGoOpen) {
        // The go ends once the event loop has got back to what else waits; the next one makes
        // what waits here.
        FGoOpen = true;
        FGoStartMs = ClockMs();
        FGoMade = 0;
        // A timer of its own each go: the one running may be the one that opens the next.
        FGoEnd = CreateTimer(TTimer::tkSingleShot, "Ethernet discovery: the devices still to make",
                             [this] {
                                 FGoOpen = false;
                                 MakeWaiting();
                             });
        FGoEnd->Start(0);
    }
    // The first device of a go is always made, however long opening it took (a thread put
    // aside, a slow machine): each go makes one at least, and a finding seen alone is made at
    // once.
    if (FGoMade >= MAKE_PER_PASS || (FGoMade > 0 && ClockMs() - FGoStartMs >= MAKE_PASS_MS))
        return false;
    ++FGoMade;
    return true;
}

void TOTMediaEthernet::MakeWaiting() {
    // Called from a wait inside a go under way: that go goes on once the wait returns.
    if (FMaking) return;
    const IntfPtr<TOTMediaEthernet> self(this); // also should the medium be ended meanwhile
    const TFlagGuard making(FMaking);
    while (!FWaitingOrder.empty()) {
        const QString hard = FWaitingOrder.front();
        if (!FWaiting.count(hard)) {
            FWaitingOrder.pop_front();
            continue;
        }
        if (!MayMakeNow()) return;
        FWaitingOrder.pop_front();
        // Its changes in order, and those that join them meanwhile.
        for (;;) {
            const auto it = FWaiting.find(hard);
            if (it == FWaiting.end()) break;
            if (it->second.empty()) {
                FWaiting.erase(it);
                break;
            }
            const TWaitingChange change = std::move(it->second.front());
            it->second.erase(it->second.begin());
            GuardedCall("Ethernet discovery: a device's waiting service change", [&] {
                FReplaying = true;
                ServiceChanged(change.Action, change.Service);
            });
            FReplaying = false;
        }
    }
}

TOTIntf_Ethernet::TOTIntf_Ethernet(IDevice* ADevOwner) : TOTIntf(ADevOwner) {
    FIPPairs = {TIPPair{SZeroIP, SZeroIP, {}, false}, TIPPair{SZeroIP, SZeroIP, {}, false}};
    if (CreateOSCServer_UDP) FOSCServer = CreateOSCServer_UDP();
}

TIPPair TOTIntf_Ethernet::getIPPair(int Index) {
    if (Index < 0 || Index >= IPPairCount()) return {};
    return FIPPairs[static_cast<std::size_t>(Index)];
}

void TOTIntf_Ethernet::setIPPair(int Index, const TIPPair& APair) {
    if (Index == 0)
        FIPPairs[0].IsEnabled = APair.IsEnabled; // the device owns its first address
    else if (Index == 1)
        FIPPairs[1] = APair;
    else
        return;
    SendNetInfo(Index);
    NotifyHwIntfChanged();
}

void TOTIntf_Ethernet::SendNetInfo(int Index) {
    if (!FOSCServer || Index < 0 || Index >= IPPairCount()) return;
    const TIPPair& p = FIPPairs[static_cast<std::size_t>(Index)];
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(QStringLiteral("/osc/setNetInfo"));
    auto addInt = [&](std::int32_t v) { m->OSCCreateParameter(opInteger)->SetAsInt(v); };
    auto ipInt = [](const QString& a) {
        return static_cast<std::int32_t>(IPv4FromText(a).value_or(0));
    };
    addInt(Index);
    addInt(ipInt(p.IP));
    addInt(ipInt(p.SubnetMask));
    addInt(ipInt(p.DefaultGateway));
    m->OSCCreateParameter(p.IsEnabled ? opTrue : opFalse);
    FOSCServer->SendOSCMethod(m.get());
}

int TOTIntf_Ethernet::GetLocalPort() {
    auto udp = FOSCServer.As<IOSCServer_UDP>();
    return udp ? udp->LPort() : 0;
}

int TOTIntf_Ethernet::GetDevicePort() {
    auto udp = FOSCServer.As<IOSCServer_UDP>();
    return udp ? udp->FPort() : 0;
}

void TOTIntf_Ethernet::SetLocalPort(int Value) {
    if (Value < 0 || Value > 0xFFFF) return;
    if (auto udp = FOSCServer.As<IOSCServer_UDP>())
        udp->SetLPort(static_cast<std::uint16_t>(Value));
}

TIPPair TOTIntf_Ethernet::IPPairUsed() {
    const TIPPair* first = nullptr;
    for (const auto& p : FIPPairs) {
        if (!p.IsEnabled || p.IP == SZeroIP || p.SubnetMask == SZeroIP) continue;
        if (CanReach(p.IP)) return p;
        if (!first) first = &p;
    }
    return first ? *first : TIPPair{};
}

bool TOTIntf_Ethernet::DoCanReachDevice() {
    for (const auto& p : FIPPairs)
        if (p.IsEnabled && CanReach(p.IP)) return true;
    return false;
}

bool TOTIntf_Ethernet::DoIsActive() {
    for (const auto& p : FIPPairs)
        if (p.IsEnabled && p.IP != SZeroIP && p.SubnetMask != SZeroIP) return true;
    return false;
}

IntfPtr<IOT_Media> TOTIntf_Ethernet::DoMedia() {
    return IntfPtr<IOT_Media>(OTMediaEthernet());
}

void TOTIntf_Ethernet::ApplyStrings(const TStringsData& AStrings) {
    std::optional<int> port;
    QString address;
    bool changed = false;
    for (const auto& s : AStrings) {
        const QString key = s.Key.toLower();
        if (key == QLatin1String("service_port")) {
            port = StrictInt(s.Value.trimmed(), 1, 0xFFFF);
            if (!port) break; // not a number: the rest stays unapplied
        } else if (key == QLatin1String("service_ip")) {
            address = s.Value.trimmed();
        } else if (key == QLatin1String("ip0") || key == QLatin1String("ip1")) {
            const bool first = key == QLatin1String("ip0");
            const auto pair = ParseIPPairValue(s.Value, first);
            if (!pair) break;
            TIPPair& stored = FIPPairs[first ? 0 : 1];
            if (*pair != stored) {
                stored = *pair;
                changed = true;
            }
        } else if (key == QLatin1String("hard_addr")) {
            SetHardwareAddress(s.Value);
        }
    }
    if (changed) NotifyHwIntfChanged();
    if (!port || address.isEmpty() || !IsDottedIP(address)) return;
    auto udp = FOSCServer.As<IOSCServer_UDP>();
    if (!udp) return;
    // The device's host may have more addresses than the one its service resolved to (two
    // networks, two addresses on one), first heard in any order: the destination is chosen
    // among all of them, the device's first address before its second.
    QStringList host{address};
    for (const QString& a : FHostAddresses)
        if (IsDottedIP(a) && !host.contains(a)) host << a;
    const TIPPair& p0 = FIPPairs[0];
    const TIPPair& p1 = FIPPairs[1];
    const bool has0 = host.contains(p0.IP);
    const bool has1 = p1.IP != p0.IP && host.contains(p1.IP);
    const bool reach0 = CanReach(p0.IP);
    const bool reach1 = CanReach(p1.IP);
    const bool linkLocal0 = TIPInfo::IsLinkLocalIP(p0.IP);
    // Pair 1's address when the host has it, else the service's address when it is not pair 0's.
    const QString other = has1 ? p1.IP : address != p0.IP ? address : QString();
    QString chosen;
    if (has0 && reach0 && (!reach1 || !linkLocal0))
        chosen = p0.IP;
    else if (reach1 && (!reach0 || linkLocal0))
        chosen = other;
    else if (reach1 && has1 && !has0 && !FHostAddresses.isEmpty())
        chosen = p1.IP; // every address of the host is known, and the first is not among them
    if (chosen.isEmpty() && has0 && reach0 && udp->FPort() == 0 && udp->IPAddr() == SZeroIP)
        chosen = p0.IP; // a link-local first address, until the second is heard
    if (!chosen.isEmpty()) {
        udp->SetFPort(static_cast<std::uint16_t>(*port));
        udp->SetIPAddr(chosen);
    }
}

void TOTIntf_Ethernet::DoActiveSearchForDevice(bool AOn) {
    auto* data = dynamic_cast<TEtherUserData*>(UserData());
    if (!data || !EthernetDNSHooks.RefreshService) return;
    TOTServiceInfo service;
    service.Instance = data->Instance;
    service.ServiceType = SOSCService;
    service.Domain = QStringLiteral("local");
    service.HostName = (FDevOwner ? FDevOwner->Name() : QString()) + QStringLiteral(".local");
    service.Intf = data->Intf;
    EthernetDNSHooks.RefreshService(service, AOn);
}

void InitOTMediaEthernet() {
    if (Instance()) return;
    Instance() = TIaAObject::Create<TOTMediaEthernet>();
    RegisterOTMedia(Instance().get());
    Instance()->Subscribe();
}

void FinalizeOTMediaEthernet() {
    if (!Instance()) return;
    TDNSServices::RemoveNotifyServiceChange(Instance().get());
    UnregisterOTMedia(Instance().get());
    Instance().reset();
}

TOTMediaEthernet* OTMediaEthernet() {
    return Instance().get();
}

IntfPtr<IOT_Media_Intf> CreateOTIntfEthernet(IDevice* ADevice) {
    IntfPtr<IOT_Media_Intf> intf = TIaAObject::Create<TOTIntf_Ethernet>(ADevice);
    if (ADevice) ADevice->AddHwIntf(intf.get());
    return intf;
}

} // namespace korvel
