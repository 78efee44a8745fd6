// The device layer as the rest of the system sees it: the records and enumerations shared by
// every device, the device messages, IDevice, the device server and its media, and the routine
// variables through which devices, media and interfaces are created.
//
// Message parameters: every parameter of a device message is the address of a value. "device"
// is an IDevice*, "the interface" an IOT_Media_Intf*, "the strings" a TStringsData* (the
// handlers of msgDevRefreshBegin may mend them before they are applied),
// flags and options a std::uint32_t, texts a QString, results an int (handlers set it
// non-zero to stop a flow) and message texts a QString the handlers may replace.
#pragma once

#include "foundation/System.IntfClasses.h"
#include "osc/Intf.OSC.h"

#include <QString>

class QDateTime;

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace korvel {

class IMsgServer;
class IDevice;
class IOT_Server;
class IOT_Media;
class IOT_Media_Intf;

using TOTDeviceType = std::uint8_t;

// The registration of one device model.
struct TDevInfo {
    TOTDeviceType DevType = 0;
    QString Name;
    QString Description;
    QString DevGroup;    // group names separated by ";"
    QString VAppCurrent; // "major.minor.build" the program expects in the device
    int OSCMethodsCount = 0;
    std::vector<POSCMethodFootprint> OSCMethods;
};

// What discovery learned about a device: key/value pairs in the order they arrived.
struct TStringsPair {
    QString Key;
    QString Value;
    friend bool operator==(const TStringsPair&, const TStringsPair&) = default;
};
using TStringsData = std::vector<TStringsPair>;

// One IPv4 address of a device. Pairs compare on address and mask only.
struct TIPPair {
    QString IP;
    QString SubnetMask;
    QString DefaultGateway;
    bool IsEnabled = false;
    friend bool operator==(const TIPPair& a, const TIPPair& b) {
        return a.IP == b.IP && a.SubnetMask == b.SubnetMask;
    }
};

enum TDeviceStates : std::uint8_t {
    dsIsNotConnectable,
    dsIsNotResponding,
    dsIsNotUpdated,
    dsIsSuperUpdated,
    dsIsRefreshingFromNetwork,
    dsIsUpdating,
    dsIsRebooting,
    dsIsConnected,
    dsIsDisconnecting,
    dsIsSynchronizing,
    dsSyncLocal,
    dsSyncDevice,
    dsUpdateComesFromOldOTDevice
};

// The set of TDeviceStates, bit n = value n.
class TDeviceState {
public:
    constexpr TDeviceState() = default;
    constexpr TDeviceState(std::initializer_list<TDeviceStates> s) {
        for (auto v : s)
            include(v);
    }
    static constexpr TDeviceState FromBits(std::uint16_t ABits) {
        TDeviceState r;
        r.FBits = ABits;
        return r;
    }
    constexpr bool contains(TDeviceStates s) const { return (FBits >> s) & 1u; }
    constexpr void include(TDeviceStates s) {
        FBits = static_cast<std::uint16_t>(FBits | (1u << s));
    }
    constexpr void exclude(TDeviceStates s) {
        FBits = static_cast<std::uint16_t>(FBits & ~(1u << s));
    }
    constexpr std::uint16_t Bits() const { return FBits; }
    friend constexpr bool operator==(TDeviceState, TDeviceState) = default;

private:
    std::uint16_t FBits = 0;
};

enum TDeviceNotification { dnAdded, dnRemoved };
enum TSynchronizationOption { soDevice, soLocal };

// Creates a new device object of one model.
using TDevConstructor = std::function<IntfPtr<IDevice>()>;

// Device messages.
inline constexpr TGUID msgDevConnection = TGUID::parse("{D19B6262-0000-0001-0000-000000000000}");
inline constexpr TGUID msgDevHwIntfChanged = TGUID::parse("{D19B6262-0000-0002-0000-000000000000}");
inline constexpr TGUID msgDevStateChanged = TGUID::parse("{D19B6262-0000-0003-0000-000000000000}");
inline constexpr TGUID msgDevEvent = TGUID::parse("{D19B6262-0000-0005-0000-000000000000}");
inline constexpr TGUID msgDevTimeStamp = TGUID::parse("{D19B6262-0000-0006-0000-000000000000}");
inline constexpr TGUID msgDevPasswordSet = TGUID::parse("{D19B6262-0000-0008-0000-000000000000}");
inline constexpr TGUID msgDevPasswordFlags = TGUID::parse("{D19B6262-0000-0009-0000-000000000000}");
inline constexpr TGUID msgDevOptions = TGUID::parse("{D19B6262-0000-000A-0000-000000000000}");
inline constexpr TGUID msgDevUpdateBegin = TGUID::parse("{D19B6262-0000-000B-0000-000000000000}");
inline constexpr TGUID msgDevUpdateEnd = TGUID::parse("{D19B6262-0000-000C-0000-000000000000}");
inline constexpr TGUID msgDevRefreshBegin = TGUID::parse("{FFFFFFFE-0000-0004-0000-000000000000}");
inline constexpr TGUID msgDevRefreshEnd = TGUID::parse("{FFFFFFFE-0000-0003-0000-000000000000}");
// Shared by devices and instances: (sender IInterface*, new name QString).
inline constexpr TGUID msgNameChanged = TGUID::parse("{FFFFFFFF-0000-0001-0000-000000000000}");

class IDevice : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{08CF6668-C8C8-4908-AD54-71EF96490DD2}");
    virtual IntfPtr<IMsgServer> GetMsgServer() = 0;
    virtual QString Name() = 0;
    virtual void SetName(const QString& Value) = 0;
    // Days since 1899-12-30, the fraction of the day as the time.
    virtual double TimeStamp() = 0;
    virtual void SetTimeStamp(double Value) = 0;
    virtual QString NameType() = 0;
    virtual QString Group() = 0;
    virtual void SetGroup(const QString& Value) = 0;
    virtual void AllowTx(bool Value) = 0;
    virtual bool IsTxAllowed() = 0;
    virtual QString SerialNumber() = 0;
    virtual void SetPassword(const QString& APassword, std::uint32_t AFlags) = 0;
    virtual std::uint32_t GetPasswordFlags() = 0;
    virtual void SetPasswordFlags(std::uint32_t AFlags) = 0;
    virtual void SetOptions(std::uint32_t AOptions) = 0;
    virtual std::uint32_t GetOptions() = 0;
    virtual std::uint8_t VHardware() = 0;
    virtual std::uint16_t VProt() = 0;
    virtual std::uint16_t VBoot() = 0;
    virtual QString VApp() = 0;
    virtual QString VAppCurrent() = 0;
    // The implementing object (not counted).
    virtual TIaAObject* GetDeviceObject() = 0;
    virtual TOTDeviceType GetDevType() = 0;
    virtual int MemoryState() = 0;
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool CanReachDevice() = 0;
    virtual void Update() = 0;
    virtual void UpdateContinueFromOldOTDevice() = 0;
    virtual void Restart() = 0;
    virtual void ClearNotResponding() = 0;
    virtual bool IsVersionOK() = 0;
    virtual bool IsUpdating() = 0;
    virtual bool IsRebooting() = 0;
    virtual bool IsConnectable() = 0;
    virtual bool IsConnectedToAnother() = 0;
    virtual bool IsNotResponding() = 0;
    virtual bool IsConnected() = 0;
    virtual TDeviceState State() = 0;
    virtual int StringsCount() = 0;
    virtual TStringsPair getStringsPair(int Index) = 0;
    virtual QString getStringsValue(const QString& AKey) = 0;
    virtual void RefreshFromNetwork(const TStringsData& AStrings) = 0;
    virtual void Synchronize(TSynchronizationOption AOption) = 0;
    virtual int HW_IntfCount() = 0;
    virtual IntfPtr<IOT_Media_Intf> getHwIntf(int Index) = 0;
    virtual IntfPtr<IOT_Media_Intf> getHwIntfByMedia(const QString& AMediaName) = 0;
    virtual void AddHwIntf(IOT_Media_Intf* AIntf) = 0;
};

