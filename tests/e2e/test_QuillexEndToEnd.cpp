// Quillex devices end to end: a simulated QXS-2, QX-Welkan8 and QXR-2 on the far end of a veth
// pair announce themselves over multicast DNS by device type. The device server finds them and
// creates the model of each type; the paging sender's hardware version reads as at least 2.
// A receiver alone is then connected, mirrored and edited across the network, through the
// model and through its form acting as an operator would; and receivers of the firmware the
// update treats apart (0.9.5, 1.0.1, 1.0.2) are updated across the network, found again by
// discovery after each restart.
// Needs root (namespaces, veth) and python3-zeroconf; skips with the reason otherwise.
#include "SimNetFixture.h"

#include "devcomm/Device.h"
#include "devcomm/DeviceFunctions.h"
#include "devcomm/OT.OSCDevice.h"
#include "devices/QXReceiver.h"
#include "devices/QXReceiverForm.h"
#include "osc/OSC.Utils.h"
#include "tests/devcomm/FirmwareTestFiles.h"
#include "tests/devcomm/QuillexSimDevice.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TimingOverride.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

using namespace korvel;
using namespace korvel::e2e;
using namespace korvel::simtest;

namespace {

// A simulated Quillex device behind a node of the far namespace. A numbered bundle is acted on
// once (a repeat is only acknowledged again); the firmware update's messages are kept as they
// came and "/osc/restart" starts the packet numbers again, as after a power cycle.
struct TQuillexNode {
    explicit TQuillexNode(TQXSimKind AKind) : State(AKind) {
        Node.OnPacket = [this](const QByteArray& APacket) {
            std::vector<QByteArray> messages;
            UnpackOSCPacket(
                reinterpret_cast<const std::uint8_t*>(APacket.constData()),
                static_cast<std::size_t>(APacket.size()),
                [&](const std::uint8_t* p, std::size_t n) {
                    messages.emplace_back(reinterpret_cast<const char*>(p),
                                          static_cast<qsizetype>(n));
                },
                [](const QString&) {});
            bool repeat = false;
            for (const QByteArray& m : messages) {
                // The console names the port it listens on.
                if (SimOscAddress(m) == "/osc/fport" && m.size() >= 4)
                    ReplyPort = qFromBigEndian<quint32>(m.constData() + m.size() - 4) & 0xFFFF;
                if (SimOscAddress(m) == "/osc/flow") repeat = Flow(m) || repeat;
            }
            if (repeat) return;
            for (const QByteArray& m : messages)
                Act(m);
        };
    }
    void Act(const QByteArray& AMessage) {
        const QByteArray address = SimOscAddress(AMessage);
        if (address == "/osc/flow") return;
        if (address == "/osc/update") {
            Updates.push_back(AMessage);
            return;
        }
        if (address == "/osc/restart") {
            ++Restarts;
            Expected = 0;
            return;
        }
        State.Act(AMessage, [this](const QByteArray& b) {
            Node.SendToConsole(b, ReplyPort ? quint16(ReplyPort) : Node.ConsolePort());
        });
    }
    // The reliability layer, answered on the port the console listens on: "/osc/flow" iiTT
    // (current, expected, renegotiate, answer). True for a bundle already acted on.
    bool Flow(const QByteArray& AMessage) {
        if (AMessage.size() < 28 || !AMessage.mid(12, 8).startsWith(",ii")) return false;
        const std::int32_t current = qFromBigEndian<qint32>(AMessage.constData() + 20);
        const bool renegotiate = AMessage[15] == 'T';
        const bool answer = AMessage[16] == 'T';
        const bool repeat = !renegotiate && current < Expected;
        if (renegotiate || current == Expected) Expected = current + 1;
        if (answer && ReplyPort)
            Node.SendToConsole(SimFlowMessage(0, Expected), quint16(ReplyPort));
        return repeat;
    }
    // The Status argument's four bytes of each "/osc/update" heard ("/osc/update", ",fiib").
    std::vector<QByteArray> UpdateStatusBytes() const {
        std::vector<QByteArray> r;
        for (const QByteArray& m : Updates)
            r.push_back(m.mid(20, 4));
        return r;
    }
    TSimOSCNode Node;
    TQuillexSimState State;
    quint32 ReplyPort = 0;
    std::int32_t Expected = 0;
    std::vector<QByteArray> Updates;
    int Restarts = 0;
    TZeroconfAnnouncer Mdns;
};

class QuillexEndToEnd : public TSimNetFixture {
protected:
    std::vector<std::pair<QString, QString>> Txt(const char* AMac, int AType, const char* AName,
                                                 const char* ADevVer) const {
        return {{QStringLiteral("hard_addr"), QString::fromLatin1(AMac)},
                {QStringLiteral("devtype"), QString::number(AType)},
                {QStringLiteral("name"), QString::fromLatin1(AName)},
                {QStringLiteral("dev_ver"), QString::fromLatin1(ADevVer)},
                {QStringLiteral("app_ver"), QStringLiteral("1.0.18")},
                {QStringLiteral("mem_state"), QStringLiteral("0")},
                {QStringLiteral("ip0"), FNs.FarIP + QStringLiteral("|255.255.255.0|1")}};
    }
    bool Start(TQuillexNode& ANode, quint16 APort, const char* AMac, int AType, const char* AName,
               const char* ADevVer) {
        QString why;
        if (!ANode.Node.Start(FNs.Name, FNs.FarIP, APort, why) ||
            !ANode.Mdns.Start(FNs.Name, FNs.FarIP, APort, QString::fromLatin1(AName),
                              Txt(AMac, AType, AName, ADevVer), why)) {
            ADD_FAILURE() << qPrintable(why);
            return false;
        }
        return true;
    }
};

TEST_F(QuillexEndToEnd, SendersAndReceiversAreFoundByTypeAsTheirModels) {
    TQuillexNode sender(TQXSimKind::Sender), paging(TQXSimKind::Paging),
        receiver(TQXSimKind::Receiver);
    ASSERT_TRUE(Start(sender, 8010, "02:51:00:00:00:20", 20, "Lobby Sender", "1.2.7"));
    ASSERT_TRUE(Start(paging, 8011, "02:51:00:00:00:35", 35, "Desk Paging", "1.9.51"));
    ASSERT_TRUE(Start(receiver, 8012, "02:51:00:00:00:32", 32, "Hall Receiver", "1.2.7"));

    IntfPtr<IDevice> s = Discover(QStringLiteral("02:51:00:00:00:20"));
    IntfPtr<IDevice> p = Discover(QStringLiteral("02:51:00:00:00:35"));
    IntfPtr<IDevice> r = Discover(QStringLiteral("02:51:00:00:00:32"));
    ASSERT_TRUE(s && p && r) << "not every Quillex device was found";
    EXPECT_EQ(s->NameType(), QStringLiteral("QXS-2"));
    EXPECT_EQ(p->NameType(), QStringLiteral("QX-Welkan8"));
    EXPECT_EQ(r->NameType(), QStringLiteral("QXR-2"));
    EXPECT_EQ(r->Name(), QStringLiteral("Hall Receiver"));
    // The paging sender's hardware version is taken as 2; the others keep theirs.
    EXPECT_EQ(p->VHardware(), 2);
    EXPECT_EQ(s->VHardware(), 1);
    IntfPtr<IQXSender> qs = s.As<IQXSender>();
    IntfPtr<IQXWelkan8> qp = p.As<IQXWelkan8>();
    IntfPtr<IQXReceiver> qr = r.As<IQXReceiver>();
    ASSERT_TRUE(qs && qp && qr);
    EXPECT_FALSE(s.As<IQXReceiver>());

    // Each is a model of its own registration: a stored project finds it by serial number.
    EXPECT_TRUE(GetOTServer()->getDevicesSN(QStringLiteral("02:51:00:00:00:35")).As<IQXWelkan8>());
    EXPECT_EQ(qp->Commander()->CommandsCount(), 26);
}

} // namespace

