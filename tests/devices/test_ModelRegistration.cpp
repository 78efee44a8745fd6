// The registration records of the device models and their constructor seams.
#include "devcomm/older/OTDevice.h"
#include "devices/ModelFootprints.h"
#include "devices/ModelRegistration.h"

#include "blocks/VQ.Intf.h"
#include "devcomm/Device.h"
#include "devcomm/OT.Server.h"
#include "devices/Fasmer26NForm.h"
#include "devices/Orbin1Form.h"
#include "devices/Pel5.Form.h"
#include "devices/PelSerialForm.h"
#include "devices/QXReceiverForm.h"
#include "devices/TramorForm.h"
#include "dmx/DMXOutput.h"
#include "foundation/ScopeExit.h"
#include "foundation/XML.Persist.h"

#include <gtest/gtest.h>

#include <set>
#include <typeindex>
#include <vector>

using namespace korvel;

namespace {

// Each test starts from an emptied registry filled by one start-up, and TearDown finalizes,
// empties the registry again and clears the bridge class list, so constructors replaced in one
// test (such as type 18 below) and bridge classes are not seen by the next test.
class ModelRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        ClearDeviceRegistry();
        InitializeDevices();
    }
    void TearDown() override {
        FinalizeDevices();
        ClearDeviceRegistry();
        GetOTDeviceClassList().Clear();
    }
};

// One expected registration record: Type is the numeric device type, Version is compared with
// VAppCurrent, and Footprints is both the expected OSCMethodsCount and the expected length of the
// OSCMethods list.
struct TExpected {
    int Type;
    const char* Name;
    const char* Group;
    const char* Description;
    const char* Version;
    int Footprints;
};

// The 28 registered models; the form table and the bridge test below compare their own totals
// against this count, so adding a model means adding a row here as well.
const TExpected kModels[] = {
    {5, "Pel-3E", "Light Devices;Pel Serie", "", "4.1.3", 0},
    {29, "Pel-3E MKII", "Light Devices;Pel Serie", "", "4.1.3", 0},
    {6, "Pel-3R", "Light Devices;Pel Serie", "", "4.1.11", 0},
    {27, "Pel-3R MKII", "Light Devices;Pel Serie", "", "4.1.11", 0},
    {7, "Pel-4", "Light Devices;Pel Serie", "", "1.0.4", 0},
    {18, "Pel-5", "Light Devices;Pel Serie", "", "4.1.11", 23},
    {28, "Pel-5 MKII", "Light Devices;Pel Serie", "", "4.1.11", 23},
    {37, "Pel-Serial", "Light Devices;Pel Serie", "", "1.0.7", 1},
    {36, "Pel-GPIO", "Light Devices;Pel Serie", "", "1.0.7", 1},
    {22, "QXS-2M", "Audio Devices;Systems;Quillex", "Quillex - System Master", "1.0.18", 0},
    {20, "QXS-2", "Audio Devices;Systems;Quillex", "Quillex - Sender", "1.0.18", 0},
    {31, "QXS-2 Lite", "Audio Devices;Systems;Quillex", "Quillex - Sender Lite", "1.0.18", 0},
    {34, "QX-Vessin1", "Audio Devices;Systems;Quillex", "Quillex - Multiplayer Sender", "1.0.18",
     0},
    {35, "QX-Welkan8", "Audio Devices;Systems;Quillex", "Quillex - Smart Paging System", "1.0.18",
     0},
    {44, "QXS-2 Lite MK II", "Audio Devices;Systems;Quillex", "Quillex - Sender Lite MK II",
     "1.0.18", 0},
    {43, "QXS-2 SD", "Audio Devices;Systems;Quillex", "Quillex - Sender SD", "1.0.18", 0},
    {21, "QXR-2 Lite", "Audio Devices;Systems;Quillex", "Quillex - Receiver 2 ch", "1.0.18", 1},
    {32, "QXR-2", "Audio Devices;Systems;Quillex", "Quillex - Receiver 2 ch", "1.0.18", 1},
    {33, "QXR-2A", "Audio Devices;Systems;Quillex", "Quillex - Receiver 2 ch + Amplifier", "1.0.18",
     1},
    {41, "QXR-2A Plus", "Audio Devices;Systems;Quillex", "Quillex - Receiver 2 ch + Amplifier",
     "1.0.18", 1},
    {42, "QXR-2 Lite MK II", "Audio Devices;Systems;Quillex", "Quillex - Receiver 2 ch", "1.0.18",
     1},
    {45, "QXR-2 MK II", "Audio Devices;Systems;Quillex", "Quillex - Receiver 2 ch", "1.0.18", 1},
    {51, "Ravel4-A-QX", "Audio Devices;Systems;Quillex", "Quillex - Ravel4-A", "1.0.18", 1},
    {12, "Tramor MX", "Audio Devices;Processors;Tramor Serie", "", "14.0.23", 35},
    {9, "Tramor 8", "Audio Devices;Processors;Tramor Serie", "", "14.0.23", 34},
    {11, "Orbin-1", "Audio Devices;Processors;Tramor Serie", "", "1.0.16", 1},
    {30, "Lisk-5N", "Light Devices", "", "1.0.16", 1},
    {4, "Fasmer26N", "Audio Devices;Processors;Fasmer", "", "1.0.10", 34},
};

