// The registry of USB devices of the maker: per vendor/product pair, the serial numbers of
// the attached devices, a device object for each one whose class is registered and opened,
// and the listeners that hear of insertions and removals of the pair.
//
// The back end (Linux.USB) reports devices with DeviceInserted / DeviceRemoved; everything
// here runs on the GUI thread. Listeners are held without counting: a listener unregisters
// itself before it goes.
#pragma once

#include "foundation/System.IntfClasses.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace korvel {

enum TUSBAction { uaInserted, uaRemoved };

struct TUSBPair {
    std::uint16_t VID = 0;
    std::uint16_t PID = 0;
    // PID in the high, VID in the low 16 bits.
    std::uint32_t Key() const { return (std::uint32_t(PID) << 16) | VID; }
    friend bool operator==(const TUSBPair&, const TUSBPair&) = default;
};

class TUSBDevice;

struct TUSBDeviceInfo {
    std::uint16_t VID = 0;
    std::uint16_t PID = 0;
    QString SerialNumber;
    // Not owned; nullptr when no class serves the pair or the device is not open (yet).
    TUSBDevice* Device = nullptr;
};

class IUSBListener : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{F7BBEB91-9AF9-4F64-8991-C0A9B7DDBF42}");
    virtual void USBNotify(TUSBAction AAction, const TUSBDeviceInfo& AInfo) = 0;
};

// Called with every byte received and not consumed yet; sets AConsumed to the number of
// bytes it took from the front.
using TUSBReadData =
    std::function<void(TUSBDevice* Sender, const QByteArray& AData, int& AConsumed)>;

// One attached device served by a registered class.
class TUSBDevice {
public:
    TUSBDevice(std::uint16_t AVID, std::uint16_t APID, QString ASerialNumber);
    virtual ~TUSBDevice();
    TUSBDevice(const TUSBDevice&) = delete;
    TUSBDevice& operator=(const TUSBDevice&) = delete;

    std::uint16_t VID() const { return FVID; }
    std::uint16_t PID() const { return FPID; }
    QString SerialNumber() const { return FSerialNumber; }

    // The device was unplugged.
    virtual void Disconnected() {}
    // Writes the bytes; true only when all of them went to the device.
    virtual bool WriteData(const std::uint8_t* ABuffer, int ACount);
    virtual bool IsOpened() const { return false; }
    // An opening that did not succeed at once is still being retried.
    virtual bool IsOpening() const { return false; }

    bool WriteBytes(const QByteArray& ABytes);

    // A device object of the class registered for the pair: nullptr when none serves it, when
    // it could not be opened, or when opening raised (reported, not passed on). A device whose
    // opening is still being retried is returned.
    static std::unique_ptr<TUSBDevice> CreateFromUSB(std::uint16_t AVID, std::uint16_t APID,
                                                     const QString& ASerialNumber);

    TUSBReadData OnReadData() const { return FOnReadData; }
    void SetOnReadData(TUSBReadData Value) { FOnReadData = std::move(Value); }

    // Called by the device classes, on the GUI thread, with newly read bytes.
    void DataReceived(const QByteArray& ABytes);

    // Told by the device when an opening under way has ended (AOpened: it is open now).
    using TOpenFinished = std::function<void(TUSBDevice* Sender, bool AOpened)>;
    void SetOnOpenFinished(TOpenFinished Value) { FOnOpenFinished = std::move(Value); }

    // The most unconsumed received bytes kept; beyond, the buffer is dropped.
    static constexpr qsizetype MaxUnconsumed = 1 << 20;

protected:
    void OpenFinished(bool AOpened);

    std::uint16_t FVID;
    std::uint16_t FPID;
    QString FSerialNumber;

private:
    TUSBReadData FOnReadData;
    TOpenFinished FOnOpenFinished;
    QByteArray FDataRead;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

using TUSBDeviceConstructor = std::function<std::unique_ptr<TUSBDevice>(
    std::uint16_t AVID, std::uint16_t APID, const QString& ASerialNumber)>;

struct TUSBDeviceClass {
    QString ClassName;
    TUSBPair Pair;
    TUSBDeviceConstructor Create;
};

class TUSBHandler {
public:
    TUSBHandler() = default;
    virtual ~TUSBHandler();
    TUSBHandler(const TUSBHandler&) = delete;
    TUSBHandler& operator=(const TUSBHandler&) = delete;

    // Adds the class unless it or another class for its pair is registered; attached devices
    // of the pair without a device object then get one. Works before the handler exists.
    static void RegisterUSBDeviceClass(const TUSBDeviceClass& AClass);
    static void UnregisterUSBDeviceClass(const QString& AClassName);
    void RegisterUSBListener(std::uint16_t AVID, std::uint16_t APID, IUSBListener* AListener);
    void UnregisterUSBListener(IUSBListener* AListener);

    // The opened device at a running index over all pairs; nullptr past the end.
    TUSBDevice* getUSBDevices(int AIndex) const;
    TUSBDevice* getUSBDevicesSN(const QString& ASerialNumber) const;
    // Every attached device of the pair (with or without a device object).
    std::vector<TUSBDeviceInfo> DevicesOf(std::uint16_t AVID, std::uint16_t APID) const;
    bool HasPair(std::uint16_t AVID, std::uint16_t APID) const;

    virtual void RefreshDevices() {}
    virtual void DeviceInserted(std::uint16_t AVID, std::uint16_t APID,
                                const QString& ASerialNumber);
    virtual void DeviceRemoved(std::uint16_t AVID, std::uint16_t APID,
                               const QString& ASerialNumber);

private:
    struct TDeviceEntry {
        TUSBDeviceInfo Info;
        std::unique_ptr<TUSBDevice> Owned; // opened, opening, or failed to open
    };
    struct TPairInfo {
        TUSBPair Pair;
        std::vector<IUSBListener*> Listeners;
        std::map<QString, TDeviceEntry> DevicesInfo;
    };

    void AttachDevice(TDeviceEntry& AEntry, std::unique_ptr<TUSBDevice> ADevice);
    void OpenFinished(TUSBPair APair, const QString& ASerialNumber, TUSBDevice* ADevice,
                      bool AOpened);
    void Notify(TUSBPair APair, const QString& ASerialNumber, TUSBAction AAction);
    void DropPairIfUnused(std::uint32_t AKey);
    void CreateMissingDevices(TUSBPair APair);
    const TDeviceEntry* FindEntry(TUSBPair APair, const QString& ASerialNumber) const;

    std::map<std::uint32_t, TPairInfo> FPairs;
};

// The one handler of the process: nullptr before InitializeUSB and after FinalizeUSB.
TUSBHandler* USBHandler();
// Makes AHandler the one handler (freeing the one before); nullptr frees it. The handler
// scans for attached devices once it is installed.
void InstallUSBHandler(std::unique_ptr<TUSBHandler> AHandler);

} // namespace korvel
