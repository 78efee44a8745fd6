// The output-device chooser driven as an operator drives it: it follows the DMX output's list,
// shows a device's information, activates an interface, repeats discovery and guards the
// firmware update with a confirmation.
#include "devcomm/OT.Server.h"
#include "dmx/DMXOutput.h"
#include "dmx/SearchDevs.h"
#include "tests/devcomm/DeviceTestSupport.h"
#include "tests/dmx/DMXDeviceModel.h"
#include "tests/dmx/RecordingDelegate.h"
#include "transport/System.mDNSSD.h"
#include "ui/ConsoleStyle.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LayoutCheck.h"
#include "tests/dmx/ChooserOnScreen.h"
#include "tests/support/ScreenSize.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace korvel;
using namespace korvel::test;

namespace {

// SetUp starts the OT server, registers a media that records each discovery request, and replaces
// the global InitOTMedia hook with a counter. TearDown undoes this in reverse: the chooser goes
// first, then the active interface, the models, the hook, the server and the DNS services.
// Afterwards the output must hold no interfaces at all.
class SearchDevsTest : public ::testing::Test {
protected:
    // One entry per discovery request that reached the registered media; the tests count these.
    std::vector<QString> discoveries;
    IntfPtr<devtest::TNamedMedia> media;
    // The global hook as it was before SetUp, restored in TearDown.
    std::function<void()> savedInitMedia;
    int mediaInits = 0;
    QStringList log;
    // Answers confirmation dialogs from a script and records each question that was asked.
    korvel::test::TRecordingDialogs dialogs;
    int activeChanges = 0;
    // Records the chooser's ActiveDevice at each notification, so a test can see the output pass
    // through none being active.
    std::vector<IDMXInterface*> activeSeen; // the active interface at each notification
    // Holds the references that keep the models alive. RemoveModel drops them.
    std::vector<IntfPtr<TDMXDeviceModel>> models;
    // Destroyed first in TearDown and in each test's cleanup, before the interfaces it lists
    // leave.
    std::unique_ptr<TFormSearchDevs> form;

    void SetUp() override {
        InitializeOTServer();
        media = TIaAObject::Create<devtest::TNamedMedia>(QStringLiteral("Ethernet"), &discoveries);
        RegisterOTMedia(media.get());
        savedInitMedia = InitOTMedia;
        InitOTMedia = [this] { ++mediaInits; };
    }

    void TearDown() override {
        form.reset();
        // The output is cleared before the models are dropped, while its active interface still
        // exists.
        if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
        models.clear();
        InitOTMedia = savedInitMedia;
        FinalizeOTServer();
        TDNSServices::FreeClass();
        // Every model's interface must have left the output by the time the server is finalized.
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
    }

