// The processor form under the offscreen platform, acting as an operator on controls found by
// their names, with a small test host and the model connected over loopback to a simulated
// device: the views, the editors swapped by the selected channel, the strips surviving each
// other's release, the meters and mute buttons, the password lock, names, copy and paste, and
// the size limits.
#include "blocks/ChannelGraph.h"
#include "blocks/Delays.Form.h"
#include "blocks/Globals.Intf.h"
#include "devices/Fasmer26N.h"
#include "devices/Fasmer26NForm.h"
#include "devices/ModelForms.h"
#include "devices/ModelRegistration.h"
#include "foundation/FMXClipboard.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/devcomm/FasmerSimDevice.h"
#include "tests/devcomm/SimModelLink.h"
#include "tests/devices/ComposedCommands.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SecretWatch.h"
#include "ui/EditableRadioButton.h"
#include "ui/FMX.AdvTabControl.h"
#include "ui/FMX.BugSolver.Expander.h"
#include "ui/HeaderPanel.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// The host a console would be: moves controls, keeps clipboard listeners and counts the
// openings of the response expander.
class TTestHost : public TIaAObject, public virtual ITolvanMain {
    KORVEL_INTERFACES(TIaAObject, ITolvanMain)
public:
    QWidget* MainForm() override { return nullptr; }
    QString ApplicationTitle() override { return QStringLiteral("Test host"); }
    bool ProjectModified() override { return false; }
    // Moves only the direct children of ASource that are not windows, and keeps each one's own
    // shown or hidden state, because Qt hides a widget whenever its parent changes. A null side,
    // or a source that is also the destination, leaves everything in place; the int argument is
    // ignored.
    void MoveChildControls(QWidget* ASource, QWidget* ADest, int) override {
        if (!ASource || !ADest || ASource == ADest) return;
        // findChildren returns a list by value, so reparenting each child inside the loop does not
        // disturb the iteration.
        for (QWidget* w : ASource->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isWindow()) continue;
            // isHidden reads the widget's own hide flag, not its ancestors', so a child of a
            // source that was never shown still counts as visible and is shown under ADest.
            const bool visible = !w->isHidden();
            w->setParent(ADest);
            w->setVisible(visible);
        }
    }
    void ShowStatus(const QString&) override {}
    TVersion GetVersion() override { return ProgramVersion(); }
    // Runs the callback once at registration, so a form's paste state is set before any clipboard
    // change is announced.
    void RegisterClipboardListener(QWidget* AForm, TClipboardListener ACallback) override {
        Listeners.emplace_back(AForm, ACallback);
        ACallback();
    }
    // Drops every entry for AForm, including duplicates from repeated registration.
    void UnregisterClipboardListener(QWidget* AForm) override {
        std::erase_if(Listeners, [&](const auto& e) { return e.first == AForm; });
    }
    void ResponseExpanderOpened() override { ++ExpanderOpenings; }
    // Iterates over a copy of the list, so a callback that registers or unregisters a listener
    // cannot invalidate the loop.
    void ClipboardChanged() {
        for (auto& e : std::vector(Listeners))
            e.second();
    }
    // Pairs of form and callback in registration order; nothing stops one form from appearing
    // twice.
    std::vector<std::pair<QWidget*, TClipboardListener>> Listeners;
    // Counts ResponseExpanderOpened calls; SizeLimitsFollowTheExpander expects 0, 1, 1 after a
    // close, an open and a close.
    int ExpanderOpenings = 0;
};

