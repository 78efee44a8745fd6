/*
 * Models the Pel gateway nodes, Pel-Serial and Pel-GPIO, as OSC devices. TOT_PelGPIOBase keeps
 * per-GPIO modes and values, memory bank texts and numbered command sets (two per GPIO, then one
 * per bank, then the start-up set); each setter stores a changed value, sends one OSC method to
 * the device and announces the change. Reports from the device go through handlers registered in
 * RegisterOSCHandlers, which check the index named in the address and apply the value through the
 * same setters under a transmit hold. TOT_PelSerial adds UART settings, the Art-Net universe and
 * subnet, an Art-Net DMX output, and a clock held as a day count that the date helpers convert to
 * and from the device's text.
 */
#include "devices/PelSerial.h"

#include "devcomm/OT.OSCDevice.h"
#include "devices/ModelRegistration.h"
#include "dmx/DMX.Delegate.ArtNet.h"
#include "foundation/Clock.h"
#include "osc/OSC.Method.h"

#include <QDebug>

#include <cmath>

namespace korvel {

namespace {

TOSCMethodFootprint Fp(const char* AAddress, const char* ATypes, const char* AName,
                       const char* AArg = "", const char* ANameNames = "") {
    TOSCMethodFootprint f;
    f.Address = QString::fromLatin1(AAddress);
    f.ArgTypes = QString::fromLatin1(ATypes);
    f.MethodName = QString::fromLatin1(AName);
    f.ArgNames = QString::fromLatin1(AArg);
    f.ArgNameNames = QString::fromLatin1(ANameNames);
    return f;
}

const TOSCMethodFootprint FpGPIOMode = Fp("/gpio*/mode", "i", "GPIO Mode", "Mode", "GPIO");
const TOSCMethodFootprint FpGPIOValue = Fp("/gpio*/value", "i", "GPIO Value", "Value", "GPIO");
const TOSCMethodFootprint FpGPIOData =
    Fp("/gpio*/*/data", "b", "GPIO Commands", "Commands", "GPIO;Event");
const TOSCMethodFootprint FpMemoryData =
    Fp("/memory*/data", "b", "Bank Commands", "Commands", "Bank");
const TOSCMethodFootprint FpOnStartData = Fp("/onStart/data", "b", "Start-up Commands", "Commands");
const TOSCMethodFootprint FpMemoryCmd = Fp("/memory*/cmd", "s", "Bank Text", "Text", "Bank");
const TOSCMethodFootprint FpGPIOExec =
    Fp("/gpio*/*/exec", "", "Run GPIO Commands", "", "GPIO;Event");
const TOSCMethodFootprint FpMemoryExec = Fp("/memory*/exec", "", "Run Bank", "", "Bank");
const TOSCMethodFootprint FpOnStartExec = Fp("/onStart/exec", "", "Run Start-up Commands");
const TOSCMethodFootprint FpDate = Fp("/config/date", "s", "Date", "Date");
const TOSCMethodFootprint FpUartPhy = Fp("/serial*/phy", "i", "UART Phy Mode", "Mode", "UART");
const TOSCMethodFootprint FpUartRxMode = Fp("/serial*/rxmode", "i", "UART Mode", "Mode", "UART");
const TOSCMethodFootprint FpUartBaud =
    Fp("/serial*/baudrate", "i", "UART Baudrate", "Baudrate", "UART");
const TOSCMethodFootprint FpUniverse = Fp("/artnet/uni", "i", "Art-Net Universe", "Universe");
const TOSCMethodFootprint FpSubnet = Fp("/artnet/subnet", "i", "Art-Net Subnet", "Subnet");

const QString SPelGroup = QStringLiteral("Light Devices;Pel Serie");

// The length of a day in milliseconds; the fraction of a day count is scaled by it.
constexpr qint64 MsPerDay = 86400000;
// The day that counts as zero in the day-count values exchanged with the device.
const QDate DayZero(1899, 12, 30);

// A whole number of at most nine decimal digits and nothing else; -1 otherwise.
int WholeNumber(QStringView AText) {
    if (AText.isEmpty() || AText.size() > 9) return -1;
    int n = 0;
    for (QChar c : AText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

// When a registered model record exists, it replaces AInfo wholesale, except that the caller's
// description survives if the record has none. Without a record, the defaults are filled in with
// this model's type, name, the Pel group and an app version.
void ModelDevInfo(TDevInfo& AInfo, TOTDeviceType AType, const char* AName) {
    if (const TDevInfo* info = GetModelDevInfo(AType)) {
        // Saved before the copy below overwrites it.
        const QString description = AInfo.Description;
        AInfo = *info;
        if (AInfo.Description.isEmpty()) AInfo.Description = description;
        return;
    }
    TOSCDeviceFormBlock::DefaultDevInfo(AInfo);
    AInfo.DevType = AType;
    AInfo.Name = QString::fromLatin1(AName);
    AInfo.DevGroup = SPelGroup;
    AInfo.VAppCurrent = QStringLiteral("1.0.7");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Date text

// The whole part counts the days, the fraction is the time of day, always counted forwards
// from midnight: before the day zero the time's fraction is taken away from the (negative)
// day count, so -1.25 is 29 Dec 1899, 6:00.
double PelDateTimeValue(const QDateTime& AValue) {
    // For example, 2 Jan 1900 12:00 is three days after day zero plus half a day, giving 3.5.
    const double days = static_cast<double>(DayZero.daysTo(AValue.date()));
    const double time =
        static_cast<double>(AValue.time().msecsSinceStartOfDay()) / static_cast<double>(MsPerDay);
    // Subtracting on the negative side keeps the fraction's size equal to the time after midnight,
    // so PelDateTimeFrom can read it back with fabs.
    return days < 0 ? days - time : days + time;
}

// Inverse of PelDateTimeValue; non-finite or out-of-range values give an invalid QDateTime, which
// callers treat as no date.
QDateTime PelDateTimeFrom(double AValue) {
    // Beyond the years 1 .. 9999 there is no date to show.
    if (!std::isfinite(AValue) || AValue <= -693594.0 || AValue > 2958466.0) return {};
    // trunc rounds toward zero, so -1.25 gives a whole part of -1 and a fraction of 0.25 of a day
    // (6:00), read back as 29 Dec 1899, 6:00.
    double whole = std::trunc(AValue);
    // Rounding to whole milliseconds can reach a full day, for example for 3.99999999999.
    qint64 ms = std::llround(std::fabs(AValue - whole) * static_cast<double>(MsPerDay));
    if (ms >= MsPerDay) {
        // Rounded up to the next midnight: the day after, whatever the sign of the count.
        ms -= MsPerDay;
        whole += 1;
    }
    return QDateTime(DayZero.addDays(static_cast<qint64>(whole)),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

// Formats the value as weekday;day/month/year;hour:minute:second without zero padding, so 3.5 (a
// Tuesday) gives "3;2/1/1900;12:0:0". An invalid value gives empty text.
QString PelDateText(double AValue) {
    const QDateTime dt = PelDateTimeFrom(AValue);
    if (!dt.isValid()) return {};
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Sunday is day 1.
    const int weekday = d.dayOfWeek() % 7 + 1;
    return QStringLiteral("%1;%2/%3/%4;%5:%6:%7")
        .arg(weekday)
        .arg(d.day())
        .arg(d.month())
        .arg(d.year())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

// Reads the text PelDateText writes. ';', '/' and ':' are interchangeable separators. Fields are
// weekday, day, month, year, hour, minute, second, and the weekday is parsed but not checked
// against the date. Any failure gives nullopt.
std::optional<double> ParsePelDateText(const QString& AText, int ACurrentYear) {
    // Over-long text is refused before scanning.
    if (AText.size() > 256) return std::nullopt;
    int fields[7];
    int n = 0;
    qsizetype start = 0;
    // The loop runs one step past the end so that the last field is closed like the others.
    for (qsizetype i = 0; i <= AText.size(); ++i) {
        const bool end = i == AText.size();
        const QChar c = end ? QChar() : AText[i];
        if (!end && c != QLatin1Char(';') && c != QLatin1Char('/') && c != QLatin1Char(':'))
            continue;
        const int value = WholeNumber(QStringView(AText).mid(start, i - start));
        // An empty field, as in "3;;1", or a non-digit fails the whole text.
        if (value < 0) return std::nullopt;
        // Fields after the seventh are read but not used.
        if (n < 7) fields[n] = value;
        ++n;
        start = i + 1;
    }
    if (n < 7) return std::nullopt;
    int year = fields[3];
    // A year below 100 takes the century of ACurrentYear: year 7 read while ACurrentYear is 2150
    // becomes 2107.
    if (year < 100) year += ACurrentYear / 100 * 100;
    // The clock counts four-digit years.
    if (year > 9999) return std::nullopt;
    const QDate date(year, fields[2], fields[1]);
    // Day and month are checked through QDate, and the time through QTime, which refuses 24:00:00
    // and second 60.
    if (!date.isValid() || !QTime::isValid(fields[4], fields[5], fields[6], 0)) return std::nullopt;
    return PelDateTimeValue(QDateTime(date, QTime(fields[4], fields[5], fields[6])));
}

// ---------------------------------------------------------------------------------------------
// TOT_PelGPIOBase

TOT_PelGPIOBase::TOT_PelGPIOBase(IInterface* AController, int AGpioCount, int AMemoryBankCount)
    : TOSCDeviceDMX(AController, BoundFormClass<TOT_PelGPIOBase>()),
      FGpioCount(std::max(0, AGpioCount)), FMemoryBankCount(std::max(0, AMemoryBankCount)),
      FGPIOValue(static_cast<std::size_t>(FGpioCount), false),
      FGPIOMode(static_cast<std::size_t>(FGpioCount), gmInput),
      FCommandsMemory(static_cast<std::size_t>(FMemoryBankCount)),
      FCommander(std::make_unique<TCommandsExecutor>(CommandSetCount())) {
    // Each command set the commander reports as changed is sent to the device as that set's data
    // method.
    FCommander->SetOnCommandChange([this](int AIndex) { SendCommandSet(AIndex); });
}

TOT_PelGPIOBase::~TOT_PelGPIOBase() = default;

void TOT_PelGPIOBase::AfterConstructionSafe() {
    TOSCDeviceDMX::AfterConstructionSafe();
    // The base runs first, so FDevice is already set when the Ethernet interface hook receives it.
    if (FDevice && CreateEthernetIntf) CreateEthernetIntf(FDevice);
}

void TOT_PelGPIOBase::SendAndNotify(IOSCMethod* AMethod) {
    // Without a device, nothing is sent, but the change is still announced.
    if (FDevice) FDevice->SendMethods({IntfPtr<IOSCMethod>(AMethod)});
    NotifyChanged();
}

// Out-of-range indices and modes other than input and output are ignored; an unchanged mode sends
// nothing.
void TOT_PelGPIOBase::SetGPIOMode(int AIndex, TPelS_GPIOMode AMode) {
    if (AIndex < 0 || AIndex >= FGpioCount) return;
    if (AMode != gmInput && AMode != gmOutput) return;
    if (FGPIOMode[static_cast<std::size_t>(AIndex)] == AMode) return;
    FGPIOMode[static_cast<std::size_t>(AIndex)] = AMode;
    SendGPIOMode(AIndex);
}

TPelS_GPIOMode TOT_PelGPIOBase::GPIOMode(int AIndex) {
    // Out-of-range indices read as input.
    if (AIndex < 0 || AIndex >= FGpioCount) return gmInput;
    return FGPIOMode[static_cast<std::size_t>(AIndex)];
}

void TOT_PelGPIOBase::SetGPIOValue(int AIndex, bool AValue) {
    if (AIndex < 0 || AIndex >= FGpioCount) return;
    if (FGPIOValue[static_cast<std::size_t>(AIndex)] == AValue) return;
    FGPIOValue[static_cast<std::size_t>(AIndex)] = AValue;
    SendGPIOValue(AIndex);
}

bool TOT_PelGPIOBase::GPIOValue(int AIndex) {
    if (AIndex < 0 || AIndex >= FGpioCount) return false;
    return FGPIOValue[static_cast<std::size_t>(AIndex)];
}

QString TOT_PelGPIOBase::MemoryBankText(int AIndex) {
    if (AIndex < 0 || AIndex >= FMemoryBankCount) return {};
    return FCommandsMemory[static_cast<std::size_t>(AIndex)];
}

void TOT_PelGPIOBase::SetMemoryBankText(int AIndex, const QString& AText) {
    if (AIndex < 0 || AIndex >= FMemoryBankCount) return;
    if (FCommandsMemory[static_cast<std::size_t>(AIndex)] == AText) return;
    FCommandsMemory[static_cast<std::size_t>(AIndex)] = AText;
    SendMemoryBankText(AIndex);
}

// Bank indices are zero-based here and one-based in the address, so bank 0 is sent as "1".
void TOT_PelGPIOBase::SendMemoryBankText(int AIndex) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(FpMemoryCmd, {QString::number(AIndex + 1)});
    m->Parameter(0)->SetAsString(MemoryBankText(AIndex));
    SendAndNotify(m.get());
}

void TOT_PelGPIOBase::SendGPIOMode(int AIndex) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(FpGPIOMode, {QString::number(AIndex + 1)});
    m->Parameter(0)->SetAsInt(GPIOMode(AIndex));
    SendAndNotify(m.get());
}

void TOT_PelGPIOBase::SendGPIOValue(int AIndex) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(FpGPIOValue, {QString::number(AIndex + 1)});
    m->Parameter(0)->SetAsInt(GPIOValue(AIndex) ? 1 : 0);
    SendAndNotify(m.get());
}

// Maps a set index to its address using the set numbering. With 4 GPIOs and 2 banks, set 5 is
// "/gpio3/2/…", set 8 "/memory1/…", set 9 "/memory2/…" and set 10 "/onStart/…".
QString TOT_PelGPIOBase::CommandSetAddress(int ASetIndex, const char* AAction) const {
    if (ASetIndex < 0 || ASetIndex >= CommandSetCount()) return {};
    const QString action = QString::fromLatin1(AAction);
    if (ASetIndex < 2 * FGpioCount)
        return QStringLiteral("/gpio%1/%2/%3")
            .arg(ASetIndex / 2 + 1)
            .arg(ASetIndex % 2 + 1)
            .arg(action);
    const int bank = ASetIndex - 2 * FGpioCount;
    if (bank < FMemoryBankCount) return QStringLiteral("/memory%1/%2").arg(bank + 1).arg(action);
    return QStringLiteral("/onStart/") + action;
}

namespace {

// The footprint and name parameters of command set ASetIndex.
void CommandSetMethod(IOSCMethod* AMethod, int ASetIndex, int AGpios, int ABanks, bool AExec) {
    if (ASetIndex < 2 * AGpios) {
        AMethod->FromFootprint(
            AExec ? FpGPIOExec : FpGPIOData,
            {QString::number(ASetIndex / 2 + 1), QString::number(ASetIndex % 2 + 1)});
    } else if (ASetIndex - 2 * AGpios < ABanks) {
        AMethod->FromFootprint(AExec ? FpMemoryExec : FpMemoryData,
                               {QString::number(ASetIndex - 2 * AGpios + 1)});
    } else {
        AMethod->FromFootprint(AExec ? FpOnStartExec : FpOnStartData);
    }
}

} // namespace

void TOT_PelGPIOBase::SendCommandSet(int ASetIndex) {
    if (ASetIndex < 0 || ASetIndex >= CommandSetCount()) return;
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    CommandSetMethod(m.get(), ASetIndex, FGpioCount, FMemoryBankCount, false);
    // The set's commands travel serialized as one blob.
    m->Parameter(0)->SetAsBlob(TCommandsExecutor::cmdsToBytes(FCommander->Commands(ASetIndex)));
    SendAndNotify(m.get());
}

// Asks the device to run a set. No local state changes, so nothing is announced, and the call does
// nothing without a device.
void TOT_PelGPIOBase::RunCommandSet(int ASetIndex) {
    if (ASetIndex < 0 || ASetIndex >= CommandSetCount() || !FDevice) return;
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    CommandSetMethod(m.get(), ASetIndex, FGpioCount, FMemoryBankCount, true);
    FDevice->SendMethods({m});
}

template <class F>
void TOT_PelGPIOBase::ApplyReport(IOSCServer* AServer, const char* AWhere, F&& AApply) {
    // What the device reports is stored and announced, not sent back to it.
    const TTxHold hold(AServer);
    // The hold lives until AApply has returned, covering every setter the report triggers.
    GuardedCall(AWhere, std::forward<F>(AApply));
}

// Reads the AIndex-th name parameter of the received address and accepts only 1..ACount, returning
// it zero-based: 3 becomes 2, while 0, anything above ACount or non-digits give -1.
int TOT_PelGPIOBase::ReportedIndex(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint,
                                   int AIndex, int ACount) {
    const int n = WholeNumber(AMethod->getNameParametersRx(AFootprint, AIndex));
    if (n < 1 || n > ACount) return -1;
    return n - 1;
}

// Inverse of the set numbering. For example, a GPIO data report with name parameters 3 and 2 gives
// 2 * 2 + 1 = 5.
int TOT_PelGPIOBase::ReceivedSetIndex(IOSCMethod* AMethod) const {
    const std::string_view address = AMethod->OSCMethodAddressView();
    if (MatchOSCAddress(address, "/gpio*/*/data")) {
        const int g = ReportedIndex(AMethod, FpGPIOData, 0, FGpioCount);
        const int e = ReportedIndex(AMethod, FpGPIOData, 1, 2);
        return g < 0 || e < 0 ? -1 : 2 * g + e;
    }
    if (MatchOSCAddress(address, "/memory*/data")) {
        const int k = ReportedIndex(AMethod, FpMemoryData, 0, FMemoryBankCount);
        return k < 0 ? -1 : 2 * FGpioCount + k;
    }
    if (address == "/onStart/data") return 2 * FGpioCount + FMemoryBankCount;
    return -1;
}

// A report naming no set of this device, or carrying no blob, is logged and dropped. Otherwise,
// the set's commands are replaced by the decoded blob.
void TOT_PelGPIOBase::CommandSetReceived(IOSCServer* AServer, IOSCMethod* AMethod) {
    const int set = ReceivedSetIndex(AMethod);
    IOSCParameter* blob = AMethod->Parameter(0);
    if (set < 0 || set >= CommandSetCount() || !blob) {
        OSCLogRefused("Pel command set", [&] {
            return QStringLiteral("Pel gateway: command set %1 names no set of this device; "
                                  "ignored")
                .arg(OSCLogText(AMethod->OSCMethodAddress()));
        });
        return;
    }
    ApplyReport(AServer, "Pel gateway command set", [&] {
        FCommander->setCommands(set, TCommandsExecutor::cmdsFromBytes(blob->AsBlob()));
    });
}

void TOT_PelGPIOBase::RegisterOSCHandlers() {
    // Without a receiver, the device's reports are simply not handled.
    if (!FMethodReceiver) return;
    // Wraps an apply step with the common checks: a first parameter must be present and the named
    // index must lie within ACount. AFp is captured by reference, and every caller passes one of
    // the namespace-scope footprints, which outlive the handler.
    auto indexed = [this](const TOSCMethodFootprint& AFp, int ACount, auto AApply) {
        return [this, &AFp, ACount, AApply](IOSCServer* AServer, IOSCMethod* AMethod) {
            if (!AMethod || !AMethod->Parameter(0)) return;
            const int i = ReportedIndex(AMethod, AFp, 0, ACount);
            if (i < 0) {
                OSCLogRefused("Pel report outside", [&] {
                    return QStringLiteral("Pel gateway: %1 is outside this device; ignored")
                        .arg(OSCLogText(AMethod->OSCMethodAddress()));
                });
                return;
            }
            ApplyReport(AServer, "Pel gateway report", [&] { AApply(i, AMethod->Parameter(0)); });
        };
    };
    FMethodReceiver->AddOSCMethod(FpGPIOMode,
                                  indexed(FpGPIOMode, FGpioCount, [this](int i, IOSCParameter* p) {
                                      const int v = p->AsInt();
                                      // Mode numbers other than input and output from the device
                                      // are ignored.
                                      if (v == gmInput || v == gmOutput)
                                          SetGPIOMode(i, TPelS_GPIOMode(v));
                                  }));
    FMethodReceiver->AddOSCMethod(
        FpGPIOValue, indexed(FpGPIOValue, FGpioCount,
                             [this](int i, IOSCParameter* p) { SetGPIOValue(i, p->AsBool()); }));
    // One callback serves all three data addresses, because CommandSetReceived works out the set
    // from the address itself.
    const TOSCCallBack sets = [this](IOSCServer* AServer, IOSCMethod* AMethod) {
        if (AMethod) CommandSetReceived(AServer, AMethod);
    };
    FMethodReceiver->AddOSCMethod(FpGPIOData, sets);
    FMethodReceiver->AddOSCMethod(FpMemoryData, sets);
    FMethodReceiver->AddOSCMethod(FpOnStartData, sets);
    FMethodReceiver->AddOSCMethod(
        FpMemoryCmd, indexed(FpMemoryCmd, FMemoryBankCount, [this](int i, IOSCParameter* p) {
            SetMemoryBankText(i, p->AsString());
        }));
}

// ---------------------------------------------------------------------------------------------
// TOT_PelSerial

TOT_PelSerial::TOT_PelSerial(IInterface* AController)
    : TOT_PelGPIOBase(AController, NGPIOs, NBanks) {}

void TOT_PelSerial::GetDevInfo(TDevInfo& AInfo) const {
    // Uses the registered record for this type when there is one, otherwise Pel defaults named
    // "Pel-Serial".
    ModelDevInfo(AInfo, DevType, "Pel-Serial");
}

IntfPtr<IOSCDevice> TOT_PelSerial::CreateDevice() const {
    // Builds a new model on each call and hands out only its device.
    IntfPtr<TOT_PelSerial> model = TIaAObject::Create<TOT_PelSerial>();
    return IntfPtr<IOSCDevice>(model->Device());
}

IntfPtr<IDevice> TOT_PelSerial::NewDevice() {
    IntfPtr<TOT_PelSerial> model = TIaAObject::Create<TOT_PelSerial>();
    return IntfPtr<IDevice>(model->Device());
}

void TOT_PelSerial::AfterConstructionSafe() {
    TOT_PelGPIOBase::AfterConstructionSafe();
    // The gateway is a DMX output over Art-Net.
    FDMXInterfaceDelegate = CreateDMXArtNetDelegate(Identity()).get();
    FDMXInterface = CreateDMXInterface(FDMXInterfaceDelegate).get();
    if (FInstance) {
        FInstance->SetInstanceDescription(QStringLiteral("Serial to Ethernet gate."));
        FInstance->SetInstanceTypeName(QStringLiteral("Pel-Serial"));
        // Its Art-Net destination follows its addresses, as an Art-Net node's does.
        if (IntfPtr<IMsgServer> server = FInstance->MsgServer())
            server->RegisterMsgHandler(
                msgDevHwIntfChanged,
                [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                    // The first message parameter must point to the new media interface pointer;
                    // an empty or null one is ignored.
                    if (AParams.empty() || !AParams[0]) return;
                    FDestination.HwIntfChanged(*static_cast<IOT_Media_Intf* const*>(AParams[0]),
                                               FDMXInterfaceDelegate, TOSCDeviceDMX::GetName());
                },
                TMsgOwner(this), nullptr);
    }
}

void TOT_PelSerial::BeforeDestruction() {
    // Nothing the interface changes while it goes may reach the device.
    GuardedCall("TOT_PelSerial.BeforeDestruction", [&] {
        if (FDMXInterface) FDMXInterface->SetDelegateUpdating(true);
    });
    // The base teardown runs only after the DMX interface has stopped passing changes.
    TOT_PelGPIOBase::BeforeDestruction();
}

HResult TOT_PelSerial::QueryOwnInterface(const TGUID& iid, void** obj) {
    // The DMX output asks the model for its interface.
    if ((iid == IDMXInterface::IID || iid == IDMXNamedInterface::IID) && FDMXInterface && obj) {
        if (auto* part = dynamic_cast<TIaAObject*>(FDMXInterface))
            return part->QueryOwnInterface(iid, obj);
    }
    if (iid == IDMXArtNetInterfaceDelegate::IID && FDMXInterfaceDelegate && obj) {
        if (auto* part = dynamic_cast<TIaAObject*>(FDMXInterfaceDelegate))
            return part->QueryOwnInterface(iid, obj);
    }
    return TOT_PelGPIOBase::QueryOwnInterface(iid, obj);
}

void TOT_PelSerial::SetDateTime(double AValue) {
    // Values with no date, NaN included, are refused before the compare; an unchanged value sends
    // nothing.
    if (!PelDateTimeFrom(AValue).isValid() || AValue == FDateTime) return;
    FDateTime = AValue;
    SendDate();
}

namespace {

// Stores AValue for UART AUart when the UART exists and the value differs; true when stored.
template <class T, std::size_t N> bool StoreUart(std::array<T, N>& AValues, int AUart, T AValue) {
    if (AUart < 0 || AUart >= static_cast<int>(N)) return false;
    T& stored = AValues[static_cast<std::size_t>(AUart)];
    if (stored == AValue) return false;
    stored = AValue;
    return true;
}

// An index outside the array reads as T{}, that is 0.
template <class T, std::size_t N> T UartValue(const std::array<T, N>& AValues, int AUart) {
    return AUart >= 0 && AUart < static_cast<int>(N) ? AValues[static_cast<std::size_t>(AUart)]
                                                     : T{};
}

} // namespace

void TOT_PelSerial::SetUartPhyMode(int AUart, std::uint8_t AMode) {
    // Only a stored change is sent to the device.
    if (StoreUart(FUartPhyMode, AUart, AMode)) SendUartPhyMode(AUart);
}

std::uint8_t TOT_PelSerial::UartPhyMode(int AUart) {
    return UartValue(FUartPhyMode, AUart);
}

void TOT_PelSerial::SetUartRxMode(int AUart, std::uint8_t AMode) {
    if (StoreUart(FUartRxMode, AUart, AMode)) SendUartRxMode(AUart);
}

std::uint8_t TOT_PelSerial::UartRxMode(int AUart) {
    return UartValue(FUartRxMode, AUart);
}

void TOT_PelSerial::SetUartBaudRate(int AUart, std::uint32_t ARate) {
    if (StoreUart(FUartBaudRate, AUart, ARate)) SendUartBaudRate(AUart);
}

std::uint32_t TOT_PelSerial::UartBaudRate(int AUart) {
    return UartValue(FUartBaudRate, AUart);
}

// No range is checked here; the value goes out as a 32-bit int.
void TOT_PelSerial::SetDMXUniverse(std::uint32_t AValue) {
    if (FDMXUniverse == AValue) return;
    FDMXUniverse = AValue;
    SendUniverse();
}

void TOT_PelSerial::SetDMXSubnet(std::uint32_t AValue) {
    if (FDMXSubnet == AValue) return;
    FDMXSubnet = AValue;
    SendSubnet();
}

// The day count goes out in the device's text form from PelDateText.
void TOT_PelSerial::SendDate() {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(FpDate);
    m->Parameter(0)->SetAsString(PelDateText(FDateTime));
    SendAndNotify(m.get());
}

void TOT_PelSerial::SendUartInt(const TOSCMethodFootprint& AFootprint, int AUart,
                                std::int32_t AValue) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    // UART indices are zero-based here and one-based in the address.
    m->FromFootprint(AFootprint, {QString::number(AUart + 1)});
    m->Parameter(0)->SetAsInt(AValue);
    SendAndNotify(m.get());
}

void TOT_PelSerial::SendUartPhyMode(int AUart) {
    SendUartInt(FpUartPhy, AUart, UartPhyMode(AUart));
}

void TOT_PelSerial::SendUartRxMode(int AUart) {
    SendUartInt(FpUartRxMode, AUart, UartRxMode(AUart));
}

void TOT_PelSerial::SendUartBaudRate(int AUart) {
    SendUartInt(FpUartBaud, AUart, static_cast<std::int32_t>(UartBaudRate(AUart)));
}

void TOT_PelSerial::SendSubnet() {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(FpSubnet);
    m->Parameter(0)->SetAsInt(static_cast<std::int32_t>(FDMXSubnet));
    SendAndNotify(m.get());
}

void TOT_PelSerial::SendUniverse() {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(FpUniverse);
    m->Parameter(0)->SetAsInt(static_cast<std::int32_t>(FDMXUniverse));
    SendAndNotify(m.get());
}

void TOT_PelSerial::RegisterOSCHandlers() {
    // The GPIO, bank and command set handlers are registered first; the ones below add the
    // Pel-Serial settings.
    TOT_PelGPIOBase::RegisterOSCHandlers();
    if (!FMethodReceiver) return;
    FMethodReceiver->AddOSCMethod(FpDate, [this](IOSCServer* AServer, IOSCMethod* AMethod) {
        IOSCParameter* p = AMethod ? AMethod->Parameter(0) : nullptr;
        if (!p) return;
        const std::optional<double> value =
            ParsePelDateText(p->AsString(), ClockDateTime().date().year());
        if (!value) {
            // At most 64 characters of the refused text are logged.
            qWarning().noquote() << "Pel-Serial: the date" << p->AsString().left(64)
                                 << "is no date and time; ignored";
            return;
        }
        ApplyReport(AServer, "Pel-Serial date", [&] { SetDateTime(*value); });
    });
    // Works like the GPIO wrapper but checks the index against NUarts; AFp is again a
    // namespace-scope footprint captured by reference.
    auto uart = [this](const TOSCMethodFootprint& AFp, auto AApply) {
        return [this, &AFp, AApply](IOSCServer* AServer, IOSCMethod* AMethod) {
            if (!AMethod || !AMethod->Parameter(0)) return;
            const int u = ReportedIndex(AMethod, AFp, 0, NUarts);
            if (u < 0) {
                OSCLogRefused("Pel UART outside", [&] {
                    return QStringLiteral("Pel-Serial: %1 names no UART of this device; "
                                          "ignored")
                        .arg(OSCLogText(AMethod->OSCMethodAddress()));
                });
                return;
            }
            ApplyReport(AServer, "Pel-Serial UART", [&] { AApply(u, AMethod->Parameter(0)); });
        };
    };
    // A mode is one byte; a report beyond it names no mode.
    auto byte = [](IOSCParameter* p) -> std::optional<std::uint8_t> {
        const std::int32_t v = p->AsInt();
        if (v < 0 || v > 0xFF) return std::nullopt;
        return static_cast<std::uint8_t>(v);
    };
    FMethodReceiver->AddOSCMethod(FpUartPhy, uart(FpUartPhy, [this, byte](int u, IOSCParameter* p) {
                                      if (const auto v = byte(p)) SetUartPhyMode(u, *v);
                                  }));
    FMethodReceiver->AddOSCMethod(FpUartRxMode,
                                  uart(FpUartRxMode, [this, byte](int u, IOSCParameter* p) {
                                      if (const auto v = byte(p)) SetUartRxMode(u, *v);
                                  }));
    FMethodReceiver->AddOSCMethod(FpUartBaud, uart(FpUartBaud, [this](int u, IOSCParameter* p) {
                                      // The baud rate is taken as reported, with no range check.
                                      SetUartBaudRate(u, p->AsUInt());
                                  }));
    // Universe and subnet addresses name no index, so only the parameter is checked.
    auto plain = [this](auto AApply) {
        return [this, AApply](IOSCServer* AServer, IOSCMethod* AMethod) {
            if (!AMethod || !AMethod->Parameter(0)) return;
            ApplyReport(AServer, "Pel-Serial Art-Net", [&] { AApply(AMethod->Parameter(0)); });
        };
    };
    FMethodReceiver->AddOSCMethod(FpUniverse,
                                  plain([this](IOSCParameter* p) { SetDMXUniverse(p->AsUInt()); }));
    FMethodReceiver->AddOSCMethod(FpSubnet,
                                  plain([this](IOSCParameter* p) { SetDMXSubnet(p->AsUInt()); }));
}

// ---------------------------------------------------------------------------------------------
// TOT_PelGPIO

TOT_PelGPIO::TOT_PelGPIO(IInterface* AController) : TOT_PelGPIOBase(AController, NGPIOs, NBanks) {}

void TOT_PelGPIO::GetDevInfo(TDevInfo& AInfo) const {
    // Uses the registered record for this type when there is one, otherwise Pel defaults named
    // "Pel-GPIO".
    ModelDevInfo(AInfo, DevType, "Pel-GPIO");
}

IntfPtr<IOSCDevice> TOT_PelGPIO::CreateDevice() const {
    IntfPtr<TOT_PelGPIO> model = TIaAObject::Create<TOT_PelGPIO>();
    return IntfPtr<IOSCDevice>(model->Device());
}

IntfPtr<IDevice> TOT_PelGPIO::NewDevice() {
    // Builds a new model on each call and hands out only its device.
    IntfPtr<TOT_PelGPIO> model = TIaAObject::Create<TOT_PelGPIO>();
    return IntfPtr<IDevice>(model->Device());
}

void TOT_PelGPIO::AfterConstructionSafe() {
    TOT_PelGPIOBase::AfterConstructionSafe();
    // Without an instance there are no texts to set; only the base set-up has run.
    if (!FInstance) return;
    FInstance->SetInstanceDescription(QStringLiteral("GPIO module."));
    FInstance->SetInstanceTypeName(QStringLiteral("Pel-GPIO"));
}

void InitializePelGatewayModels() {
    // Binds each gateway type number to the function that builds a new model and returns its
    // device.
    SetModelConstructor(TOT_PelSerial::DevType, &TOT_PelSerial::NewDevice);
    SetModelConstructor(TOT_PelGPIO::DevType, &TOT_PelGPIO::NewDevice);
}

} // namespace korvel
