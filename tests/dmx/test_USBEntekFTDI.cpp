// The USB DMX widget output on a real FTDI device object, over a fake FTDI library table: the
// exact bytes the chip gets, its rate, and a chip pulled out in the middle of a frame.
#include "dmx/DMX.Delegate.USBEntek.h"
#include "dmx/DMX.USBWidgetPort.h"
#include "dmx/DMXOutput.h"
#include "foundation/SafeCall.h"
#include "transport/D2XXUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace korvel;

namespace {

// One chip behind the fake library. Only the GUI thread writes; the device's reader thread
// only calls ftdi_read_data, which touches nothing.
struct TChip {
    bool Attached = true;
    long AcceptBytes = -1; // bytes still taken before the chip goes; -1: no limit
    std::vector<int> Bauds;
    std::vector<std::uint8_t> Written;
    int Writes = 0;
};
TChip* gChip = nullptr;
char gUsbDevice; // stands for the chip's libusb device

TFTDIFunctions FakeTable() {
    TFTDIFunctions f;
    f.ftdi_new = [] { return new ftdi_context{}; };
    f.ftdi_free = [](ftdi_context* c) { delete c; };
    f.ftdi_usb_find_all = [](ftdi_context*, ftdi_device_list** list, int, int) {
        if (!gChip || !gChip->Attached) return 0;
        *list = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(&gUsbDevice)};
        return 1;
    };
    f.ftdi_list_free = [](ftdi_device_list** list) {
        delete *list;
        *list = nullptr;
    };
    f.ftdi_usb_get_strings = [](ftdi_context*, libusb_device*, char*, int, char* desc, int dlen,
                                char* serial, int slen) {
        std::strncpy(desc, "USB DMX", static_cast<std::size_t>(dlen));
        std::strncpy(serial, "A1B2C3", static_cast<std::size_t>(slen));
        return 0;
    };
    f.ftdi_usb_open_dev = [](ftdi_context*, libusb_device*) { return 0; };
    f.ftdi_usb_close = [](ftdi_context*) { return 0; };
    f.ftdi_set_baudrate = [](ftdi_context*, int baud) {
        if (!gChip->Attached) return -1;
        gChip->Bauds.push_back(baud);
        return 0;
    };
    f.ftdi_set_line_property = [](ftdi_context*, ftdi_bits_type, ftdi_stopbits_type,
                                  ftdi_parity_type) { return 0; };
    f.ftdi_setflowctrl = [](ftdi_context*, int) { return 0; };
    f.ftdi_setflowctrl_xonxoff = [](ftdi_context*, unsigned char, unsigned char) { return 0; };
    f.ftdi_setdtr = [](ftdi_context*, int) { return 0; };
    f.ftdi_setrts = [](ftdi_context*, int) { return 0; };
    f.ftdi_set_latency_timer = [](ftdi_context*, unsigned char) { return 0; };
    f.ftdi_read_data = [](ftdi_context*, unsigned char*, int) { return 0; };
    f.ftdi_write_data = [](ftdi_context*, const unsigned char* buf, int size) {
        ++gChip->Writes;
        if (!gChip->Attached) return -4; // the driver's "device unavailable"
        int n = size;
        if (gChip->AcceptBytes >= 0 && gChip->AcceptBytes < size) {
            n = static_cast<int>(gChip->AcceptBytes);
            gChip->Attached = false;
        }
        if (gChip->AcceptBytes >= 0) gChip->AcceptBytes -= n;
        gChip->Written.insert(gChip->Written.end(), buf, buf + n);
        return n;
    };
    f.ftdi_get_error_string = [](ftdi_context*) { return "fake chip"; };
    return f;
}

// The widget's device object: it owns the port, the delegate and the interface.
class TWidget : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    explicit TWidget(TUSBDevice* ADevice) : Port(TIaAObject::Create<TUSBWidgetPort>(ADevice)) {
        Delegate = CreateDMXUSBEntekDelegate(Identity(), Port).get();
        Interface = CreateDMXInterface(Delegate).get();
    }
    QString GetName() override { return QStringLiteral("Pel-2 (") + Port->PortName() + ")"; }
    void SetName(const QString&) override {}
    QString GetHardwareID() override { return Port->PortName(); }
    IntfPtr<TUSBWidgetPort> Port;
    IDMXInterfaceDelegate* Delegate = nullptr; // parts: freed with the widget
    IDMXInterface* Interface = nullptr;
};

