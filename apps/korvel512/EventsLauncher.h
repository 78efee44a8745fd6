// Korvel512's events scheduler: timed events on chosen week days, checked once a second, and
// their scheduler files (".sch", XML through the document model).
//
// An event belongs to one scheduler, which owns it. The kinds of event (UDP command, media
// playback, show launch) are classes registered with the scheduler's class list; a file names
// each event's class in "EventType".
//
// Times are day fractions as the file keeps them (0.5 is noon); only their time of day
// counts, and a stop time may lie past 1 (the next day) after a start time moved it.
#pragma once

#include "foundation/Clock.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QIODevice;

namespace korvel {

class IXMLNode;
class TEvent;
class TEventsLauncher;

enum TRepeatDay : std::uint8_t {
    rdSunday,
    rdMonday,
    rdTuestday,
    rdWednesday,
    rdThursday,
    rdFriday,
    rdSaturday
};
// Bit i set: day i (Sunday 0 ... Saturday 6).
using TRepeatDays = std::uint8_t;
inline constexpr TRepeatDays AllRepeatDays = 127;

// A day fraction from hour, minute, second and millisecond.
double EncodeDayTime(int AHour, int AMinute, int ASecond = 0, int AMilliSecond = 0);
// Hour (0..23) and minute of a day fraction's time of day.
void DecodeDayTime(double ATime, int& AHour, int& AMinute);

class TEventSchedule {
public:
    explicit TEventSchedule(TEvent* AEvent) : FEvent(AEvent) {}

    double TimeOn() const { return FTimeOn; }
    // A start later than the stop moves the stop to one hour after the start.
    void SetTimeOn(double Value);
    double TimeOff() const { return FTimeOff; }
    void SetTimeOff(double Value);
    TRepeatDays RepeatDays() const { return FRepeatDays; }
    void SetRepeatDays(TRepeatDays Value);
    bool RepeatsOn(int ADayIndex) const { return (FRepeatDays >> ADayIndex) & 1u; }

    QString GetRepeatitions() const;
    static QString GetTime(double ATime);
    QString ToString() const;

    // The "Repeat" attribute: the day names, comma separated ("rdSunday,rdMonday").
    static QString RepeatDaysToText(TRepeatDays ADays);
    // Raises korvel::Exception on an unknown name.
    static TRepeatDays RepeatDaysFromText(const QString& AText);

private:
    TEvent* FEvent; // weak: the owner
    TRepeatDays FRepeatDays = AllRepeatDays;
    double FTimeOff = 0;
    double FTimeOn = 0;
};

// A kind of event: its class name in files, its display name, whether it has a stop time and
// how to make one.
struct TEventClass {
    QString ClassName;
    QString EventType;
    bool NeedStopTime = false;
    std::function<std::unique_ptr<TEvent>()> Create;
};

class TEvent {
public:
    TEvent();
    virtual ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    virtual const TEventClass& EventClass() const = 0;
    QString EventType() const { return EventClass().EventType; }
    bool NeedStopTime() const { return EventClass().NeedStopTime; }

    QString Description() const { return FDescription; }
    void SetDescription(const QString& Value);
    virtual QString Details() const { return {}; }
    TEventSchedule& Schedule() { return *FSchedule; }
    const TEventSchedule& Schedule() const { return *FSchedule; }
    TEventsLauncher* EventsLauncher() const { return FEventsLauncher; }
    int EventIndex() const;
    void SetEventIndex(int Value);
    int EventTypeIndex() const;

    // True only while the event is inside its run and its action really runs.
    bool Executing() const { return FExecuting && FActualExecuted; }
    // Inside its run (started, not yet stopped), whether or not the action could run.
    bool InRun() const { return FExecuting; }
    bool ActualExecuted() const { return FActualExecuted; }

    // Starts the action once per start minute; an action that fails is reported and counts
    // as not run.
    void Execute();
    void StopExecution();
    void EditVaues() { DoEditValues(); }

    virtual void SaveData(IXMLNode* ANode) const;
    virtual void LoadData(IXMLNode* ANode);

