// TOTDevice: a device of the older packet protocol as the rest of the system sees it, an
// Ethernet client of the older protocol that also implements IDevice, so that choosers,
// helper forms and models treat old and new devices alike.
//
// The device-class list holds the classes of the older-protocol device models; discovery
// creates a device by the type number of a reply from it (CreateFromType). The legacy firmware
// update converts an old device so that it comes back under the OSC layer and finishes its
// update there (StartOSCUpdate), waiting for it a bounded time that the operator can cut short.
#pragma once

#include "devcomm/Intf.OT.h"
#include "devcomm/older/OTEthernetDevice.h"
#include "foundation/Intf.Messages.h"
#include "foundation/Timing.h"

#include <functional>
#include <vector>

namespace korvel {

class TOTDevice;

// One class of the device-class list: its type number and how to make one.
struct TOTDeviceClass {
    QString ClassName;
    TOTDeviceType Tipo = 0;
    std::function<IntfPtr<TOTDevice>(const QString& APhysicalAddr)> Create;
};

// The class entry of a TOTDevice descendant T (T::ClassTipo(), T(physical address, timing)).
template <class T> TOTDeviceClass OTDeviceClassOf(const char* AClassName);

class TOTDeviceClassList {
public:
    void Add(TOTDeviceClass AClass) { FList.push_back(std::move(AClass)); }
    int Count() const { return static_cast<int>(FList.size()); }
    const TOTDeviceClass& Items(int AIndex) const {
        return FList.at(static_cast<std::size_t>(AIndex));
    }
    // The first class of that type number (low byte compared); nullptr when none.
    const TOTDeviceClass* FindByTipo(std::uint16_t AType) const;
    void Clear() { FList.clear(); }

private:
    std::vector<TOTDeviceClass> FList;
};

// The list, created on first use and emptied by FinalizeOTDevices.
TOTDeviceClassList& GetOTDeviceClassList();

// The older protocol's device times, read through Timing<TOTDeviceTiming>()
// (foundation/Timing.h); tests shorten them.
struct TOTDeviceTiming {
    // The client times of devices made from the class list.
    TOTClientTiming Client;
    // How long StartOSCUpdate waits for the rebooted device to announce itself (milliseconds).
    int ReturnTimeoutMs = 180000;
};

class TOTDevice : public TOTEthernetDevice, public virtual IDevice {
    KORVEL_INTERFACES(TOTEthernetDevice, IDevice)
public:
    explicit TOTDevice(const QString& APhysicalAddr,
                       TOTClientTiming ATiming = korvel::Timing<TOTDeviceTiming>().Client);
    ~TOTDevice() override;

    // The type number of the class.
    static TOTDeviceType ClassTipo() { return 1; }
    // A device of the first listed class of that type number (low byte); empty when none.
    static IntfPtr<TOTDevice> CreateFromType(const QString& APhysicalAddr, std::uint16_t AType);
    // Continues an update under the OSC layer: waits, processing messages, until the device
    // server lists a device of the newer layer with that serial number, then hands it the
    // update. False when it does not appear within its return time (TOTDeviceTiming), when the
    // operator cancels the wait, or when no device server exists.
    static bool StartOSCUpdate(const QString& APhysicalAddr);

    // Class-level operations.
    virtual QString getDevName() { return QStringLiteral("UNKNOWN DEVICE"); }
    virtual QString getMedia() { return MediumName(); }
    virtual TOTDeviceType getTipo() { return ClassTipo(); }
    virtual void drawIcon() {}
    // A veto asked before an update; true cancels it.
    virtual bool CancelUpdate() { return false; }
    // The legacy firmware update: 0 success, 1 failure.
    virtual int UpdateLegacy();
    bool Conectable() { return mInv == 0 && NotUpdated() == 0; }

