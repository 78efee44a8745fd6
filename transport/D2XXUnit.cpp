/*
 * Drives one FTDI chip through the ftdi_* entry points obtained from TFTD2XX_DLL. Construction
 * starts opening. A repeating timer retries the open until a single-shot timer gives up, and a
 * successful open applies the stored line settings and starts a reader thread. The reader loops on
 * blocking reads and posts each chunk to FRxPending for DataReceived. Settings, writes and Close
 * take FCtxLock through TContextGuard, whose waiting count makes the reader hold off its next
 * read. Close stops the timers, joins the reader, then closes and frees the context.
 */
#include "transport/D2XXUnit.h"

#include "foundation/SafeCall.h"

#include <chrono>
#include <climits>

namespace korvel {

namespace {
// How long one driver read may block; bounds how long closing waits for the reader.
constexpr int kReadTimeoutMs = 100;
// The chip sends what it holds after this many ms (its smallest latency).
constexpr unsigned char kLatencyMs = 1;
} // namespace

// Holds the context for the GUI thread; the reader stands back while one is waiting.
class TFTD2XXDev::TContextGuard {
public:
    // The waiting count is raised before blocking on the lock, so the reader's wait predicate sees
    // a queued caller and starts no new read; it drops once the lock is held.
    explicit TContextGuard(TFTD2XXDev& ADev) : FDev(ADev) {
        ++FDev.FCtxWaiting;
        FLock = std::unique_lock(FDev.FCtxLock);
        --FDev.FCtxWaiting;
    }
    // Notifying after unlocking wakes the reader, which is waiting for FCtxWaiting to be back at
    // zero.
    ~TContextGuard() {
        FLock.unlock();
        FDev.FCtxFree.notify_all();
    }
    TContextGuard(const TContextGuard&) = delete;
    TContextGuard& operator=(const TContextGuard&) = delete;

private:
    TFTD2XXDev& FDev;
    std::unique_lock<std::mutex> FLock;
};

TFTD2XXDev::TFTD2XXDev(std::uint16_t AVID, std::uint16_t APID, const QString& ASerialNumber)
    : TUSBDevice(AVID, APID, ASerialNumber) {
    // Both timers exist before Open runs, because Open starts them when the first attempt fails.
    FOpeningTimer =
        CreateTimer(TTimer::tkSingleShot, "FTDI open time-out", [this] { OpenTimedOut(); });
    FRetryTimer = CreateTimer(TTimer::tkRepeating, "FTDI open", [this] { OpenTick(); });
    Open();
}

TFTD2XXDev::~TFTD2XXDev() {
    // Listeners are told before Close runs.
    if (FOnDeviceDestroyed) GuardedCall("FTDI device destroyed", [&] { FOnDeviceDestroyed(this); });
    Close();
}

std::unique_ptr<TUSBDevice> TFTD2XXDev::Create(std::uint16_t AVID, std::uint16_t APID,
                                               const QString& ASerialNumber) {
    return std::make_unique<TFTD2XXDev>(AVID, APID, ASerialNumber);
}

// ---- opening and closing -------------------------------------------------------------------

void TFTD2XXDev::Open() {
    // Stopping both timers first lets Open be called again, as SetFT_SerialNumber does, without an
    // earlier attempt's timers still running.
    FOpeningTimer->Stop();
    FRetryTimer->Stop();
    if (TryOpen()) return;
    // Only a failed first try starts the timers: OpenTick retries every OpenRetryMs until
    // OpenTimedOut fires after OpenTimeoutMs.
    FOpeningTimer->Start(Timing<TFTDITiming>().OpenTimeoutMs);
    FRetryTimer->Start(Timing<TFTDITiming>().OpenRetryMs);
}

bool TFTD2XXDev::TryOpen() {
    const TFTDIFunctions& f = TFTD2XX_DLL::Functions();
    // Every entry point that opening needs is checked before anything is allocated.
    auto ftdiNew = TFTD2XX_DLL::Need(f.ftdi_new);
    auto ftdiFree = TFTD2XX_DLL::Need(f.ftdi_free);
    auto findAll = TFTD2XX_DLL::Need(f.ftdi_usb_find_all);
    auto listFree = TFTD2XX_DLL::Need(f.ftdi_list_free);
    auto getStrings = TFTD2XX_DLL::Need(f.ftdi_usb_get_strings);
    auto openDev = TFTD2XX_DLL::Need(f.ftdi_usb_open_dev);
    // ReaderLoop calls ftdi_read_data without checking it, so its presence is required here,
    // before any chip is opened.
    TFTD2XX_DLL::Need(f.ftdi_usb_close);
    TFTD2XX_DLL::Need(f.ftdi_read_data);

    ftdi_context* ctx = ftdiNew();
    if (!ctx) {
        FLastError = QStringLiteral("ftdi_new - Insufficient Resources");
        return false;
    }
    // The serial number is compared as Latin-1 bytes against the string the chip reports.
    const QByteArray wanted = FSerialNumber.toLatin1();
    ftdi_device_list* list = nullptr;
    const int count = findAll(ctx, &list, FVID, FPID);
    bool opened = false;
    QString description;
    // A negative count is an error, so the list is walked only when the count is positive.
    for (ftdi_device_list* node = count > 0 ? list : nullptr; node; node = node->next) {
        char desc[128] = {};
        char serial[128] = {};
        // One byte is held back from each buffer, so the zero-filled arrays stay terminated
        // however long the string is.
        if (getStrings(ctx, node->dev, nullptr, 0, desc, sizeof desc - 1, serial,
                       sizeof serial - 1) < 0)
            continue;
        if (wanted != QByteArray(serial)) continue;
        const int rc = openDev(ctx, node->dev);
        if (rc == 0) {
            opened = true;
            description = QString::fromLatin1(desc);
        } else {
            // Retried quietly; the operator hears once when opening is given up.
            FLastError = TFTD2XX_DLL::ErrorText("ftdi_usb_open_dev", rc, ctx);
        }
        // The first chip with a matching serial ends the search, whether or not it opened.
        break;
    }
    // The device list is freed whether or not a chip was opened.
    if (list) listFree(&list);
    if (!opened) {
        // A failing search is reported through Check; a serial with no match leaves FLastError as
        // any failed open set it.
        if (count < 0) Check("ftdi_usb_find_all", count);
        ftdiFree(ctx);
        return false;
    }
    FFT_Handle = ctx;
    FDescription = description;
    ctx->usb_read_timeout = kReadTimeoutMs;
    // The latency setter is optional and is skipped when the library lacks it.
    if (f.ftdi_set_latency_timer)
        Check("ftdi_set_latency_timer", f.ftdi_set_latency_timer(ctx, kLatencyMs));
    // Settings stored while the device was closed are applied now; a zero baud is skipped.
    if (FFT_Baud != 0) ApplyBaudRate();
    ApplyFlow();
    ApplyDataCharacteristics();
    // The reader starts only after the context is configured.
    StartReader();
    return true;
}

void TFTD2XXDev::OpenTick() {
    // Each retry is a full attempt with a fresh context; success stops both timers before
    // OpenFinished reports it.
    if (!TryOpen()) return;
    FOpeningTimer->Stop();
    FRetryTimer->Stop();
    OpenFinished(true);
}

void TFTD2XXDev::OpenTimedOut() {
    FRetryTimer->Stop();
    // Told once; the device stays closed.
    GuardedCall("FTDI open", [] { throw Exception(QString::fromLatin1(FTDI_OPEN_FAILED)); });
    OpenFinished(false);
}

void TFTD2XXDev::Close() {
    FOpeningTimer->Stop();
    FRetryTimer->Stop();
    if (!FFT_Handle) return;
    // The reader reads through its own copy of the pointer, so it is joined before the context is
    // freed.
    StopReader();
    {
        TContextGuard guard(*this);
        // Clearing FFT_Handle under the guard makes later settings and writes see a closed device.
        ftdi_context* ctx = std::exchange(FFT_Handle, nullptr);
        const TFTDIFunctions& f = TFTD2XX_DLL::Functions();
        if (f.ftdi_usb_close) f.ftdi_usb_close(ctx);
        if (f.ftdi_free) f.ftdi_free(ctx);
    }
    FDescription.clear();
    FRxPending.Clear();
}

void TFTD2XXDev::Disconnected() {
    Close();
}

void TFTD2XXDev::SetFT_SerialNumber(const QString& Value) {
    // A new serial closes the current chip and starts opening from scratch, timers included.
    Close();
    FSerialNumber = Value;
    Open();
}

// ---- settings ------------------------------------------------------------------------------

bool TFTD2XXDev::Check(const char* ACall, int AStatus) {
    // Any non-negative status counts as success; a negative one is stored as text with the call
    // name and logged.
    if (AStatus >= 0) return true;
    FLastError = TFTD2XX_DLL::ErrorText(ACall, AStatus, FFT_Handle);
    qWarning("FTDI %s: %s", qPrintable(FSerialNumber), qPrintable(FLastError));
    return false;
}

void TFTD2XXDev::ApplyBaudRate() {
    if (!FFT_Handle || FFT_Baud == 0) return;
    // The library takes an int, so values above INT_MAX are refused before the call.
    if (FFT_Baud > INT_MAX) {
        FLastError = QStringLiteral("ftdi_set_baudrate - Invalid Parameter");
        return;
    }
    TContextGuard guard(*this);
    Check("ftdi_set_baudrate", TFTD2XX_DLL::Need(TFTD2XX_DLL::Functions().ftdi_set_baudrate)(
                                   FFT_Handle, static_cast<int>(FFT_Baud)));
}

void TFTD2XXDev::ApplyDataCharacteristics() {
    if (!FFT_Handle) return;
    const bool valid = (FFT_DataBits == FT_BITS_7 || FFT_DataBits == FT_BITS_8) &&
                       FFT_StopBits <= FT_STOP_BITS_2 && FFT_Parity <= FT_PARITY_SPACE;
    if (!valid) {
        // The chip would take the bits as a different setting: leave it as it is.
        FLastError = QStringLiteral("ftdi_set_line_property - Invalid Parameter");
        return;
    }
    TContextGuard guard(*this);
    Check("ftdi_set_line_property",
          TFTD2XX_DLL::Need(TFTD2XX_DLL::Functions().ftdi_set_line_property)(
              FFT_Handle, static_cast<ftdi_bits_type>(FFT_DataBits),
              static_cast<ftdi_stopbits_type>(FFT_StopBits),
              static_cast<ftdi_parity_type>(FFT_Parity)));
}

void TFTD2XXDev::ApplyFlow() {
    if (!FFT_Handle) return;
    const TFTDIFunctions& f = TFTD2XX_DLL::Functions();
    TContextGuard guard(*this);
    // XON/XOFF mode passes its two characters; other modes pass the mode value itself.
    if (FFlowControl == FT_FLOW_XON_XOFF)
        Check("ftdi_setflowctrl_xonxoff",
              TFTD2XX_DLL::Need(f.ftdi_setflowctrl_xonxoff)(FFT_Handle, FFLowXOn, FFlowXOff));
    else
        Check("ftdi_setflowctrl", TFTD2XX_DLL::Need(f.ftdi_setflowctrl)(FFT_Handle, FFlowControl));
    // The DTR and RTS lines are set only in DTR/DSR mode.
    if (FFlowControl != FT_FLOW_DTR_DSR) return;
    Check("ftdi_setdtr", TFTD2XX_DLL::Need(f.ftdi_setdtr)(FFT_Handle, FFlowDTR ? 1 : 0));
    Check("ftdi_setrts", TFTD2XX_DLL::Need(f.ftdi_setrts)(FFT_Handle, FFlowRTS ? 1 : 0));
}

void TFTD2XXDev::SetFT_BaudRate(std::uint32_t Value) {
    // Each setter skips an unchanged value. A new one is applied at once when the device is open,
    // or stored for TryOpen to apply.
    if (Value == FFT_Baud) return;
    FFT_Baud = Value;
    ApplyBaudRate();
}

void TFTD2XXDev::SetFT_DataBits(std::uint8_t Value) {
    if (Value == FFT_DataBits) return;
    FFT_DataBits = Value;
    ApplyDataCharacteristics();
}

void TFTD2XXDev::SetFT_StopBits(std::uint8_t Value) {
    if (Value == FFT_StopBits) return;
    FFT_StopBits = Value;
    ApplyDataCharacteristics();
}

void TFTD2XXDev::SetFT_Parity(std::uint8_t Value) {
    if (Value == FFT_Parity) return;
    FFT_Parity = Value;
    ApplyDataCharacteristics();
}

void TFTD2XXDev::SetFT_FlowControl(std::uint16_t Value) {
    if (Value == FFlowControl) return;
    FFlowControl = Value;
    ApplyFlow();
}

void TFTD2XXDev::SetFT_FlowXOn(std::uint8_t Value) {
    if (Value == FFLowXOn) return;
    FFLowXOn = Value;
    ApplyFlow();
}

void TFTD2XXDev::SetFT_FlowXOff(std::uint8_t Value) {
    if (Value == FFlowXOff) return;
    FFlowXOff = Value;
    ApplyFlow();
}

void TFTD2XXDev::SetFT_FlowDTR(bool Value) {
    if (Value == FFlowDTR) return;
    FFlowDTR = Value;
    ApplyFlow();
}

void TFTD2XXDev::SetFT_FlowRTS(bool Value) {
    if (Value == FFlowRTS) return;
    FFlowRTS = Value;
    ApplyFlow();
}

// ---- data ----------------------------------------------------------------------------------

bool TFTD2XXDev::WriteData(const std::uint8_t* ABuffer, int ACount) {
    if (!FFT_Handle) {
        FLastError = QStringLiteral("ftdi_write_data - Device Not Opened");
        return false;
    }
    // A zero count succeeds and a negative one fails, both without a library call.
    if (ACount <= 0) return ACount == 0;
    TContextGuard guard(*this);
    const int rc =
        TFTD2XX_DLL::Need(TFTD2XX_DLL::Functions().ftdi_write_data)(FFT_Handle, ABuffer, ACount);
    if (rc == ACount) return true;
    // A short write returns no error code, so it gets its own message, for example "3 of 8 bytes
    // written".
    if (rc >= 0) {
        FLastError = QStringLiteral("ftdi_write_data - %1 of %2 bytes written").arg(rc).arg(ACount);
        qWarning("FTDI %s: %s", qPrintable(FSerialNumber), qPrintable(FLastError));
        return false;
    }
    return Check("ftdi_write_data", rc);
}

int TFTD2XXDev::DataToReadCount() const {
    // Each post to FRxPending is weighed by its byte count, so this gives the bytes queued and not
    // yet handled.
    return static_cast<int>(FRxPending.Cost());
}

void TFTD2XXDev::StartReader() {
    FStopReader = false;
    // The flag is cleared before the thread starts, so the reader of a new open does not see the
    // previous stop.
    FReader = std::thread([this] { ReaderLoop(); });
}

void TFTD2XXDev::StopReader() {
    {
        std::lock_guard lock(FCtxLock); // the reader checks the flag under the lock
        FStopReader = true;
    }
    // Waking the reader lets its wait see the flag; a read already in progress ends within the
    // read time-out.
    FCtxFree.notify_all();
    if (FReader.joinable()) FReader.join();
}

void TFTD2XXDev::ReaderLoop() {
    GuardedCall("FTDI reader", [&] {
        ftdi_context* ctx = FFT_Handle;
        const auto read = TFTD2XX_DLL::Functions().ftdi_read_data;
        unsigned char buf[4096];
        bool warned = false;
        for (;;) {
            int n = 0;
            std::chrono::steady_clock::time_point began;
            {
                std::unique_lock lock(FCtxLock);
                // The reader waits while any caller is queued for the context, and wakes for a
                // stop request.
                FCtxFree.wait(lock, [&] { return FStopReader.load() || FCtxWaiting.load() == 0; });
                if (FStopReader.load()) break;
                began = std::chrono::steady_clock::now();
                // The read holds the lock, so a caller waits for at most one read time-out.
                n = read(ctx, buf, sizeof buf);
            }
            if (n == 0) {
                // The read itself waits for the chip, which answers "nothing" when its latency
                // timer runs out (at most the read time-out): no pause of our own. Only a
                // driver that answers at once gets one, so the loop never spins.
                if (std::chrono::steady_clock::now() - began < std::chrono::microseconds(500))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (n < 0) {
                // An unplugged chip fails until the registry closes it.
                if (!warned) qWarning("FTDI %s: read failed (%d)", qPrintable(FSerialNumber), n);
                warned = true;
                // Failures are retried every 10 ms and logged only on the first of a run.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // A successful read re-arms the warning for the next run of failures.
            warned = false;
            // Dropped while the GUI thread is behind. The handler may free this device: the
            // queue then drops what is left.
            FRxPending.Post([this, bytes = QByteArray(reinterpret_cast<const char*>(buf),
                                                      n)] { DataReceived(bytes); },
                            n);
        }
    });
}

// ---- start-up ------------------------------------------------------------------------------

void InitializeFTD2XX() {
    // The order mirrors FinalizeFTD2XX: load and then register here, unregister and then unload
    // there.
    TFTD2XX_DLL::Load();
    TUSBHandler::RegisterUSBDeviceClass(TUSBDeviceClass{
        QStringLiteral("TFTD2XXDev"), TUSBPair{TFTD2XXDev::ClassVID(), TFTD2XXDev::ClassPID()},
        &TFTD2XXDev::Create});
}

void FinalizeFTD2XX() {
    TUSBHandler::UnregisterUSBDeviceClass(QStringLiteral("TFTD2XXDev"));
    TFTD2XX_DLL::Unload();
}

} // namespace korvel
