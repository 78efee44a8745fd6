// TFTD2XXDev: the USB device class of the maker's FTDI USB-serial chips (0403/6001), opened
// by serial number through the FTDI library (FTD2XX.DLL.h).
//
// Opening tries once at once and, while the chip is held elsewhere, again on a retry timer
// until the opening time-out (5000 ms) passes; the GUI thread is never held. When it gives
// up, the operator is told once and the registry keeps the device without an object.
//
// Reception: the library has no queue-status call, so each opened device has a reader thread
// that blocks in the driver's read and hands what arrives to the GUI thread, where
// DataReceived passes it on. Writes, settings and closing run on the GUI thread.
//
// The library does not make one context safe for two threads: every call on the context runs
// under one lock. The GUI thread has precedence: while it waits for the lock the reader does
// not start another read, so a write waits at most for one read (the chip answers within its
// latency timer, 1 ms).
#pragma once

#include "foundation/Clock.h"
#include "foundation/GuiThreadQueue.h"
#include "transport/System.USB.h"
#include "transport/FTD2XX.DLL.h"
#include "foundation/Timing.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvel {

inline constexpr std::uint16_t FTDI_VID = 0x0403;
inline constexpr std::uint16_t FTDI_PID = 0x6001;

// Flow-control modes.
inline constexpr std::uint16_t FT_FLOW_NONE = 0x0000;
inline constexpr std::uint16_t FT_FLOW_RTS_CTS = 0x0100;
inline constexpr std::uint16_t FT_FLOW_DTR_DSR = 0x0200;
inline constexpr std::uint16_t FT_FLOW_XON_XOFF = 0x0400;

// Data characteristics as the driver numbers them.
inline constexpr std::uint8_t FT_BITS_7 = 7, FT_BITS_8 = 8;
inline constexpr std::uint8_t FT_STOP_BITS_1 = 0, FT_STOP_BITS_15 = 1, FT_STOP_BITS_2 = 2;
inline constexpr std::uint8_t FT_PARITY_NONE = 0, FT_PARITY_ODD = 1, FT_PARITY_EVEN = 2,
                              FT_PARITY_MARK = 3, FT_PARITY_SPACE = 4;

inline constexpr const char* FTDI_OPEN_FAILED =
    "Unable to open device. Maybe you are running multiple instances of the application?";

// The FTDI access's times (milliseconds), read through Timing<TFTDITiming>()
// (foundation/Timing.h); tests shorten them.
struct TFTDITiming {
    // How long opening is retried, and how often.
    int OpenTimeoutMs = 5000;
    int OpenRetryMs = 50;
};

class TFTD2XXDev : public TUSBDevice {
public:
    using TNotifyEvent = std::function<void(TFTD2XXDev* Sender)>;

    // Sets the defaults and the serial number, which opens the device. Raises when the
    // driver library is missing.
    TFTD2XXDev(std::uint16_t AVID, std::uint16_t APID, const QString& ASerialNumber);
    ~TFTD2XXDev() override;

    // The pair this class serves.
    static constexpr std::uint16_t ClassVID() { return FTDI_VID; }
    static constexpr std::uint16_t ClassPID() { return FTDI_PID; }

    static std::unique_ptr<TUSBDevice> Create(std::uint16_t AVID, std::uint16_t APID,
                                              const QString& ASerialNumber);

    bool IsOpened() const override { return FFT_Handle != nullptr; }
    bool IsOpening() const override { return FOpeningTimer->IsActive(); }
    bool WriteData(const std::uint8_t* ABuffer, int ACount) override;
    // The device was unplugged: close the handle (the driver frees its resources).
    void Disconnected() override;

    ftdi_context* FT_Handle() const { return FFT_Handle; }
    QString FT_SerialNumber() const { return FSerialNumber; }
    void SetFT_SerialNumber(const QString& Value);
    QString FT_Description() const { return FDescription; }
    std::uint32_t FT_BaudRate() const { return FFT_Baud; }
    void SetFT_BaudRate(std::uint32_t Value);
    std::uint8_t FT_DataBits() const { return FFT_DataBits; }
    void SetFT_DataBits(std::uint8_t Value);
    std::uint8_t FT_StopBits() const { return FFT_StopBits; }
    void SetFT_StopBits(std::uint8_t Value);
    std::uint8_t FT_Parity() const { return FFT_Parity; }
    void SetFT_Parity(std::uint8_t Value);
    std::uint16_t FT_FlowControl() const { return FFlowControl; }
    void SetFT_FlowControl(std::uint16_t Value);
    std::uint8_t FT_FlowXOn() const { return FFLowXOn; }
    void SetFT_FlowXOn(std::uint8_t Value);
    std::uint8_t FT_FlowXOff() const { return FFlowXOff; }
    void SetFT_FlowXOff(std::uint8_t Value);
    bool FT_FlowDTR() const { return FFlowDTR; }
    void SetFT_FlowDTR(bool Value);
    bool FT_FlowRTS() const { return FFlowRTS; }
    void SetFT_FlowRTS(bool Value);

    // Bytes read from the chip and not yet handed to the GUI thread.
    int DataToReadCount() const;
    // The text of the last failed driver call (empty when none failed).
    QString LastError() const { return FLastError; }

    TNotifyEvent OnDeviceDestroyed() const { return FOnDeviceDestroyed; }
    void SetOnDeviceDestroyed(TNotifyEvent Value) { FOnDeviceDestroyed = std::move(Value); }

    // The most received bytes held for the GUI thread; more are dropped until it catches up.
    static constexpr qsizetype MaxPendingRx = 1 << 20;

private:
    void Open();
    bool TryOpen();
    void OpenTick();
    void OpenTimedOut();
    void Close();
    bool Check(const char* ACall, int AStatus);
    void ApplyBaudRate();
    void ApplyDataCharacteristics();
    void ApplyFlow();
    class TContextGuard; // GUI-thread access to the context
    void StartReader();
    void StopReader();
    void ReaderLoop();

    ftdi_context* FFT_Handle = nullptr;
    std::uint32_t FFT_Baud = 500000;
    std::uint8_t FFT_DataBits = FT_BITS_8;
    std::uint8_t FFT_StopBits = FT_STOP_BITS_2;
    std::uint8_t FFT_Parity = FT_PARITY_NONE;
    std::uint8_t FFLowXOn = 17;
    std::uint8_t FFlowXOff = 19;
    bool FFlowRTS = false;
    bool FFlowDTR = false;
    std::uint16_t FFlowControl = FT_FLOW_NONE;
    QString FDescription;
    QString FLastError;
    TNotifyEvent FOnDeviceDestroyed;

    std::unique_ptr<TTimer> FOpeningTimer; // the time-out of an opening under way
    std::unique_ptr<TTimer> FRetryTimer;   // the next attempt

    std::thread FReader;
    std::atomic<bool> FStopReader{false}; // set under FCtxLock
    std::mutex FCtxLock;                  // held for every driver call on FFT_Handle
    std::condition_variable FCtxFree;     // the GUI thread let the context go
    std::atomic<int> FCtxWaiting{0};      // GUI-thread callers waiting for FCtxLock
    // What the reader read, for DataReceived on the GUI thread, weighed by its bytes.
    TGuiThreadQueue FRxPending{{"FTDI data received", 0, 0, MaxPendingRx}};
};

// Start-up: loads the driver library (a missing one is logged, not raised) and registers the
// device class. Shut-down (after FinalizeUSB): unregisters it and releases the library.
void InitializeFTD2XX();
void FinalizeFTD2XX();

} // namespace korvel