TEST_F(ModelRegistration, EveryModelHasItsRecordUnderItsTypeNumberAndNoOtherTypeHasOne) {
    std::set<int> listed;
    for (const TExpected& e : kModels) {
        listed.insert(e.Type);
        TDevInfo info;
        // ASSERT rather than EXPECT, because without a record the field checks that follow would
        // only compare against an empty TDevInfo.
        ASSERT_TRUE(GetDevInfo(static_cast<TOTDeviceType>(e.Type), info)) << e.Name;
        EXPECT_EQ(info.DevType, e.Type) << e.Name;
        EXPECT_EQ(info.Name, QString::fromLatin1(e.Name));
        EXPECT_EQ(info.DevGroup, QString::fromLatin1(e.Group)) << e.Name;
        EXPECT_EQ(info.Description, QString::fromLatin1(e.Description)) << e.Name;
        EXPECT_EQ(info.VAppCurrent, QString::fromLatin1(e.Version)) << e.Name;
        EXPECT_EQ(info.OSCMethodsCount, e.Footprints) << e.Name;
        // The stored count and the real list are checked separately, since they can disagree; e.g.
        // Pel-5 must report 23 in OSCMethodsCount and also hold 23 entries.
        ASSERT_EQ(static_cast<int>(info.OSCMethods.size()), e.Footprints) << e.Name;
        for (POSCMethodFootprint f : info.OSCMethods) {
            // Each footprint must be non-null and have an address starting with '/', so a null
            // entry fails here before its Address is read.
            ASSERT_TRUE(f && f->Address.startsWith(QLatin1Char('/'))) << e.Name;
        }
        // A model with a single footprint carries only the "/osc/fport" entry, as Pel-Serial and
        // the Quillex receivers do.
        if (e.Footprints == 1) {
            EXPECT_EQ(info.OSCMethods[0]->Address, QStringLiteral("/osc/fport"));
        }
    }
    // Nothing else: in particular the USB interface "Pel-2" has no record.
    std::vector<TOTDeviceType> types;
    std::vector<TDevInfo> infos;
    // GetRegisteredDevices fills two parallel vectors, one type and one record per registered
    // model.
    GetRegisteredDevices(types, infos);
    EXPECT_EQ(types.size(), std::size(kModels));
    for (TOTDeviceType t : types)
        EXPECT_TRUE(listed.count(t)) << int(t);
    for (const TDevInfo& i : infos)
        EXPECT_NE(i.Name, QStringLiteral("Pel-2"));
}