    // Makes a top-level chooser with the active-device notifier installed. It waits until the
    // window is exposed so that visibility and geometry checks mean something.
    void Open() {
        form = std::make_unique<TFormSearchDevs>();
        form->SetOnActiveDeviceChanged([this](TFormSearchDevs* f) {
            ++activeChanges;
            activeSeen.push_back(f->ActiveDevice());
        });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // The chooser in the look of each program: it takes the font of the console window it
    // belongs to.
    struct TProgramLook {
        const char* Program;
        QFont Font;
    };
    static std::vector<TProgramLook> ProgramLooks() {
        // Both looks use 9-point DejaVu Sans. plain is copied before the stretch is set, so only
        // the first look is condensed.
        QFont condensed(QStringLiteral("DejaVu Sans"));
        condensed.setPointSizeF(9);
        QFont plain = condensed;
        condensed.setStretch(QFont::Condensed);
        return {{"Korvel512", condensed}, {"KorvelRGB and Korvel6", plain}};
    }
    // Opens the chooser inside AWindow, which has the look's font.
    void OpenIn(QWidget& AWindow, const TProgramLook& ALook) {
        // The font is set on the parent, so the chooser takes it from its parent window.
        AWindow.setFont(ALook.Font);
        form = std::make_unique<TFormSearchDevs>(&AWindow);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Keeps a picture of the chooser when KORVEL_SHOT_DIR names a folder.
    void Picture(const char* AWhat, const TProgramLook& ALook) {
        // The file name holds the program name cut to nine characters. Nothing is saved unless the
        // environment variable is set.
        if (const QString dir = qEnvironmentVariable("KORVEL_SHOT_DIR"); !dir.isEmpty())
            form->grab().save(
                QStringLiteral("%1/window_FormSearchDevs_%2_%3.png")
                    .arg(dir, QLatin1String(AWhat), QString::fromLatin1(ALook.Program).left(9)));
    }

    // Each model's delegate factory makes a recording delegate that writes to log under the
    // model's name. With AInServer false the model is only kept by the test and is never added to
    // the OT server.
    TDMXDeviceModel* AddModel(const QString& AName,
                              TDMXDeviceModel::TKind AKind = TDMXDeviceModel::dkPlain,
                              bool AInServer = true) {
        auto m = TIaAObject::Create<TDMXDeviceModel>(AName, AKind, [this, AName](IInterface* c) {
            return IntfPtr<IDMXInterfaceDelegate>(
                TIaAObject::Create<TRecordingDelegate>(&log, AName, 0, 0, c));
        });
        // An empty state is neither outdated nor super-updated, which keeps Update disabled for
        // the new model.
        m->SetState(TDeviceState{});
        if (AInServer) GetOTServer()->AddDevice(m.get());
        models.push_back(m);
        return m.get();
    }
    // What a Pel-5 found over the network under the name AName tells: nine information lines,
    // the last being its service address.
    static TStringsData NineInformationLines(const QString& AName) {
        // Nine pairs in a fixed order ending with service_ip. The tests rely on the count of 9 and
        // on the ninth line starting with "service_ip: ".
        return {{QStringLiteral("hard_addr"), QStringLiteral("02:50:00:00:00:55")},
                {QStringLiteral("devtype"), QStringLiteral("18")},
                {QStringLiteral("name"), AName},
                {QStringLiteral("dev_ver"), QStringLiteral("2.1.1")},
                {QStringLiteral("app_ver"), QStringLiteral("4.1.11")},
                {QStringLiteral("mem_state"), QStringLiteral("0")},
                {QStringLiteral("ip0"), QStringLiteral("10.77.12.2|255.255.255.0|1")},
                {QStringLiteral("service_port"), QStringLiteral("8000")},
                {QStringLiteral("service_ip"), QStringLiteral("10.77.12.2")}};
    }
    // The device leaves the server first, which drives the chooser's and the output's removal, and
    // only then is the test's reference dropped. Only the first matching entry is erased.
    void RemoveModel(TDMXDeviceModel* AModel) {
        GetOTServer()->RemoveDevice(AModel);
        for (auto it = models.begin(); it != models.end(); ++it)
            if (it->get() == AModel) {
                models.erase(it);
                return;
            }
    }

    template <class T = QWidget> T* Find(const char* AName) const {
        return korvel::test::Find<T>(form.get(), AName);
    }
    // The chooser's list of devices, as opposed to ListBox2, which shows the selected device's
    // information lines.
    QListWidget* Devices() const { return Find<QListWidget>("ListBox1"); }
    QStringList Items(QListWidget* AList) const {
        QStringList r;
        for (int i = 0; i < AList->count(); ++i)
            r << AList->item(i)->text();
        return r;
    }
    // Clicks the item as the operator does.
    void Select(const QString& AText) {
        // Clicks the centre of the item's rectangle through the viewport, so the selection goes
        // through the list's mouse handling. It asserts exactly one item carries the text and that
        // the item ended up selected. Callers wrap it in ASSERT_NO_FATAL_FAILURE to stop when it
        // fails.
        QListWidget* l = Devices();
        const auto found = l->findItems(AText, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << AText.toStdString();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                          l->visualItemRect(found.first()).center());
        ASSERT_TRUE(found.first()->isSelected());
    }
    void Click(const char* AButton) { korvel::test::Click(Find<QPushButton>(AButton)); }
    bool Enabled(const char* AButton) const { return Find<QPushButton>(AButton)->isEnabled(); }
    IDMXInterface* Active() const { return GetDMXOutput()->ActiveDMXInterface(); }
    // The device AModel named AName gets its nine information lines; the operator picks it and
    // activates it.
    void ActivateWithItsInformation(TDMXDeviceModel* AModel, const QString& AName) {
        // The lines are given before the device is selected, so they are already there when the
        // information list fills. The two processEvents calls let the layout updates queued by
        // activation run.
        AModel->RefreshFromNetwork(NineInformationLines(AName));
        ASSERT_NO_FATAL_FAILURE(Select(AName));
        Click("ActivateButton");
        ASSERT_EQ(Active(), AModel->Interface());
        QApplication::processEvents();
        QApplication::processEvents();
    }
};

} // namespace

// Opening calls the media hook once and makes the DNS services instance. The list shows the
// named-only interface as well as the DMX one. With nothing selected, Activate and Update are
// disabled and the active-device line is hidden.
TEST_F(SearchDevsTest, OpeningStartsDiscoveryAndListsWhatTheOutputKnows) {
    AddModel(QStringLiteral("Pel A"));
    AddModel(QStringLiteral("Widget"), TDMXDeviceModel::dkNamedOnly);
    Open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Output Devices"));
    EXPECT_EQ(mediaInits, 1);
    EXPECT_TRUE(GetOTServer()->Active());
    // Activation, the direct request and the refresh.
    EXPECT_EQ(discoveries.size(), 3u);
    EXPECT_TRUE(TDNSServices::Instance() != nullptr);
    EXPECT_EQ(Items(Devices()), (QStringList{"Pel A", "Widget"}));
    EXPECT_FALSE(Find<QLabel>("ActiveDevLabel")->isVisible());
    EXPECT_FALSE(Enabled("ActivateButton"));
    EXPECT_FALSE(Enabled("UpdateButton"));
    for (auto [name, caption] : {std::pair{"Label1", "Devices"}, {"Label2", "Device Info"}})
        EXPECT_EQ(Find<QLabel>(name)->text(), caption);
    for (auto [name, caption] : {std::pair{"ActivateButton", "Activate"},
                                 {"RefreshButton", "Refresh"},
                                 {"UpdateButton", "Update"}})
        EXPECT_EQ(Find<QPushButton>(name)->text(), caption);

    // After opening's three requests are cleared, Refresh adds exactly one.
    discoveries.clear();
    Click("RefreshButton");
    EXPECT_EQ(discoveries.size(), 1u);
}

TEST_F(SearchDevsTest, DiscoveryRepeatsEvery5000MsAlsoWhileHidden) {
    // The fake clock drives the chooser's timer, so each Advance fires what falls due and nothing
    // else.
    korvel::test::TFakeClock clock;
    Open();
    TTimer& timer = form->Refresher();
    EXPECT_EQ(timer.Interval(), 5000);
    EXPECT_TRUE(timer.IsActive());
    form->hide();
    discoveries.clear();
    // Opening starts the timer, so it fires after 4999 + 1 ms and again 5000 ms later. Hiding the
    // chooser does not stop it.
    clock.Advance(4999);
    EXPECT_TRUE(discoveries.empty());
    clock.Advance(1);
    EXPECT_EQ(discoveries.size(), 1u);
    clock.Advance(5000);
    EXPECT_EQ(discoveries.size(), 2u);
    // Closed, it asks no more.
    form.reset();
    // Destroying the chooser stops its timer: 10000 ms pass with no discovery request.
    discoveries.clear();
    clock.Advance(10000);
    EXPECT_TRUE(discoveries.empty());
}

TEST_F(SearchDevsTest, TheListFollowsInterfacesThatComeAndGo) {
    Open();
    auto* a = AddModel(QStringLiteral("Pel A"));
    auto* b = AddModel(QStringLiteral("Pel B"));
    EXPECT_EQ(Items(Devices()), (QStringList{"Pel A", "Pel B"}));
    Select(QStringLiteral("Pel A"));
    // Removing the selected device leaves nothing selected, so Activate turns off and the
    // information list empties.
    RemoveModel(a);
    EXPECT_EQ(Items(Devices()), (QStringList{"Pel B"}));
    EXPECT_FALSE(Enabled("ActivateButton"));
    EXPECT_EQ(Find<QListWidget>("ListBox2")->count(), 0);
    RemoveModel(b);
    EXPECT_TRUE(Items(Devices()).isEmpty());
}

TEST_F(SearchDevsTest, ActivateMakesTheSelectedInterfaceTheOutput) {
    Open();
    auto* a = AddModel(QStringLiteral("Pel A"));
    auto* b = AddModel(QStringLiteral("Pel B"));
    AddModel(QStringLiteral("Widget"), TDMXDeviceModel::dkNamedOnly);

    // Selecting the named-only interface leaves Activate disabled.
    Select(QStringLiteral("Widget"));
    EXPECT_FALSE(Enabled("ActivateButton")) << "a named-only interface has no DMX output";

    Select(QStringLiteral("Pel A"));
    Click("ActivateButton");
    EXPECT_EQ(Active(), a->Interface());
    // One notification for the first activation, and Activate turns off for the device that is
    // already active.
    EXPECT_EQ(activeChanges, 1);
    EXPECT_FALSE(Enabled("ActivateButton")) << "already active";
    auto* label = Find<QLabel>("ActiveDevLabel");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Active Device: Pel A"));

    // Another one: the output passes through "none active" first.
    activeChanges = 0;
    // Switching to another device notifies twice: once with none active and once with the new
    // device.
    Select(QStringLiteral("Pel B"));
    Click("ActivateButton");
    EXPECT_EQ(Active(), b->Interface());
    EXPECT_EQ(activeChanges, 2);
    EXPECT_EQ(label->text(), QStringLiteral("Active Device: Pel B"));

    // The active device goes away: the window hears that none is active (the output may say
    // so more than once).
    activeSeen.clear();
    // When the active device leaves, every notification received reports null, the active-device
    // line hides, and the remaining devices stay listed in order.
    RemoveModel(b);
    EXPECT_EQ(Active(), nullptr);
    ASSERT_FALSE(activeSeen.empty());
    for (IDMXInterface* seen : activeSeen)
        EXPECT_EQ(seen, nullptr);
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(Items(Devices()), (QStringList{"Pel A", "Widget"}));
}

TEST_F(SearchDevsTest, AutoActivateTakesTheFirstDMXInterfaceOnly) {
    // The named-only interface is listed first and must be skipped by auto-activation.
    AddModel(QStringLiteral("Widget"), TDMXDeviceModel::dkNamedOnly);
    Open();
    EXPECT_FALSE(form->AutoActivate());
    auto* a = AddModel(QStringLiteral("Pel A"));
    EXPECT_EQ(Active(), nullptr) << "off by default";

    // Turning auto-activation on activates the first listed DMX interface at once. A device added
    // later does not replace an active one.
    form->SetAutoActivate(true);
    EXPECT_EQ(Active(), a->Interface()) << "the first listed DMX interface, at once";
    AddModel(QStringLiteral("Pel B"));
    EXPECT_EQ(Active(), a->Interface()) << "a later one does not replace it";

    // With none active, the next device added is activated.
    GetDMXOutput()->SetActiveDMXInterface(nullptr);
    auto* c = AddModel(QStringLiteral("Pel C"));
    EXPECT_EQ(Active(), c->Interface()) << "none active: the next one added becomes active";
    // GetActiveDevice answers only through a chooser made the program's by SetSearchDevsForm.
    // Destroying that chooser clears SearchDevsForm.
    EXPECT_EQ(GetActiveDevice(), nullptr) << "no chooser was made the program's";
    SetSearchDevsForm(form.get());
    EXPECT_EQ(GetActiveDevice(), c->Interface());
    form.reset();
    EXPECT_EQ(SearchDevsForm(), nullptr);
}

TEST_F(SearchDevsTest, DeviceInformationOfTheSelectedDevice) {
    Open();
    auto* a = AddModel(QStringLiteral("Pel A"));
    // The information list shows one "key: value" line per pair, in the model's order.
    a->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("5E:1A")},
                           {QStringLiteral("app_ver"), QStringLiteral("1.2.3")},
                           {QStringLiteral("location"), QStringLiteral("Stage left")}});
    AddModel(QStringLiteral("Not served"), TDMXDeviceModel::dkPlain, false)
        ->RefreshFromNetwork({{QStringLiteral("location"), QStringLiteral("Booth")}});
    Select(QStringLiteral("Pel A"));
    auto* info = Find<QListWidget>("ListBox2");
    QStringList expected;
    for (int i = 0; i < a->StringsCount(); ++i)
        expected << a->getStringsPair(i).Key + ": " + a->getStringsPair(i).Value;
    EXPECT_EQ(Items(info), expected);
    EXPECT_TRUE(expected.contains("location: Stage left"));

    // A device that is not in the server shows its own lines, not the last selected device's.
    Select(QStringLiteral("Not served"));
    EXPECT_TRUE(Items(info).contains("location: Booth")) << "the lines of the device itself";
    EXPECT_FALSE(Items(info).contains("location: Stage left"));
}

