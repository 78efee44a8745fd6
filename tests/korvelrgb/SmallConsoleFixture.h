// The six-channel console's main window under test, in either variant, with a recording DMX
// interface that becomes active when made, and its options file in a folder of the test's own.
#pragma once

#include "apps/korvelrgb/ColorPanel.h"
#include "apps/korvelrgb/Main.h"
#include "dmx/DMXOutput.h"
#include "tests/dmx/RecordingDelegate.h"
#include "ui/RowColGrid.h"
#include "tests/support/Operator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace korvel::test {

class SmallConsoleTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QByteArray oldData = qgetenv("XDG_DATA_HOME");
    QStringList log;
    IntfPtr<TRecordingDelegate> delegate;
    IntfPtr<IDMXInterface> intf;
    std::unique_ptr<TForm1> form;

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.filePath("share").toLocal8Bit());
        // A stand-in for the chooser, bound through the window's chooser seam: it follows the
        // output and makes the first DMX interface that appears active, as the program's
        // chooser does. Tests of the chooser itself bind another seam or the real binding.
        TDeviceChooserSeam seam;
        seam.Create = [](QWidget* AOwner, std::function<void()> AChanged) -> QWidget* {
            TDMXOutput* out = GetDMXOutput();
            out->SetOnActiveInterfaceChange([AChanged](TDMXOutput*) { AChanged(); });
            out->SetOnInterfaceChange(
                [](TDMXOutput* o, IDMXNamedInterface* AInterface, TDMXInterfaceEvent AEvent) {
                    if (AEvent != deAdded || o->ActiveDMXInterface()) return;
                    IntfPtr<IDMXInterface> i;
                    if (Supports<IDMXInterface>(AInterface, i)) o->SetActiveDMXInterface(i.get());
                });
            if (out->ActiveDMXInterface())
                AChanged();
            else if (out->DMXInterfaceCount() > 0)
                if (auto first = out->getDMXInterface(0)) out->SetActiveDMXInterface(first.get());
            auto* chooser = new QWidget(AOwner);
            chooser->setObjectName(QStringLiteral("FollowingChooser"));
            chooser->hide();
            return chooser;
        };
        SetDeviceChooserSeam(seam);
    }

    void TearDown() override {
        form.reset();
        GetDMXOutput()->SetOnActiveInterfaceChange(nullptr);
        GetDMXOutput()->SetOnInterfaceChange(nullptr);
        SetDeviceChooserSeam({});
        intf.reset();
        delegate.reset();
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
        EXPECT_EQ(GetDMXOutput()->ActiveDMXInterface(), nullptr);
        qputenv("XDG_DATA_HOME", oldData);
    }

    QString OptionsFile() const { return home.filePath("share/Ostrel/Korvel/options.ini"); }

    void WriteOptions(const QByteArray& AText) const {
        QDir().mkpath(home.filePath("share/Ostrel/Korvel"));
        QFile f(OptionsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AText);
    }
    QByteArray ReadOptions() const {
        QFile f(OptionsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void Open(TConsoleKind AKind) {
        form = std::make_unique<TForm1>(AKind);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Makes a recording interface; the window makes the first one active by itself.
    void Activate(bool AStorage = false, int AShows = 8, int AScenes = 100) {
        delegate = TIaAObject::Create<TRecordingDelegate>(&log, QString(), AShows, AScenes);
        if (AStorage)
            intf = CreateDMXStorageInterface(delegate.get());
        else
            intf = CreateDMXInterface(delegate.get());
        ASSERT_EQ(GetDMXOutput()->ActiveDMXInterface(), intf.get());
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
    QString Text(const QString& ALabel) const { return Find<QLabel>(ALabel)->text(); }
    TTimer& RateLimit() const { return form->RateLimit(); }
    void WaitRateLimit() {
        TTimer& t = RateLimit();
        EXPECT_TRUE(QTest::qWaitFor([&t] { return !t.IsActive(); }, 10000));
    }

    // Presses the left button at pos and lets go there.
    static void Press(QWidget* w, QPoint pos) { korvel::test::Drag(w, pos, {}); }

    // Picks on the colour panel as the operator does: a hue on the strip (0 red at the top),
    // or saturation and brightness in the square (top right is the hue's full colour).
    void PickHue(double AHue) {
        auto* panel = Find<TColorPanel>(QStringLiteral("ColorPanel"));
        const QRect h = panel->HueRect();
        Press(panel, QPoint(h.center().x(), h.top() + int(AHue * (h.height() - 1))));
    }
    void PickSatVal(double ASat, double AVal) {
        auto* panel = Find<TColorPanel>(QStringLiteral("ColorPanel"));
        const QRect q = panel->QuadRect();
        Press(panel, QPoint(q.left() + int(ASat * (q.width() - 1)),
                            q.top() + int((1 - AVal) * (q.height() - 1))));
    }

    void Click(const QString& AButton) { korvel::test::Click(Find<QPushButton>(AButton)); }
    void ClickShow(TButtonsGrid* AGrid, int AIndex) { korvel::test::Click(AGrid->Buttons(AIndex)); }

    static QString Ch(int AIndex, int AValue) {
        return QStringLiteral("DMX(%1,%2)").arg(AIndex).arg(AValue);
    }
};

} // namespace korvel::test
