// The USB DMX widget output: the exact frame bytes, and the delegate driving a simulated widget
// through the serial-port seam as a console would, including a widget pulled out mid-frame.
#include "dmx/DMX.Delegate.USBEntek.h"
#include "dmx/DMXOutput.h"
#include "foundation/SafeCall.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;

namespace {

// A widget on the far side of the serial link. It reads the byte stream as the widget's
// firmware does (start byte, label, length, body, end byte), keeps every complete frame and
// drops a frame cut short. It can be pulled out: after that, or once AcceptBytes runs out in
// the middle of a write, writes fail as a removed device's do.
class TSimulatedWidget : public TIaAObject, public virtual IDMXWidgetPort {
    KORVEL_INTERFACES(TIaAObject, IDMXWidgetPort)
public:
    QString PortName() override { return QStringLiteral("A1B2C3"); }
    bool SetBaudRate(std::uint32_t ABaud, QString& AError) override {
        if (!Plugged) {
            AError = QStringLiteral("device not connected");
            return false;
        }
        Baud = ABaud;
        return true;
    }
    bool WriteData(const std::uint8_t* AData, std::size_t ACount, QString& AError) override {
        ++Writes;
        for (std::size_t i = 0; i < ACount; ++i) {
            if (!Plugged || AcceptBytes == 0) {
                Plugged = false;
                AError = QStringLiteral("device not connected");
                return false;
            }
            if (AcceptBytes > 0) --AcceptBytes;
            Feed(AData[i]);
        }
        return true;
    }

    // One label-6 frame's 513 data bytes (start code first), as the widget took them.
    std::vector<std::vector<std::uint8_t>> Frames;
    std::uint32_t Baud = 0;
    bool Plugged = true;
    long AcceptBytes = -1; // bytes still taken before the plug is pulled; -1: no limit
    int Writes = 0;

private:
    void Feed(std::uint8_t b) {
        switch (FState) {
        case 0:
            if (b == 0x7E) FState = 1;
            return;
        case 1:
            FLabel = b;
            FState = 2;
            return;
        case 2:
            FLength = b;
            FState = 3;
            return;
        case 3:
            FLength |= static_cast<std::size_t>(b) << 8;
            FBody.clear();
            FState = FLength > 600 ? 0 : (FLength ? 4 : 5);
            return;
        case 4:
            FBody.push_back(b);
            if (FBody.size() == FLength) FState = 5;
            return;
        case 5:
            if (b == 0xE7 && FLabel == 6) Frames.push_back(FBody);
            FState = 0;
            return;
        }
    }
    int FState = 0;
    std::uint8_t FLabel = 0;
    std::size_t FLength = 0;
    std::vector<std::uint8_t> FBody;
};

// The widget's device object as the USB model makes it: it owns the delegate and the interface
// as parts, and names the interface after the chip.
class TWidgetDevice : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    explicit TWidgetDevice(IntfPtr<IDMXWidgetPort> APort) {
        Delegate = CreateDMXUSBEntekDelegate(Identity(), APort).get();
        Interface = CreateDMXInterface(Delegate).get();
    }
    QString GetName() override { return QStringLiteral("Pel-2 (A1B2C3)"); }
    void SetName(const QString&) override {}
    QString GetHardwareID() override { return QStringLiteral("A1B2C3"); }
    IDMXInterfaceDelegate* Delegate = nullptr; // parts: freed with the device
    IDMXInterface* Interface = nullptr;
};

std::vector<std::uint8_t> Levels(const std::vector<std::pair<int, std::uint8_t>>& set) {
    std::vector<std::uint8_t> b(513, 0); // start code 0, then 512 levels
    for (auto [ch, v] : set)
        b[1 + static_cast<std::size_t>(ch)] = v;
    return b;
}

struct USBEntekTest : ::testing::Test {
    IntfPtr<TSimulatedWidget> widget = TIaAObject::Create<TSimulatedWidget>();
    IntfPtr<TWidgetDevice> device = TIaAObject::Create<TWidgetDevice>(widget);
    IDMXInterface* intf = device->Interface;
    std::vector<std::pair<int, int>> console;
    std::vector<QString> reported;
    TExceptionReporter savedReporter;