namespace {

// One device a test: the console tells the devices it talks to apart by their address, and
// the simulated devices of one far namespace share it.
TEST_F(QuillexEndToEnd, AReceiverIsConnectedAndMirroredAcrossTheNetwork) {
    TQuillexNode receiver(TQXSimKind::Receiver);
    receiver.State.Set("/qx/0/zone", "i", SimOscInt(6));
    ASSERT_TRUE(Start(receiver, 8012, "02:51:00:00:00:32", 32, "Hall Receiver", "1.2.7"));
    IntfPtr<IDevice> r = Discover(QStringLiteral("02:51:00:00:00:32"));
    ASSERT_TRUE(r) << "the receiver was not found";
    IntfPtr<IQuillexCommon> q = r.As<IQuillexCommon>();
    ASSERT_TRUE(q);
    // The model reaches it over Ethernet, by the address its announcement gave.
    ASSERT_TRUE(r->CanReachDevice());
    ASSERT_TRUE(r->Connect());
    EXPECT_EQ(WaitProcessingMessages([&] { return q->Zone() == 6; }, 10000), TWaitResult::Done)
        << "the receiver's reports did not reach the model";
    EXPECT_EQ(receiver.State.Listeners, 1);
    // An edit reaches the device.
    q->SetZone(2);
    EXPECT_EQ(WaitProcessingMessages(
                  [&] { return receiver.State.SettingArgs("/qx/0/zone") == SimOscInt(2); }, 5000),
              TWaitResult::Done);
}

} // namespace