TEST_F(SearchDevsTest, LongInformationAndActiveDeviceLinesAreShownWhole) {
    // Long information lines wrap instead of scrolling sideways. Each item must fit inside the
    // viewport's width and be at least as tall and wide as its text wrapped at that width.
    Open();
    const QString name = QStringLiteral("Pel gateway with a rather long name on stage left");
    auto* a = AddModel(name);
    a->RefreshFromNetwork(
        {{QStringLiteral("location"),
          QStringLiteral("Stage left, second truss from the front, behind the dimmer rack")},
         {QStringLiteral("app_ver"), QStringLiteral("1.2.3")}});
    Select(name);
    Click("ActivateButton");
    ASSERT_EQ(Active(), a->Interface());
    QApplication::processEvents();
    auto* info = Find<QListWidget>("ListBox2");
    ASSERT_GT(info->count(), 1);
    EXPECT_FALSE(info->horizontalScrollBar()->isVisible());
    const int width = info->viewport()->width();
    for (int i = 0; i < info->count(); ++i) {
        QListWidgetItem* item = info->item(i);
        SCOPED_TRACE(item->text().toStdString());
        const QRect r = info->visualItemRect(item);
        const QRect needed = info->fontMetrics().boundingRect(QRect(0, 0, width, 1000),
                                                              Qt::TextWordWrap, item->text());
        EXPECT_LE(r.right(), width);
        EXPECT_GE(r.height(), needed.height());
        EXPECT_GE(r.width(), needed.width());
    }
    auto* active = Find<QLabel>("ActiveDevLabel");
    ASSERT_TRUE(active->isVisible());
    EXPECT_EQ(active->text(), "Active Device: " + name);
    // heightForWidth gives the height the label's wrapped text needs at its current width.
    EXPECT_GE(active->height(), active->heightForWidth(active->width()))
        << "the active device's name is not cut";
}

