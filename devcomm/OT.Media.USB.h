// The USB medium: every FTDI device of the maker that is plugged in is asked to identify
// itself ("/osc/info" over the USB serial framing); its answer becomes a device in the device
// server. And the USB hardware interface of a device, whose OSC server talks to the FTDI
// device with the interface's hardware address as serial number.
#pragma once

#include "devcomm/OT.Media.h"
#include "transport/System.USB.h"

#include <map>
#include <memory>

namespace korvel {

class TSerialDeframer;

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

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

private:
    void DeviceInserted(TUSBDevice* ADevice);
    void DeviceRemoved(const QString& ASerialNumber);
    void InfoReply(IOSCMethod* AMethod);

    IntfPtr<IOSCServer> FServer;
    IntfPtr<IOSCMethodReceiverDefault> FOSCReceiver;
    TUSBDevice* FSender = nullptr; // set only while a reply is decoded
    std::map<QString, std::unique_ptr<TSerialDeframer>> FDeframers;
    bool FListening = false;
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
