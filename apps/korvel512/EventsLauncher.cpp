/*
 * Keeps the list of scheduled events and, once a second while active, starts each at its start
 * minute and stops it at its stop minute. Times are day fractions that EncodeDayTime,
 * DecodeDayTime and DayMs convert, and repeat days are a seven-bit set with Sunday as bit 0.
 * TEvent tracks three flags across a run: FExecuted guards against a second start, FActualExecuted
 * records whether DoExecute really ran, and FExecuting marks that a stop is due. CheckEvents
 * drives these through StartEvent and StopEvent, TryExecute and StopExecution, and it retries a
 * run whose action did not run once a minute while the window lasts. The event types are
 * registered in one process-wide list, and loading a file replaces the events only once the whole
 * file has been read.
 */
#include "apps/korvel512/EventsLauncher.h"

#include "apps/korvel512/EventsFileData.h"
#include "devcomm/Intf.OT.h"
#include "foundation/SafeCall.h"
#include "foundation/XML.Intf.h"
#include "ui/OperatorDialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

constexpr double MsPerDay = 86400000.0;

// These are the day names written to and read from the file's "Repeat" text, indexed by bit,
// Sunday 0 to Saturday 6; reading compares them without case.
const char* const DayEnumNames[7] = {"rdSunday",   "rdMonday", "rdTuestday", "rdWednesday",
                                     "rdThursday", "rdFriday", "rdSaturday"};
const char* const DayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

std::vector<TEventClass>& EventClasses() {
    // Built on first use, so types can be registered from any point before the first lookup.
    static std::vector<TEventClass> list;
    return list;
}

// Milliseconds of a day fraction's time of day (0 .. one day - 1 ms).
qint64 DayMs(double ATime) {
    if (!std::isfinite(ATime)) return 0;
    // Only the time of day counts: 1.25 gives a fraction of 0.25, which is 21600000 ms, 06:00.
    double frac = ATime - std::floor(ATime);
    auto ms = static_cast<qint64>(std::llround(frac * MsPerDay));
    // A fraction that rounds up to a whole day, such as 0.9999999999, wraps to 0 rather than
    // giving 24:00.
    return ms % static_cast<qint64>(MsPerDay);
}

} // namespace

std::function<void(bool& DetectedDevice)> QueryDetectedDevices;

void ShowSchedulerMessage(const QString& AMessage) {
    TellOperator({.Kind = TDialogKind::Warning,
                  .Caption = QStringLiteral("Scheduler"),
                  .Text = AMessage,
                  .Parent = QApplication::activeWindow()});
}

double EncodeDayTime(int AHour, int AMinute, int ASecond, int AMilliSecond) {
    // For example 13:30 is (13*60+30)*60*1000 = 48600000 ms, which is 0.5625 of a day.
    return (((AHour * 60.0 + AMinute) * 60.0 + ASecond) * 1000.0 + AMilliSecond) / MsPerDay;
}

void DecodeDayTime(double ATime, int& AHour, int& AMinute) {
    const qint64 ms = DayMs(ATime);
    AHour = int(ms / 3600000);
    // The fraction is taken first, so a next-day stop such as 1.25 decodes to 6 and 0, the same as
    // 0.25.
    AMinute = int(ms / 60000 % 60);
}

// ---------------------------------------------------------------------------------------------
// TEventSchedule

void TEventSchedule::SetTimeOn(double Value) {
    if (Value == FTimeOn) return;
    FTimeOn = Value;
    // The stop is only ever moved later, to an hour after the new start; SetTimeOff has no such
    // rule, so a stop set after the start stays as given.
    if (FTimeOn > FTimeOff) FTimeOff = FTimeOn + EncodeDayTime(1, 0);
    if (FEvent) FEvent->ScheduleChanged();
}

void TEventSchedule::SetTimeOff(double Value) {
    if (Value == FTimeOff) return;
    FTimeOff = Value;
    if (FEvent) FEvent->ScheduleChanged();
}

void TEventSchedule::SetRepeatDays(TRepeatDays Value) {
    // Bits above the seven days are dropped before the comparison, so a value that differs only in
    // those bits changes nothing.
    Value &= AllRepeatDays;
    if (Value == FRepeatDays) return;
    FRepeatDays = Value;
    if (FEvent) FEvent->ScheduleChanged();
}

