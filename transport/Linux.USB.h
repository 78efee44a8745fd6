// The Linux back end of the USB registry: USB devices found through udev, at start-up by
// enumeration and later through a udev monitor whose events arrive on the GUI thread.
//
// The seam is the event source: the udev one reads sysfs and the udev monitor; tests bind
// CreateUSBEventSource to a source of their own that hands over records of their choosing.
#pragma once

#include "transport/System.USB.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// One USB device as udev describes it (a usb_device node).
struct TUSBEventRecord {
    QString Action;    // "add", "remove", ...; empty for devices found by enumeration
    QString SysPath;   // the device's sysfs path, the same in its "add" and "remove"
    QString VendorId;  // hexadecimal text: ID_VENDOR_ID, else the idVendor attribute
    QString ProductId; // ID_MODEL_ID, else idProduct
    QString Serial;    // ID_SERIAL_SHORT, else the serial attribute
    QString Product;   // the PRODUCT property "vid/pid/bcd" (hex), when the ids are missing
};

class IUSBEventSource {
public:
    using TEvent = std::function<void(const TUSBEventRecord& ARecord)>;
    virtual ~IUSBEventSource() = default;
    // Starts listening; AOnEvent is called on the GUI thread for each later change.
    virtual void Start(TEvent AOnEvent) = 0;
    // The devices attached now.
    virtual std::vector<TUSBEventRecord> Enumerate() = 0;
};

// The routine that makes the event source of InitializeUSB; bound to the udev source.
extern std::function<std::unique_ptr<IUSBEventSource>()> CreateUSBEventSource;
std::unique_ptr<IUSBEventSource> CreateUdevEventSource();

struct TUSBIdentity {
    TUSBPair Pair;
    QString SerialNumber;
};
// The pair and serial number of a record; nothing when an id is malformed or the serial
// number is missing or unprintable.
std::optional<TUSBIdentity> ParseUSBRecord(const TUSBEventRecord& ARecord);

class TLinuxUSBHandler : public TUSBHandler {
public:
    explicit TLinuxUSBHandler(std::unique_ptr<IUSBEventSource> ASource);
    ~TLinuxUSBHandler() override;

    // Enumerates the attached devices and reports each one (after the monitor is started,
    // so that nothing plugged in meanwhile is missed).
    void RefreshDevices() override;
    // One record from the source: "add" inserts, "remove" removes, others are ignored.
    void HandleRecord(const TUSBEventRecord& ARecord);

private:
    std::unique_ptr<IUSBEventSource> FSource;
    // What each known sysfs path was, so a removal finds its device even when udev no
    // longer has its properties.
    std::map<QString, TUSBIdentity> FKnown;
    bool FStarted = false;
};

// Start-up: the handler over CreateUSBEventSource(), with its scan. Shut-down: frees it.
void InitializeUSB();
void FinalizeUSB();

} // namespace korvel