TEST_F(SearchDevsTest, EveryInformationLineIsWholeAfterActivateInEachProgramsLook) {
    // Each look gets its own parent window and model. The chooser is destroyed and the model
    // removed at the end of each pass, so the next look starts with an empty list.
    ApplyConsoleStyle();
    for (const TProgramLook& look : ProgramLooks()) {
        SCOPED_TRACE(look.Program);
        QWidget window;
        ASSERT_NO_FATAL_FAILURE(OpenIn(window, look));
        auto* a = AddModel(QStringLiteral("Pel-5 Stage"));
        a->RefreshFromNetwork({{QStringLiteral("name"), QStringLiteral("Pel-5 Stage")},
                               {QStringLiteral("hard_addr"), QStringLiteral("00:1E:C0:5E:1A:07")},
                               {QStringLiteral("dev_ver"), QStringLiteral("1.4.2")},
                               {QStringLiteral("app_ver"), QStringLiteral("2.10.3")},
                               {QStringLiteral("mem_state"), QStringLiteral("0")},
                               {QStringLiteral("location"), QStringLiteral("Stage left")}});
        Select(QStringLiteral("Pel-5 Stage"));
        Click("ActivateButton");
        ASSERT_EQ(Active(), a->Interface());
        QApplication::processEvents();
        // Every fault LayoutFaults reports is added as a separate failure.
        for (const std::string& fault : LayoutFaults(form.get()))
            ADD_FAILURE() << fault;
        // Every line is shown whole, without scrolling.
        auto* info = Find<QListWidget>("ListBox2");
        // At least six lines are expected, one per pair given. Each line's rectangle has to lie
        // inside the viewport with the list scrolled to the top.
        ASSERT_GE(info->count(), 6);
        EXPECT_EQ(info->verticalScrollBar()->value(), 0);
        for (int i = 0; i < info->count(); ++i) {
            QListWidgetItem* item = info->item(i);
            SCOPED_TRACE(item->text().toStdString());
            const QRect r = info->visualItemRect(item);
            EXPECT_TRUE(info->viewport()->rect().contains(r))
                << "shown at " << r.y() << ".." << r.bottom() << " of "
                << info->viewport()->height();
        }
        // The device list keeps at least one row's height of viewport after activation.
        EXPECT_GE(Find<QListWidget>("ListBox1")->viewport()->height(), Devices()->sizeHintForRow(0))
            << "a device's line stays in sight";
        info->scrollToTop();
        Picture("active", look);
        form.reset();
        GetDMXOutput()->SetActiveDMXInterface(nullptr);
        RemoveModel(a);
    }
}

// A device found over the network has nine information lines, the last being its service
// address; three devices are listed. After Activate every device and every line is in sight,
// with no scroll bar, in each program's look, also after the operator tries to make the dialog
// as small as it first opens.
TEST_F(SearchDevsTest, ThreeDevicesAndNineInformationLinesAreInSightAfterActivate) {
    // Three devices, and only the third has information lines. It is selected and activated, then
    // checked both as opened and after being resized to its initial size.
    ApplyConsoleStyle();
    const QStringList names = {QStringLiteral("Stage Pel5"), QStringLiteral("Truss Pel4"),
                               QStringLiteral("Booth Pel5")};
    for (const TProgramLook& look : ProgramLooks()) {
        SCOPED_TRACE(look.Program);
        QWidget window;
        ASSERT_NO_FATAL_FAILURE(OpenIn(window, look));
        std::vector<TDMXDeviceModel*> added;
        for (const QString& name : names)
            added.push_back(AddModel(name));
        TDMXDeviceModel* third = added.back();
        third->RefreshFromNetwork(NineInformationLines(QStringLiteral("Booth Pel5")));
        Select(QStringLiteral("Booth Pel5"));
        auto* info = Find<QListWidget>("ListBox2");
        ASSERT_EQ(info->count(), 9);
        ASSERT_TRUE(info->item(8)->text().startsWith(QStringLiteral("service_ip: ")));
        Click("ActivateButton");
        ASSERT_EQ(Active(), third->Interface());
        ASSERT_TRUE(Find<QLabel>("ActiveDevLabel")->isVisible());

        for (const bool shrunk : {false, true}) {
            SCOPED_TRACE(shrunk ? "the operator shrinks the dialog" : "as it opens");
            // ClientWidth × ClientHeight is the size the chooser first opens at. The layout must
            // still fit after shrinking to it, and the width must never go beyond ClientWidth, so
            // any extra room comes from height.
            if (shrunk) form->resize(TFormSearchDevs::ClientWidth, TFormSearchDevs::ClientHeight);
            QApplication::processEvents();
            QApplication::processEvents();
            for (const std::string& fault : LayoutFaults(form.get()))
                ADD_FAILURE() << fault;
            for (QListWidget* list : {Devices(), info}) {
                SCOPED_TRACE(list->objectName().toStdString());
                // A maximum of 0 means the scroll bar has nowhere to go, so every item fits.
                EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << "it needs no scrolling";
                EXPECT_FALSE(list->verticalScrollBar()->isVisible());
                for (int i = 0; i < list->count(); ++i) {
                    const QRect r = list->visualItemRect(list->item(i));
                    EXPECT_TRUE(list->viewport()->rect().contains(r))
                        << list->item(i)->text().toStdString() << " is shown at " << r.y() << ".."
                        << r.bottom() << " of " << list->viewport()->height();
                }
            }
            EXPECT_EQ(Items(Devices()), names);
            EXPECT_LE(form->width(), TFormSearchDevs::ClientWidth) << "it grows taller only";
        }
        Picture("three", look);
        form.reset();
        GetDMXOutput()->SetActiveDMXInterface(nullptr);
        for (TDMXDeviceModel* m : added)
            RemoveModel(m);
    }
}