namespace {

// Firmware updates across the network. The receiver announces hardware 0 (so its own image is
// "updater32.dest") and firmware that needs the update; after each restart the server finds
// it again by asking the network, as the program's discovery does.
class QuillexUpdateEndToEnd : public QuillexEndToEnd {
protected:
    void SetUp() override {
        QuillexEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(Folder.isValid());
        FSavedFolder = GetFirmwareFolder();
        FSaved = true;
        SetFirmwareFolder(Folder.path());
        InitializeDeviceFunctions();
        FTimings.Change([](TDeviceTiming& t) {
            t.RebootWaitMs = 20000;
            t.RestartPauseMs = 100;
        });
        for (const TImage& image : Images)
            ASSERT_TRUE(devtest::WriteTestFile(
                Folder.path(), QString::fromLatin1(image.Name),
                devtest::MakeFirmwareFile(image.Type, Payload(image.Records))));
        QObject::connect(&FRediscovery, &QTimer::timeout, [this] {
            if (FDevice && FDevice->IsRebooting()) GetOTServer()->SendDiscover();
        });
        FRediscovery.start(250);
    }
    void TearDown() override {
        FRediscovery.stop();
        FDevice.reset();
        if (FSaved) {
            SetFirmwareFolder(FSavedFolder);
        }
        QuillexEndToEnd::TearDown();
    }
    // A receiver of firmware AVersion, found and connected.
    IntfPtr<IDevice> Receiver(TQuillexNode& ANode, const char* AVersion,
                              const char* AMac = "02:51:00:00:00:32", quint16 APort = 8012) {
        QString why;
        std::vector<std::pair<QString, QString>> txt = Txt(AMac, 32, "Hall Receiver", "0.9.51");
        for (auto& [key, value] : txt)
            if (key == QLatin1String("app_ver")) value = QString::fromLatin1(AVersion);
        if (!ANode.Node.Start(FNs.Name, FNs.FarIP, APort, why) ||
            !ANode.Mdns.Start(FNs.Name, FNs.FarIP, APort, QStringLiteral("Hall Receiver"), txt,
                              why)) {
            ADD_FAILURE() << qPrintable(why);
            return {};
        }
        FDevice = Discover(QString::fromLatin1(AMac));
        if (!FDevice) {
            ADD_FAILURE() << "the receiver was not found";
            return {};
        }
        EXPECT_EQ(FDevice->VApp(), QString::fromLatin1(AVersion));
        EXPECT_FALSE(FDevice->IsVersionOK());
        EXPECT_TRUE(FDevice->Connect());
        return FDevice;
    }
    // Every image's Status bytes as the device hears them: the announcement (1), then one
    // record (2) per 16 bytes of payload.
    static std::vector<QByteArray> ExpectedStatus(bool AAsInteger) {
        std::vector<QByteArray> r;
        for (const TImage& image : Images) {
            r.push_back(AAsInteger ? SimOscInt(1) : SimOscFloat(1.0f));
            for (int i = 0; i < image.Records; ++i)
                r.push_back(AAsInteger ? SimOscInt(2) : SimOscFloat(2.0f));
        }
        return r;
    }
    static QByteArray Payload(int ARecords) {
        QByteArray p;
        for (int i = 0; i < ARecords * 16 - 5; ++i)
            p.append(static_cast<char>(i * 13 + ARecords));
        return p;
    }

    struct TImage {
        const char* Name;
        std::uint16_t Type;
        int Records;
    };
    static constexpr TImage Images[] = {
        {"updater.dest", 8, 3}, {"updaterB.dest", 2, 2}, {"updater32.dest", 32, 4}};

