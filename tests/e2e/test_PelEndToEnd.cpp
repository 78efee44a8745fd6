// The main road end to end: simulated Pel nodes on the far end of a veth pair, in a network
// namespace of the test's own, announce themselves over multicast DNS with their TXT keys.
// The device server finds them through the own multicast DNS client and the Ethernet medium,
// creates the model registered for their type, and the model's DMX interface appears in the
// DMX output's list. Driven as the consoles drive it, a Pel-5 hears the DMX vocabulary over
// OSC and a Pel-4 (whose address lies in 10.0.0.0/8) receives the universe as ArtDmx packets.
// Needs root (namespaces, veth) and python3-zeroconf; skips with the reason otherwise.
#include "SimNetFixture.h"

#include "devcomm/Intf.OT.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "dmx/DMXOutput.h"
#include "foundation/ScopeExit.h"
#include "foundation/WaitLoop.h"
#include "osc/Intf.OSC.h"
#include "tests/support/OSCBytes.h"
#include "tests/transport/DNSTestNet.h"
#include "transport/IPInfo.h"
#include "transport/System.mDNSSD.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QProcess>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::e2e;

namespace {

constexpr quint16 PEL5_PORT = 8000;
constexpr quint16 PEL4_PORT = 8001;

class PelEndToEnd : public TSimNetFixture {
protected:
    std::vector<std::pair<QString, QString>> Txt(const char* AMac, int AType,
                                                 const char* AName) const {
        return {{QStringLiteral("hard_addr"), QString::fromLatin1(AMac)},
                {QStringLiteral("devtype"), QString::number(AType)},
                {QStringLiteral("name"), QString::fromLatin1(AName)},
                {QStringLiteral("dev_ver"), QStringLiteral("2.1.1")},
                {QStringLiteral("app_ver"), QStringLiteral("4.1.11")},
                {QStringLiteral("mem_state"), QStringLiteral("0")},
                {QStringLiteral("ip0"), FNs.FarIP + QStringLiteral("|255.255.255.0|1")},
                {QStringLiteral("ip1"), QStringLiteral("192.168.44.9|255.255.255.0")}};
    }

