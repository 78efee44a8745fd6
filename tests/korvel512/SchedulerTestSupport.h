// What the scheduler tests share: a device that is "present" (or not) without a device
// server, the operator's messages recorded instead of shown, and two recording kinds of
// event, one with a stop time and one without.
#pragma once

#include "apps/korvel512/EventsLauncher.h"
#include "apps/korvel512/FileExecuteIntf.h"
#include "devcomm/Intf.OT.h"
#include "tests/support/RecordingDialogs.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QTimer>
#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

namespace korvel::test {

// Everything the recording kinds do, in order: "start:<description>", "stop:<description>".
inline QStringList& ProbeLog() {
    static QStringList log;
    return log;
}

template <bool WithStop> class TEventProbeT : public TEvent {
public:
    static const TEventClass& Class() {
        static const TEventClass c{
            WithStop ? QStringLiteral("TEventProbeRun") : QStringLiteral("TEventProbeShot"),
            WithStop ? QStringLiteral("Probe Run") : QStringLiteral("Probe Shot"), WithStop,
            [] { return std::make_unique<TEventProbeT>(); }};
        return c;
    }
    const TEventClass& EventClass() const override { return Class(); }
    // When set, the action fails with an error (as a send or a start can).
    static inline bool Fail = false;
    // When set, writing the event into a file fails.
    static inline bool FailSave = false;

    void SaveData(IXMLNode* ANode) const override {
        if (FailSave) throw Exception(QStringLiteral("cannot save this event"));
        TEvent::SaveData(ANode);
    }

protected:
    bool DoExecute() override {
        if (Fail) throw Exception(QStringLiteral("the action failed"));
        ProbeLog() << QStringLiteral("start:") + Description();
        return true;
    }
    void DoStop() override { ProbeLog() << QStringLiteral("stop:") + Description(); }
};
using TEventProbeRun = TEventProbeT<true>;
using TEventProbeShot = TEventProbeT<false>;

// Runs AAct on the next modal dialog once it is shown, then closes it (as the operator would
// close the window). Call before the code that opens the dialog.
template <class TDialog> void WhenModal(std::function<void(TDialog*)> AAct) {
    auto* t = new QTimer();
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, t, [t, AAct] {
        auto* d = qobject_cast<TDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        t->stop();
        t->deleteLater();
        AAct(d);
        d->reject();
    });
    t->start();
}

class SchedulerTest : public ::testing::Test {
protected:
    bool devicePresent = true;
    korvel::test::TRecordingDialogs dialogs;
    std::function<IOT_Server*()> savedServer;

    void SetUp() override {
        RegisterSchedulerEventTypes();
        TEventsLauncher::RegisterEventType(TEventProbeRun::Class());
        TEventsLauncher::RegisterEventType(TEventProbeShot::Class());
        savedServer = GetOTServer;
        GetOTServer = [] { return static_cast<IOT_Server*>(nullptr); };
        QueryDetectedDevices = [this](bool& d) {
            if (devicePresent) d = true;
        };
        ProbeLog().clear();
        TEventProbeRun::Fail = TEventProbeShot::Fail = false;
        TEventProbeRun::FailSave = TEventProbeShot::FailSave = false;
    }
    void TearDown() override {
        QueryDetectedDevices = nullptr;
        GetOTServer = savedServer;
        FinalizeFileExecute();
    }

    // 2026-12-14 is a Monday.
    static QDateTime At(int ADayIndex, int AHour, int AMinute, int ASecond = 0) {
        const QDate sunday(2026, 12, 13);
        return QDateTime(sunday.addDays(ADayIndex), QTime(AHour, AMinute, ASecond));
    }
};

} // namespace korvel::test
