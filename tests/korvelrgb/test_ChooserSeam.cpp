// What the window expects of the output-device chooser, through the seam the program binds:
// the chooser is made with the window and reports every change of the active interface;
// "Devices" shows it; "ArtNet Options" edits the active Art-Net output's subnet and universe.
#include "SmallConsoleFixture.h"

#include <QAction>
#include <QDialog>

using namespace korvel;
using namespace korvel::test;

namespace {

// An Art-Net output path that keeps its subnet and universe.
class TArtNetFake : public TRecordingDelegate, public virtual IDMXArtNetInterfaceDelegate {
    KORVEL_INTERFACES(TRecordingDelegate, IDMXArtNetInterfaceDelegate)
public:
    using TRecordingDelegate::TRecordingDelegate;
    int getSubnet() override { return Subnet; }
    int getUniverse() override { return Universe; }
    void setSubnet(int Value) override { Subnet = Value; }
    void setUniverse(int Value) override { Universe = Value; }
    QString getDestIP() override { return {}; }
    void setDestIP(const QString&) override {}
    int Subnet = 3, Universe = 7;
};

class ChooserSeamTest : public SmallConsoleTest {
protected:
    QWidget* owner = nullptr;
    QDialog* chooser = nullptr;
    std::function<void()> reportChange;
    int shown = 0;
    QList<QPair<int, int>> edited;
    std::pair<bool, QPair<int, int>> answer{true, {1, 15}};

    void SetUp() override {
        SmallConsoleTest::SetUp();
        TDeviceChooserSeam seam;
        // What the chooser does: it follows the output and tells the window of every change.
        seam.Create = [this](QWidget* AOwner, std::function<void()> AChanged) {
            owner = AOwner;
            reportChange = AChanged;
            GetDMXOutput()->SetOnActiveInterfaceChange([this](TDMXOutput*) { reportChange(); });
            chooser = new QDialog(AOwner);
            chooser->setObjectName("FormSearchDevs");
            return chooser;
        };
        seam.ShowModal = [this](QWidget* AChooser, std::function<void()> AChanged) {
            EXPECT_EQ(AChooser, chooser);
            reportChange = AChanged;
            ++shown;
        };
        seam.EditArtNetOptions = [this](QWidget*, int& ASubnet, int& AUniverse) {
            edited.append({ASubnet, AUniverse});
            if (answer.first) {
                ASubnet = answer.second.first;
                AUniverse = answer.second.second;
            }
            return answer.first;
        };
        SetDeviceChooserSeam(seam);
    }
    void TearDown() override {
        SmallConsoleTest::TearDown();
        GetDMXOutput()->SetOnActiveInterfaceChange(nullptr);
        SetDeviceChooserSeam({});
    }
};

} // namespace

TEST_F(ChooserSeamTest, TheChooserIsMadeWithTheWindowAndReportsTheActiveInterface) {
    Open(TConsoleKind::KorvelRGB);
    EXPECT_EQ(owner, form.get());
    EXPECT_EQ(form->Chooser(), chooser);
    auto a = TIaAObject::Create<TArtNetFake>(&log);
    intf = CreateDMXInterface(a.get());
    // Activation is the chooser's business: the window only hears of it.
    EXPECT_EQ(GetDMXOutput()->ActiveDMXInterface(), nullptr);
    GetDMXOutput()->SetActiveDMXInterface(intf.get());
    EXPECT_TRUE(Text("InfoLabel").startsWith("Active Device: "));

    Find<QAction>("OutputMI")->trigger();
    EXPECT_EQ(shown, 1);

    Find<QAction>("MenuItem2")->trigger();
    EXPECT_EQ(edited, (QList<QPair<int, int>>{{3, 7}}));
    EXPECT_EQ(a->Subnet, 1);
    EXPECT_EQ(a->Universe, 15);
    // Cancel changes nothing.
    answer = {false, {9, 9}};
    Find<QAction>("MenuItem2")->trigger();
    EXPECT_EQ(a->Subnet, 1);
    EXPECT_EQ(a->Universe, 15);
    form.reset();
    a.reset();
}

TEST_F(ChooserSeamTest, ArtNetOptionsNeedAnActiveArtNetOutput) {
    Open(TConsoleKind::Korvel6);
    EXPECT_TRUE(Find<QAction>("MenuItem2")->isEnabled());
    Find<QAction>("MenuItem2")->trigger();
    delegate = TIaAObject::Create<TRecordingDelegate>(&log);
    intf = CreateDMXInterface(delegate.get());
    GetDMXOutput()->SetActiveDMXInterface(intf.get());
    Find<QAction>("MenuItem2")->trigger();
    EXPECT_TRUE(edited.isEmpty());
}

TEST_F(SmallConsoleTest, WithoutAChooserTheMenusThatNeedItAreOff) {
    SetDeviceChooserSeam({}); // not even the stand-in the other tests use
    Open(TConsoleKind::KorvelRGB);
    EXPECT_EQ(form->Chooser(), nullptr);
    EXPECT_FALSE(Find<QAction>("OutputMI")->isEnabled());
    EXPECT_FALSE(Find<QAction>("MenuItem2")->isEnabled());
    EXPECT_TRUE(Find<QAction>("ShowsNamesMI")->isEnabled());
}