    // The DMX interface of kind I that the output lists for ADevice.
    template <class I> I* Listed(IDevice* ADevice) {
        TDMXOutput* out = GetDMXOutput();
        for (int i = 0; out && i < out->DMXInterfaceCount(); ++i) {
            IDMXNamedInterface* named = out->getNamedInterface(i);
            if (SameIntfObject(named, ADevice)) return QueryWeak<I>(named);
        }
        return nullptr;
    }
};

TEST_F(PelEndToEnd, Pel5IsFoundActivatedAndDrivenOverOSC) {
    QString why;
    TSimOSCNode node;
    ASSERT_TRUE(node.Start(FNs.Name, FNs.FarIP, PEL5_PORT, why)) << qPrintable(why);
    TZeroconfAnnouncer mdns;
    ASSERT_TRUE(mdns.Start(FNs.Name, FNs.FarIP, PEL5_PORT, QStringLiteral("Pel5 Stage"),
                           Txt("02:50:00:00:00:05", 18, "Stage Pel5"), why))
        << qPrintable(why);

    IntfPtr<IDevice> dev = Discover(QStringLiteral("02:50:00:00:00:05"));
    ASSERT_TRUE(dev) << "the Pel-5 was not found";
    EXPECT_EQ(dev->GetDevType(), 18);
    EXPECT_EQ(dev->NameType(), QStringLiteral("Pel-5"));
    EXPECT_EQ(dev->Name(), QStringLiteral("Stage Pel5"));

    IDMXStorageInterface* storage = Listed<IDMXStorageInterface>(dev.get());
    ASSERT_TRUE(storage) << "its storage interface is not in the output's list";
    EXPECT_EQ(storage->Name(), QStringLiteral("Stage Pel5"));
    EXPECT_EQ(storage->HardwareID(), QStringLiteral("02:50:00:00:00:05"));
    EXPECT_EQ(storage->ShowCount(), 100);
    EXPECT_EQ(storage->ScenesCount(), 100);

    // Activated as the chooser does: the device is told where to send its feedback.
    GetDMXOutput()->SetActiveDMXInterface(storage);
    ASSERT_TRUE(storage->Active());
    ASSERT_TRUE(Until([&] { return node.Last(QStringLiteral("/osc/fport")); }))
        << "no \"/osc/fport\" reached the device";
    const int feedbackPort = node.Last(QStringLiteral("/osc/fport"))->Args.value(0).toInt();
    EXPECT_GT(feedbackPort, 0);

    // What the device reports comes back on the announced port and reaches the interface.
    ASSERT_TRUE(node.SendToConsole(EncodeOSCMessage("/dmx/ch/5", "f", test::OscFloat(12.0f)),
                                   quint16(feedbackPort)));
    EXPECT_TRUE(Until([&] { return storage->getDMXCh(4) == 12; }))
        << "the device's channel report did not reach the console";

    struct TStep {
        const char* What;
        std::function<void()> Do;
        const char* Address;
        QVariant Arg; // invalid: no argument expected
    };
    const TStep steps[] = {
        {"fader of channel 1", [&] { storage->setDMXCh(0, 200); }, "/dmx/ch/1", 200.0},
        {"fader of channel 512", [&] { storage->setDMXCh(511, 7); }, "/dmx/ch/512", 7.0},
        {"master", [&] { storage->SetDMXMaster(128); }, "/dmx/ch/-1", 128.0},
        {"blackout on", [&] { storage->SetBlackOut(true); }, "/dmx/set/black_out", 1.0},
        {"blackout off", [&] { storage->SetBlackOut(false); }, "/dmx/set/black_out", 0.0},
        {"all full", [&] { storage->SetAllFull(); }, "/dmx/set/set", 1.0},
        {"all zero", [&] { storage->SetAllZero(); }, "/dmx/set/clear", 1.0},
        {"show play", [&] { storage->ShowPlay(2, false); }, "/dmx/play/show", 3},
        {"show stop", [&] { storage->ShowStop(); }, "/dmx/play/show/stop", 1.0},
        {"show stop and go", [&] { storage->ShowPlay(4, true); }, "/dmx/play/show_stpgo", 5},
        {"show next", [&] { storage->ShowNext(); }, "/dmx/play/show/next", 1.0},
        {"show prev", [&] { storage->ShowPrev(); }, "/dmx/play/show/prev", 1.0},
        {"show stop again", [&] { storage->ShowStop(); }, "/dmx/play/show/stop", 1.0},
        {"scene play", [&] { storage->ScenePlay(9); }, "/dmx/play/scene", 10},
        {"edit show",
         [&] {
             storage->SetEditMode(true);
             storage->EditShow(1);
         },
         "/dmx/edit/show", 2},
        {"edit scene", [&] { storage->EditScene(4); }, "/dmx/edit/scene", 5},
        {"record", [&] { storage->EditRec(); }, "/dmx/edit/rec", QVariant()},
        {"go live", [&] { storage->SetLiveMode(true); }, "/dmx/edit/goLive", 1.0},
        {"clear memory", [&] { storage->ClearMemory(); }, "/dmx/edit/clearMem", 1.0},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.What);
        const std::size_t before = node.Messages.size();
        s.Do();
        const QString address = QString::fromLatin1(s.Address);
        ASSERT_TRUE(Until([&] {
            for (std::size_t i = before; i < node.Messages.size(); ++i)
                if (node.Messages[i].Address == address) return true;
            return false;
        })) << "\""
            << s.Address << "\" did not reach the device";
        const TSimOSCMessage* m = node.Last(address);
        if (s.Arg.isValid()) {
            ASSERT_EQ(m->Args.size(), 1) << qPrintable(m->Text());
            EXPECT_EQ(m->Args[0].toDouble(), s.Arg.toDouble()) << qPrintable(m->Text());
            EXPECT_EQ(m->Tags,
                      s.Arg.typeId() == QMetaType::Int ? QByteArray("i") : QByteArray("f"));
        } else {
            EXPECT_TRUE(m->Args.isEmpty()) << qPrintable(m->Text());
        }
    }
    EXPECT_EQ(node.Malformed, 0);

    // Deactivated: the device hears that the console let go.
    const std::size_t before = node.Messages.size();
    GetDMXOutput()->SetActiveDMXInterface(nullptr);
    EXPECT_TRUE(Until([&] {
        for (std::size_t i = before; i < node.Messages.size(); ++i)
            if (node.Messages[i].Address.startsWith(QLatin1String("/osc/"))) return true;
        return false;
    }));
}

