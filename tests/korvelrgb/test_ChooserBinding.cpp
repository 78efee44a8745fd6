// The six-channel console with the program's own chooser bound: the first output found becomes
// active and reaches the console, "Devices" shows the chooser, and "ArtNet Options" edits the
// active Art-Net output through the options dialog, refusing an out-of-range universe.
#include "SmallConsoleFixture.h"

#include "apps/korvelrgb/ChooserBinding.h"
#include "devcomm/OT.Server.h"
#include "dmx/ArtNetOptions.h"
#include "dmx/DMX.Delegate.ArtNet.h"
#include "dmx/SearchDevs.h"
#include "tests/dmx/DMXDeviceModel.h"
#include "tests/dmx/RecordingDelegate.h"
#include "tests/support/RecordingDialogs.h"
#include "transport/System.mDNSSD.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>

using namespace korvel;
using namespace korvel::test;

namespace {

class ChooserBindingTest : public SmallConsoleTest {
protected:
    std::function<void()> savedInitMedia;
    IntfPtr<IDMXArtNetInterfaceDelegate> artnet;
    IntfPtr<IDMXInterface> artnetIntf;

    void SetUp() override {
        SmallConsoleTest::SetUp();
        InitializeOTServer();
        savedInitMedia = InitOTMedia;
        InitOTMedia = [] {}; // no discovery media: the outputs are the test's
        BindDeviceChooser();
    }
    void TearDown() override {
        if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
        artnetIntf.reset();
        artnet.reset();
        SmallConsoleTest::TearDown();
        SetDeviceChooserSeam({});
        FinalizeOTServer();
        TDNSServices::FreeClass();
        InitOTMedia = savedInitMedia;
    }

    // Acts on the next modal window named AName once it is up, then makes sure it is closed.
    void WhenModal(const QString& AName, std::function<void(QWidget*)> AAct) {
        auto* poll = new QTimer(form.get());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, form.get(), [poll, AName, AAct] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->objectName() != AName) return;
            poll->stop();
            poll->deleteLater();
            QPointer<QWidget> guard(w);
            AAct(w);
            if (guard && guard->isVisible())
                if (auto* d = qobject_cast<QDialog*>(guard.data())) d->reject();
        });
        poll->start();
    }
};

} // namespace

TEST_F(ChooserBindingTest, TheFirstOutputFoundIsActiveAndTheDialogsWork) {
    Open(TConsoleKind::KorvelRGB);
    auto* chooser = qobject_cast<TFormSearchDevs*>(form->Chooser());
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->AutoActivate());
    EXPECT_EQ(SearchDevsForm(), chooser);
    EXPECT_TRUE(Find<QAction>("OutputMI")->isEnabled());

    artnet = CreateDMXArtNetDelegate(nullptr);
    artnet->setSubnet(2);
    artnet->setUniverse(5);
    artnetIntf = CreateDMXInterface(IntfPtr<IDMXInterfaceDelegate>(artnet).get());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return GetDMXOutput()->ActiveDMXInterface() == artnetIntf.get(); }, 10000));
    EXPECT_TRUE(Text("InfoLabel").startsWith("Active Device: "));

    bool chooserShown = false;
    WhenModal(QStringLiteral("FormSearchDevs"), [&](QWidget*) { chooserShown = true; });
    Find<QAction>("OutputMI")->trigger();
    EXPECT_TRUE(chooserShown);

    TRecordingDialogs dialogs;
    QStringList shown;
    auto type = [](QWidget* w, const char* AEdit, const QString& AText) {
        auto* e = w->findChild<QLineEdit*>(QString::fromLatin1(AEdit));
        e->selectAll();
        QTest::keyClicks(e, AText);
    };
    WhenModal(QStringLiteral("FormArtNetOptions"), [&](QWidget* w) {
        for (const char* edit : {"SubnetEdit", "UniverseEdit"})
            shown << w->findChild<QLineEdit*>(QString::fromLatin1(edit))->text();
        auto* ok = w->findChild<QPushButton*>(QStringLiteral("Button1"));
        type(w, "UniverseEdit", QStringLiteral("16"));
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(w->isVisible()) << "16 is no universe: the dialog stays";
        type(w, "UniverseEdit", QStringLiteral("9"));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    Find<QAction>("MenuItem2")->trigger();
    EXPECT_EQ(shown, (QStringList{"2", "5"}));
    EXPECT_EQ(dialogs.Told().size(), 1);
    EXPECT_EQ(artnet->getSubnet(), 2);
    EXPECT_EQ(artnet->getUniverse(), 9);
    form.reset();
}

TEST_F(ChooserBindingTest, TheStatusBarFollowsTheActiveDevicesName) {
    Open(TConsoleKind::KorvelRGB);
    QStringList log;
    auto model = TIaAObject::Create<TDMXDeviceModel>(
        QStringLiteral("Pel-5"), TDMXDeviceModel::dkPlain, [&](IInterface* c) {
            return IntfPtr<IDMXInterfaceDelegate>(
                TIaAObject::Create<TRecordingDelegate>(&log, QString(), 0, 0, c));
        });
    GetOTServer()->AddDevice(model.get());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Text("InfoLabel") == QStringLiteral("Active Device: Pel-5"); }, 10000))
        << Text("InfoLabel").toStdString();

    // Renamed after activation: the chooser's next look at the names reaches the status bar.
    model->SetName(QStringLiteral("Stage Pel5"));
    qobject_cast<TFormSearchDevs*>(form->Chooser())->Refresher().Start(5);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Text("InfoLabel") == QStringLiteral("Active Device: Stage Pel5"); }, 10000))
        << Text("InfoLabel").toStdString();

    GetDMXOutput()->SetActiveDMXInterface(nullptr);
    GetOTServer()->RemoveDevice(model.get());
}