QString TEventSchedule::GetRepeatitions() const {
    switch (FRepeatDays) {
    // 127 is all seven bits, 62 is bits 1 to 5 (Monday to Friday) and 65 is bits 0 and 6 (Sunday
    // and Saturday).
    case 127:
        return QStringLiteral("Everyday");
    case 62:
        return QStringLiteral("From Moday to Friday");
    case 65:
        return QStringLiteral("Weekend");
    default:
        break;
    }
    QStringList names;
    // Any other set lists its days from Sunday on, separated by spaces; an empty set gives an
    // empty text.
    for (int d = 0; d < 7; ++d)
        if (RepeatsOn(d)) names << QString::fromLatin1(DayNames[d]);
    return names.join(QLatin1Char(' '));
}

QString TEventSchedule::GetTime(double ATime) {
    int h = 0, m = 0;
    DecodeDayTime(ATime, h, m);
    // Two digits each with spaces around the colon, e.g. "06 : 05".
    return QString::asprintf("%.2d : %.2d", h, m);
}

QString TEventSchedule::ToString() const {
    QString s = GetRepeatitions() + QStringLiteral(" at ") + GetTime(FTimeOn);
    // The stop time is only shown for events that have one, and for a schedule not bound to an
    // event it is never shown.
    if (FEvent && FEvent->NeedStopTime()) s += QStringLiteral(" until ") + GetTime(FTimeOff);
    return s;
}

QString TEventSchedule::RepeatDaysToText(TRepeatDays ADays) {
    QStringList names;
    for (int d = 0; d < 7; ++d)
        if ((ADays >> d) & 1u) names << QString::fromLatin1(DayEnumNames[d]);
    return names.join(QLatin1Char(','));
}

TRepeatDays TEventSchedule::RepeatDaysFromText(const QString& AText) {
    TRepeatDays days = 0;
    // An empty text gives no days; a repeated name only sets its bit once.
    const QStringList parts = AText.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : parts) {
        const QString name = raw.trimmed();
        int found = -1;
        for (int d = 0; d < 7; ++d)
            if (name.compare(QLatin1String(DayEnumNames[d]), Qt::CaseInsensitive) == 0) found = d;
        // Any unknown name raises, so one bad entry fails the whole file rather than being
        // ignored.
        if (found < 0)
            throw Exception(QStringLiteral("Invalid enumeration name: \"%1\"").arg(name.left(64)));
        days = TRepeatDays(days | (1u << found));
    }
    return days;
}

// ---------------------------------------------------------------------------------------------
// TEvent

TEvent::TEvent() : FSchedule(std::make_unique<TEventSchedule>(this)) {}

TEvent::~TEvent() = default;

void TEvent::SetDescription(const QString& Value) {
    if (Value == FDescription) return;
    FDescription = Value;
    Changed();
}

void TEvent::Changed() {
    // Changes are only passed on while the event is in a launcher; a freshly read, unbound event
    // reports to no one.
    if (FEventsLauncher) FEventsLauncher->EventChanged(this);
}

int TEvent::EventIndex() const {
    return FEventsLauncher ? FEventsLauncher->IndexOf(this) : -1;
}

void TEvent::SetEventIndex(int Value) {
    // MoveEvent clamps the target, so any index beyond the end moves the event to the last place.
    if (FEventsLauncher) FEventsLauncher->MoveEvent(EventIndex(), Value);
}

int TEvent::EventTypeIndex() const {
    for (int i = 0; i < TEventsLauncher::EventTypesCount(); ++i)
        if (TEventsLauncher::getEventTypes(i) == EventType()) return i;
    return -1;
}

void TEvent::Execute() {
    TryExecute(true);
}

void TEvent::TryExecute(bool AFirst) {
    // A second start in the same run does nothing; StopExecution, or CheckEvents on a minute other
    // than the start minute, clears the flag again.
    if (FExecuted) return;
    FExecuted = true;
    FActualExecuted = false;
    // Only a run's first start resets the report flag, so a retry that fails again within the same
    // run is not reported a second time.
    if (AFirst) FFailureReported = false;
    if (SchedulerDevicePresent()) {
        // A failing action is told to the operator (once a run) and the run goes on without
        // it.
        try {
            FActualExecuted = DoExecute();
        } catch (...) {
            if (!std::exchange(FFailureReported, true)) ReportCurrentException("TEvent.Execute");
        }
    }
    // Set even when no device was present or the action failed, so the stop is still due and
    // CheckEvents can tell a run whose action did not run and try again.
    if (NeedStopTime()) FExecuting = true;
}

