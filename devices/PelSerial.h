// The Pel gateways: Pel-GPIO (10 general-purpose inputs/outputs) and Pel-Serial (4 GPIOs, two
// UARTs, an Art-Net input with subnet and universe, a real-time clock). Both keep command lists
// on the device: one per GPIO event (activation, deactivation), one per memory bank and one run
// at start-up. The model mirrors the settings, sends every change to the device (one plain
// message, only when the value changed) and applies what the device reports without sending it
// back.
//
// Command-set index: 2 * g + e is GPIO g's event e (g from 0; e 0 activation, 1 deactivation);
// 2 * GPIOs + k is memory bank k; 2 * GPIOs + banks is the start-up set.
//
// The Pel-Serial is also an Art-Net output: its destination is the first of its addresses in
// 2.0.0.0/8 or 10.0.0.0/8, as for the Art-Net nodes; without one its interface says so.
//
// GUI thread only.
#pragma once

#include "blocks/CommandsExecutor.h"
#include "devices/OSCDeviceDMX.h"
#include "devices/Pel_DMX_Rx.h"

#include <QDateTime>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

enum TPelS_GPIOMode : std::uint8_t { gmInput = 0, gmOutput = 1 };

class IPelGPIOBase : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{5B1E7C2A-93D4-4F0B-A6E1-2C8D7F4A9B31}");
    virtual int GPIOCount() = 0;
    virtual int MemoryBankCount() = 0;
    // GPIOs and banks are indexed from 0; an index outside the model's range is ignored
    // (setters) or reads as input, off and empty (getters).
    virtual void SetGPIOMode(int AIndex, TPelS_GPIOMode AMode) = 0;
    virtual TPelS_GPIOMode GPIOMode(int AIndex) = 0;
    virtual void SetGPIOValue(int AIndex, bool AValue) = 0;
    virtual bool GPIOValue(int AIndex) = 0;
    virtual QString MemoryBankText(int AIndex) = 0;
    virtual void SetMemoryBankText(int AIndex, const QString& AText) = 0;
    // The command lists (owned by the model); storing a list sends it to the device.
    virtual TCommandsExecutor* Commander() = 0;
    // Runs command set ASetIndex on the device.
    virtual void RunCommandSet(int ASetIndex) = 0;
};

class IPelSerial : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{A4C3D9E0-1F6B-4E28-8B57-D03E6A1C4F92}");
    // Days since 1899-12-30, the fraction the time of day.
    virtual void SetDateTime(double AValue) = 0;
    virtual double DateTime() = 0;
    // UARTs are indexed from 0 (0 and 1).
    virtual void SetUartPhyMode(int AUart, std::uint8_t AMode) = 0;
    virtual std::uint8_t UartPhyMode(int AUart) = 0;
    virtual void SetUartRxMode(int AUart, std::uint8_t AMode) = 0;
    virtual std::uint8_t UartRxMode(int AUart) = 0;
    virtual void SetUartBaudRate(int AUart, std::uint32_t ARate) = 0;
    virtual std::uint32_t UartBaudRate(int AUart) = 0;
    virtual void SetDMXUniverse(std::uint32_t AValue) = 0;
    virtual std::uint32_t DMXUniverse() = 0;
    virtual void SetDMXSubnet(std::uint32_t AValue) = 0;
    virtual std::uint32_t DMXSubnet() = 0;
};

// --- The date text of the Pel-Serial's clock ---------------------------------------------------
// "weekday;day/month/year;hour:minute:second", the weekday 1 (Sunday) to 7 (Saturday), every
// number in plain decimal.

// Days since 1899-12-30 (the fraction the time of day) and back.
double PelDateTimeValue(const QDateTime& AValue);
QDateTime PelDateTimeFrom(double AValue);
// The text the device is sent.
QString PelDateText(double AValue);
// The date and time of a text from the device: seven whole-number fields, none negative, that
// give a date and time that exist (a two-digit year is taken in ACurrentYear's century);
// nothing otherwise.
std::optional<double> ParsePelDateText(const QString& AText, int ACurrentYear);

// --- The models --------------------------------------------------------------------------------

class TOT_PelGPIOBase : public TOSCDeviceDMX, public virtual IPelGPIOBase {
    KORVEL_INTERFACES(TOSCDeviceDMX, IPelGPIOBase)
public:
    TOT_PelGPIOBase(IInterface* AController, int AGpioCount, int AMemoryBankCount);
    ~TOT_PelGPIOBase() override;

    // IPelGPIOBase
    int GPIOCount() override { return FGpioCount; }
    int MemoryBankCount() override { return FMemoryBankCount; }
    void SetGPIOMode(int AIndex, TPelS_GPIOMode AMode) override;
    TPelS_GPIOMode GPIOMode(int AIndex) override;
    void SetGPIOValue(int AIndex, bool AValue) override;
    bool GPIOValue(int AIndex) override;
    QString MemoryBankText(int AIndex) override;
    void SetMemoryBankText(int AIndex, const QString& AText) override;
    TCommandsExecutor* Commander() override { return FCommander.get(); }
    void RunCommandSet(int ASetIndex) override;