// Three, sixty and 256 devices are listed, found while the chooser is open or before the
// operator opens it; the first, made active, has nine information lines. Whatever their
// number, the dialog is never taller than the screen lets it be and keeps its buttons on the
// screen, three devices and every information line are in sight, and the devices the screen
// has no room for are reached by scrolling the list.
TEST_F(SearchDevsTest, ManyDevicesScrollInADialogThatStaysOnTheScreen) {
    // Runs each count and look pair, with devices found either while the chooser is shown or
    // before it is shown at all. The second show() does nothing new when the chooser is already
    // open.
    ApplyConsoleStyle();
    struct TCase {
        int Count;
        bool FoundBeforeOpening;
    };
    for (const TCase c : {TCase{3, false}, TCase{60, false}, TCase{256, false}, TCase{256, true}})
        for (const TProgramLook& look : ProgramLooks()) {
            const int count = c.Count;
            SCOPED_TRACE(testing::Message()
                         << count << " devices found "
                         << (c.FoundBeforeOpening ? "before opening, " : "while open, ")
                         << look.Program);
            QWidget window;
            window.setFont(look.Font);
            form = std::make_unique<TFormSearchDevs>(&window);
            if (!c.FoundBeforeOpening) form->show();
            std::vector<TDMXDeviceModel*> added;
            for (int i = 0; i < count; ++i)
                added.push_back(AddModel(QStringLiteral("Pel5 %1").arg(i + 1, 3, 10, QChar('0'))));
            form->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
            ASSERT_NO_FATAL_FAILURE(
                ActivateWithItsInformation(added.front(), QStringLiteral("Pel5 001")));

            const QRect screen = form->screen()->availableGeometry();
            const int rowHeight = Devices()->sizeHintForRow(0);
            // The frame, not only the client area, must fit the screen's available height and lie
            // inside it.
            EXPECT_LE(form->frameGeometry().height(), screen.height());
            EXPECT_TRUE(screen.contains(form->frameGeometry()))
                << "the dialog at " << form->frameGeometry().y() << ".."
                << form->frameGeometry().bottom() << " of the screen's " << screen.y() << ".."
                << screen.bottom();
            for (const char* name : {"ActivateButton", "RefreshButton", "UpdateButton"}) {
                SCOPED_TRACE(name);
                auto* b = Find<QPushButton>(name);
                EXPECT_TRUE(b->isVisible());
                // Each button must lie inside the chooser's client rectangle and also on the
                // screen.
                EXPECT_TRUE(
                    form->rect().contains(QRect(b->mapTo(form.get(), QPoint()), b->size())));
                EXPECT_TRUE(screen.contains(QRect(b->mapToGlobal(QPoint()), b->size())))
                    << "on the screen";
            }
            for (const std::string& fault : LayoutFaults(form.get()))
                ADD_FAILURE() << fault;

            auto* info = Find<QListWidget>("ListBox2");
            ASSERT_EQ(info->count(), 9);
            EXPECT_EQ(info->verticalScrollBar()->maximum(), 0) << "every information line shows";
            for (int i = 0; i < info->count(); ++i)
                EXPECT_TRUE(info->viewport()->rect().contains(info->visualItemRect(info->item(i))))
                    << info->item(i)->text().toStdString();

            QListWidget* devices = Devices();
            ASSERT_EQ(devices->count(), count);
            devices->scrollToTop();
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(
                    devices->viewport()->rect().contains(devices->visualItemRect(devices->item(i))))
                    << "device " << i + 1 << " is in sight";
            // Room for all means the rows take less than half the screen's available height. With
            // 20-pixel rows on 1080 pixels, 3 devices take 60 < 540 and fit, while 60 devices take
            // 1200 and do not. The assertions make sure 3 and 60 fall on opposite sides.
            const bool roomForAll = count * rowHeight < screen.height() / 2;
            if (count == 3) ASSERT_TRUE(roomForAll);
            if (count >= 60) ASSERT_FALSE(roomForAll) << "more devices than the screen shows";
            if (roomForAll) {
                EXPECT_EQ(devices->verticalScrollBar()->maximum(), 0) << "no scrolling needed";
            } else {
                EXPECT_TRUE(devices->verticalScrollBar()->isVisible());
                QListWidgetItem* last = devices->item(count - 1);
                // Scrolling to the last device must bring it fully into the viewport.
                devices->scrollToItem(last);
                QApplication::processEvents();
                EXPECT_TRUE(devices->viewport()->rect().contains(devices->visualItemRect(last)))
                    << "the last device is reached by scrolling";
                devices->scrollToTop();
            }
            // Pictures are kept only for 3 and 256 devices found while the chooser is open.
            if (count != 60 && !c.FoundBeforeOpening)
                Picture(count == 3 ? "3_devices" : "256_devices", look);

            form.reset();
            GetDMXOutput()->SetActiveDMXInterface(nullptr);
            for (TDMXDeviceModel* m : added)
                RemoveModel(m);
        }
}