    QTemporaryDir Folder;
    korvel::test::TRecordingDialogs Dialogs;

private:
    IntfPtr<IDevice> FDevice;
    QTimer FRediscovery;
    bool FSaved = false;
    QString FSavedFolder;
    korvel::test::TTimingOverride<TDeviceTiming> FTimings;
};

TEST_F(QuillexUpdateEndToEnd, OutsideTheQuirkTheStatusGoesAsAFloat) {
    struct TCase {
        const char* Version;
        const char* Mac;
        quint16 Port;
    };
    for (const TCase& c :
         {TCase{"0.9.5", "02:51:00:00:00:32", 8012}, TCase{"1.0.2", "02:51:00:00:00:33", 8013}}) {
        SCOPED_TRACE(c.Version);
        TQuillexNode receiver(TQXSimKind::Receiver);
        IntfPtr<IDevice> r = Receiver(receiver, c.Version, c.Mac, c.Port);
        ASSERT_TRUE(r);
        r->Update();
        ASSERT_FALSE(Dialogs.Told().isEmpty());
        EXPECT_EQ(Dialogs.Told().back(),
                  QStringLiteral("The device has been updated successfully."));
        EXPECT_TRUE(Dialogs.Asked().isEmpty());
        EXPECT_EQ(receiver.UpdateStatusBytes(), ExpectedStatus(false));
        EXPECT_EQ(receiver.Restarts, 3);
        // The last record of the device's own image, as it arrived.
        ASSERT_FALSE(receiver.Updates.empty());
        EXPECT_TRUE(receiver.Updates.back().contains(Payload(4).right(11)));
        Dialogs.Clear();
        // The next version's receiver is another device on the same address.
        r->Disconnect();
        GetOTServer()->RemoveDevice(r.get());
    }
}

TEST_F(QuillexUpdateEndToEnd, OneZeroOneIsWarnedFirstAndThenGetsTheIntegerPattern) {
    TQuillexNode receiver(TQXSimKind::Receiver);
    IntfPtr<IDevice> r = Receiver(receiver, "1.0.1");
    ASSERT_TRUE(r);
    // Cancel: nothing of the update goes out.
    Dialogs.Script({TDialogAnswer::Cancel});
    r->Update();
    ASSERT_EQ(Dialogs.Asked().size(), 1);
    EXPECT_EQ(Dialogs.Asked()[0], QString::fromLatin1(SQuillexManualReboot));
    EXPECT_TRUE(
        Dialogs.Asked()[0].startsWith(QStringLiteral("This version requieres a manual reboot.")));
    Until([] { return false; }, 300);
    EXPECT_TRUE(receiver.Updates.empty());
    EXPECT_EQ(receiver.Restarts, 0);

    Dialogs.Script({TDialogAnswer::Ok});
    r->Update();
    EXPECT_EQ(Dialogs.Asked().size(), 2);
    ASSERT_FALSE(Dialogs.Told().isEmpty());
    EXPECT_EQ(Dialogs.Told().back(), QStringLiteral("The device has been updated successfully."));
    // The Status is the integer's bytes under the "f" tag.
    ASSERT_FALSE(receiver.Updates.empty());
    EXPECT_EQ(receiver.Updates[0].left(20), QByteArray("/osc/update\0,fiib\0\0\0", 20));
    EXPECT_EQ(receiver.UpdateStatusBytes(), ExpectedStatus(true));
    EXPECT_EQ(receiver.Restarts, 3);
}

} // namespace

