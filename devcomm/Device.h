// TDevice: the base of the OSC device and of every device model. It keeps the device's
// identity, versions and state bits, owns its hardware interfaces (one per medium) and runs
// the connect, disconnect, restart, firmware update and synchronise flows through
// overridable steps.
//
// Tear-down: the last release runs BeforeDestruction while the device is whole, which
// unregisters the device's handlers, disconnects (through the most derived DoDisconnect) and
// lets the hardware interfaces go. The destructor does no virtual work.
#pragma once

#include "devcomm/Intf.OT.h"
#include "foundation/Intf.Messages.h"
#include "foundation/XML.Intf.h"

#include <QIODevice>

#include <memory>

namespace korvel {

// The firmware files the update sends. The device layer's start-up binds the loader to the
// firmware folder and the file test of DeviceFunctions (the type value decides; versions are
// not tested); unbound, no file passes and the update reports "Update File not found or
// corrupted.".
struct TFirmwareFile {
    QString FileName; // inside the firmware folder
    int FileType = 0; // the type value the file must carry
    int VersionValue = 0;
};
// Loads and checks one firmware file; false when it is missing or corrupted.
extern std::function<bool(const TFirmwareFile& AFile, QByteArray& AContents)> LoadFirmwareFile;

// The preset bank of a device, for synchronisation and the time-stamp message. Bound to
// "no preset bank" until the preset banks are built; they rebind it.
struct TDevicePresetHooks {
    // The device's IPreseteable, or empty when it has none.
    std::function<IntfPtr<IInterface>(IDevice* ADevice)> GetPreseteable;
    // Runs the synchronisation of a connected device with a preset bank.
    std::function<void(IDevice* ADevice, IInterface* APreseteable, TSynchronizationOption AOption)>
        Synchronize;
};
extern TDevicePresetHooks DevicePresetHooks;

class TDevice : public TIaAObject, public virtual IDevice, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IDevice, IXMLPersist)
public:
    struct TDevVersions {
        std::uint8_t VHardware = 0;
        std::uint16_t VProt = 0;
        std::uint16_t VBoot = 0;
        QString VApp;
    };

    TDevice(IInterface* AOwner, IntfPtr<IMsgServer> AMsgServer, const TDevInfo& AInfo);
    ~TDevice() override;

    // IDevice
    IntfPtr<IMsgServer> GetMsgServer() override { return FMsgServer; }
    QString Name() override { return FName; }
    void SetName(const QString& Value) override;
    double TimeStamp() override { return FTimeStamp; }
    void SetTimeStamp(double Value) override;
    QString NameType() override { return FDevInfo.Name; }
    QString Group() override { return FGroup; }
    void SetGroup(const QString& Value) override;
    void AllowTx(bool Value) override { DoAllowTx(Value); }
    bool IsTxAllowed() override { return DoIsTxAllowed(); }
    QString SerialNumber() override { return FSerialNumber; }
    void SetPassword(const QString& APassword, std::uint32_t AFlags) override {
        DoSetPassword(APassword, AFlags);
    }
    std::uint32_t GetPasswordFlags() override { return FPasswordFlags; }
    void SetPasswordFlags(std::uint32_t AFlags) override;
    void SetOptions(std::uint32_t AOptions) override { DoSetOptions(AOptions); }
    std::uint32_t GetOptions() override { return FOptions; }
    std::uint8_t VHardware() override { return FVersions.VHardware; }
    std::uint16_t VProt() override { return FVersions.VProt; }
    std::uint16_t VBoot() override { return FVersions.VBoot; }
    QString VApp() override { return FVersions.VApp; }
    QString VAppCurrent() override { return FDevInfo.VAppCurrent; }
    TIaAObject* GetDeviceObject() override { return this; }
    TOTDeviceType GetDevType() override { return FDevInfo.DevType; }
    int MemoryState() override { return FMemoryState; }
    bool Connect() override;
    void Disconnect() override;
    bool CanReachDevice() override { return DoCanReachDevice(); }
    void Update() override;
    void UpdateContinueFromOldOTDevice() override;
    void Restart() override;
    void ClearNotResponding() override;
    bool IsVersionOK() override;
    bool IsUpdating() override { return FDeviceState.contains(dsIsUpdating); }
    bool IsRebooting() override { return FDeviceState.contains(dsIsRebooting); }
    bool IsConnectable() override { return !FDeviceState.contains(dsIsNotConnectable); }
    bool IsConnectedToAnother() override { return false; }
    bool IsNotResponding() override { return FDeviceState.contains(dsIsNotResponding); }
    bool IsConnected() override { return FDeviceState.contains(dsIsConnected); }
    TDeviceState State() override { return FDeviceState; }
    int StringsCount() override { return static_cast<int>(FStrings.size()); }
    TStringsPair getStringsPair(int Index) override;
    QString getStringsValue(const QString& AKey) override;
    void RefreshFromNetwork(const TStringsData& AStrings) override;
    void Synchronize(TSynchronizationOption AOption) override;
    int HW_IntfCount() override { return static_cast<int>(FIntfList.size()); }
    IntfPtr<IOT_Media_Intf> getHwIntf(int Index) override;
    IntfPtr<IOT_Media_Intf> getHwIntfByMedia(const QString& AMediaName) override;
    void AddHwIntf(IOT_Media_Intf* AIntf) override { DoAddHwIntf(AIntf); }

    // Stores a new state set and announces it when it differs.
    void SetState(TDeviceState ANew);
    void IncludeState(TDeviceStates AState);
    void ExcludeState(TDeviceStates AState);
    // The integer before the first "." of VAppCurrent (0 when it is not a number).
    int VAPP_CURRENT_MAJOR();
    const TDevVersions& Versions() const { return FVersions; }
    const TDevVersions& PrevVersion() const { return FPrevVersion; }
    std::uint32_t FlagsPassword() const { return FFlagsPassword; }
    const TDevInfo& DevInfo() const { return FDevInfo; }
    // The sender identity of this device's messages.
    TMsgOwner MsgOwner() const { return TMsgOwner(this); }

    // IXMLPersist: the identity, as the attribute "SerialNumber" of a project node. Loading
    // takes the stored serial number only while the device has none.
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;
    // Puts back the serial number the device had before a load that was then refused: loading
    // the old settings again fills only an empty one, so it cannot empty it.
    void RestoreSerialNumber(const QString& AValue) { FSerialNumber = AValue; }

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    // Overridable steps.
    virtual void DoSetPassword(const QString& APassword, std::uint32_t AFlags);
    virtual void DoSetOptions(std::uint32_t AOptions);
    virtual void DoAllowTx(bool) {}
    virtual bool DoIsTxAllowed() { return true; }
    virtual void NameChanged() {}
    virtual void GroupChanged() {}
    virtual void TimeStampChanged();
    virtual void StateChanged();
    // Flow steps return 0 to go on; non-zero stops the flow (AText then says why).
    virtual int UpdateBegin(QString& AText);
    virtual int UpdateFirmware(QString& AText, bool& ASent);
    virtual int UpdateEnd(QString& AText);
    // Sends one firmware file; true means failure.
    virtual bool DoSendUpdate(QIODevice& AStream, int AVersionValue, std::uint16_t AVProt);
    virtual void CheckVersions();
    virtual void UpdateConnectable();
    virtual void DoRestart() {}
    virtual void NotifyDevEvent(int AValue);
    virtual bool DoConnect() { return false; }
    virtual void DoDisconnect() {}
    virtual void ConnectionChanged();
    virtual void UpdateFromStrings(const TStringsData& AStrings);
    virtual bool DoCanReachDevice();
    virtual void DoAddHwIntf(IOT_Media_Intf* AIntf);

    // Sends a message of this device on its message server.
    void Notify(const TGUID& AType, std::initializer_list<void*> AParams);
    // The previous version as the update-end message carries it.
    QString PrevVersionText() const;

    QString FName;
    QString FSerialNumber;
    QString FGroup;
    double FTimeStamp = 0;
    std::uint32_t FFlagsPassword = 0;
    IntfPtr<IMsgServer> FMsgServer;
    std::uint32_t FPasswordFlags = 0;
    std::uint32_t FOptions = 0;
    std::vector<IntfPtr<IOT_Media_Intf>> FIntfList;
    TDeviceState FDeviceState;
    TDevVersions FPrevVersion;
    TDevVersions FVersions;
    bool FRestarting = false; // Restart runs (its pause must not start it again)
    int FMemoryState = 0;
    TStringsData FStrings;
    TDevInfo FDevInfo;
};

// Grades a device's application version against the expected one: -1 older, 0 equal,
// 1 newer. A different number of parts counts as older.
int CompareDeviceAppVersion(const QString& ADevice, const QString& AExpected);

} // namespace korvel