// A model on a simulated device, the form on the model, the test host in place.
class TFasmerFormRig : public TSimModelLink<TFasmer26N, TFasmerSimDevice> {
public:
    // The order matters: model forms are bound and the test host is installed before the model and
    // form exist, so both see this host. The previous host getter is kept so the destructor can
    // restore it.
    TFasmerFormRig() {
        BindModelForms();
        Host = TIaAObject::Create<TTestHost>();
        FSavedHost = GetTolvanMain;
        // The lambda holds its own copy of the Host pointer, so the host lives as long as the
        // global getter can return it.
        GetTolvanMain = [h = Host] { return IntfPtr<ITolvanMain>(h.get()); };
        Attach(TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators()));
        Form = std::make_unique<TFormFasmer26N>();
        // Starts at the form's design size, so size-limit and placement checks measure the layout
        // the form was drawn for.
        Form->resize(TFormFasmer26N::ClientWidth, TFormFasmer26N::ClientHeight);
        Form->SetInstOwner(FindPart<IInstance>(Model.get()).get());
        Form->show();
        // Lets the pending show and layout events run before any test looks at visibility or
        // positions.
        QApplication::processEvents();
    }
    // The form goes first, while the model it edits still exists; the model link is then released,
    // and the saved host getter comes back last.
    ~TFasmerFormRig() {
        Form.reset();
        Release();
        GetTolvanMain = FSavedHost;
    }
    // Succeeds once the model's device reports a connection, with 3000 passed as the limit of the
    // wait.
    bool Connect() {
        return ConnectAndMirror([&] { return Model->Device()->IsConnected(); }, {}, 3000);
    }
    template <class T = QWidget> T* Find(const QString& AName) const {
        return korvel::test::Find<T>(Form.get(), AName);
    }
    template <class T = QWidget> T* Find(const char* AName) const {
        return Find<T>(QString::fromLatin1(AName));
    }
    // isVisibleTo asks about the widget and its ancestors up to the form, so the answer does not
    // depend on whether the form's window is on screen.
    bool Shown(const char* AName) const { return Find(AName)->isVisibleTo(Form.get()); }
    // Clicks the channel tab AIndex (0 = "Input 1").
    void ClickChannel(int AIndex) {
        // Tabs 0 and 1 are the inputs and 2 to 7 the outputs. Processing events afterwards lets
        // the form finish swapping its editors before anything is checked.
        QTest::mouseClick(Form->ChannelTRB[std::size_t(AIndex)]->Object(), Qt::LeftButton);
        QApplication::processEvents();
    }
    IHasChannels* Channels() const { return Model->Channels(); }
    // The "/OT2x6/setLevels" messages the device heard.
    std::vector<IOSCMethod*> MuteMessages() const {
        // Keeps raw pointers into Sim.Osc.Plain, which are only valid while the simulated device
        // keeps that list; null entries are skipped.
        std::vector<IOSCMethod*> r;
        for (const auto& m : Sim.Osc.Plain)
            if (m && m->OSCMethodAddress() == QLatin1String("/OT2x6/setLevels"))
                r.push_back(m.get());
        return r;
    }

    TShortTimings Timings;
    IntfPtr<TTestHost> Host;
    std::unique_ptr<TFormFasmer26N> Form;
    // Collects the messages the form tells the operator; ThePasswordLock reads them with Told()
    // and empties them with Clear() between cases.
    korvel::test::TRecordingDialogs Dialogs;

private:
    // The getter that was installed before the rig, restored by the destructor.
    std::function<IntfPtr<ITolvanMain>()> FSavedHost;
};

// Saves a picture of the form when KORVEL_FORM_SHOTS names a folder (a visual check aid).
void Shoot(QWidget* AForm, const char* AName) {
    // An unset or empty variable skips the picture, so runs without it save nothing.
    const QByteArray dir = qgetenv("KORVEL_FORM_SHOTS");
    if (!dir.isEmpty())
        AForm->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') +
                           QString::fromLatin1(AName) + QStringLiteral(".png"));
}

// Whether ALayout holds a control placed from elsewhere (a sub-form's content or a strip).
bool Holds(QWidget* ALayout) {
    // Only direct children that are not windows count. A layout whose only child is a window reads
    // as empty.
    for (QWidget* w : ALayout->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow()) return true;
    return false;
}

