// Quillex devices end to end: a simulated QXS-2, QX-Welkan8 and QXR-2 on the far end of a veth
// pair announce themselves over multicast DNS by device type. The device server finds them and
// creates the model of each type; the paging sender's hardware version reads as at least 2.
// A receiver alone is then connected, mirrored and edited across the network. (Updates and the
// form run against the same simulated devices on loopback, in the device models' tests.)
// Needs root (namespaces, veth) and python3-zeroconf; skips with the reason otherwise.
#include "SimNetFixture.h"

#include "devices/QXReceiver.h"
#include "osc/OSC.Utils.h"
#include "tests/devcomm/QuillexSimDevice.h"

#include <QtEndian>

using namespace korvel;
using namespace korvel::e2e;
using namespace korvel::simtest;

namespace {

// A simulated Quillex device behind a node of the far namespace.
struct TQuillexNode {
    explicit TQuillexNode(TQXSimKind AKind) : State(AKind) {
        Node.OnPacket = [this](const QByteArray& APacket) {
            UnpackOSCPacket(
                reinterpret_cast<const std::uint8_t*>(APacket.constData()),
                static_cast<std::size_t>(APacket.size()),
                [this](const std::uint8_t* p, std::size_t n) {
                    const QByteArray m(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
                    const QByteArray address = SimOscAddress(m);
                    if (address == "/osc/flow") {
                        Flow(m);
                        return;
                    }
                    // The console names the port it listens on.
                    if (address == "/osc/fport" && m.size() >= 4)
                        ReplyPort = qFromBigEndian<quint32>(m.constData() + m.size() - 4) & 0xFFFF;
                    State.Act(m, [this](const QByteArray& b) {
                        Node.SendToConsole(b, ReplyPort ? quint16(ReplyPort) : Node.ConsolePort());
                    });
                },
                [](const QString&) {});
        };
    }
    // The reliability layer, answered on the port the console listens on: "/osc/flow" iiTT
    // (current, expected, renegotiate, answer).
    void Flow(const QByteArray& AMessage) {
        if (AMessage.size() < 28 || !AMessage.mid(12, 8).startsWith(",ii")) return;
        const std::int32_t current = qFromBigEndian<qint32>(AMessage.constData() + 20);
        const bool renegotiate = AMessage[15] == 'T';
        const bool answer = AMessage[16] == 'T';
        if (renegotiate || current == Expected) Expected = current + 1;
        if (answer && ReplyPort)
            Node.SendToConsole(SimFlowMessage(0, Expected), quint16(ReplyPort));
    }
    TSimOSCNode Node;
    TQuillexSimState State;
    quint32 ReplyPort = 0;
    std::int32_t Expected = 0;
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
