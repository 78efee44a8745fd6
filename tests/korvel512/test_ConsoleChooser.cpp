// Korvel512's output-device chooser, made with the main window at start and filled by
// discovery before the operator opens it from "Devices": it opens on the screen, with its
// frame, title bar and buttons, centred on the main window as far as the screen lets it be,
// and so again after more devices were found while it was hidden.
#include "apps/korvel512/Unit1.h"
#include "devcomm/OT.Server.h"
#include "dmx/DMXOutput.h"
#include "dmx/SearchDevs.h"
#include "tests/dmx/ChooserOnScreen.h"
#include "tests/support/Operator.h"
#include "tests/support/ScreenSize.h"
#include "transport/System.mDNSSD.h"
#include "ui/FMX.BugSolver.Forms.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace korvel;
using namespace korvel::test;

namespace {

class ConsoleChooserTest : public ::testing::Test {
protected:
    std::function<void()> savedInitMedia;
    std::vector<IntfPtr<TDMXDeviceModel>> found;
    QStringList log;
    std::unique_ptr<TForm1> form;

    void SetUp() override {
        savedInitMedia = InitOTMedia;
        InitOTMedia = [] {}; // the devices found are the test's
        InitializeOTServer();
    }
    void TearDown() override {
        Stop();
        SetLeastFrameMargins({});
        FinalizeOTServer();
        TDNSServices::FreeClass();
        InitOTMedia = savedInitMedia;
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
    }

    // The program starts: its main window is shown at the top or at the bottom of the screen.
    void Start(bool ALow, const QMargins& AFrame) {
        form = std::make_unique<TForm1>();
        SetMainForm(form.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        PlaceMainWindow(form.get(), ALow, AFrame);
    }
    // The program ends; the devices it found go.
    void Stop() {
        form.reset();
        SetMainForm(nullptr);
        GetDMXOutput()->SetActiveDMXInterface(nullptr);
        for (const auto& m : found)
            GetOTServer()->RemoveDevice(m.get());
        found.clear();
    }
    void Discover(int ACount) {
        for (auto& m : FindDevices(int(found.size()), ACount, &log))
            found.push_back(m);
    }

    // Opens "Devices" as the operator does and looks at the chooser while it is up; then
    // closes it.
    std::vector<std::string> OpenDevicesAndLook(const QMargins& AFrame) {
        return OpenChooserAndLook(Find<QAction>(form.get(), "OutputMI"), form.get(), AFrame);
    }
};

} // namespace

TEST_F(ConsoleChooserTest, TheChooserOpensOnTheScreenWhateverDiscoveryFoundBefore) {
    struct TCase {
        QSize Screen;
        bool MainLow;
        int Count;
        QMargins Frame;
    };
    const QMargins titleBar(4, 30, 4, 4);
    for (const TCase c :
         {TCase{{800, 800}, true, 60, {}}, TCase{{800, 800}, false, 256, titleBar},
          TCase{{1366, 768}, true, 256, titleBar}, TCase{{1366, 768}, false, 40, {}}}) {
        SCOPED_TRACE(testing::Message()
                     << c.Count << " devices, main window " << (c.MainLow ? "low" : "high")
                     << " on " << c.Screen.width() << "x" << c.Screen.height()
                     << (c.Frame.isNull() ? "" : ", a title bar"));
        TScreenSize screen(c.Screen);
        ASSERT_TRUE(screen.Applied());
        SetLeastFrameMargins(c.Frame);
        ASSERT_NO_FATAL_FAILURE(Start(c.MainLow, c.Frame));
        Discover(3);
        for (const std::string& fault : OpenDevicesAndLook(c.Frame))
            ADD_FAILURE() << "3 devices: " << fault;
        // More are found while it is hidden; the operator opens it again.
        Discover(c.Count - 3);
        for (const std::string& fault : OpenDevicesAndLook(c.Frame))
            ADD_FAILURE() << c.Count << " devices: " << fault;
        Stop();
    }
}