// Checks that the controls exist under their names, then the captions, the moved-in sub-forms and
// the switch between the DSP and Setup views.
TEST(Fasmer26NForm, EveryControlIsThereAndTheViewsSwitch) {
    TFasmerFormRig r;
    QStringList names = {"GroupBox5",
                         "MasterLayout",
                         "ViewRB1",
                         "ViewRB3",
                         "AllLayout",
                         "ChannelsTabControl",
                         "GroupBox7",
                         "GainLayout",
                         "InputTabControl",
                         "EQInputTabButton",
                         "DelaysInputTabButton",
                         "InputEQLayout",
                         "InputDelayLayout",
                         "OutputTabControl",
                         "EQTabButton",
                         "MixerTabButton",
                         "XOverTabButton",
                         "LimiterTabButton",
                         "EQLayout",
                         "MixerLayout",
                         "DelayLayout",
                         "XOverLayout",
                         "LimiterLayout",
                         "CopyButton",
                         "PasteButton",
                         "CompleteResponseExpander",
                         "OptionsLayout",
                         "ConnectionSettingsGB",
                         "PassLocksLayout",
                         "PassLockEdit1",
                         "PassLockEdit2",
                         "LockButton",
                         "LevelsFeedbackGB",
                         "PresetsLayout",
                         "DSPLayout",
                         "BaseLayout"};
    // Eight channel tabs with one mute each, sixteen lamps (a signal and a clip lamp per channel,
    // as TheLampsFollowTheChannelLevels uses them) and ten lock boxes.
    for (int i = 1; i <= 8; ++i)
        names << QStringLiteral("ChannelTRB%1").arg(i) << QStringLiteral("MuteButton%1").arg(i);
    for (int i = 1; i <= 16; ++i)
        names << QStringLiteral("Circle%1").arg(i);
    for (int i = 1; i <= 10; ++i)
        names << QStringLiteral("PassLockCB%1").arg(i);
    for (const QString& n : names)
        r.Find(n);
    // The meter timer ticks every 150 and already runs when the form opens.
    auto* timer = r.Form->findChild<QTimer*>(QStringLiteral("LevelsTimers"));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 150);
    EXPECT_TRUE(timer->isActive());

    // Captions as the operator reads them.
    const char* captions[] = {"Input 1",  "Input 2",  "Output 1", "Output 2",
                              "Output 3", "Output 4", "Output 5", "Output 6"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.Form->ChannelTRB[std::size_t(i)]->Text(), QString::fromLatin1(captions[i]));
    // In Qt button text "&&" shows a single literal "&", so the operator reads "Mixer & Delay".
    EXPECT_EQ(r.Find<QPushButton>("MixerTabButton")->text(), QStringLiteral("Mixer && Delay"));
    EXPECT_EQ(r.Find<QPushButton>("MuteButton5")->text(), QStringLiteral("M"));
    EXPECT_EQ(r.Find<QCheckBox>("PassLockCB10")->text(), QStringLiteral("Store Presets"));
    EXPECT_EQ(r.Form->CompleteResponseExpander->Text(), QStringLiteral("Complete Response"));
    // The presets editor, the connection editor and the chart were moved into their places.
    EXPECT_TRUE(Holds(r.Find("PresetsLayout")));
    EXPECT_TRUE(
        r.Find("ConnectionSettingsGB")->findChild<QLineEdit*>(QStringLiteral("IPAutoEdit")));
    EXPECT_TRUE(r.Form->CompleteResponseExpander->Content()->findChild<QWidget*>(
        QStringLiteral("ChannelChart")));

    // The model's form holder makes this form.
    std::unique_ptr<QWidget> made(FindPart<IInstForm>(r.Model.get())->CreateNewForm(true));
    EXPECT_TRUE(dynamic_cast<TFormFasmer26N*>(made.get()));
    made.reset();

    // Output 1 is selected at the start, the "DSP" view shown.
    EXPECT_EQ(r.Form->Channel(), 2);
    EXPECT_TRUE(r.Find<QRadioButton>("ViewRB1")->isChecked());
    EXPECT_TRUE(r.Shown("DSPLayout"));
    EXPECT_FALSE(r.Shown("OptionsLayout"));

    // Setup, back to DSP, then Setup again, so the switch is shown to work in both directions and
    // more than once.
    struct TCase {
        const char* Button;
        const char* Header;
        bool Dsp;
    } cases[] = {
        {"ViewRB3", "Setup", false}, {"ViewRB1", "DSP", true}, {"ViewRB3", "Setup", false}};
    for (const TCase& c : cases) {
        // The click lands at (5, 5) inside the radio button rather than at its centre.
        QTest::mouseClick(r.Find<QRadioButton>(c.Button), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(r.Form->AllLayout->Text(), QString::fromLatin1(c.Header)) << c.Button;
        EXPECT_EQ(r.Shown("DSPLayout"), c.Dsp) << c.Button;
        EXPECT_EQ(r.Shown("OptionsLayout"), !c.Dsp) << c.Button;
    }
}

TEST(Fasmer26NForm, TheSelectedChannelSwapsTheEditors) {
    TFasmerFormRig r;
    // Moves between inputs and outputs in both directions, from input to input (1 to 0) and from
    // output to output (7 back through 1 to 2), and returns to tab 1, so every kind of swap is
    // covered.
    struct TCase {
        int Tab;
        bool Input;
    } cases[] = {{1, true}, {4, false}, {0, true}, {7, false}, {1, true}, {2, false}};
    // Taken before any swap and compared once the form is back on its starting channel, so an
    // editor left behind as a window would raise the count.
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    for (const TCase& c : cases) {
        r.ClickChannel(c.Tab);
        const std::string what = "tab " + std::to_string(c.Tab);
        EXPECT_EQ(r.Form->Channel(), c.Tab) << what;
        EXPECT_EQ(r.Form->ChannelsTabControl->ActiveTab(), c.Tab) << what;
        EXPECT_EQ(r.Shown("InputTabControl"), c.Input) << what;
        EXPECT_EQ(r.Shown("OutputTabControl"), !c.Input) << what;
        // The complete-response expander belongs to the outputs only.
        EXPECT_EQ(r.Shown("CompleteResponseExpander"), !c.Input) << what;
        EXPECT_TRUE(Holds(r.Find("GainLayout"))) << what;
        if (c.Input) {
            EXPECT_TRUE(Holds(r.Find("InputEQLayout"))) << what;
            EXPECT_TRUE(Holds(r.Find("InputDelayLayout"))) << what;
            for (const char* n :
                 {"XOverLayout", "EQLayout", "LimiterLayout", "MixerLayout", "DelayLayout"})
                EXPECT_FALSE(Holds(r.Find(n))) << what << " " << n;
            // The delay strip is the selected input's.
            auto* strip = qobject_cast<TDelaysObject*>(
                r.Find("InputDelayLayout")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)[0]);
            // The first direct child of the input delay layout must be a delay strip; the ASSERT
            // checks only its type.
            ASSERT_TRUE(strip) << what;
        } else {
            for (const char* n :
                 {"XOverLayout", "EQLayout", "LimiterLayout", "MixerLayout", "DelayLayout"})
                EXPECT_TRUE(Holds(r.Find(n))) << what << " " << n;
            EXPECT_FALSE(Holds(r.Find("InputEQLayout"))) << what;
            EXPECT_FALSE(Holds(r.Find("InputDelayLayout"))) << what;
            // The response chart follows the output index, the tab minus 2: tab 4 gives output 2,
            // which is "Output 3".
            EXPECT_EQ(r.Form->ChannelResponse()->ChIndex(), c.Tab - 2) << what;
            // Passes when at least one of the EQ and limiter tab buttons carries an icon.
            EXPECT_FALSE(r.Find<QPushButton>("EQTabButton")->icon().isNull() &&
                         r.Find<QPushButton>("LimiterTabButton")->icon().isNull())
                << what;
        }
        // The master strip stays placed whatever the channel.
        EXPECT_TRUE(Holds(r.Find("MasterLayout"))) << what;
    }
    // Editors of the channels left were freed, not left behind as hidden windows.
    r.ClickChannel(1);
    r.ClickChannel(2);
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
}