std::vector<std::uint8_t> Frame(const std::vector<std::pair<int, std::uint8_t>>& levels) {
    std::vector<std::uint8_t> f = {0x7E, 0x06, 0x01, 0x02, 0x00};
    f.resize(517, 0);
    for (auto [ch, v] : levels)
        f[5 + static_cast<std::size_t>(ch)] = v;
    f.push_back(0xE7);
    return f;
}

struct USBEntekFTDITest : ::testing::Test {
    TChip chip;
    std::vector<QString> reported;
    TExceptionReporter savedReporter;

    void SetUp() override {
        gChip = &chip;
        TFTD2XX_DLL::UseFTDIFunctions(FakeTable());
        savedReporter = SetExceptionReporter(
            [this](const QString&, const QString& message) { reported.push_back(message); });
    }
    void TearDown() override {
        SetExceptionReporter(savedReporter);
        TFTD2XX_DLL::UseFTDIFunctions(TFTDIFunctions{});
        gChip = nullptr;
    }
};

} // namespace

TEST_F(USBEntekFTDITest, TheChipGetsExactFramesAt500000Baud) {
    auto device = std::make_unique<TFTD2XXDev>(FTDI_VID, FTDI_PID, QStringLiteral("A1B2C3"));
    ASSERT_TRUE(device->IsOpened());
    device->SetFT_BaudRate(625000); // as another user of the chip left it
    chip.Bauds.clear();
    {
        auto widget = TIaAObject::Create<TWidget>(device.get());
        EXPECT_EQ(chip.Bauds, std::vector<int>{500000});
        EXPECT_EQ(widget->Interface->Name(), QStringLiteral("Pel-2 (A1B2C3)"));
        widget->Interface->SetActive(true);

        widget->Interface->setDMXCh(16, 17);
        EXPECT_EQ(chip.Written, Frame({{16, 17}}));
        chip.Written.clear();
        widget->Interface->SetDMXMaster(128);
        EXPECT_EQ(chip.Written, Frame({{16, 8}}));
        chip.Written.clear();
        widget->Interface->SetBlackOut(true);
        EXPECT_EQ(chip.Written, Frame({}));
        chip.Written.clear();
        widget->Interface->SetBlackOut(false);
        widget->Interface->SetDMXMaster(255);
        widget->Interface->SetAllFull();
        std::vector<std::pair<int, std::uint8_t>> all;
        for (int i = 0; i < 512; ++i)
            all.emplace_back(i, 255);
        ASSERT_EQ(chip.Written.size(), 3u * 518u);
        EXPECT_EQ(std::vector<std::uint8_t>(chip.Written.end() - 518, chip.Written.end()),
                  Frame(all));
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(USBEntekFTDITest, PulledOutMidFrameIsReportedAndTheFreedDeviceIsNeverTouched) {
    auto device = std::make_unique<TFTD2XXDev>(FTDI_VID, FTDI_PID, QStringLiteral("A1B2C3"));
    auto widget = TIaAObject::Create<TWidget>(device.get());
    IDMXInterface* intf = widget->Interface;
    intf->SetActive(true);
    intf->setDMXCh(0, 1);
    ASSERT_EQ(chip.Written.size(), 518u);

    chip.AcceptBytes = 200; // out it comes, 200 bytes into the next frame
    intf->setDMXCh(1, 2);
    EXPECT_EQ(chip.Written.size(), 718u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("A1B2C3")));
    EXPECT_TRUE(reported[0].contains(QStringLiteral("200 of 518")));

    // The registry's removal: the device is told, then freed, while the interface lives on.
    device->Disconnected();
    device.reset();
    EXPECT_FALSE(widget->Port->Attached());
    const int writes = chip.Writes;
    intf->setDMXCh(2, 3);
    EXPECT_EQ(intf->getDMXCh(2), 3); // the console keeps working
    intf->SetAllFull();
    intf->SetBlackOut(true);
    EXPECT_EQ(chip.Writes, writes) << "a freed device was written to";
    EXPECT_EQ(reported.size(), 1u) << "a widget that stays out is reported once";

    // Plugged in again: a new device object and a new output.
    widget.reset();
    chip.Attached = true;
    chip.AcceptBytes = -1;
    chip.Written.clear();
    auto again = std::make_unique<TFTD2XXDev>(FTDI_VID, FTDI_PID, QStringLiteral("A1B2C3"));
    auto widget2 = TIaAObject::Create<TWidget>(again.get());
    widget2->Interface->SetActive(true);
    widget2->Interface->setDMXCh(5, 50);
    EXPECT_EQ(chip.Written, Frame({{5, 50}}));
}