TEST_F(PelEndToEnd, Pel4InTheTenNetworkReceivesTheUniverseAsArtDmx) {
    QString why;
    TSimOSCNode node; // its OSC port, so the announcement points somewhere real
    ASSERT_TRUE(node.Start(FNs.Name, FNs.FarIP, PEL4_PORT, why)) << qPrintable(why);
    TSimArtNetNode art;
    ASSERT_TRUE(art.Start(FNs.Name, FNs.FarIP, why)) << qPrintable(why);
    TZeroconfAnnouncer mdns;
    ASSERT_TRUE(mdns.Start(FNs.Name, FNs.FarIP, PEL4_PORT, QStringLiteral("Pel4 Truss"),
                           Txt("02:40:00:00:00:04", 7, "Truss Pel4"), why))
        << qPrintable(why);

    IntfPtr<IDevice> dev = Discover(QStringLiteral("02:40:00:00:00:04"));
    ASSERT_TRUE(dev) << "the Pel-4 was not found";
    EXPECT_EQ(dev->GetDevType(), 7);
    IDMXInterface* intf = Listed<IDMXInterface>(dev.get());
    ASSERT_TRUE(intf) << "its interface is not in the output's list";
    // Its address lies in 10.0.0.0/8: that is where Art-Net goes, and the name says nothing
    // more than the device's.
    auto* delegate = QueryWeak<IDMXArtNetInterfaceDelegate>(dev.get());
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->getDestIP(), FNs.FarIP);
    EXPECT_EQ(intf->Name(), QStringLiteral("Truss Pel4"));

    GetDMXOutput()->SetActiveDMXInterface(intf);
    intf->setDMXCh(0, 255);
    intf->setDMXCh(5, 17);
    intf->setDMXCh(511, 99);
    auto last = [&]() -> const TArtDmxSeen* {
        return art.Packets.empty() ? nullptr : &art.Packets.back();
    };
    ASSERT_TRUE(Until([&] {
        const TArtDmxSeen* p = last();
        return p && p->Data.size() == 512 && quint8(p->Data[511]) == 99;
    })) << "no ArtDmx with the universe reached 6454 ("
        << art.Packets.size() << " packets, " << art.Other << " others)";
    const TArtDmxSeen* p = last();
    EXPECT_EQ(quint8(p->Data[0]), 255);
    EXPECT_EQ(quint8(p->Data[5]), 17);
    EXPECT_EQ(quint8(p->Data[1]), 0);
    EXPECT_EQ(p->Universe, 0);

    // Master at half and blackout reach the node in the data it is sent.
    intf->SetDMXMaster(128);
    ASSERT_TRUE(Until([&] { return last() && quint8(last()->Data[0]) < 255; }));
    EXPECT_NEAR(quint8(last()->Data[0]), 128, 1);
    intf->SetBlackOut(true);
    ASSERT_TRUE(Until([&] { return last() && quint8(last()->Data[0]) == 0; }));
    EXPECT_EQ(quint8(last()->Data[511]), 0);
    EXPECT_EQ(art.Other, 0);
}

TEST_F(PelEndToEnd, Pel3ROutsideTheArtNetNetworksIsSentNothingAndTheLogSaysWhy) {
    static QStringList warnings;
    warnings.clear();
    static QtMessageHandler previous = nullptr;
    previous =
        qInstallMessageHandler([](QtMsgType t, const QMessageLogContext& c, const QString& m) {
            if (t == QtWarningMsg) warnings << m;
            if (previous) previous(t, c, m);
        });
    const TScopeExit restore("PelEndToEnd", [] { qInstallMessageHandler(previous); });

    QString why;
    TSimOSCNode node;
    ASSERT_TRUE(node.Start(FNs.Name, FNs.FarIP, PEL4_PORT, why)) << qPrintable(why);
    TSimArtNetNode art;
    ASSERT_TRUE(art.Start(FNs.Name, FNs.FarIP, why)) << qPrintable(why);
    auto txt = Txt("02:30:00:00:00:03", 6, "Wings Pel3R");
    // The node reports addresses outside 2.0.0.0/8 and 10.0.0.0/8 only.
    for (auto& [k, v] : txt) {
        if (k == QLatin1String("ip0")) v = QStringLiteral("192.168.44.9|255.255.255.0|1");
        if (k == QLatin1String("ip1")) v = QStringLiteral("172.16.5.5|255.255.0.0");
    }
    TZeroconfAnnouncer mdns;
    ASSERT_TRUE(mdns.Start(FNs.Name, FNs.FarIP, PEL4_PORT, QStringLiteral("Pel3R Wings"), txt, why))
        << qPrintable(why);

    IntfPtr<IDevice> dev = Discover(QStringLiteral("02:30:00:00:00:03"));
    ASSERT_TRUE(dev) << "the Pel-3R was not found";
    IDMXInterface* intf = Listed<IDMXInterface>(dev.get());
    ASSERT_TRUE(intf);
    // Listed under the device's own name; the log says why nothing can be sent to it.
    EXPECT_EQ(intf->Name(), QStringLiteral("Wings Pel3R"));
    const auto said = std::count_if(warnings.begin(), warnings.end(), [](const QString& w) {
        return w.contains(QStringLiteral("02:30:00:00:00:03")) &&
               w.contains(QStringLiteral("no Art-Net destination"));
    });
    EXPECT_EQ(said, 1) << qPrintable(warnings.join(QLatin1Char('\n')));

    GetDMXOutput()->SetActiveDMXInterface(intf);
    intf->setDMXCh(0, 255);
    WaitProcessingMessages([] { return false; }, 300);
    EXPECT_TRUE(art.Packets.empty());
}

} // namespace