class IOT_DeviceNotifier : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{A0D4A0A7-FC04-4C6F-90DB-7A7AB480DC4C}");
    virtual void DeviceNotify(IOT_Server* AServer, IDevice* ADevice,
                              TDeviceNotification ANotification) = 0;
};

class IOT_Server : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{C0D0506C-B31B-42F1-AE11-F6A0229AD4BF}");
    virtual IntfPtr<IDevice> getDevices(int Index) = 0;
    virtual IntfPtr<IDevice> getDevicesSN(const QString& ASerialNumber) = 0;
    virtual int DevicesCount() = 0;
    virtual bool Active() = 0;
    virtual void SetActive(bool Value) = 0;
    virtual void AddDevice(IDevice* ADevice) = 0;
    virtual void RemoveDevice(IDevice* ADevice) = 0;
    virtual void SendDiscover() = 0;
    // Notifiers are not counted: a notifier unregisters before it goes.
    virtual void RegisterDeviceNotification(IOT_DeviceNotifier* ANotifier) = 0;
    virtual void UnregisterDeviceNotification(IOT_DeviceNotifier* ANotifier) = 0;
};

class IOT_Media : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{2F76F92F-D4C7-4240-92DD-A31807690BC9}");
    virtual QString Name() = 0;
    virtual void SendDiscover() = 0;
    virtual TGUID MediaIntf() = 0;
    virtual QString HardwareAddressTypeName() = 0;
};

// Data a hardware interface owns on behalf of its medium.
class TOTIntfUserData {
public:
    virtual ~TOTIntfUserData() = default;
};