    void SetUp() override {
        savedReporter = SetExceptionReporter(
            [this](const QString&, const QString& message) { reported.push_back(message); });
        intf->SetOnDMXChanged([this](int ch, int v) { console.emplace_back(ch, v); });
    }
    void TearDown() override {
        device.reset();
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
        SetExceptionReporter(savedReporter);
    }
    TEntekServer& Server() {
        return dynamic_cast<TDMXUSBEntekDelegate*>(device->Delegate)->Server();
    }
    void Activate() {
        intf->SetActive(true);
        widget->Frames.clear();
        console.clear();
    }
};

} // namespace

TEST(WidgetFrame, BytesFollowTheWidgetLayout) {
    std::array<std::uint8_t, 512> channels{};
    channels[0] = 255;
    channels[16] = 17;
    channels[511] = 200;
    struct Case {
        std::uint8_t master;
        bool blackOut;
        std::uint8_t ch0, ch16, ch511;
    };
    const Case cases[] = {
        {255, false, 255, 17, 200}, {128, false, 128, 8, 100}, {0, false, 0, 0, 0},
        {255, true, 0, 0, 0},       {1, false, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "master " << int(c.master) << " blackout " << c.blackOut);
        TWidgetFrameBytes f;
        f.fill(0xAA);
        BuildWidgetDMXFrame(f, channels.data(), c.master, c.blackOut);
        std::vector<std::uint8_t> expected(518, 0);
        expected[0] = 0x7E;  // start of message
        expected[1] = 0x06;  // Output Only Send DMX Packet
        expected[2] = 0x01;  // 513 bytes, low byte first
        expected[3] = 0x02;  //
        expected[4] = 0x00;  // DMX start code
        expected[5] = c.ch0; // channel 1
        expected[5 + 16] = c.ch16;
        expected[5 + 511] = c.ch511;
        expected[517] = 0xE7; // end of message
        EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.end()), expected);
    }
}

TEST_F(USBEntekTest, TheLinkRunsAt500000Baud) {
    EXPECT_EQ(widget->Baud, 500000u);
}

TEST_F(USBEntekTest, ChannelChangeWritesOneFrameAndIsAcknowledgedAtOnce) {
    Activate();
    intf->setDMXCh(16, 17);
    ASSERT_EQ(widget->Frames.size(), 1u);
    EXPECT_EQ(widget->Frames[0], Levels({{16, 17}}));
    EXPECT_EQ(console, (std::vector<std::pair<int, int>>{{16, 17}}));
    EXPECT_FALSE(intf->DelegateUpdating());

    intf->setDMXCh(16, 17); // unchanged: no frame
    EXPECT_EQ(widget->Frames.size(), 1u);
    EXPECT_EQ(Server().FramesWritten(), 1); // activation itself writes nothing
}

TEST_F(USBEntekTest, MasterScalesAndBlackOutDarkensWhileTheChannelsKeepTheirValues) {
    Activate();
    intf->setDMXCh(0, 255);
    intf->setDMXCh(16, 17);
    intf->SetDMXMaster(0);
    EXPECT_EQ(widget->Frames.back(), Levels({}));
    EXPECT_EQ(Server().getChannel(16), 17);
    EXPECT_EQ(console.back(), std::make_pair(-1, 0));

    intf->SetDMXMaster(128);
    EXPECT_EQ(widget->Frames.back(), Levels({{0, 128}, {16, 8}}));
    intf->SetDMXMaster(255);
    EXPECT_EQ(widget->Frames.back(), Levels({{0, 255}, {16, 17}}));

    intf->SetBlackOut(true);
    EXPECT_EQ(widget->Frames.back(), Levels({}));
    intf->SetBlackOut(false);
    EXPECT_EQ(widget->Frames.back(), Levels({{0, 255}, {16, 17}}));
}

TEST_F(USBEntekTest, BlackOutWritesAFrameEvenWhileInactive) {
    ASSERT_FALSE(intf->Active());
    intf->SetBlackOut(true);
    ASSERT_EQ(widget->Frames.size(), 1u);
    EXPECT_EQ(widget->Frames[0], Levels({}));
    EXPECT_TRUE(Server().BlackOut());
}

TEST_F(USBEntekTest, AllFullAndAllZeroWriteExactlyOneFrame) {
    Activate();
    intf->SetAllFull();
    ASSERT_EQ(widget->Frames.size(), 1u);
    std::vector<std::pair<int, std::uint8_t>> all;
    for (int i = 0; i < 512; ++i)
        all.emplace_back(i, 255);
    EXPECT_EQ(widget->Frames[0], Levels(all));
    EXPECT_EQ(console.size(), 512u);

    intf->SetAllZero();
    ASSERT_EQ(widget->Frames.size(), 2u);
    EXPECT_EQ(widget->Frames[1], Levels({}));
}