    virtual void ScheduleChanged() { Changed(); }
    virtual void Changed();

protected:
    // True when the action ran. May raise; Execute reports it.
    virtual bool DoExecute() { return false; }
    virtual void DoStop() {}
    virtual void DoEditValues() {}
    // The action of this run stopped or failed after DoExecute returned (a player that could
    // not start): the event counts as not run, so the scheduler tries again; the first
    // failure of a run is reported.
    void ActionFailed(const QString& AMessage);

private:
    friend class TEventsLauncher;
    // AFirst: the start of a run (not a retry), whose failure is reported again.
    void TryExecute(bool AFirst);

    bool FActualExecuted = false;
    TEventsLauncher* FEventsLauncher = nullptr; // weak: the owner
    QString FDescription;
    std::unique_ptr<TEventSchedule> FSchedule;
    bool FExecuted = false;
    bool FExecuting = false;
    // The scheduler's minute (of the week) of the last start or retry in this run; -1 none.
    int FTriedAt = -1;
    bool FFailureReported = false; // in this run
};

enum TEventInfo { eiExecute, eiStopped };
using TEventEvent = std::function<void(TEvent* Event, TEventInfo EventEvent)>;

class TEventsLauncher {
public:
    static constexpr int TickIntervalMs = 1000;
    // A file never holds more events than this ("Childrens" is bounded by it and by the
    // children present).
    static constexpr int MaxEventsInFile = 10000;

    TEventsLauncher();
    virtual ~TEventsLauncher();
    TEventsLauncher(const TEventsLauncher&) = delete;
    TEventsLauncher& operator=(const TEventsLauncher&) = delete;

    // The kinds of event, in order of registration.
    static void RegisterEventType(const TEventClass& AClass);
    static void RegisterEventTypes(std::initializer_list<const TEventClass*> AClasses);
    static int EventTypesCount();
    static QString getEventTypes(int Index);
    static const TEventClass* EventTypeClass(int Index);
    static const TEventClass* FindEventClass(const QString& AClassName);

    TEvent* AddEvent(const TEventClass& AClass);
    TEvent* AddEvent(std::unique_ptr<TEvent> AEvent);
    TEvent* AddEvent(const QString& AEventType);
    TEvent* AddEvent(int ATypeIndex);
    void DeleteEvent(int Index);
    void DeleteEvent(TEvent* AEvent);
    void Clear();

    int EventsCount() const { return int(FEvents.size()); }
    TEvent* getEvents(int Index) const;
    int IndexOf(const TEvent* AEvent) const;
    void MoveEvent(int AFrom, int ATo);

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    TEventEvent OnEventEvent() const { return FOnEventEvent; }
    void SetOnEventEvent(TEventEvent Value) { FOnEventEvent = std::move(Value); }

    // Saving goes to a new file that replaces the old one only once complete.
    void SaveToFile(const QString& AFileName) const;
    void SaveToStream(QIODevice& AStream) const;
    // The whole document is read and every event built first; only then do the new events
    // replace the old ones. A failure raises korvel::Exception and changes nothing.
    void LoadFromFile(const QString& AFileName);
    void LoadFromStream(QIODevice& AStream);
    void LoadFromBytes(const QByteArray& ABytes);

    // What the timer does every second: reads ClockDateTime (foundation/Clock.h).
    void TimerTick();
    virtual void CheckEvents(int AHour, int AMinute, int ADayIndex, double ATime);
    virtual void EventChanged(TEvent*) {}
    const TTimer* TickTimer() const { return FTimerTick.get(); }

private:
    // A retry runs the action of an event that is in its run without reporting a failure.
    void StartEvent(TEvent* AEvent, bool ARetry = false);
    void StopEvent(TEvent* AEvent);

    std::vector<std::unique_ptr<TEvent>> FEvents;
    std::unique_ptr<TTimer> FTimerTick;
    bool FActive = false;
    TEventEvent FOnEventEvent;
};

// Is a device there to run events? The device server's devices (any whose type number is not
// 1), else the answer of QueryDetectedDevices.
bool SchedulerDevicePresent();
// Set by the main form: true when a USB DMX interface is connected.
extern std::function<void(bool& DetectedDevice)> QueryDetectedDevices;
// How the scheduler tells the operator something: a warning captioned "Scheduler".
void ShowSchedulerMessage(const QString& AMessage);

// Registers the show-launch, media and UDP event kinds in that order (once).
void RegisterSchedulerEventTypes();

} // namespace korvel