class IOT_Media_Intf : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{43F955D2-B388-41F1-BCBA-A9C1F788536C}");
    // Not counted: the device owns its interfaces.
    virtual IDevice* DeviceOwner() = 0;
    virtual QString HardwareAddress() = 0;
    virtual void SetHardwareAddress(const QString& Value) = 0;
    virtual bool ReceivedStrings() = 0;
    virtual void SetReceivedStrings(bool Value) = 0;
    virtual TOTIntfUserData* UserData() = 0;
    // Takes ownership; the previous data is freed.
    virtual void SetUserData(std::unique_ptr<TOTIntfUserData> Value) = 0;
    virtual IntfPtr<IOT_Media> Media() = 0;
    virtual bool CanReachDevice() = 0;
    virtual bool IsActive() = 0;
    virtual IntfPtr<IOSCServer> GetOSCServer() = 0;
    virtual void InitFromNetwork(const TStringsData& AStrings) = 0;
    virtual void ActiveSearchForDevice(bool AOn) = 0;
};

class IOT_Media_Intf_USB : public virtual IOT_Media_Intf {
public:
    static constexpr TGUID IID = TGUID::parse("{11650403-65A8-404D-8FDA-BCFFF492120A}");
};

class IOT_Media_Intf_Ethernet : public virtual IOT_Media_Intf {
public:
    static constexpr TGUID IID = TGUID::parse("{2A24C639-7B66-471C-8EB0-42A74582819F}");
    virtual int IPPairCount() = 0;
    virtual TIPPair getIPPair(int Index) = 0;
    virtual void setIPPair(int Index, const TIPPair& APair) = 0;
    virtual int GetLocalPort() = 0;
    virtual int GetDevicePort() = 0;
    virtual void SetLocalPort(int Value) = 0;
    virtual TIPPair IPPairUsed() = 0;
};

// Routines of the device layer, bound where they are defined.
extern std::function<IOT_Server*()> GetOTServer;
extern std::function<void(const TDevInfo& AInfo, TDevConstructor AConstructor)> RegisterDevice;
extern std::function<void(std::vector<TOTDeviceType>& ATypes, std::vector<TDevInfo>& AInfos)>
    GetRegisteredDevices;
extern std::function<bool(TOTDeviceType AType, TDevInfo& AInfo)> GetDevInfo;
extern std::function<IntfPtr<IDevice>(TOTDeviceType AType)> CreateDeviceFromType;
extern std::function<void()> InitOTMedia;
extern std::function<IntfPtr<IOT_Media_Intf>(IDevice* ADevice)> CreateEthernetIntf;
extern std::function<IntfPtr<IOT_Media_Intf>(IDevice* ADevice)> CreateUSBIntf;
extern std::function<QString(IDevice* ADevice)> DeviceStateText;
// ARGB.
extern std::function<std::uint32_t(IDevice* ADevice)> DeviceStateColor;

// The methods of one reliable bundle.
using TOSCMethodArray = std::vector<IntfPtr<IOSCMethod>>;
// Told that a reliable bundle was acknowledged (or taken back locally), with its methods.
using TReliableMethodEvent = std::function<void(const TOSCMethodArray& AMethods)>;

// A device reached by OSC, with reliable bundles numbered by "/osc/flow".
class IOSCDevice : public virtual IDevice {
public:
    static constexpr TGUID IID = TGUID::parse("{57195DED-F830-4E07-A6F6-ED0CE1B67152}");
    // The OSC server of the first interface that heard the device, is active and can reach
    // it; else that of interface 0; empty without interfaces.
    virtual IntfPtr<IOSCServer> GetOSCServer() = 0;
    // Agrees the packet numbers with the device again; false when it never answered.
    virtual bool Renegotiate() = 0;
    // One method as a message, several as one bundle; no acknowledgement.
    virtual void SendMethods(const TOSCMethodArray& AMethods) = 0;
    // A bundle resent until the device acknowledges it; AOnSent is told then.
    virtual void SendReliableMethods(const TOSCMethodArray& AMethods,
                                     TReliableMethodEvent AOnSent) = 0;
    // Reliable bundles are waiting for their acknowledgement.
    virtual bool IsSendingReliableData() = 0;
};

// Creates the OSC device of a model. Without a constructor the OSC stack's method
// constructor is used; the receiver gets the device's own templates and is added to the OSC
// server of every hardware interface the device gets.
extern std::function<IntfPtr<IDevice>(
    IInterface* AOwner, const TDevInfo& AInfo, IntfPtr<IMsgServer> AMsgServer,
    TOSCMethodConstructor AMethodConstructor, IntfPtr<IOSCMethodReceiverDefault> AMethodReceiver)>
    CreateOSCDevice;

// Forgets every registration (program end, tests).
void ClearDeviceRegistry();

// The toolkit's date-time double: days since 1899-12-30, the fraction of the day as the time.
double DateTimeFromQDateTime(const QDateTime& AValue);
// The discovery form of a time stamp: the double's 8 bytes in hexadecimal, byte 0 first.
QString TimeStampToHex(double AValue);
// False, and AValue untouched, unless the text is exactly 16 hexadecimal digits.
bool TimeStampFromHex(const QString& AText, double& AValue);

} // namespace korvel
