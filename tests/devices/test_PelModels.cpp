// The Pel node models as the rest of the program meets them: created by type number through
// the device registry, listed by the DMX output with the right kind of interface, named after
// their device, and the Art-Net destination that follows a node's addresses.
#include "devcomm/OT.OSCDevice.h"
#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "devices/Pel3E.h"
#include "devices/Pel3R.h"
#include "devices/Pel4.h"
#include "devices/Pel5.Form.h"
#include "devices/Pel5.h"
#include "dmx/DMXOutput.h"
#include "foundation/WaitLoop.h"
#include "tests/support/QtPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Warning texts collected by Capture. SetUp clears them so each test counts only its own, and the
// no-destination test clears them again for each device type.
QStringList gWarnings;
// Installed for the whole test. It keeps only QtWarningMsg text, so debug and info lines never
// enter the counts checked later.
void Capture(QtMsgType AType, const QMessageLogContext&, const QString& AText) {
    if (AType == QtWarningMsg) gWarnings << AText;
}

class PelModels : public ::testing::Test {
protected:
    // The handler goes in first so warnings raised during start-up are captured. Then come the OT
    // server, a cleared registry, the DMX output and the devices, so that models created later
    // register with an output that already exists.
    void SetUp() override {
        gWarnings.clear();
        FSavedHandler = qInstallMessageHandler(Capture);
        InitializeOTServer();
        ClearDeviceRegistry();
        InitializeDMXOutput();
        InitializeDevices();
    }
    // Finalizes in the reverse of SetUp's order. The earlier handler is restored last, so warnings
    // raised while finalizing still go to Capture.
    void TearDown() override {
        FinalizeDevices();
        FinalizeDMXOutput();
        FinalizeOTServer();
        ClearDeviceRegistry();
        qInstallMessageHandler(FSavedHandler);
    }
    // Discovery strings giving the node's two IP pairs.
    static void Addresses(IDevice* ADevice, const QString& AIP0, const QString& AIP1) {
        // The ternary avoids calling getHwIntf(0) on a device with no hardware interface. The
        // ASSERT then ends only this helper, reporting the failure.
        IntfPtr<IOT_Media_Intf> eth = ADevice->HW_IntfCount() ? ADevice->getHwIntf(0) : nullptr;
        ASSERT_TRUE(eth);
        eth->InitFromNetwork({{QStringLiteral("ip0"), AIP0 + QStringLiteral("|255.0.0.0|0")},
                              {QStringLiteral("ip1"), AIP1 + QStringLiteral("|255.255.0.0")}});
    }
    // Handler in place before SetUp, put back by TearDown.
    QtMessageHandler FSavedHandler = nullptr;
};

// Forwards to QueryWeak<I>. The tests use its result only while they still hold the device it came
// from.
template <class I> I* Part(IInterface* AObject) {
    return QueryWeak<I>(AObject);
}

// One row of the model table: the registry type number, the two texts the instance reports, and
// the interface id the output's listed entry must answer to.
struct TModelCase {
    TOTDeviceType Type;
    const char* TypeName;
    const char* Description;
    TGUID DMXInterface; // the kind of interface the output lists
};