    // The sends of one setting, as the setters make them.
    virtual void SendMemoryBankText(int AIndex);
    virtual void SendGPIOMode(int AIndex);
    virtual void SendGPIOValue(int AIndex);

    // The address of command set ASetIndex with its name parameters filled ("data" or "exec"
    // as last part); empty outside the executor.
    QString CommandSetAddress(int ASetIndex, const char* AAction) const;
    int CommandSetCount() const { return 2 * FGpioCount + FMemoryBankCount + 1; }

protected:
    void AfterConstructionSafe() override;
    void RegisterOSCHandlers() override;

    // Sends one method (plain) and posts the change notice.
    void SendAndNotify(IOSCMethod* AMethod);
    // Applies a device report with sending held on the server it came through.
    template <class F> void ApplyReport(IOSCServer* AServer, const char* AWhere, F&& AApply);
    // The 0-based number of name parameter AIndex of a received method, when it lies in
    // 0 .. ACount - 1; -1 otherwise.
    static int ReportedIndex(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint, int AIndex,
                             int ACount);

    int FGpioCount = 0;
    int FMemoryBankCount = 0;
    std::vector<bool> FGPIOValue;
    std::vector<TPelS_GPIOMode> FGPIOMode;
    std::vector<QString> FCommandsMemory;
    std::unique_ptr<TCommandsExecutor> FCommander;

private:
    void SendCommandSet(int ASetIndex);
    void CommandSetReceived(IOSCServer* AServer, IOSCMethod* AMethod);
    int ReceivedSetIndex(IOSCMethod* AMethod) const;
};

class TOT_PelSerial : public TOT_PelGPIOBase, public virtual IPelSerial {
    KORVEL_INTERFACES(TOT_PelGPIOBase, IPelSerial)
public:
    static constexpr TOTDeviceType DevType = 37;
    static constexpr int NGPIOs = 4;
    static constexpr int NBanks = 10;
    static constexpr int NUarts = 2;

    explicit TOT_PelSerial(IInterface* AController = nullptr);

    HResult QueryOwnInterface(const TGUID& iid, void** obj) override;
    void GetDevInfo(TDevInfo& AInfo) const override;
    IntfPtr<IOSCDevice> CreateDevice() const override;
    // The registry's constructor: the device of a new model object.
    static IntfPtr<IDevice> NewDevice();

    // IPelSerial
    void SetDateTime(double AValue) override;
    double DateTime() override { return FDateTime; }
    void SetUartPhyMode(int AUart, std::uint8_t AMode) override;
    std::uint8_t UartPhyMode(int AUart) override;
    void SetUartRxMode(int AUart, std::uint8_t AMode) override;
    std::uint8_t UartRxMode(int AUart) override;
    void SetUartBaudRate(int AUart, std::uint32_t ARate) override;
    std::uint32_t UartBaudRate(int AUart) override;
    void SetDMXUniverse(std::uint32_t AValue) override;
    std::uint32_t DMXUniverse() override { return FDMXUniverse; }
    void SetDMXSubnet(std::uint32_t AValue) override;
    std::uint32_t DMXSubnet() override { return FDMXSubnet; }

    virtual void SendDate();
    virtual void SendUartPhyMode(int AUart);
    virtual void SendUartRxMode(int AUart);
    virtual void SendUartBaudRate(int AUart);
    virtual void SendSubnet();
    virtual void SendUniverse();

    IDMXInterface* DMXInterface() const { return FDMXInterface; }
    IDMXArtNetInterfaceDelegate* ArtNetDelegate() const { return FDMXInterfaceDelegate; }
    bool HasArtNetDestination() {
        return TArtNetDestinationRule::HasDestination(FDMXInterfaceDelegate);
    }

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    void RegisterOSCHandlers() override;

private:
    void SendUartInt(const TOSCMethodFootprint& AFootprint, int AUart, std::int32_t AValue);

    IDMXInterface* FDMXInterface = nullptr; // parts
    IDMXArtNetInterfaceDelegate* FDMXInterfaceDelegate = nullptr;
    TArtNetDestinationRule FDestination;
    double FDateTime = 0;
    std::array<std::uint8_t, NUarts> FUartPhyMode{};
    std::array<std::uint8_t, NUarts> FUartRxMode{};
    std::array<std::uint32_t, NUarts> FUartBaudRate{};
    std::uint32_t FDMXUniverse = 0;
    std::uint32_t FDMXSubnet = 0;
};

class TOT_PelGPIO : public TOT_PelGPIOBase {
public:
    static constexpr TOTDeviceType DevType = 36;
    static constexpr int NGPIOs = 10;
    static constexpr int NBanks = 10;

    explicit TOT_PelGPIO(IInterface* AController = nullptr);
    void GetDevInfo(TDevInfo& AInfo) const override;
    IntfPtr<IOSCDevice> CreateDevice() const override;
    static IntfPtr<IDevice> NewDevice();

protected:
    void AfterConstructionSafe() override;
};

// Binds the gateways' constructors to their registration records (called by the device
// models' start-up).
void InitializePelGatewayModels();

} // namespace korvel