TEST(Fasmer26NForm, TheOutputStripsFormSurvivesWhileTheMasterStripIsPlaced) {
    TFasmerFormRig r;
    r.ClickChannel(3);
    // QPointer turns null when its widget is destroyed, which makes the lifetimes of the gains
    // form and the master strip visible.
    QPointer<QWidget> gains = r.Form->OutputGainsForm();
    QPointer<QWidget> master = r.Form->MasterStrip();
    ASSERT_TRUE(gains);
    ASSERT_TRUE(master);
    ASSERT_TRUE(r.Form->OutputStrip());
    // To an input: the output editors go, the master strip and its form stay.
    r.ClickChannel(0);
    EXPECT_FALSE(r.Form->OutputStrip());
    ASSERT_TRUE(gains);
    ASSERT_TRUE(master);
    EXPECT_EQ(master->parentWidget(), r.Find("MasterLayout"));
    // The master strip still edits the output master.
    auto* value = master->findChild<QLineEdit*>(QStringLiteral("ValueEdit"));
    ASSERT_TRUE(value);
    value->setText(QStringLiteral("-12"));
    QTest::keyClick(value, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_NEAR(r.Model->Preset()->OutputGains()->Master()->ValueDB(), -12.0f, 1e-3);
    // Back to an output: the same form gives the strip again.
    r.ClickChannel(5);
    EXPECT_TRUE(r.Form->OutputStrip());
    // The very same gains form comes back, not a new one.
    EXPECT_EQ(r.Form->OutputGainsForm(), gains.data());
    // Closing the form with both strips out frees everything once (the sanitizer watches).
    r.Form.reset();
    EXPECT_FALSE(gains);
}

TEST(Fasmer26NForm, TheLampsFollowTheChannelLevels) {
    TFasmerFormRig r;
    // Output 2's dynamics: limiter at -5 dB, no make-up gain.
    IntfPtr<ILimiterCompressor> dyn = r.Model->Preset()->getDynamic(1);
    dyn->SetGain(0);
    dyn->SetLimiter_Enabled(true);
    dyn->SetLim_Threshold(-5);
    ASSERT_FLOAT_EQ(dyn->MaxLevel(), -5.0f);
    // Each pair of cases brackets one threshold. Signal for outputs lies between -40 and -39.9 and
    // for inputs between -46 and -45. Clip for inputs lies between -0.5 and -0.4. For outputs clip
    // lies 2.5 under MaxLevel: output 2 at -5 gives -7.5, which stays dark, while -7.4 lights.
    struct TCase {
        const char* What;
        bool Input;
        int Index; // channel index of its direction
        float Level;
        bool Signal, Clip;
    } cases[] = {
        {"output at -40", false, 0, -40.0f, false, false},
        {"output at -39.9", false, 0, -39.9f, true, false},
        {"input at -45", true, 0, -45.0f, true, false},
        {"input at -46", true, 1, -46.0f, false, false},
        {"input at -0.5", true, 0, -0.5f, true, false},
        {"input at -0.4", true, 0, -0.4f, true, true},
        {"output 2 (max -5) at -7.5", false, 1, -7.5f, true, false},
        {"output 2 (max -5) at -7.4", false, 1, -7.4f, true, true},
        {"output 6 (max 0) at -2.4", false, 5, -2.4f, true, true},
        {"output 6 (max 0) at -2.6", false, 5, -2.6f, true, false},
        {"silence", false, 5, -100.0f, false, false},
    };
    for (const TCase& c : cases) {
        IntfPtr<IChannel> ch =
            c.Input ? r.Channels()->getInputs(c.Index) : r.Channels()->getOutputs(c.Index);
        // Levels set in earlier cases stay on their channels; each case reads only its own
        // channel's lamps.
        ch->SetChSignalLevel(c.Level);
        // Calls the tick handler directly, so the lamps update without waiting for the timer.
        r.Form->LevelsTimersTimer();
        // Inputs show at 0 and 1 and outputs at 2 to 7. The signal lamp is Circle(shown+1) and the
        // clip lamp Circle(shown+9): output index 1 gives shown 3, so Circle4 and Circle12.
        const int shown = c.Input ? c.Index : c.Index + 2;
        const QColor signal =
            r.Find<TCircleLamp>(QStringLiteral("Circle%1").arg(shown + 1))->Fill();
        const QColor clip = r.Find<TCircleLamp>(QStringLiteral("Circle%1").arg(shown + 9))->Fill();
        EXPECT_EQ(signal.rgba(), c.Signal ? TFormFasmer26N::SignalOn : TFormFasmer26N::SignalOff)
            << c.What;
        EXPECT_EQ(clip.rgba(), c.Clip ? TFormFasmer26N::ClipOn : TFormFasmer26N::ClipOff) << c.What;
    }
    // A lamp is written only when its colour changes.
    auto* lamp = r.Find<TCircleLamp>("Circle8");
    const int writes = lamp->Writes();
    r.Form->LevelsTimersTimer();
    r.Form->LevelsTimersTimer();
    EXPECT_EQ(lamp->Writes(), writes);
}

TEST(Fasmer26NForm, TheDevicesLevelsAndMutesReachTheLampsAndButtons) {
    TFasmerFormRig r;
    ASSERT_TRUE(r.Connect());
    // The device answers the poll: input 2 loud, output 4 at -30, input 1 and output 1 muted
    // (bits 0 and 2).
    r.Sim.Levels = {-60.0f, -10.0f, -80.0f, -80.0f, -80.0f, -30.0f, -80.0f, -80.0f};
    r.Sim.Mutes = 5;
    // A poll answered before the new levels (all at 0 dB, nothing muted) lights output 4 as
    // well: wait for a picture only the new answer gives.
    auto fill = [&](const char* AName) { return r.Find<TCircleLamp>(AName)->Fill().rgba(); };
    // The wait needs output 4 lit, input 1 dark and mute 1 pressed, which only the answer carrying
    // these levels and mutes gives.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return fill("Circle6") == TFormFasmer26N::SignalOn &&
                   fill("Circle1") == TFormFasmer26N::SignalOff &&
                   r.Find<QPushButton>("MuteButton1")->isChecked();
        },
        10000));
    EXPECT_EQ(r.Find<TCircleLamp>("Circle2")->Fill().rgba(), TFormFasmer26N::SignalOn);
    EXPECT_EQ(r.Find<TCircleLamp>("Circle1")->Fill().rgba(), TFormFasmer26N::SignalOff);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(r.Find<QPushButton>(QStringLiteral("MuteButton%1").arg(i))->isChecked(),
                  i == 1 || i == 3)
            << i;
    Shoot(r.Form.get(), "fasmer26n_dsp");
    // Levels moving: output 6 loud enough to clip, input 2 quiet again.
    r.Sim.Levels = {-60.0f, -70.0f, -80.0f, -80.0f, -80.0f, -30.0f, -80.0f, 1.0f};
    ASSERT_TRUE(PumpUntil(
        [&] {
            return fill("Circle16") == TFormFasmer26N::ClipOn &&
                   fill("Circle2") == TFormFasmer26N::SignalOff;
        },
        10000));
    EXPECT_EQ(fill("Circle8"), TFormFasmer26N::SignalOn);
    EXPECT_EQ(fill("Circle6"), TFormFasmer26N::SignalOn);
    // The rest only changes channel and view for the pictures, which are saved only when the
    // folder variable is set.
    r.ClickChannel(1);
    Shoot(r.Form.get(), "fasmer26n_dsp_input2");
    QTest::mouseClick(r.Find<QRadioButton>("ViewRB3"), Qt::LeftButton, {}, QPoint(5, 5));
    Shoot(r.Form.get(), "fasmer26n_setup");
}