TEST_F(ModelRegistration, Pel5VocabularyInItsOrder) {
    const std::pair<const char*, const char*> expected[] = {
        {"/osc/fport", "i"},           {"/dmx/set/ch/*", "f"},        {"/dmx/set/black_out", "f"},
        {"/dmx/set/clear", "f"},       {"/dmx/set/set", "f"},         {"/dmx/play/show", "i"},
        {"/dmx/play/show_stpgo", "i"}, {"/dmx/play/scene", "i"},      {"/dmx/play/show/stop", "f"},
        {"/dmx/play/show/next", "f"},  {"/dmx/play/show/prev", "f"},  {"/dmx/edit/goLive", "f"},
        {"/dmx/edit/show", "i"},       {"/dmx/edit/scene", "i"},      {"/dmx/edit/rec", ""},
        {"/dmx/edit/addScene", "f"},   {"/dmx/edit/delScene", "f"},   {"/dmx/edit/delShow", "f"},
        {"/dmx/edit/next", "f"},       {"/dmx/edit/prev", "f"},       {"/dmx/set/fade", "f"},
        {"/dmx/set/stand", "f"},       {"/dmx/play/show/speed", "f"},
    };
    // Order is checked, not just membership: entry i must match expected[i] in both address and
    // argument-type string, and "/dmx/edit/rec" expects an empty type string.
    const auto& list = Pel5Footprints();
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->Address, QString::fromLatin1(expected[i].first)) << i;
        EXPECT_EQ(list[i]->ArgTypes, QString::fromLatin1(expected[i].second)) << i;
    }
    // Tramor MX is the common Tramor list with "/rs232/out" appended.
    const auto& mx = TramorMXFootprints();
    const auto& common = TramorFootprints();
    // Only the length and the last entry are compared, so MX must be the common list plus exactly
    // one trailing "/rs232/out" entry with argument type "b".
    ASSERT_EQ(mx.size(), common.size() + 1);
    EXPECT_EQ(mx.back()->Address, QStringLiteral("/rs232/out"));
    EXPECT_EQ(mx.back()->ArgTypes, QStringLiteral("b"));
}

TEST_F(ModelRegistration, EveryModelHoldsTheEditorFormTheStartUpBound) {
    // Maps each editor form class to the device types whose created instance must expose that
    // form; 7+2+14+2+2+1 entries give the 28 models.
    const struct {
        std::type_index Form;
        std::vector<int> Types;
    } forms[] = {
        {typeid(TFormPel5), {5, 29, 6, 27, 7, 18, 28}},
        {typeid(TFormPelSerial), {37, 36}},
        {typeid(TFormQXReceiver), {22, 20, 31, 34, 35, 44, 43, 21, 32, 33, 41, 42, 45, 51}},
        {typeid(TFormTramor), {12, 9}},
        {typeid(TFormOrbin1), {11, 30}},
        {typeid(TFormFasmer26N), {4}},
    };
    // Devices are created only after the OT server and DMX output have been started, and the scope
    // guard finalizes them in reverse order even when an ASSERT leaves the test early.
    InitializeOTServer();
    InitializeDMXOutput();
    const TScopeExit scope("ModelRegistration", [] {
        FinalizeDMXOutput();
        FinalizeOTServer();
    });
    std::size_t checked = 0;
    for (const auto& f : forms)
        for (int type : f.Types) {
            SCOPED_TRACE(type);
            IntfPtr<IDevice> dev = CreateDeviceFromType(type);
            ASSERT_TRUE(dev);
            // The created device is asked for its IInstForm interface; a device without one fails
            // here before FormClass is read.
            auto* holder = QueryWeak<IInstForm>(dev.get());
            ASSERT_TRUE(holder);
            EXPECT_EQ(holder->FormClass().Type, f.Form);
            ++checked;
        }
    // Matching the kModels total means every model was created once through this table.
    EXPECT_EQ(checked, std::size(kModels));
}

TEST_F(ModelRegistration, ConstructorIsTheModelsSeamFilledLater) {
    // Without a model class the record is there and nothing is created.
    SetModelConstructor(18, {});
    EXPECT_FALSE(CreateDeviceFromType(18));
    EXPECT_FALSE(HasModelConstructor(18));
    int made = 0;
    // This constructor returns a null device, so the count, not the result, shows that
    // CreateDeviceFromType called it exactly once.
    SetModelConstructor(18, [&]() -> IntfPtr<IDevice> {
        ++made;
        return IntfPtr<IDevice>();
    });
    EXPECT_TRUE(HasModelConstructor(18));
    CreateDeviceFromType(18);
    EXPECT_EQ(made, 1);
    // A constructor for a type without a record makes no record.
    SetModelConstructor(200, [] { return IntfPtr<IDevice>(); });
    EXPECT_EQ(GetModelDevInfo(200), nullptr);
    ASSERT_NE(GetModelDevInfo(18), nullptr);
    EXPECT_EQ(GetModelDevInfo(18)->Name, QStringLiteral("Pel-5"));
}