TEST_F(PelModels, EachTypeBuildsItsModelWithItsTextsAndItsKindOfInterface) {
    // The MKII types share their texts with the first versions. The listed kind goes from a named
    // interface (3E) to a plain DMX interface (3R, 4) to a storage interface (5).
    const TModelCase cases[] = {
        {5, "Pel-3E", "ArtNET Node.", IDMXNamedInterface::IID},
        {29, "Pel-3E MKII", "ArtNET Node.", IDMXNamedInterface::IID},
        {6, "Pel-3R", "ArtNET Node.", IDMXInterface::IID},
        {27, "Pel-3R MKII", "ArtNET Node.", IDMXInterface::IID},
        {7, "Pel-4", "6 channels DMX and ArtNET Node", IDMXInterface::IID},
        {18, "Pel-5", "ArtNET Node and OSC server with scenes memory.", IDMXStorageInterface::IID},
        {28, "Pel-5 MKII", "ArtNET Node and OSC server with scenes memory.",
         IDMXStorageInterface::IID},
    };
    // One output serves the whole loop, so each case relies on the previous device having been
    // released and its entry removed.
    TDMXOutput* out = GetDMXOutput();
    ASSERT_TRUE(out);
    for (const TModelCase& c : cases) {
        SCOPED_TRACE(c.TypeName);
        IntfPtr<IDevice> dev = CreateDeviceFromType(c.Type);
        ASSERT_TRUE(dev);
        EXPECT_EQ(dev->GetDevType(), c.Type);
        // Checked against the registry's own entry for the type number, not against a literal.
        EXPECT_EQ(dev->NameType(), GetModelDevInfo(c.Type)->Name);
        EXPECT_TRUE(Part<IOSCDevice>(dev.get()));
        // One Ethernet interface, made with the model.
        ASSERT_EQ(dev->HW_IntfCount(), 1);
        EXPECT_TRUE(QueryWeak<IOT_Media_Intf_Ethernet>(dev->getHwIntf(0).get()));

        auto* inst = Part<IInstance>(dev.get());
        ASSERT_TRUE(inst);
        EXPECT_EQ(inst->InstanceTypeName(), QString::fromLatin1(c.TypeName));
        EXPECT_EQ(inst->InstanceDescription(), QString::fromLatin1(c.Description));
        EXPECT_TRUE(Part<IInstBlock>(dev.get()));
        auto* form = Part<IInstForm>(dev.get());
        ASSERT_TRUE(form);
        // Every model in the table, the 3E, 3R and 4 included, reports the Pel-5 form class.
        EXPECT_EQ(form->FormClass().Type, std::type_index(typeid(TFormPel5)));

        // Exactly one entry, because the previous iteration's device was released at the end of
        // its loop body.
        ASSERT_EQ(out->DMXInterfaceCount(), 1);
        IDMXNamedInterface* listed = out->getNamedInterface(0);
        void* p = nullptr;
        EXPECT_EQ(listed->QueryInterface(c.DMXInterface, &p), S_OK);
        // A successful QueryInterface hands back an added reference. Releasing it keeps the count
        // balanced, so clearing dev below can free the model.
        if (p) static_cast<IInterface*>(listed)->_Release();
        // The listed interface and the device are one object: the chooser finds one from the
        // other.
        EXPECT_TRUE(SameIntfObject(listed, dev.get()));
        // Supports fills back with the IDevice reached through the listed entry, and it must be
        // the very device created.
        IntfPtr<IDevice> back;
        EXPECT_TRUE(Supports<IDevice>(listed, back));
        EXPECT_EQ(back.get(), dev.get());
        // back is dropped before dev so that no reference outlives the device and the model can be
        // freed.
        back = {};
        dev = {};
        // Releasing the device frees the whole model: its interface leaves the list.
        EXPECT_EQ(out->DMXInterfaceCount(), 0);
    }
}

TEST_F(PelModels, InterfaceIsNamedAfterTheDeviceAndIdentifiedByItsSerialNumber) {
    // Type 5 is the Pel-3E, whose entry is listed as an IDMXNamedInterface.
    IntfPtr<IDevice> dev = CreateDeviceFromType(5);
    // The discovery keys name and hard_addr feed the entry's Name and HardwareID.
    dev->RefreshFromNetwork({{QStringLiteral("name"), QStringLiteral("Stage left")},
                             {QStringLiteral("hard_addr"), QStringLiteral("00-1A-2B-3C-4D-5E")}});
    IDMXNamedInterface* named = GetDMXOutput()->getNamedInterface(0);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->Name(), QStringLiteral("Stage left"));
    EXPECT_EQ(named->HardwareID(), QStringLiteral("00-1A-2B-3C-4D-5E"));
    // A name set on the listed entry is written through to the device.
    named->SetName(QStringLiteral("Truss"));
    EXPECT_EQ(dev->Name(), QStringLiteral("Truss"));
}

// Row of the destination table: a label, the two discovery addresses, and the destination
// expected.
struct TDestCase {
    const char* Name;
    const char* IP0;
    const char* IP1;
    const char* Expected;
};