// Mute 3 is bit 2 (4) and mute 8 bit 7 (128). Each press sends all bits pressed so far, so the
// first message carries 4 and the second 4 + 128 = 132.
TEST(Fasmer26NForm, MuteButtonsSendTheBitsOfThePressedButtons) {
    TFasmerFormRig r;
    ASSERT_TRUE(r.Connect());
    QTest::mouseClick(r.Find<QPushButton>("MuteButton3"), Qt::LeftButton);
    QTest::mouseClick(r.Find<QPushButton>("MuteButton8"), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return r.MuteMessages().size() >= 2; }, 10000));
    const std::vector<IOSCMethod*> sent = r.MuteMessages();
    const std::int32_t expected[] = {4, 132};
    // Waits until the device has applied 132, the mask the second message carries.
    ASSERT_TRUE(PumpUntil([&] { return r.Sim.MutesSet == 132; }, 10000));
    for (std::size_t k = 0; k < 2; ++k) {
        IOSCMethod* m = sent[k];
        // Eight level slots, each sent as 0, then the mute mask as the ninth parameter.
        ASSERT_EQ(m->OSCParameterCount(), 9) << k;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(m->Parameter(i)->AsFloat(), 0.0f) << k << " level " << i;
        EXPECT_EQ(m->Parameter(8)->AsInt(), expected[k]) << k;
    }
}