TEST_F(USBEntekTest, ActivationShowsWhatTheWidgetHas) {
    intf->setDMXCh(3, 33); // inactive: the delegate hears nothing
    intf->SetActive(true);
    EXPECT_EQ(intf->DMXMaster(), 255);
    EXPECT_EQ(intf->getDMXCh(3), 0);
    intf->setDMXCh(3, 44);
    intf->SetActive(false);
    EXPECT_EQ(Server().getChannel(3), 44); // the widget keeps its last frame
    const auto frames = widget->Frames.size();
    intf->SetActive(true);
    EXPECT_EQ(intf->getDMXCh(3), 44);
    EXPECT_EQ(widget->Frames.size(), frames);
}

TEST_F(USBEntekTest, UnpluggedMidFrameIsReportedOnceAndNeverCrashes) {
    Activate();
    intf->setDMXCh(1, 10);
    ASSERT_EQ(widget->Frames.size(), 1u);
    std::vector<QString> events;
    Server().Failures().OnSendError = [&](const QString& m) { events.push_back(m); };

    widget->AcceptBytes = 200; // the plug comes out 200 bytes into the next frame
    intf->setDMXCh(2, 20);
    EXPECT_EQ(widget->Frames.size(), 1u) << "a cut frame is not a frame";
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("A1B2C3")));
    EXPECT_TRUE(reported[0].contains(QStringLiteral("not connected")));
    // The console still gets its change, and nothing is left half-done.
    EXPECT_EQ(console.back(), std::make_pair(2, 20));
    EXPECT_FALSE(intf->DelegateUpdating());

    intf->setDMXCh(3, 30);
    intf->SetAllFull();
    intf->SetBlackOut(true);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(reported.size(), 1u) << "a widget that stays out is reported once";
    EXPECT_EQ(Server().Failures().FailureCount(), 4);
}

TEST_F(USBEntekTest, OutputAppearsAndGoesWithItsDevice) {
    TDMXOutput* out = GetDMXOutput();
    const int before = out->DMXInterfaceCount();
    {
        auto widget2 = TIaAObject::Create<TSimulatedWidget>();
        auto device2 = TIaAObject::Create<TWidgetDevice>(widget2);
        ASSERT_EQ(out->DMXInterfaceCount(), before + 1);
        EXPECT_TRUE(out->getDMXInterfaceN(QStringLiteral("Pel-2 (A1B2C3)")));
        device2->Interface->SetActive(true);
        device2->Interface->setDMXCh(0, 5);
        EXPECT_EQ(widget2->Frames.back(), Levels({{0, 5}}));
        widget2->Plugged = false;
        device2.reset(); // removal frees the device while the port object lives on
        EXPECT_EQ(out->DMXInterfaceCount(), before);
        EXPECT_EQ(out->ActiveDMXInterface(), nullptr);
    }
}

TEST_F(USBEntekTest, AWidgetThatIsAlreadyGoneIsReportedAtCreation) {
    auto gone = TIaAObject::Create<TSimulatedWidget>();
    gone->Plugged = false;
    reported.clear();
    auto dev = TIaAObject::Create<TWidgetDevice>(gone);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("500000")));
    dev->Interface->SetActive(true);
    dev->Interface->setDMXCh(0, 1); // fails quietly: the outage is already reported
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(USBEntekTest, AConsoleHandlerThatThrowsLeavesTheInterfaceWorking) {
    Activate();
    intf->SetOnDMXChanged([](int ch, int) {
        if (ch == 9) throw Exception(QStringLiteral("console failed"));
    });
    EXPECT_THROW(intf->SetAllFull(), Exception);
    EXPECT_FALSE(intf->DelegateUpdating());
    ASSERT_EQ(widget->Frames.size(), 1u); // the update still closes with one frame
    EXPECT_EQ(widget->Frames[0][1 + 9], 255);
    EXPECT_EQ(widget->Frames[0][1 + 10], 0);
    intf->setDMXCh(20, 1);
    EXPECT_EQ(widget->Frames.back()[1 + 20], 1);
}