void TEvent::ActionFailed(const QString& AMessage) {
    FActualExecuted = false;
    if (std::exchange(FFailureReported, true)) return;
    try {
        // Thrown and caught at once so that the message goes through ReportCurrentException, the
        // same path as a failing DoExecute.
        throw Exception(AMessage);
    } catch (...) {
        ReportCurrentException("TEvent.Action");
    }
}

void TEvent::StopExecution() {
    FExecuting = false;
    // Clearing the retry minute lets the next run start at once, even in the same minute.
    FTriedAt = -1;
    // DoStop is only called when DoExecute reported success; its exceptions are caught by
    // GuardedCall so the flags below are still cleared.
    if (FActualExecuted) {
        FActualExecuted = false;
        GuardedCall("TEvent.StopExecution", [&] { DoStop(); });
    }
    FExecuted = false;
}

void TEvent::SaveData(IXMLNode*) const {}
void TEvent::LoadData(IXMLNode*) {}

// ---------------------------------------------------------------------------------------------
// TEventsLauncher

TEventsLauncher::TEventsLauncher()
    : FTimerTick(
          CreateTimer(TTimer::tkRepeating, "TEventsLauncher.TimerTick", [this] { TimerTick(); })) {
    FTimerTick->SetInterval(TickIntervalMs);
}

TEventsLauncher::~TEventsLauncher() {
    // The timer is stopped before the events go, so no tick runs on a half-cleared list.
    FTimerTick->Stop();
    GuardedCall("TEventsLauncher.Destroy", [&] { Clear(); });
}

void TEventsLauncher::RegisterEventType(const TEventClass& AClass) {
    // Registering a class name a second time is ignored and the first record is kept.
    if (FindEventClass(AClass.ClassName)) return;
    EventClasses().push_back(AClass);
}

void TEventsLauncher::RegisterEventTypes(std::initializer_list<const TEventClass*> AClasses) {
    for (const TEventClass* c : AClasses)
        if (c) RegisterEventType(*c);
}

int TEventsLauncher::EventTypesCount() {
    return int(EventClasses().size());
}

QString TEventsLauncher::getEventTypes(int Index) {
    const TEventClass* c = EventTypeClass(Index);
    return c ? c->EventType : QString();
}

const TEventClass* TEventsLauncher::EventTypeClass(int Index) {
    if (Index < 0 || Index >= EventTypesCount()) return nullptr;
    return &EventClasses()[std::size_t(Index)];
}

const TEventClass* TEventsLauncher::FindEventClass(const QString& AClassName) {
    for (const TEventClass& c : EventClasses())
        if (c.ClassName == AClassName) return &c;
    return nullptr;
}

TEvent* TEventsLauncher::AddEvent(const TEventClass& AClass) {
    return AClass.Create ? AddEvent(AClass.Create()) : nullptr;
}

TEvent* TEventsLauncher::AddEvent(std::unique_ptr<TEvent> AEvent) {
    if (!AEvent) return nullptr;
    // The unique_ptr gives up the pointer without deleting it, because the launcher that already
    // holds the event owns it; that event is not added here.
    if (AEvent->FEventsLauncher) return AEvent.release(); // already someone's: not taken twice
    TEvent* e = AEvent.get();
    e->FEventsLauncher = this;
    FEvents.push_back(std::move(AEvent));
    return e;
}

TEvent* TEventsLauncher::AddEvent(const QString& AEventType) {
    // This overload matches the type's display name, EventType, not the ClassName used in files.
    for (const TEventClass& c : EventClasses())
        if (c.EventType == AEventType) return AddEvent(c);
    return nullptr;
}

TEvent* TEventsLauncher::AddEvent(int ATypeIndex) {
    const TEventClass* c = EventTypeClass(ATypeIndex);
    return c ? AddEvent(*c) : nullptr;
}