// Each way of ending a press gets a fresh rig, because hiding or disabling the button would spoil
// the next case.
TEST(Fasmer26NForm, AnyEndOfAMutePressRestartsTheMeters) {
    struct TCase {
        const char* What;
        std::function<void(QPushButton*)> End;
    } cases[] = {
        {"released", [](QPushButton* b) { QTest::mouseRelease(b, Qt::LeftButton); }},
        {"focus went elsewhere",
         [](QPushButton* b) {
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(b, &out);
         }},
        {"window deactivated (a dialog took over)",
         [](QPushButton* b) {
             QEvent e(QEvent::WindowDeactivate);
             QApplication::sendEvent(b, &e);
         }},
        {"button hidden", [](QPushButton* b) { b->hide(); }},
        {"button disabled", [](QPushButton* b) { b->setEnabled(false); }},
    };
    for (const TCase& c : cases) {
        TFasmerFormRig r;
        auto* timer = r.Form->findChild<QTimer*>(QStringLiteral("LevelsTimers"));
        auto* button = r.Find<QPushButton>("MuteButton2");
        // Pressing a mute button stops the meter timer.
        QTest::mousePress(button, Qt::LeftButton);
        EXPECT_FALSE(timer->isActive()) << c.What;
        // The meters stay held while the press lasts.
        PumpFor(200);
        EXPECT_FALSE(timer->isActive()) << c.What;
        c.End(button);
        EXPECT_TRUE(timer->isActive()) << c.What;
        // A tick keeps the timer going.
        r.Form->LevelsTimersTimer();
        EXPECT_TRUE(timer->isActive()) << c.What;
    }
}