TEST_F(PelModels, ArtNetGoesToTheFirstAddressInTwoOrTenNetworks) {
    const TDestCase cases[] = {
        {"second address is the 10 network", "192.168.1.20", "10.1.2.3", "10.1.2.3"},
        {"2 network before 10 network", "2.0.0.5", "10.0.0.7", "2.0.0.5"},
        {"10 network first", "10.9.8.7", "2.1.1.1", "10.9.8.7"},
        {"neither network: nothing", "192.168.1.20", "172.16.0.1", "0.0.0.0"},
        {"looks alike but is not", "100.0.0.1", "20.0.0.1", "0.0.0.0"},
    };
    // Types 6, 27 and 7 (Pel-3R, Pel-3R MKII, Pel-4) each get a fresh device per row, so no
    // destination carries over from an earlier row.
    for (TOTDeviceType type : {TOTDeviceType(6), TOTDeviceType(27), TOTDeviceType(7)}) {
        for (const TDestCase& c : cases) {
            SCOPED_TRACE(testing::Message() << int(type) << ": " << c.Name);
            IntfPtr<IDevice> dev = CreateDeviceFromType(type);
            auto* art = Part<IDMXArtNetInterfaceDelegate>(dev.get());
            ASSERT_TRUE(art);
            Addresses(dev.get(), QString::fromLatin1(c.IP0), QString::fromLatin1(c.IP1));
            EXPECT_EQ(art->getDestIP(), QString::fromLatin1(c.Expected));
        }
    }
}

// A node whose addresses give no Art-Net destination is sent nothing: the chooser shows the
// device's own name, and the log says why, once.
TEST_F(PelModels, NodeWithoutArtNetDestinationKeepsThePreviousOneOrLogsThatItHasNone) {
    // A fresh device for each type, with warnings cleared, so the single warning expected belongs
    // to this type alone.
    for (TOTDeviceType type : {TOTDeviceType(6), TOTDeviceType(27), TOTDeviceType(7)}) {
        SCOPED_TRACE(int(type));
        gWarnings.clear();
        IntfPtr<IDevice> dev = CreateDeviceFromType(type);
        dev->RefreshFromNetwork({{QStringLiteral("name"), QStringLiteral("Dimmers")}});
        auto* art = Part<IDMXArtNetInterfaceDelegate>(dev.get());
        // Index 0 is this device's entry, since the previous type's device was released when its
        // loop body ended.
        IDMXNamedInterface* named = GetDMXOutput()->getNamedInterface(0);
        ASSERT_TRUE(art && named);
        EXPECT_EQ(named->Name(), QStringLiteral("Dimmers"));

        // Only a 192.168 address: the log says why nothing is sent; the name stays the device's.
        Addresses(dev.get(), QStringLiteral("192.168.1.20"), QStringLiteral("0.0.0.0"));
        // With no 2 or 10 address and no earlier destination, the delegate reports 0.0.0.0.
        EXPECT_EQ(art->getDestIP(), QStringLiteral("0.0.0.0"));
        EXPECT_EQ(named->Name(), QStringLiteral("Dimmers"));
        ASSERT_EQ(gWarnings.size(), 1);
        EXPECT_TRUE(gWarnings[0].contains(QStringLiteral("no Art-Net destination")))
            << gWarnings[0].toStdString();
        EXPECT_TRUE(gWarnings[0].contains(QStringLiteral("Dimmers"))) << gWarnings[0].toStdString();
        EXPECT_TRUE(gWarnings[0].contains(QStringLiteral("192.168.1.20")))
            << gWarnings[0].toStdString();
        // Said once, not at every discovery.
        Addresses(dev.get(), QStringLiteral("192.168.1.21"), QStringLiteral("0.0.0.0"));
        // A second discovery without a match changes the address but adds no warning.
        EXPECT_EQ(gWarnings.size(), 1);
        // Renaming in the chooser renames the device with the name as typed.
        named->SetName(QStringLiteral("Truss (no Art-Net destination)"));
        // The text is stored as typed, even when it contains the warning's wording.
        EXPECT_EQ(dev->Name(), QStringLiteral("Truss (no Art-Net destination)"));
        named->SetName(QStringLiteral("Dimmers"));
        EXPECT_EQ(dev->Name(), QStringLiteral("Dimmers"));
        EXPECT_EQ(named->Name(), QStringLiteral("Dimmers"));

        // A 10 address appears, so the destination moves to it while the name is left alone.
        Addresses(dev.get(), QStringLiteral("192.168.1.20"), QStringLiteral("10.1.2.3"));
        EXPECT_EQ(art->getDestIP(), QStringLiteral("10.1.2.3"));
        EXPECT_EQ(named->Name(), QStringLiteral("Dimmers"));
        // A later list without a match keeps the destination it had.
        Addresses(dev.get(), QStringLiteral("192.168.1.20"), QStringLiteral("172.16.0.1"));
        EXPECT_EQ(art->getDestIP(), QStringLiteral("10.1.2.3"));
        EXPECT_EQ(gWarnings.size(), 1);
    }
}