void TEventsLauncher::DeleteEvent(int Index) {
    if (Index < 0 || Index >= EventsCount()) return;
    std::unique_ptr<TEvent> e = std::move(FEvents[std::size_t(Index)]);
    // Removed from the list before it is stopped, so IndexOf no longer finds it while DoStop runs;
    // the event is destroyed when e leaves scope.
    FEvents.erase(FEvents.begin() + Index);
    e->StopExecution();
    e->FEventsLauncher = nullptr;
}

void TEventsLauncher::DeleteEvent(TEvent* AEvent) {
    DeleteEvent(IndexOf(AEvent));
}

void TEventsLauncher::Clear() {
    // Deleting from the end avoids moving the remaining entries on each erase.
    while (!FEvents.empty())
        DeleteEvent(EventsCount() - 1);
}

TEvent* TEventsLauncher::getEvents(int Index) const {
    if (Index < 0 || Index >= EventsCount()) return nullptr;
    return FEvents[std::size_t(Index)].get();
}

int TEventsLauncher::IndexOf(const TEvent* AEvent) const {
    for (std::size_t i = 0; i < FEvents.size(); ++i)
        if (FEvents[i].get() == AEvent) return int(i);
    return -1;
}

void TEventsLauncher::MoveEvent(int AFrom, int ATo) {
    if (AFrom < 0 || AFrom >= EventsCount()) return;
    // For example, in a list of 3, a move from 0 to 10 puts the event last, at index 2.
    ATo = std::clamp(ATo, 0, EventsCount() - 1);
    if (AFrom == ATo) return;
    std::unique_ptr<TEvent> e = std::move(FEvents[std::size_t(AFrom)]);
    FEvents.erase(FEvents.begin() + AFrom);
    FEvents.insert(FEvents.begin() + ATo, std::move(e));
}

void TEventsLauncher::SetActive(bool Value) {
    // The device check is made only when switching on from off; when it fails the launcher stays
    // off and the operator is told.
    if (Value && !FActive && !SchedulerDevicePresent()) {
        ShowSchedulerMessage(
            QStringLiteral("No Pel5 device has been detected. No events will be launched."));
        Value = false;
    }
    // Switching off stops every running event, even when the launcher was already off.
    if (!Value)
        for (auto& e : FEvents)
            e->StopExecution();
    FActive = Value;
    if (FActive)
        FTimerTick->Start();
    else
        FTimerTick->Stop();
}

void TEventsLauncher::TimerTick() {
    const QDateTime now = ClockDateTime();
    const QTime t = now.time();
    // QDate::dayOfWeek gives Monday 1 to Sunday 7, so taking it modulo 7 turns Sunday into 0.
    const int dayIndex = now.date().dayOfWeek() % 7; // Sunday 0 ... Saturday 6
    CheckEvents(t.hour(), t.minute(), dayIndex,
                EncodeDayTime(t.hour(), t.minute(), t.second(), t.msec()));
}

