// Quillex devices end to end: a simulated QXS-2, QX-Welkan8 and QXR-2 on the far end of a veth
// pair announce themselves over multicast DNS by device type. The device server finds them and
// creates their models; connected, each model mirrors what its device reports; edited through
// the form, the devices keep what the operator set.
// Needs root (namespaces, veth) and python3-zeroconf; skips with the reason otherwise.
#include "SimNetFixture.h"

#include "devices/QXReceiver.h"
#include "devices/QXReceiverForm.h"
#include "osc/OSC.Utils.h"
#include "tests/devcomm/QuillexSimDevice.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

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
                    if (SimOscAddress(m) == "/osc/flow") return; // the node's own layer
                    State.Act(m, [this](const QByteArray& b) {
                        Node.SendToConsole(b, Node.ConsolePort());
                    });
                },
                [](const QString&) {});
        };
    }
    TSimOSCNode Node;
    TQuillexSimState State;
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

TEST_F(QuillexEndToEnd, SendersAndReceiversAreFoundMirroredAndEditedThroughTheForm) {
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

    for (IDevice* d : {s.get(), p.get(), r.get()})
        ASSERT_TRUE(d->Connect()) << d->Name().toStdString();
    ASSERT_TRUE(Until([&] {
        return qs->Priority() == 2 && qp->Priority() == 2 && qr->Priority() == 2 &&
               qr->ControllerOffset() == 4 && qp->getZones(7) == QStringLiteral("Hall 8");
    })) << "the devices' reports were not mirrored";
    EXPECT_EQ(qs->Format(), bfPcm);
    EXPECT_TRUE(qp->AuxMode());
    EXPECT_EQ(qp->Commander()->Commands(24).size(), 1u);
    EXPECT_EQ(qr->Mode(), omSingle);

    // Edited through the form as an operator does.
    TFormQXReceiver form;
    form.SetInstOwner(r.As<IInstance>().get());
    auto* zone = form.findChild<QLineEdit*>(QStringLiteral("ZoneEdit"));
    ASSERT_TRUE(zone);
    zone->selectAll();
    QTest::keyClicks(zone, QStringLiteral("7"));
    QTest::keyClick(zone, Qt::Key_Return);
    EXPECT_TRUE(Until([&] { return receiver.State.SettingArgs("/qx/0/zone") == SimOscInt(7); }));
    form.SetInstOwner(p.As<IInstance>().get());
    auto* ptt = form.findChild<QCheckBox*>(QStringLiteral("PTTAsToggleCB"));
    ASSERT_TRUE(ptt && ptt->isVisibleTo(&form));
    ptt->click();
    EXPECT_TRUE(Until([&] {
        return paging.State.Setting("/welkan8/pttAsTogle") ==
               SimOscMessage("/welkan8/pttAsTogle", "T");
    }));
    form.SetInstOwner(nullptr);

    for (IDevice* d : {s.get(), p.get(), r.get()})
        d->Disconnect();
    EXPECT_TRUE(Until([&] {
        return sender.State.Removals > 0 && paging.State.Removals > 0 &&
               receiver.State.Removals > 0;
    }));
}

} // namespace