// The operator left the chooser low on the screen; what makes it grow then (devices found, the
// active device's line appearing) moves it up, so that its bottom, and its buttons, stay on
// the screen.
TEST_F(SearchDevsTest, AChooserLowOnTheScreenThatGrowsKeepsItsButtonsOnIt) {
    ApplyConsoleStyle();
    QWidget window;
    form = std::make_unique<TFormSearchDevs>(&window);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect screen = form->screen()->availableGeometry();
    // Moves the frame so its top sits its own height above the screen's last row. For a last row
    // of 767 and a height of 300 the top is 467 and the frame's last row 766.
    const auto placeLow = [&] {
        form->move(form->frameGeometry().left(), screen.bottom() - form->frameGeometry().height());
        QApplication::processEvents();
        ASSERT_TRUE(screen.contains(form->frameGeometry()));
    };
    const auto stillOnScreen = [&](const char* AAfter) {
        SCOPED_TRACE(AAfter);
        EXPECT_TRUE(screen.contains(form->frameGeometry()))
            << "the dialog at " << form->frameGeometry().y() << ".."
            << form->frameGeometry().bottom() << " of the screen's " << screen.y() << ".."
            << screen.bottom();
        for (const char* name : {"ActivateButton", "RefreshButton", "UpdateButton"}) {
            auto* b = Find<QPushButton>(name);
            EXPECT_TRUE(screen.contains(QRect(b->mapToGlobal(QPoint()), b->size()))) << name;
        }
    };
    placeLow();
    int before = form->frameGeometry().height();
    std::vector<TDMXDeviceModel*> added;
    // Twenty devices added while the chooser is open must make it grow. It must then still fit on
    // the screen, moved up if need be.
    for (int i = 0; i < 20; ++i)
        added.push_back(AddModel(QStringLiteral("Pel5 %1").arg(i + 1, 3, 10, QChar('0'))));
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_GT(form->frameGeometry().height(), before) << "the devices made it grow";
    stillOnScreen("devices found");

    // Placed low again, so the growth from the active-device line is also tested from the bottom
    // of the screen.
    placeLow();
    before = form->frameGeometry().height();
    Select(QStringLiteral("Pel5 001"));
    Click("ActivateButton");
    ASSERT_EQ(Active(), added.front()->Interface());
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_GT(form->frameGeometry().height(), before) << "the active device's line made it grow";
    stillOnScreen("a device made active");

    form.reset();
    GetDMXOutput()->SetActiveDMXInterface(nullptr);
    for (TDMXDeviceModel* m : added)
        RemoveModel(m);
}

// A program's main window, for the chooser to be centred on, on a screen of the given size.
class ChooserOnTheScreenTest : public SearchDevsTest {
protected:
    // Registered as the program's main form in SetUp. The chooser is parented to it and centred on
    // it.
    QWidget mainWindow;

    void SetUp() override {
        SearchDevsTest::SetUp();
        InstallWindowServiceFix();
        mainWindow.setObjectName(QStringLiteral("MainWindow"));
        mainWindow.resize(520, 360);
        SetMainForm(&mainWindow);
    }
    void TearDown() override {
        // The base TearDown runs first so the chooser is gone before the main form is unset and
        // the frame margins are reset.
        SearchDevsTest::TearDown();
        SetMainForm(nullptr);
        SetLeastFrameMargins({});
    }

    // Shows the main window at the top or at the bottom of the screen, in the middle across.
    void PlaceMainWindow(bool ALow, const QMargins& AFrame) {
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        // Centres across the width: left + (width − outer width) / 2. When low, the top is bottom
        // + 1 − outer height, so the outer frame's last row is the area's last row: for an area
        // ending at 767 and an outer height of 400, the top is 368.
        const QRect area = mainWindow.screen()->availableGeometry();
        const QRect outer = OuterFrame(&mainWindow, AFrame);
        PlaceOuterFrame(&mainWindow,
                        QPoint(area.left() + (area.width() - outer.width()) / 2,
                               ALow ? area.bottom() + 1 - outer.height() : area.top()),
                        AFrame);
        QApplication::processEvents();
        ASSERT_TRUE(area.contains(OuterFrame(&mainWindow, AFrame)));
    }
    // The chooser of the main window, with ACount devices found before it opens.
    std::vector<TDMXDeviceModel*> MakeChooser(int ACount, const QFont& AFont) {
        // The devices are added before the chooser is ever shown, so it opens already filled.
        mainWindow.setFont(AFont);
        form = std::make_unique<TFormSearchDevs>(&mainWindow);
        return AddDevices(ACount);
    }
    std::vector<TDMXDeviceModel*> AddDevices(int ACount) {
        std::vector<TDMXDeviceModel*> added;
        // Numbering continues from the list's count, so names stay unique: after three devices the
        // next is "Pel5 004".
        const int first = Devices()->count();
        for (int i = 0; i < ACount; ++i)
            added.push_back(
                AddModel(QStringLiteral("Pel5 %1").arg(first + i + 1, 3, 10, QChar('0'))));
        return added;
    }
    void OpenChooser() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void CloseChooser() {
        // reject hides the chooser without destroying it, so the same form is reopened later.
        form->reject();
        QApplication::processEvents();
    }
    // The chooser sits on the screen whole, and is centred on the main window as far as the
    // screen lets it be.
    void ExpectOnTheScreenAndCentred(const QMargins& AFrame) {
        for (const std::string& fault : ChooserScreenFaults(form.get(), AFrame))
            ADD_FAILURE() << fault;
        for (const std::string& fault : CentringFaults(form.get(), &mainWindow, AFrame))
            ADD_FAILURE() << fault;
    }
    void RemoveAll(const std::vector<TDMXDeviceModel*>& AModels) {
        form.reset();
        GetDMXOutput()->SetActiveDMXInterface(nullptr);
        for (TDMXDeviceModel* m : AModels)
            RemoveModel(m);
    }
    // Margins of 4 on the left, right and bottom and 30 on top, standing for a window manager's
    // frame with a title bar.
    static QMargins TitleBar() { return {4, 30, 4, 4}; }
    // Keeps pictures of the chooser, and of the screen with it, when KORVEL_SHOT_DIR names a
    // folder.
    void Picture(const QString& AWhat) {
        // In this class this overload hides the base class's two-argument Picture. It saves the
        // chooser alone and the whole screen.
        const QString dir = qEnvironmentVariable("KORVEL_SHOT_DIR");
        if (dir.isEmpty()) return;
        form->grab().save(QStringLiteral("%1/chooser_%2.png").arg(dir, AWhat));
        form->screen()->grabWindow(0).save(QStringLiteral("%1/screen_%2.png").arg(dir, AWhat));
    }
};