TEST_F(ModelRegistration, BridgeClassesAreListedOnceInTheirOrder) {
    // Calling start-up again here must neither duplicate the six bridge classes nor change the 28
    // registered types checked at the end.
    InitializeDevices(); // a second start-up adds nothing
    const auto& list = GetOTDeviceClassList();
    const std::pair<const char*, int> expected[] = {
        {"TOTDevice_Pel3E", 5}, {"TOTDevice_Pel3R", 6},   {"TOTDevice_Pel4", 7},
        {"TOTDevice_Pel5", 18}, {"TOTDevice_Tramor", 12}, {"TOTDevice_Tramor8", 9},
    };
    ASSERT_EQ(list.Count(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.Items(i).ClassName, QString::fromLatin1(expected[i].first));
        // Tipo holds the device type number of the bridge class, e.g. TOTDevice_Pel5 is bound to
        // 18.
        EXPECT_EQ(list.Items(i).Tipo, expected[i].second);
    }
    std::vector<TOTDeviceType> types;
    std::vector<TDevInfo> infos;
    GetRegisteredDevices(types, infos);
    EXPECT_EQ(types.size(), std::size(kModels));
}

} // namespace

namespace {

// A minimal device used only to be found by its serial number; it has no parent, a fresh message
// server and an empty record.
class TStoredModel : public TDevice {
public:
    explicit TStoredModel(const QString& ASerial)
        : TDevice(nullptr, CreateMsgServer(), TDevInfo{}) {
        // The serial number is set after the base constructor runs, because the base takes only
        // the record, not a serial.
        FSerialNumber = ASerial;
    }
};

TEST_F(ModelRegistration, StoredModelWhoseDeviceIsKnownYieldsTheLiveDevice) {
    InitializeOTServer();
    IOT_Server* server = GetOTServer();
    auto live = TIaAObject::Create<TStoredModel>(QStringLiteral("00:11:22:33:44:55"));
    // The live device is registered on the server so the XML constructor can find it by serial.
    server->AddDevice(live.get());
    int created = 0;
    // The factory counts its calls; a node whose serial matches a device on the server must yield
    // that device without calling it.
    TXMLConstructor ctor = ModelXMLConstructor([&]() -> IntfPtr<IInterface> {
        ++created;
        return IntfPtr<IInterface>(TIaAObject::Create<TStoredModel>(QString())->Identity());
    });
    // A null serial builds a node with no SerialNumber attribute at all, which tests the
    // missing-attribute case.
    auto node = [](const char* ASerial) {
        auto n = CreateXMLNode(nullptr);
        if (ASerial) n->AddAttribute(QStringLiteral("SerialNumber"))->SetAsStr(ASerial);
        return n;
    };
    IntfPtr<IInterface> obj;
    ctor(node("00:11:22:33:44:55").get(), obj);
    EXPECT_TRUE(SameIntfObject(obj, live));
    EXPECT_EQ(created, 0);
    // A serial not on the server and a missing attribute both fall back to the factory, giving the
    // two creations counted below.
    for (const char* other : {"00:11:22:33:44:66", static_cast<const char*>(nullptr)}) {
        ctor(node(other).get(), obj);
        ASSERT_TRUE(obj);
        EXPECT_FALSE(SameIntfObject(obj, live));
    }
    EXPECT_EQ(created, 2);
    // Through the class-creator registry, by class name.
    RegisterModelXMLClass<TStoredModel>([] {
        return IntfPtr<IInterface>(TIaAObject::Create<TStoredModel>(QString())->Identity());
    });
    auto stored = node("00:11:22:33:44:55");
    // The Class attribute names the registered class, so CreateObjectFromXML reaches the same
    // lookup through the class-creator registry and again returns the live device.
    stored->AddAttribute(QStringLiteral("Class"))->SetAsStr(XMLClassOf<TStoredModel>().Name);
    EXPECT_TRUE(SameIntfObject(CreateObjectFromXML(stored.get(), {}), live));
    // The live device is removed from the server before XML persistence and the server are
    // finalized.
    server->RemoveDevice(live.get());
    FinalizeXMLPersist();
    FinalizeOTServer();
}

} // namespace
