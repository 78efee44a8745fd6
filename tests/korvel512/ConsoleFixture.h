// The Korvel512 main window under test, with a recording DMX interface that the test makes
// active, and small helpers that act on the controls as an operator does.
#pragma once

#include "apps/korvel512/Unit1.h"
#include "dmx/DMXOutput.h"
#include "tests/dmx/RecordingDelegate.h"
#include "tests/support/Operator.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace korvel::test {

class ConsoleTest : public ::testing::Test {
protected:
    QStringList log;
    IntfPtr<TRecordingDelegate> delegate;
    IntfPtr<IDMXInterface> intf;
    std::unique_ptr<TForm1> form;

    void SetUp() override {
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // What the output-device chooser does: tell the window after every change of the
        // active interface.
        GetDMXOutput()->SetOnActiveInterfaceChange([this](TDMXOutput*) {
            if (form) form->ActiveDeviceChanged();
        });
    }

    void TearDown() override {
        GetDMXOutput()->SetOnActiveInterfaceChange(nullptr);
        form.reset();
        intf.reset();
        delegate.reset();
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
    }

    // Makes a recording interface active (a storage interface when shows or scenes are given).
    void Activate(bool AStorage = false, int AShows = 24, int AScenes = 100) {
        delegate = TIaAObject::Create<TRecordingDelegate>(&log, QString(), AShows, AScenes);
        if (AStorage)
            intf = CreateDMXStorageInterface(delegate.get());
        else
            intf = CreateDMXInterface(delegate.get());
        intf->SetActive(true);
        log.clear();
    }

    IntfPtr<IDMXStorageInterface> Storage() const { return intf.As<IDMXStorageInterface>(); }

    // A change the device reports: applied under the interface's updating flag.
    void DeviceReports(int AChannel, int AValue) {
        intf->SetDelegateUpdating(true);
        intf->setDMXCh(AChannel, AValue);
        intf->SetDelegateUpdating(false);
    }

    template <class T = QWidget> T* Find(const QString& AName) const {
        return korvel::test::Find<T>(form.get(), AName);
    }
    TTrackBar* Fader(int ANumber) const {
        return Find<TTrackBar>(QStringLiteral("TrackBar%1").arg(ANumber));
    }
    TTimer& RateLimit() const { return form->RateLimit(); }

    // Lets the 10 ms rate limit run out (and whatever it held go out).
    void WaitRateLimit() {
        TTimer& t = RateLimit();
        EXPECT_TRUE(QTest::qWaitFor([&t] { return !t.IsActive(); }, 10000));
    }

    // Grabs the fader's cap and drags it by each of the given distances in turn (upwards for
    // positive numbers), then lets go. Nothing else runs in between.
    static void Drag(TTrackBar* t, std::initializer_list<int> steps) { DragFader(t, steps); }

    void Click(const QString& AButton) { korvel::test::Click(Find<QPushButton>(AButton)); }

    static QString Ch(int AIndex, int AValue) {
        return QStringLiteral("DMX(%1,%2)").arg(AIndex).arg(AValue);
    }
};

} // namespace korvel::test