// The operator opens the chooser after discovery has filled it, with the main window at the
// top or at the bottom of a screen of one size or another, with or without a window manager's
// title bar: the dialog opens with its frame, title bar and buttons on the screen, centred on
// the main window as far as the screen lets it be, with room for the device information.
TEST_F(ChooserOnTheScreenTest, AChooserFilledBeforeItOpensOpensOnTheScreen) {
    // Each case sets the screen size and frame margins, places the main window, opens a filled
    // chooser on it, then activates the first device. The placement is checked again after
    // activation, and the information list must not scroll.
    ApplyConsoleStyle();
    struct TCase {
        QSize Screen;
        bool MainLow;
        int Count;
        QMargins Frame;
    };
    const TCase cases[] = {
        {{800, 800}, true, 3, {}},
        {{800, 800}, true, 40, {}},
        {{800, 800}, true, 60, {}},
        {{800, 800}, false, 60, TitleBar()},
        {{800, 800}, true, 256, {}},
        {{1920, 1080}, false, 256, {}},
        {{1920, 1080}, true, 256, TitleBar()},
        {{1366, 768}, false, 40, TitleBar()},
        {{1366, 768}, true, 3, TitleBar()},
        {{1366, 768}, true, 256, {}},
        {{1366, 768}, false, 256, TitleBar()},
    };
    for (const TCase& c : cases)
        for (const TProgramLook& look : ProgramLooks()) {
            SCOPED_TRACE(testing::Message()
                         << c.Count << " devices, main window " << (c.MainLow ? "low" : "high")
                         << " on " << c.Screen.width() << "x" << c.Screen.height() << ", "
                         << (c.Frame.isNull() ? "no title bar, " : "a title bar, ")
                         << look.Program);
            TScreenSize screen(c.Screen);
            ASSERT_TRUE(screen.Applied());
            SetLeastFrameMargins(c.Frame);
            ASSERT_NO_FATAL_FAILURE(PlaceMainWindow(c.MainLow, c.Frame));
            const auto added = MakeChooser(c.Count, look.Font);
            ASSERT_NO_FATAL_FAILURE(OpenChooser());
            // The chooser has to open on the main window's screen before its centring can be
            // judged.
            ASSERT_EQ(form->screen(), mainWindow.screen());
            ExpectOnTheScreenAndCentred(c.Frame);
            if ((c.Count == 3 || c.Count == 256) && c.MainLow)
                Picture(QStringLiteral("%1_devices_%2x%3_%4")
                            .arg(c.Count)
                            .arg(c.Screen.width())
                            .arg(c.Screen.height())
                            .arg(QString::fromLatin1(look.Program).left(9)));

            // The operator picks a device: its information lines show, the dialog stays.
            ASSERT_NO_FATAL_FAILURE(
                ActivateWithItsInformation(added.front(), QStringLiteral("Pel5 001")));
            for (const std::string& fault : ChooserScreenFaults(form.get(), c.Frame))
                ADD_FAILURE() << "after a device was activated: " << fault;
            if (c.Count == 256 && c.MainLow)
                Picture(QStringLiteral("256_devices_one_active_%1x%2_%3")
                            .arg(c.Screen.width())
                            .arg(c.Screen.height())
                            .arg(QString::fromLatin1(look.Program).left(9)));
            EXPECT_EQ(Find<QListWidget>("ListBox2")->verticalScrollBar()->maximum(), 0)
                << "every information line shows";
            // Clean-up comes before the main window is hidden, so the next case places it again
            // from scratch.
            RemoveAll(added);
            mainWindow.hide();
        }
}

// The operator opened the chooser with three devices and closed it; more were found while it
// was hidden. Opened again, it is on the screen as one opened the first time.
TEST_F(ChooserOnTheScreenTest, AChooserReopenedAfterMoreDevicesWereFoundOpensOnTheScreen) {
    ApplyConsoleStyle();
    struct TCase {
        QSize Screen;
        bool MainLow;
        QMargins Frame;
    };
    for (const TCase c : {TCase{{800, 800}, true, {}}, TCase{{1366, 768}, false, TitleBar()}}) {
        SCOPED_TRACE(testing::Message()
                     << c.Screen.width() << "x" << c.Screen.height()
                     << (c.MainLow ? ", main window low" : ", main window high"));
        TScreenSize screen(c.Screen);
        ASSERT_TRUE(screen.Applied());
        SetLeastFrameMargins(c.Frame);
        ASSERT_NO_FATAL_FAILURE(PlaceMainWindow(c.MainLow, c.Frame));
        // Three devices at first, then 57 added while hidden, making 60 when the chooser reopens,
        // named 001 to 060.
        auto added = MakeChooser(3, ProgramLooks().front().Font);
        ASSERT_NO_FATAL_FAILURE(OpenChooser());
        ExpectOnTheScreenAndCentred(c.Frame);
        CloseChooser();
        for (TDMXDeviceModel* m : AddDevices(57))
            added.push_back(m);
        ASSERT_NO_FATAL_FAILURE(OpenChooser());
        ASSERT_EQ(Devices()->count(), 60);
        ExpectOnTheScreenAndCentred(c.Frame);
        RemoveAll(added);
        mainWindow.hide();
    }
}

