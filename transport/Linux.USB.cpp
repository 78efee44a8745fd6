/*
 * Turns udev's view of usb_device nodes into insert and remove calls on the USB registry. The udev
 * source lists attached devices through a sysfs enumeration and, once started, reads a netlink
 * monitor whose socket a QSocketNotifier watches; each udev device becomes a TUSBEventRecord of
 * plain text fields. TLinuxUSBHandler starts its source on the first RefreshDevices and then
 * replays every enumerated device as an "add" record. HandleRecord checks ids and serial number
 * through ParseUSBRecord and remembers each sysfs path, so a later removal is reported with the
 * identity its insertion had. InitializeUSB builds the handler over whatever CreateUSBEventSource
 * returns.
 */
#include "transport/Linux.USB.h"

#include "foundation/SafeCall.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cctype>

#include <libudev.h>
#include <unistd.h>

namespace korvel {

namespace {

// Accepts one to four hex digits after trimming, e.g. " 0a5c " gives 0x0A5C; "0x1F" fails on the
// 'x' and "12345" on its length, and any non-ASCII character is rejected.
std::optional<std::uint16_t> ParseHexId(const QString& AText) {
    const QString t = AText.trimmed();
    if (t.isEmpty() || t.size() > 4) return std::nullopt;
    for (QChar c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F)
            return std::nullopt;
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    if (!ok || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

// The serial number is checked as given, not trimmed: 1 to 126 characters, none below 0x20 and no
// DEL; spaces pass.
bool IsPrintableSerial(const QString& AText) {
    if (AText.isEmpty() || AText.size() > 126) return false;
    for (QChar c : AText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

} // namespace

// The VendorId and ProductId fields win; only when either is empty are both taken from PRODUCT,
// which must split on '/' into exactly three parts, e.g. "46d/c52b/1201" gives 0x046D and 0xC52B,
// the third part unused.
std::optional<TUSBIdentity> ParseUSBRecord(const TUSBEventRecord& ARecord) {
    QString vid = ARecord.VendorId, pid = ARecord.ProductId;
    if (vid.isEmpty() || pid.isEmpty()) {
        const QStringList parts = ARecord.Product.split(u'/');
        if (parts.size() != 3) return std::nullopt;
        vid = parts[0];
        pid = parts[1];
    }
    const auto v = ParseHexId(vid);
    const auto p = ParseHexId(pid);
    if (!v || !p || !IsPrintableSerial(ARecord.Serial)) return std::nullopt;
    return TUSBIdentity{TUSBPair{*v, *p}, ARecord.Serial};
}

// ---- handler -------------------------------------------------------------------------------

TLinuxUSBHandler::TLinuxUSBHandler(std::unique_ptr<IUSBEventSource> ASource)
    : FSource(std::move(ASource)) {}

TLinuxUSBHandler::~TLinuxUSBHandler() {
    // The source goes first, so no event arrives while the registry is taken down.
    FSource.reset();
}

// FStarted makes Start run once; later calls only enumerate again. Enumerated records carry an
// empty Action, which HandleRecord would ignore, so each copy is marked "add"; each record goes
// through its own GuardedCall, so the scan goes on past one that fails.
void TLinuxUSBHandler::RefreshDevices() {
    if (!FSource) return;
    if (!FStarted) {
        FStarted = true;
        // The callback captures this; it is safe only because the handler owns the source and
        // resets it first in its destructor.
        FSource->Start([this](const TUSBEventRecord& r) {
            GuardedCall("USB notification", [&] { HandleRecord(r); });
        });
    }
    for (const TUSBEventRecord& r : FSource->Enumerate()) {
        TUSBEventRecord added = r;
        added.Action = QStringLiteral("add");
        GuardedCall("USB scan", [&] { HandleRecord(added); });
    }
}

void TLinuxUSBHandler::HandleRecord(const TUSBEventRecord& ARecord) {
    if (ARecord.Action == u"add") {
        const auto id = ParseUSBRecord(ARecord);
        if (!id) return; // not a device of the registry's kind (no serial number, bad ids)
        // Without a sysfs path nothing is remembered, and the removal must then parse its own
        // record.
        if (!ARecord.SysPath.isEmpty()) FKnown[ARecord.SysPath] = *id;
        // A repeated "add" for the same serial is passed on too; the registry then only notifies
        // its listeners again.
        DeviceInserted(id->Pair.VID, id->Pair.PID, id->SerialNumber);
    } else if (ARecord.Action == u"remove") {
        // A removal record is read without attributes and may lack the serial, so the identity
        // remembered at insertion is preferred; if neither exists nothing is reported.
        std::optional<TUSBIdentity> id;
        auto k = FKnown.find(ARecord.SysPath);
        if (k != FKnown.end()) {
            id = k->second;
            FKnown.erase(k);
        } else {
            id = ParseUSBRecord(ARecord);
        }
        if (id) DeviceRemoved(id->Pair.VID, id->Pair.PID, id->SerialNumber);
    }
}

// ---- udev ----------------------------------------------------------------------------------

namespace {

QString Prop(udev_device* d, const char* name) {
    const char* v = udev_device_get_property_value(d, name);
    return v ? QString::fromUtf8(v) : QString();
}

// Unlike properties, attribute values are trimmed of surrounding whitespace.
QString Attr(udev_device* d, const char* name) {
    const char* v = udev_device_get_sysattr_value(d, name);
    return v ? QString::fromUtf8(v).trimmed() : QString();
}

// Properties come first; attributes only fill fields still empty, and PRODUCT has no attribute
// fallback.
TUSBEventRecord RecordOf(udev_device* d, bool AReadAttributes) {
    TUSBEventRecord r;
    if (const char* a = udev_device_get_action(d)) r.Action = QString::fromUtf8(a);
    if (const char* p = udev_device_get_syspath(d)) r.SysPath = QString::fromUtf8(p);
    r.VendorId = Prop(d, "ID_VENDOR_ID");
    r.ProductId = Prop(d, "ID_MODEL_ID");
    r.Serial = Prop(d, "ID_SERIAL_SHORT");
    r.Product = Prop(d, "PRODUCT");
    // A removed device has no attributes left to read.
    if (AReadAttributes) {
        if (r.VendorId.isEmpty()) r.VendorId = Attr(d, "idVendor");
        if (r.ProductId.isEmpty()) r.ProductId = Attr(d, "idProduct");
        if (r.Serial.isEmpty()) r.Serial = Attr(d, "serial");
    }
    return r;
}

class TUdevEventSource : public IUSBEventSource {
public:
    // When udev_new fails, FUdev stays null and both Start and Enumerate do nothing.
    TUdevEventSource() : FUdev(udev_new()) {
        if (!FUdev) qWarning("USB: udev is not available; no USB devices will be found");
    }
    // The notifier goes before the monitor so its socket is no longer watched when closed, and the
    // monitor before the udev context it was made from.
    ~TUdevEventSource() override {
        FNotifier.reset();
        if (FMonitor) udev_monitor_unref(FMonitor);
        if (FUdev) udev_unref(FUdev);
    }

    void Start(TEvent AOnEvent) override {
        // A second Start keeps the first monitor and the first callback.
        if (!FUdev || FMonitor) return;
        FOnEvent = std::move(AOnEvent);
        // Without a running udev daemon its events never come: listen to the kernel's then
        // (the device node may not be ready at once; opening retries).
        const bool daemon = access("/run/udev/control", F_OK) == 0;
        // Which netlink group is read depends only on whether /run/udev/control exists.
        FMonitor = udev_monitor_new_from_netlink(FUdev, daemon ? "udev" : "kernel");
        // Same usb/usb_device filter as Enumerate, so interfaces of a device are not reported.
        if (!FMonitor ||
            udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "usb", "usb_device") < 0 ||
            udev_monitor_enable_receiving(FMonitor) < 0) {
            qWarning("USB: the udev monitor cannot be opened; plugged devices will not be seen");
            // The monitor is released and left null, so a later Start may try again.
            if (FMonitor) udev_monitor_unref(FMonitor);
            FMonitor = nullptr;
            return;
        }
        FNotifier =
            std::make_unique<QSocketNotifier>(udev_monitor_get_fd(FMonitor), QSocketNotifier::Read);
        // The notifier is the context object, so the connection ends when the notifier is
        // destroyed.
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(),
                         [this] { GuardedCall("USB monitor", [&] { Drain(); }); });
    }

    // A fresh enumeration per call; devices that vanish between the scan and opening their syspath
    // are skipped, and a failed scan yields an empty list.
    std::vector<TUSBEventRecord> Enumerate() override {
        std::vector<TUSBEventRecord> r;
        if (!FUdev) return r;
        udev_enumerate* e = udev_enumerate_new(FUdev);
        if (!e) return r;
        udev_enumerate_add_match_subsystem(e, "usb");
        udev_enumerate_add_match_property(e, "DEVTYPE", "usb_device");
        if (udev_enumerate_scan_devices(e) >= 0) {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
                const char* path = udev_list_entry_get_name(entry);
                udev_device* d = path ? udev_device_new_from_syspath(FUdev, path) : nullptr;
                if (!d) continue;
                r.push_back(RecordOf(d, true));
                udev_device_unref(d);
            }
        }
        udev_enumerate_unref(e);
        return r;
    }

private:
    void Drain() {
        // The monitor's socket does not block: take every waiting event.
        while (udev_device* d = udev_monitor_receive_device(FMonitor)) {
            // A removal reads no attributes; qstrcmp also copes with a device that has no action.
            const bool removed = qstrcmp(udev_device_get_action(d), "remove") == 0;
            const TUSBEventRecord r = RecordOf(d, !removed);
            // The record holds copies of all text, so the device is released before the callback
            // runs.
            udev_device_unref(d);
            if (FOnEvent) FOnEvent(r);
            if (!FMonitor) return;
        }
    }

    udev* FUdev = nullptr;
    udev_monitor* FMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> FNotifier;
    TEvent FOnEvent;
};

} // namespace

std::unique_ptr<IUSBEventSource> CreateUdevEventSource() {
    return std::make_unique<TUdevEventSource>();
}

// A replaceable factory; InitializeUSB calls it anew each time.
std::function<std::unique_ptr<IUSBEventSource>()> CreateUSBEventSource = CreateUdevEventSource;

// InstallUSBHandler frees any previous handler, then RefreshDevices starts the new source and
// scans.
void InitializeUSB() {
    InstallUSBHandler(std::make_unique<TLinuxUSBHandler>(CreateUSBEventSource()));
}

void FinalizeUSB() {
    InstallUSBHandler(nullptr);
}

} // namespace korvel