TEST(Fasmer26NForm, ThePasswordLock) {
    // Declared outside the rig's block, so it is built before the rig and destroyed after it.
    testsupport::TSecretWatch watch;
    {
        TFasmerFormRig r;
        ASSERT_TRUE(r.Connect());
        QTest::mouseClick(r.Find<QRadioButton>("ViewRB3"), Qt::LeftButton, {}, QPoint(5, 5));
        auto* e1 = r.Find<QLineEdit>("PassLockEdit1");
        auto* e2 = r.Find<QLineEdit>("PassLockEdit2");
        EXPECT_EQ(e1->echoMode(), QLineEdit::NoEcho);
        EXPECT_EQ(e2->echoMode(), QLineEdit::NoEcho);
        // Clears both fields, types the two entries and presses Lock. The fields must be empty
        // afterwards whether the password was taken or refused.
        auto type = [&](const QString& A, const QString& B) {
            e1->clear();
            e2->clear();
            QTest::keyClicks(e1, A);
            QTest::keyClicks(e2, B);
            QTest::mouseClick(r.Find<QPushButton>("LockButton"), Qt::LeftButton);
            EXPECT_TRUE(e1->text().isEmpty()) << A.toStdString();
            EXPECT_TRUE(e2->text().isEmpty()) << A.toStdString();
        };
        // Mismatch is reported first, then emptiness, then anything other than exactly four
        // digits: a letter, three digits, or a minus sign.
        struct TRefused {
            const char* A;
            const char* B;
            const char* Message;
        } refused[] = {
            {"1234", "1243", "Password fields are different."},
            {"", "", "Password cannot be empty."},
            {"12a4", "12a4", "Password must be a four digits number."},
            {"123", "123", "Password must be a four digits number."},
            {"-123", "-123", "Password must be a four digits number."},
        };
        // Counts the messages already heard so that, after a short pump, none of the refused
        // attempts can have sent a password.
        const std::size_t before = r.Sim.Osc.Plain.size();
        for (const TRefused& c : refused) {
            r.Dialogs.Clear();
            type(QString::fromLatin1(c.A), QString::fromLatin1(c.B));
            EXPECT_EQ(r.Dialogs.Told(), QStringList{QString::fromLatin1(c.Message)}) << c.A;
        }
        PumpFor(50);
        for (std::size_t i = before; i < r.Sim.Osc.Plain.size(); ++i)
            EXPECT_NE(r.Sim.Osc.Plain[i]->OSCMethodAddress(), QStringLiteral("/osc/passSet"));

        // Mixer and "Store Presets" locked with 4821.
        QTest::mouseClick(r.Find<QCheckBox>("PassLockCB1"), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(r.Find<QCheckBox>("PassLockCB10"), Qt::LeftButton, {}, QPoint(5, 5));
        r.Dialogs.Clear();
        type(QStringLiteral("4821"), QStringLiteral("4821"));
        EXPECT_TRUE(r.Dialogs.Told().isEmpty());
        // Box 1 sets bit 16 and "Store Presets" sets bits 25 and 6, so the flags are 65536 +
        // 33554432 + 64 = 33620032.
        const std::uint32_t flags = (1u << 16) | (1u << 25) | (1u << 6);
        ASSERT_TRUE(PumpUntil([&] { return r.Sim.Osc.Password == 4821; }, 10000));
        EXPECT_EQ(r.Sim.Osc.PasswordFlags, flags);

        // The device's flags show as the lock.
        r.Model->Device()->SetPasswordFlags(flags | (1u << 19));
        QApplication::processEvents();
        for (int i = 1; i <= 10; ++i)
            EXPECT_EQ(r.Find<QCheckBox>(QStringLiteral("PassLockCB%1").arg(i))->isChecked(),
                      i == 1 || i == 4 || i == 10)
                << i;
        // Any nonzero flags make the button read "Unlock" and disable the lock boxes; zero flags
        // bring back "Lock" and enable them.
        EXPECT_EQ(r.Find<QPushButton>("LockButton")->text(), QStringLiteral("Unlock"));
        EXPECT_FALSE(r.Find("PassLocksLayout")->isEnabled());
        // Bit 25 without bit 6 does not check "Store Presets".
        r.Model->Device()->SetPasswordFlags(1u << 25);
        QApplication::processEvents();
        // Bit 6 is absent here, so this holds only if box 10 stays unchecked.
        EXPECT_FALSE(r.Find<QCheckBox>("PassLockCB10")->isChecked() &&
                     !(r.Model->Device()->GetPasswordFlags() & (1u << 6)));
        r.Model->Device()->SetPasswordFlags(0);
        QApplication::processEvents();
        EXPECT_EQ(r.Find<QPushButton>("LockButton")->text(), QStringLiteral("Lock"));
        EXPECT_TRUE(r.Find("PassLocksLayout")->isEnabled());

        // The password is in no widget, no log line and no record of sent messages.
        watch.Expect(QStringLiteral("4821"), r.Form.get());
    }
}

TEST(Fasmer26NForm, ChannelNamesGoBothWays) {
    TFasmerFormRig r;
    // Renaming the tab of "Output 2" renames output 2; that of "Input 2" input 2.
    struct TCase {
        int Tab;
        const char* Name;
    } cases[] = {{3, "Sub L"}, {1, "Vocal"}};
    for (const TCase& c : cases) {
        TEditableAdvTabRadioButton* tab = r.Form->ChannelTRB[std::size_t(c.Tab)];
        // A double click on the tab's edit target opens its editor; selecting all makes the typed
        // name replace the old one.
        QTest::mouseDClick(tab->EditObject(), Qt::LeftButton);
        ASSERT_TRUE(tab->IsEditing()) << c.Name;
        tab->Edit()->selectAll();
        QTest::keyClicks(tab->Edit(), QString::fromLatin1(c.Name));
        QTest::keyClick(tab->Edit(), Qt::Key_Return);
        IntfPtr<IChannel> ch =
            c.Tab > 1 ? r.Channels()->getOutputs(c.Tab - 2) : r.Channels()->getInputs(c.Tab);
        EXPECT_EQ(ch->ChName(), QString::fromLatin1(c.Name));
    }
    // A name changed in the model shows on its tab.
    r.Channels()->getOutputs(5)->SetChName(QStringLiteral("Fill"));
    r.Channels()->getInputs(0)->SetChName(QStringLiteral("Mic"));
    QApplication::processEvents();
    // Output index 5 is tab 7 and input index 0 is tab 0.
    EXPECT_EQ(r.Form->ChannelTRB[7]->Text(), QStringLiteral("Fill"));
    EXPECT_EQ(r.Form->ChannelTRB[0]->Text(), QStringLiteral("Mic"));
}

TEST(Fasmer26NForm, ChannelsAreCopiedAndPastedInTheirOwnFormat) {
    TFasmerFormRig r;
    IntfPtr<IGains> outs = r.Model->Preset()->OutputGains();
    // Output 1, shown on tab 2, gets -9 dB before it is copied.
    outs->getChannels(0)->SetValueDB(-9.0f);
    r.ClickChannel(2);
    QTest::mouseClick(r.Find<QPushButton>("CopyButton"), Qt::LeftButton);
    // The host announces the clipboard change, which runs the form's listener and updates the
    // paste button.
    r.Host->ClipboardChanged();
    // Tab 4 is output index 2, which takes the paste.
    r.ClickChannel(4);
    EXPECT_TRUE(r.Find("PasteButton")->isEnabled());
    QTest::mouseClick(r.Find<QPushButton>("PasteButton"), Qt::LeftButton);
    EXPECT_NEAR(outs->getChannels(2)->ValueDB(), -9.0f, 1e-3);
    // An input cannot take an output's copy.
    r.ClickChannel(1);
    // Tab 1 is an input, so an output's copy leaves paste disabled; tab 6, an output, enables it
    // again.
    EXPECT_FALSE(r.Find("PasteButton")->isEnabled());
    r.ClickChannel(6);
    EXPECT_TRUE(r.Find("PasteButton")->isEnabled());
}

TEST(Fasmer26NForm, SizeLimitsFollowTheExpander) {
    TFasmerFormRig r;
    IntfPtr<ISizeConstraint> size;
    // The size limits are read through the form's ISizeConstraint, reached from its IInstOwned
    // side.
    ASSERT_TRUE(Supports<ISizeConstraint>(static_cast<IInstOwned*>(r.Form.get()), size));
    TExpander* expander = r.Form->CompleteResponseExpander;
    // The expander's top inside BaseLayout; the minimum height is measured from there.
    auto top = [&] { return expander->mapTo(r.Form->BaseLayout, QPoint(0, 0)).y(); };
    ASSERT_TRUE(expander->IsExpanded());
    // Expanded, the minimum height is the expander's top plus 300; collapsed, plus 20.
    EXPECT_EQ(size->MinHeight(), top() + 300);
    // The operator closes and opens the response: the host hears of the opening only.
    struct TStep {
        bool Expanded;
        int Below, Openings;
    } steps[] = {{false, 20, 0}, {true, 300, 1}, {false, 20, 1}};
    for (const TStep& s : steps) {
        QTest::mouseClick(expander->Button(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(expander->IsExpanded(), s.Expanded);
        EXPECT_EQ(size->MinHeight(), top() + s.Below) << s.Expanded;
        EXPECT_EQ(r.Host->ExpanderOpenings, s.Openings) << s.Expanded;
    }
    auto* paste = r.Find<QPushButton>("PasteButton");
    // The minimum width leaves at least 30 past the paste button's right edge.
    EXPECT_GE(size->MinWidth(),
              paste->mapTo(r.Form->BaseLayout, QPoint(paste->width(), 0)).x() + 30);
    // Both maximum sizes are reported as 0.
    EXPECT_EQ(size->MaxWidth(), 0);
    EXPECT_EQ(size->MaxHeight(), 0);
}

} // namespace

// The Fasmer26N's vocabulary as an OSC action editor is offered it (its registration record, as
// the Tramor's GPI editor is offered the Tramor's): every command, composed with a sample value
// in each row, is a message the device takes, carrying the values typed, held against the
// device's own table of messages.
TEST(Fasmer26NForm, EveryCommandOfItsVocabularyComposesAMessageTheDeviceTakes) {
    // Binds the model forms, then reads registration record 4, whose method table feeds the
    // lister.
    BindModelForms();
    TDevInfo info;
    ASSERT_TRUE(ModelRecord(4, info));
    IntfPtr<IOSCMethodListerForm> lister = CreateOSCMethodListerForm();
    ASSERT_TRUE(lister);
    lister->OSCMethodsEditor()->SetOSCMethods(info.OSCMethods.data(),
                                              static_cast<int>(info.OSCMethods.size()));
    QWidget* form = lister->Form();
    form->show();
    // Waits for the methods editor before the command combo is read.
    osclistertest::WaitForEditor(lister->OSCMethodsEditor()->Form());
    auto* cb = korvel::test::Find<QComboBox>(form, "MethodsCB");
    ASSERT_TRUE(cb);
    // The vocabulary offers 34 commands.
    ASSERT_EQ(cb->count(), 34);
    const TSimVocabulary vocabulary = SimFasmerVocabulary();
    for (int i = 0; i < cb->count(); ++i) {
        // Composes command i with a sample value in each row; Click then adds it as a custom
        // method, so the list grows by one each turn.
        const devtest::TComposed c = devtest::ComposeCommand(form, i);
        SCOPED_TRACE(c.Command.toStdString());
        korvel::test::Click(form, "AddCustomButton");
        ASSERT_EQ(lister->Methods().size(), static_cast<std::size_t>(i + 1));
        // An empty refusal from the simulated device's vocabulary means the composed bytes are a
        // message the device takes, with the values typed.
        EXPECT_EQ(devtest::DeviceRefusal(lister->Methods().back()->AsOSCBytes(), vocabulary, c),
                  QString());
    }
}