// 256 devices made the chooser as tall as the screen; when all but three leave, while it is
// open or while it is hidden, it returns to the size it has with three devices and opens at
// that size again.
TEST_F(ChooserOnTheScreenTest, AChooserReturnsToItsSmallSizeWhenTheDevicesLeave) {
    ApplyConsoleStyle();
    // One screen and one placement for both passes. Only when the devices leave changes.
    TScreenSize screen({1366, 768});
    ASSERT_TRUE(screen.Applied());
    SetLeastFrameMargins(TitleBar());
    ASSERT_NO_FATAL_FAILURE(PlaceMainWindow(true, TitleBar()));
    for (const bool whileOpen : {true, false}) {
        SCOPED_TRACE(whileOpen ? "they leave while it is open" : "they leave while it is hidden");
        auto added = MakeChooser(3, ProgramLooks().front().Font);
        ASSERT_NO_FATAL_FAILURE(OpenChooser());
        // The size with three devices, compared exactly below.
        const QSize small = form->size();
        CloseChooser();
        // 253 more make 256. On reopening, the chooser must be more than twice as tall as small
        // and still fit on the screen.
        const auto more = AddDevices(253);
        ASSERT_NO_FATAL_FAILURE(OpenChooser());
        ASSERT_GT(form->height(), 2 * small.height()) << "256 devices made it tall";
        ExpectOnTheScreenAndCentred(TitleBar());
        if (!whileOpen) CloseChooser();
        // Removing all but the first three devices, either with the chooser open or after it was
        // closed.
        for (TDMXDeviceModel* m : more)
            RemoveModel(m);
        QApplication::processEvents();
        if (whileOpen) {
            // While open, the chooser shrinks back to its exact small size, still on the screen.
            EXPECT_EQ(form->size(), small) << "as it was with three devices";
            // It shrinks where it is.
            for (const std::string& fault : ChooserScreenFaults(form.get(), TitleBar()))
                ADD_FAILURE() << fault;
            CloseChooser();
        }
        ASSERT_NO_FATAL_FAILURE(OpenChooser());
        ASSERT_EQ(Devices()->count(), 3);
        // Reopened, it has the small size again with three devices.
        EXPECT_EQ(form->size(), small) << "it opens as it did with three devices";
        ExpectOnTheScreenAndCentred(TitleBar());
        RemoveAll(added);
    }
}

TEST_F(SearchDevsTest, UpdateOnlyForAnOutdatedDeviceAndOnlyAfterConfirmation) {
    Open();
    auto* a = AddModel(QStringLiteral("Pel A"));
    auto* b = AddModel(QStringLiteral("Pel B"));
    struct Case {
        TDeviceState state;
        bool enabled;
    };
    for (const Case& c :
         {Case{{}, false}, Case{{dsIsSuperUpdated}, false}, Case{{dsIsNotUpdated}, true}}) {
        a->SetState(c.state);
        Select(QStringLiteral("Pel B"));
        Select(QStringLiteral("Pel A"));
        EXPECT_EQ(Enabled("UpdateButton"), c.enabled) << c.state.Bits();
    }

    // Another device is made active, so the update's effect on the active output can be seen.
    Select(QStringLiteral("Pel B"));
    Click("ActivateButton");
    ASSERT_EQ(Active(), b->Interface());
    Select(QStringLiteral("Pel A"));

    // "No": nothing happens.
    dialogs.Script({TDialogAnswer::No});
    Click("UpdateButton");
    // Answering No asks the confirmation exactly once and starts no update. The active output
    // stays.
    EXPECT_EQ(dialogs.Asked(), QStringList{TFormSearchDevs::UpdateConfirmationText()});
    EXPECT_EQ(a->Updates, 0);
    EXPECT_EQ(Active(), b->Interface());

    // "Yes": no output is active while the update runs, and nothing else starts meanwhile.
    dialogs.Script({TDialogAnswer::Yes});
    bool sawActive = true;
    bool buttonsOff = false;
    // Runs during the update. The output has no active interface, both buttons are off, and a
    // click on Update is ignored: Updates stays 1. The device then reports being up to date.
    a->OnUpdate = [&] {
        sawActive = Active() != nullptr;
        buttonsOff = !Enabled("UpdateButton") && !Enabled("ActivateButton");
        QTest::mouseClick(Find<QPushButton>("UpdateButton"), Qt::LeftButton);
        a->RefreshFromNetwork({{QStringLiteral("app_ver"), QStringLiteral("1.2.3")}});
        a->SetState({});
    };
    Click("UpdateButton");
    EXPECT_EQ(a->Updates, 1);
    EXPECT_FALSE(sawActive);
    EXPECT_TRUE(buttonsOff);
    // Once the update ends, Update is off because the state is empty again. Activate is on and the
    // new version shows among the information lines.
    EXPECT_FALSE(Enabled("UpdateButton")) << "up to date now";
    EXPECT_TRUE(Enabled("ActivateButton"));
    EXPECT_TRUE(Items(Find<QListWidget>("ListBox2")).contains("app_ver: 1.2.3"));
}

TEST_F(SearchDevsTest, AChooserThatIsGoneHearsNothingMore) {
    Open();
    // The chooser is destroyed while the server keeps running.
    form.reset();
    // The server still runs and reports devices: it must not call the chooser's notifier.
    auto* a = AddModel(QStringLiteral("Pel A"));
    // Adding and removing devices must not reach the destroyed chooser.
    RemoveModel(a);
    EXPECT_TRUE(GetOTServer()->Active());
    // Nor does the output call the chooser.
    AddModel(QStringLiteral("Pel B"));
    // No interface was activated by adding a device.
    EXPECT_EQ(Active(), nullptr);
}