void TEventsLauncher::CheckEvents(int AHour, int AMinute, int ADayIndex, double ATime) {
    const int yesterday = (ADayIndex + 6) % 7;
    // A number unique to each minute of the week, e.g. Tuesday (2) at 08:15 is (2*24+8)*60+15 =
    // 3375; it stops the same minute from triggering more than one retry.
    const int minuteOfWeek = (ADayIndex * 24 + AHour) * 60 + AMinute;
    // The list may change under a handler: walk a snapshot and skip what has gone.
    std::vector<TEvent*> events;
    for (auto& e : FEvents)
        events.push_back(e.get());
    for (TEvent* e : events) {
        if (IndexOf(e) < 0) continue;
        const TEventSchedule& s = e->Schedule();
        int onH = 0, onM = 0, offH = 0, offM = 0;
        DecodeDayTime(s.TimeOn(), onH, onM);
        DecodeDayTime(s.TimeOff(), offH, offM);
        const double on = double(DayMs(s.TimeOn())) / MsPerDay;
        const double off = double(DayMs(s.TimeOff())) / MsPerDay;
        // Events that repeat only yesterday are let in too, for a window that started yesterday
        // and crosses midnight.
        if (s.RepeatsOn(ADayIndex) || s.RepeatsOn(yesterday)) {
            if (AHour == onH && AMinute == onM) {
                // At the start minute the event is started only if it repeats today; an event
                // without a stop time is started only on this path.
                if (s.RepeatsOn(ADayIndex) && !e->FExecuted) {
                    e->FTriedAt = minuteOfWeek;
                    StartEvent(e);
                }
            } else {
                // Any minute other than the start minute clears the guard, so the next day's start
                // minute can run it again.
                e->FExecuted = false;
                // A late start inside the event's window (the program started or the
                // scheduler switched on after the start time). A window that crosses
                // midnight belongs to the day it started on.
                bool inWindow = false;
                // A start equal to the stop gives no window; the bounds are exclusive, so an event
                // is never late-started at its exact start or stop time.
                if (on < off)
                    inWindow = s.RepeatsOn(ADayIndex) && on < ATime && ATime < off;
                else if (off < on)
                    inWindow = (s.RepeatsOn(ADayIndex) && ATime > on) ||
                               (s.RepeatsOn(yesterday) && ATime < off);
                if (e->NeedStopTime() && inWindow) {
                    if (!e->FExecuting) {
                        e->FTriedAt = minuteOfWeek;
                        StartEvent(e);
                    } else if (!e->FActualExecuted && e->FTriedAt != minuteOfWeek) {
                        // In its run but its action did not run (no device, no player, a
                        // failure): tried again once a minute while the window lasts. Only
                        // the first failure of a run was reported.
                        e->FTriedAt = minuteOfWeek;
                        StartEvent(e, true);
                    }
                }
            }
        }
        if (IndexOf(e) < 0) continue;
        // The list is checked again because a start handler may have removed the event; the stop
        // only goes ahead for a run that is still open, at the decoded stop minute.
        if (e->NeedStopTime() && AHour == offH && AMinute == offM && e->FExecuting) StopEvent(e);
    }
}

void TEventsLauncher::StartEvent(TEvent* AEvent, bool ARetry) {
    AEvent->TryExecute(!ARetry);
    // The handler is told after every start or retry, whether or not the action ran.
    if (FOnEventEvent) FOnEventEvent(AEvent, eiExecute);
}

void TEventsLauncher::StopEvent(TEvent* AEvent) {
    AEvent->StopExecution();
    if (FOnEventEvent) FOnEventEvent(AEvent, eiStopped);
}

// ---------------------------------------------------------------------------------------------
// Files

void TEventsLauncher::SaveToFile(const QString& AFileName) const {
    BuildSchedulerDocument(*this)->SaveToFile(AFileName);
}

void TEventsLauncher::SaveToStream(QIODevice& AStream) const {
    BuildSchedulerDocument(*this)->SaveToStream(AStream);
}

void TEventsLauncher::LoadFromFile(const QString& AFileName) {
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\": %2").arg(AFileName, f.errorString()));
    LoadFromStream(f);
}

void TEventsLauncher::LoadFromStream(QIODevice& AStream) {
    auto root = CreateXMLNode(nullptr);
    // A file that cannot be parsed raises here, before the current events are touched.
    root->LoadFromStream(AStream);
    std::vector<std::unique_ptr<TEvent>> events = ReadSchedulerDocument(root.get());
    // Everything read: now the old events go and the new ones take their place.
    Clear();
    for (auto& e : events)
        AddEvent(std::move(e));
}

void TEventsLauncher::LoadFromBytes(const QByteArray& ABytes) {
    // QBuffer needs a QByteArray it can point to without const, so the bytes are copied.
    QByteArray copy = ABytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    LoadFromStream(buffer);
}

// ---------------------------------------------------------------------------------------------

bool SchedulerDevicePresent() {
    if (GetOTServer) {
        if (IOT_Server* server = GetOTServer()) {
            for (int i = 0; i < server->DevicesCount(); ++i) {
                IntfPtr<IDevice> d = server->getDevices(i);
                // Any device whose type is not 1 counts as present; if none does, the answer falls
                // to the QueryDetectedDevices callback.
                if (d && d->GetDevType() != 1) return true;
            }
        }
    }
    bool detected = false;
    // With no OT server device and no callback set, the device counts as absent.
    if (QueryDetectedDevices) QueryDetectedDevices(detected);
    return detected;
}

} // namespace korvel