TEST_F(PelModels, Pel4HardwareVersionOneReadsAsZero) {
    // For the Pel-4 (type 7), the first number of dev_ver is the hardware version, except that 1
    // reads as 0: "2.2.3" gives 2 and "0.1.1" gives 0.
    const std::pair<const char*, int> cases[] = {{"1.2.3", 0}, {"2.2.3", 2}, {"0.1.1", 0}};
    for (const auto& [ver, expected] : cases) {
        SCOPED_TRACE(ver);
        IntfPtr<IDevice> dev = CreateDeviceFromType(7);
        dev->RefreshFromNetwork({{QStringLiteral("dev_ver"), QString::fromLatin1(ver)}});
        EXPECT_EQ(dev->VHardware(), expected);
    }
    // Other models keep a version of 1.
    IntfPtr<IDevice> pel3r = CreateDeviceFromType(6);
    // Type 6, the Pel-3R, given the same text, keeps 1.
    pel3r->RefreshFromNetwork({{QStringLiteral("dev_ver"), QStringLiteral("1.2.3")}});
    EXPECT_EQ(pel3r->VHardware(), 1);
}

TEST_F(PelModels, Pel5OffersAHundredShowsAndScenesOverTheDevicesOSCServer) {
    // Types 18 and 28 (Pel-5, Pel-5 MKII) must report the same counts through the storage
    // interface and through its delegate.
    for (TOTDeviceType type : {TOTDeviceType(18), TOTDeviceType(28)}) {
        IntfPtr<IDevice> dev = CreateDeviceFromType(type);
        auto* storage = Part<IDMXStorageInterface>(dev.get());
        ASSERT_TRUE(storage);
        EXPECT_EQ(storage->ShowCount(), 100);
        EXPECT_EQ(storage->ScenesCount(), 100);
        // The model hands out the OSC server of its Ethernet interface.
        IntfPtr<IOSCServer> server;
        ASSERT_TRUE(Supports<IOSCServer>(dev.get(), server));
        // Must be the very server object the Ethernet interface holds.
        EXPECT_EQ(server.get(), dev->getHwIntf(0)->GetOSCServer().get());
        auto* delegate = Part<IDMXStorageInterfaceDelegate>(dev.get());
        ASSERT_TRUE(delegate);
        // Starting at 0 means a call that wrote nothing fails the checks below.
        int shows = 0, scenes = 0;
        delegate->GetShowsScenesCount(shows, scenes);
        EXPECT_EQ(shows, 100);
        EXPECT_EQ(scenes, 100);
    }
}

TEST_F(PelModels, AnActiveModelCanGoWithoutTouchingItsDevice) {
    IntfPtr<IDevice> dev = CreateDeviceFromType(18);
    auto* storage = Part<IDMXStorageInterface>(dev.get());
    // The output is made to point at this model's storage interface before the device is released.
    GetDMXOutput()->SetActiveDMXInterface(storage);
    EXPECT_EQ(GetDMXOutput()->ActiveDMXInterface(), storage);
    dev = {};
    // Releasing the device clears the active interface and removes the entry, so the output keeps
    // no pointer to the freed model.
    EXPECT_EQ(GetDMXOutput()->ActiveDMXInterface(), nullptr);
    EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
}

} // namespace
