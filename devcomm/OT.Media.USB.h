// The USB medium: every FTDI device of the maker that is plugged in is asked to identify
// itself ("/osc/info" over the USB serial framing); its answer becomes a device in the device
// server. And the USB hardware interface of a device, whose OSC server talks to the FTDI
// device with the interface's hardware address as serial number.
//
// One owner per chip. The same chip kind (0403/6001) carries the maker's OSC devices and the
// USB DMX widgets, which speak different protocols at different rates. The medium is the one
// listener of the USB handler for the pair and decides what each chip is: it sets a new chip
// to 625000 baud and asks "/osc/info"; a chip that answers is an OSC device and stays with
// the medium; a chip that has not answered when the probe time-out runs out is a widget: the
// medium stops reading it, never writes to it again while it stays plugged in, and hands it
// to the widget listeners (the widget model), which set their own rate. A chip is therefore
// never driven at two rates at once, and never by two owners.
#pragma once

#include "devcomm/OT.Media.h"
#include "foundation/Clock.h"
#include "transport/System.USB.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

class TSerialDeframer;

enum class TUSBChipRole { Probing, OSCDevice, Widget };

class TOTMediaUSB : public TIaAObject, public virtual IOT_Media, public virtual IUSBListener {
    KORVEL_INTERFACES(TIaAObject, IOT_Media, IUSBListener)
public:
    static constexpr std::uint16_t USB_VID = 0x0403;
    static constexpr std::uint16_t USB_PID = 0x6001;
    static constexpr std::uint32_t USB_BAUD_RATE = 625000;

    TOTMediaUSB();
    ~TOTMediaUSB() override;

    QString Name() override { return QStringLiteral("USB"); }
    void SendDiscover() override {}
    TGUID MediaIntf() override { return IOT_Media_Intf_USB::IID; }
    QString HardwareAddressTypeName() override { return QStringLiteral("Serial Number"); }

    void USBNotify(TUSBAction AAction, const TUSBDeviceInfo& AInfo) override;

    // Listeners of the chips that turned out to be widgets (held without counting; they
    // unregister before they go). A new listener hears at once of every such chip plugged in
    // now; later ones are reported when their probe runs out, and each one's removal.
    void RegisterWidgetListener(IUSBListener* AListener);
    void UnregisterWidgetListener(IUSBListener* AListener);
    // Listens to the USB handler installed now, unless already listening to it (a medium made
    // before the handler, or kept while the handler was replaced, catches up here).
    void Listen();
    // What the chip of that serial number is; nothing when no such chip is plugged in.
    std::optional<TUSBChipRole> ChipRole(const QString& ASerialNumber) const;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

private:
    struct TChip {
        TUSBDevice* Device = nullptr; // not owned: the USB handler frees it after the removal
        TUSBChipRole Role = TUSBChipRole::Probing;
        std::unique_ptr<TSerialDeframer> Deframer;
        std::int64_t SinceMs = -1; // the probe's start, on ClockMs (foundation/Clock.h)
        qint64 LastQueryMs = 0;
    };

    void DeviceInserted(TUSBDevice* ADevice);
    void DeviceRemoved(const TUSBDeviceInfo& AInfo);
    void StartReading(TChip& AChip, const QString& ASerialNumber);
    void SendQuery(TChip& AChip);
    bool StillPlugged(const QString& ASerialNumber, const TChip& AChip) const;
    void ProbeTick();
    void HandOver(const QString& ASerialNumber);
    void NotifyWidgetListeners(TUSBAction AAction, const TUSBDeviceInfo& AInfo);
    void InfoReply(IOSCMethod* AMethod);

    IntfPtr<IOSCServer> FServer;
    IntfPtr<IOSCMethodReceiverDefault> FOSCReceiver;
    TUSBDevice* FSender = nullptr; // set only while a reply is decoded
    std::map<QString, TChip> FChips;
    std::vector<IUSBListener*> FWidgetListeners; // not counted
    std::unique_ptr<TTimer> FProbeTimer;
    // Read callbacks handed to devices check it: they may outlive the medium.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    TUSBHandler* FListenHandler = nullptr; // the handler listened to (not owned)
};

class TOTIntf_USB : public TOTIntf, public virtual IOT_Media_Intf_USB {
    KORVEL_INTERFACES(TOTIntf, IOT_Media_Intf_USB)
public:
    explicit TOTIntf_USB(IDevice* ADevOwner);

protected:
    void HardwareAddressChanged() override;
    bool DoCanReachDevice() override { return true; }
    bool DoIsActive() override;
    IntfPtr<IOT_Media> DoMedia() override;
};

// The pairs of an identification reply: "key=value;" items; nothing when the text is not of
// that form.
std::optional<TStringsData> ParseUSBInfoReply(const QString& AText);

void InitOTMediaUSB();
void FinalizeOTMediaUSB();
TOTMediaUSB* OTMediaUSB();
IntfPtr<IOT_Media_Intf> CreateOTIntfUSB(IDevice* ADevice);

} // namespace korvel