namespace {

using korvel::test::Find;

// The receiver's form, acted on as an operator would, on a receiver across the network.
TEST_F(QuillexEndToEnd, TheFormEditsAReceiverAcrossTheNetworkAndShowsItsReports) {
    TQuillexNode receiver(TQXSimKind::Receiver);
    ASSERT_TRUE(Start(receiver, 8012, "02:51:00:00:00:32", 32, "Hall Receiver", "1.2.7"));
    IntfPtr<IDevice> r = Discover(QStringLiteral("02:51:00:00:00:32"));
    ASSERT_TRUE(r) << "the receiver was not found";
    IntfPtr<IQXReceiver> model = r.As<IQXReceiver>();
    auto* common = dynamic_cast<TQuillexCommon*>(r.As<IQuillexCommon>().get());
    ASSERT_TRUE(model && common);
    auto form = std::make_unique<TFormQXReceiver>();
    form->SetInstOwner(common->Instance());
    form->show();
    auto* controllerOffset = Find<QLineEdit>(form.get(), "ControllerOffsetEdit");
    auto* zone = Find<QLineEdit>(form.get(), "ZoneEdit");
    auto* channel = Find<QLineEdit>(form.get(), "ChannelEdit");
    ASSERT_TRUE(controllerOffset && zone && channel);

    ASSERT_TRUE(r->Connect());
    // The device's report reaches the form (its settings come in datagrams of their own, each
    // handed over in a pass of its own).
    EXPECT_TRUE(Until(
        [&] {
            return controllerOffset->text() == QStringLiteral("4") &&
                   zone->text() == QStringLiteral("3") && channel->text() == QStringLiteral("1") &&
                   Find<QCheckBox>(form.get(), "ModeInvertCh2CB")->isChecked();
        },
        10000))
        << "the receiver's report did not reach the form";
    EXPECT_EQ(controllerOffset->text(), QStringLiteral("4"));
    EXPECT_EQ(zone->text(), QStringLiteral("3"));
    EXPECT_EQ(channel->text(), QStringLiteral("1"));
    EXPECT_TRUE(Find<QCheckBox>(form.get(), "ModeInvertCh2CB")->isChecked());

    auto type = [](QLineEdit* AEdit, const QString& AText) {
        AEdit->selectAll();
        QTest::keyClicks(AEdit, AText);
        QTest::keyClick(AEdit, Qt::Key_Return);
    };
    // The operator's edits reach the device.
    type(zone, QStringLiteral("6"));
    type(channel, QStringLiteral("2"));
    type(controllerOffset, QStringLiteral("12"));
    Find<QComboBox>(form.get(), "RouteCB")->setCurrentIndex(2);
    Find<QCheckBox>(form.get(), "ModeInvertCh2CB")->click();
    const std::pair<const char*, QByteArray> sent[] = {
        {"/qx/0/zone", SimOscInt(6)},
        {"/qx/0/channel", SimOscInt(1)},
        {"/qx/0/source/offset/value", SimOscInt(12)},
        {"/qx/0/mode", SimOscInt(2)},
    };
    for (const auto& one : sent)
        EXPECT_TRUE(
            Until([&] { return receiver.State.SettingArgs(one.first) == one.second; }, 5000))
            << one.first << " did not reach the device";
    EXPECT_TRUE(Until(
        [&] {
            return receiver.State.Setting("/qx/0/mode/invert") ==
                   SimOscMessage("/qx/0/mode/invert", "F");
        },
        5000));
    // The MASTER strip: level and mute together.
    QWidget* master = form->findChild<QWidget*>(QStringLiteral("MASTER"));
    ASSERT_TRUE(master);
    auto* level = master->findChild<QLineEdit*>(QStringLiteral("ValueEdit"));
    ASSERT_TRUE(level);
    type(level, QStringLiteral("-6"));
    EXPECT_TRUE(Until(
        [&] {
            // The master gain's value in dB, as the gain gives it back.
            return receiver.State.SettingArgs("/qx/0/vol/-1") ==
                   SimOscFloat(model->Volumen(-1)->ValueDB());
        },
        5000));
    // Refused text sends nothing and shows the model's value again.
    const std::size_t heard = receiver.State.Addresses.size();
    type(channel, QStringLiteral("0"));
    EXPECT_EQ(channel->text(), QStringLiteral("2"));
    Until([] { return false; }, 200);
    for (std::size_t i = heard; i < receiver.State.Addresses.size(); ++i)
        EXPECT_NE(receiver.State.Addresses[i], QByteArray("/qx/0/channel"));

    // What the device reports of its own shows on the form, and is not sent back.
    const std::size_t before = receiver.State.Addresses.size();
    receiver.Node.SendToConsole(SimOscMessage("/qx/0/zone", "i", SimOscInt(8)),
                                quint16(receiver.ReplyPort));
    receiver.Node.SendToConsole(SimOscMessage("/qx/0/source/offset/value", "i", SimOscInt(30)),
                                quint16(receiver.ReplyPort));
    EXPECT_TRUE(Until([&] { return zone->text() == QStringLiteral("8"); }, 5000));
    EXPECT_TRUE(Until([&] { return controllerOffset->text() == QStringLiteral("30"); }, 5000));
    Until([] { return false; }, 200);
    for (std::size_t i = before; i < receiver.State.Addresses.size(); ++i)
        EXPECT_FALSE(receiver.State.Addresses[i].startsWith("/qx/"))
            << receiver.State.Addresses[i].constData() << " echoed back";
    form.reset();
}

} // namespace