    // IDevice
    IntfPtr<IMsgServer> GetMsgServer() override { return FMsgServer; }
    QString Name() override { return fInfo; }
    void SetName(const QString& Value) override;
    double TimeStamp() override { return fTimeStamp; }
    void SetTimeStamp(double Value) override { TOTClient::SetTimeStamp(Value); }
    QString NameType() override { return getDevName(); }
    QString Group() override { return fGrupo; }
    void SetGroup(const QString& Value) override;
    void AllowTx(bool) override {}
    bool IsTxAllowed() override { return true; }
    QString SerialNumber() override { return fPhysicalAddr; }
    void SetPassword(const QString& APassword, std::uint32_t AFlags) override;
    std::uint32_t GetPasswordFlags() override { return fpassWordFlags; }
    void SetPasswordFlags(std::uint32_t AFlags) override;
    void SetOptions(std::uint32_t AOptions) override;
    std::uint32_t GetOptions() override { return FOptions; }
    std::uint8_t VHardware() override { return fVHardware; }
    std::uint16_t VProt() override { return fVProt; }
    std::uint16_t VBoot() override { return fVBoot; }
    QString VApp() override { return QString::number(fVDisp) + QStringLiteral(".0.0"); }
    QString VAppCurrent() override { return QStringLiteral("9.51.0"); }
    TIaAObject* GetDeviceObject() override { return this; }
    TOTDeviceType GetDevType() override { return getTipo(); }
    int MemoryState() override { return mInv; }
    bool Connect() override { return TOTClient::Connect(); }
    void Disconnect() override { TOTClient::Disconnect(); }
    bool CanReachDevice() override { return TOTEthernetDevice::CanReachDevice(); }
    void Update() override;
    void UpdateContinueFromOldOTDevice() override {}
    void Restart() override { ResetDevice(); }
    void ClearNotResponding() override {}
    bool IsVersionOK() override { return NotUpdated() == 0; }
    bool IsUpdating() override { return FIsUpdating; }
    bool IsRebooting() override { return false; }
    bool IsConnectable() override;
    bool IsConnectedToAnother() override { return yaConectado; }
    bool IsNotResponding() override { return fNotResponding; }
    bool IsConnected() override { return TOTClient::IsConnected(); }
    TDeviceState State() override;
    int StringsCount() override { return 0; }
    TStringsPair getStringsPair(int) override { return {}; }
    QString getStringsValue(const QString&) override { return {}; }
    void RefreshFromNetwork(const TStringsData&) override {}
    void Synchronize(TSynchronizationOption) override {}
    int HW_IntfCount() override { return 1; }
    IntfPtr<IOT_Media_Intf> getHwIntf(int) override { return FDevMedia; }
    IntfPtr<IOT_Media_Intf> getHwIntfByMedia(const QString& AMediaName) override;
    void AddHwIntf(IOT_Media_Intf*) override {}

    // Commands.
    // "Check Pass": the four-digit number the operator typed and the flags.
    void enviaPassword(std::uint32_t APass, std::uint32_t AFlags);
    // "Get info" of a preset, when connected.
    void enviaPeticionInfo(int ANumConfig);
    // Writes a preset in chunks of at most 256 bytes, waiting after each until it is
    // acknowledged. True when every chunk went and the device is still connected.
    bool enviaPreset(const QByteArray& AStream, int APreset);
    void ExecutePreset(int APreset);
    void SavePreset(int APreset);
    int EditingPreset() const { return fEditingConfig; }
    void SetEditingPreset(int AValue);
    bool NotResponding() const { return fNotResponding; }
    void SetNotResponding(bool AValue) { fNotResponding = AValue; }
    virtual bool LinkWith(IDevice*) { return false; }

    const QString& PhysicalAddr() const { return fPhysicalAddr; }
    bool PrimeraVez() const { return primeraVez != 0; }

    using TOTEthernetDevice::UpdateFromDiscover;
    void UpdateFromDiscover(const pkt_respuestaDiscover& AReply, const QString& AIPText) override;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    void DoDisconnected(int AKind) override;
    void DoPacketReceived(const pkt_cabecera& APacket, const QByteArray& AExtra) override;
    // A "Set Config" with the current time stamp.
    void SendSetConfig(int ANumConfig, std::uint16_t AWhatToDo);

    QString fPhysicalAddr;
    QString fInfo;
    QString fGrupo;
    bool fNotResponding = false;
    std::uint32_t fpassWordFlags = 0;
    int fEditingConfig = -1;
    std::uint32_t FOptions = 0;
    bool FIsUpdating = false;
    IntfPtr<IMsgServer> FMsgServer;
    IntfPtr<IOT_Media_Intf> FDevMedia;
    int mInv = 0;
    int primeraVez = 0;
    bool yaConectado = false;
    QString tipoString, subTipoString;

private:
    void Notify(const TGUID& AType, std::initializer_list<void*> AParams);
};

// The legacy firmware update of a device: 0 success, 1 failure (missing or corrupt files,
// no connection, a failed transfer, or a device that did not come back under OSC).
int UpdateLegacyFirmware(TOTDevice* ADevice);

// The device of the newer layer that the server lists under that serial number; devices of
// the older protocol under the same number do not count. Empty when there is none.
IntfPtr<IDevice> FindNewerLayerDevice(IOT_Server* AServer, const QString& ASerialNumber);

// Binds discovery of the older protocol to the device-class list and the device server to the
// older protocol's server. Part of the device layer's start-up.
void InitializeOTDevices();
void FinalizeOTDevices();

template <class T> TOTDeviceClass OTDeviceClassOf(const char* AClassName) {
    return TOTDeviceClass{QString::fromLatin1(AClassName), T::ClassTipo(),
                          [](const QString& APhysicalAddr) -> IntfPtr<TOTDevice> {
                              return TIaAObject::Create<T>(
                                  APhysicalAddr, korvel::Timing<TOTDeviceTiming>().Client);
                          }};
}

} // namespace korvel
