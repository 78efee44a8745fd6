/*
 * Keeps one process-wide table of model records and constructors, keyed by type number, beside a
 * list holding the order in which types were first registered. InitializeDevices fills the table
 * from AllRecords on its first run and registers each type with a constructor that looks up the
 * model's seam at call time. It then adds the bridge classes, binds the forms, and lets each model
 * unit set its constructor through SetModelConstructor. FinalizeDevices replaces the whole table,
 * so the next InitializeDevices rebuilds it. ModelRecord answers from its own copy of the records,
 * apart from that table.
 */
#include "devices/ModelRegistration.h"

#include "devcomm/older/OTDevice.h"
#include "devices/Fasmer26N.h"
#include "devices/ModelFootprints.h"
#include "devices/ModelForms.h"
#include "devices/Orbin1.h"
#include "devices/Pel3_5.h"
#include "devices/Pel5.h"
#include "devices/PelSerial.h"
#include "devices/QXReceiver.h"
#include "devices/Tramor.h"
#include "devices/Tramor_Old.h"

#include <map>

namespace korvel {

namespace {

// One table row. Either the record or the constructor can be set without the other:
// SetModelConstructor may create a row with an empty record.
struct TModelEntry {
    TDevInfo Info;
    TDevConstructor Constructor;
};

struct TModels {
    std::vector<TOTDeviceType> Order;
    std::map<TOTDeviceType, TModelEntry> Entries;
    // Set by the first InitializeDevices so the records load once; FinalizeDevices clears it.
    bool Registered = false;
};

TModels& Models() {
    // A function-local static made on first use, so the table exists whichever of these functions
    // runs first.
    static TModels models;
    return models;
}

const QString SPelGroup = QStringLiteral("Light Devices;Pel Serie");
const QString SQuillexGroup = QStringLiteral("Audio Devices;Systems;Quillex");
const QString STramorGroup = QStringLiteral("Audio Devices;Processors;Tramor Serie");

TDevInfo Record(TOTDeviceType AType, const char* AName, const QString& AGroup,
                const char* ADescription, int AMajor, const char* ARest,
                const std::vector<POSCMethodFootprint>& AFootprints) {
    TDevInfo info;
    info.DevType = AType;
    info.Name = QString::fromLatin1(AName);
    info.Description = QString::fromLatin1(ADescription);
    info.DevGroup = AGroup;
    // The major number is joined to the rest: 14 and ".0.23" give "14.0.23".
    info.VAppCurrent = QString::number(AMajor) + QString::fromLatin1(ARest);
    info.OSCMethods = AFootprints;
    // The list's length, e.g. 34 for FasmerFootprints and 0 for the empty list.
    info.OSCMethodsCount = static_cast<int>(AFootprints.size());
    return info;
}

std::vector<TDevInfo> AllRecords() {
    // Models without OSC methods get this empty list; std1 is the one-entry standard list.
    const std::vector<POSCMethodFootprint> none;
    const auto& std1 = StandardFootprints();
    const char* e = "";
    return {
        Record(5, "Pel-3E", SPelGroup, e, 4, ".1.3", none),
        Record(29, "Pel-3E MKII", SPelGroup, e, 4, ".1.3", none),
        Record(6, "Pel-3R", SPelGroup, e, 4, ".1.11", none),
        Record(27, "Pel-3R MKII", SPelGroup, e, 4, ".1.11", none),
        Record(7, "Pel-4", SPelGroup, e, 1, ".0.4", none),
        Record(18, "Pel-5", SPelGroup, e, 4, ".1.11", Pel5Footprints()),
        Record(28, "Pel-5 MKII", SPelGroup, e, 4, ".1.11", Pel5Footprints()),
        Record(37, "Pel-Serial", SPelGroup, e, 1, ".0.7", std1),
        Record(36, "Pel-GPIO", SPelGroup, e, 1, ".0.7", std1),
        Record(22, "QXS-2M", SQuillexGroup, "Quillex - System Master", 1, ".0.18", none),
        Record(20, "QXS-2", SQuillexGroup, "Quillex - Sender", 1, ".0.18", none),
        Record(31, "QXS-2 Lite", SQuillexGroup, "Quillex - Sender Lite", 1, ".0.18", none),
        Record(34, "QX-Vessin1", SQuillexGroup, "Quillex - Multiplayer Sender", 1, ".0.18", none),
        Record(35, "QX-Welkan8", SQuillexGroup, "Quillex - Smart Paging System", 1, ".0.18", none),
        Record(44, "QXS-2 Lite MK II", SQuillexGroup, "Quillex - Sender Lite MK II", 1, ".0.18",
               none),
        Record(43, "QXS-2 SD", SQuillexGroup, "Quillex - Sender SD", 1, ".0.18", none),
        Record(21, "QXR-2 Lite", SQuillexGroup, "Quillex - Receiver 2 ch", 1, ".0.18", std1),
        Record(32, "QXR-2", SQuillexGroup, "Quillex - Receiver 2 ch", 1, ".0.18", std1),
        Record(33, "QXR-2A", SQuillexGroup, "Quillex - Receiver 2 ch + Amplifier", 1, ".0.18",
               std1),
        Record(41, "QXR-2A Plus", SQuillexGroup, "Quillex - Receiver 2 ch + Amplifier", 1, ".0.18",
               std1),
        Record(42, "QXR-2 Lite MK II", SQuillexGroup, "Quillex - Receiver 2 ch", 1, ".0.18", std1),
        Record(45, "QXR-2 MK II", SQuillexGroup, "Quillex - Receiver 2 ch", 1, ".0.18", std1),
        Record(51, "Ravel4-A-QX", SQuillexGroup, "Quillex - Ravel4-A", 1, ".0.18", std1),
        Record(12, "Tramor MX", STramorGroup, e, 14, ".0.23", TramorMXFootprints()),
        Record(9, "Tramor 8", STramorGroup, e, 14, ".0.23", TramorFootprints()),
        Record(11, "Orbin-1", STramorGroup, e, 1, ".0.16", std1),
        Record(30, "Lisk-5N", QStringLiteral("Light Devices"), e, 1, ".0.16", std1),
        Record(4, "Fasmer26N", QStringLiteral("Audio Devices;Processors;Fasmer"), e, 1, ".0.10",
               FasmerFootprints()),
    };
}

void AddBridgeClass(const TOTDeviceClass& AClass) {
    auto& list = GetOTDeviceClassList();
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i).ClassName == AClass.ClassName) return;
    list.Add(AClass);
}

} // namespace

void InitializeDevices() {
    TModels& m = Models();
    if (!m.Registered) {
        m.Registered = true;
        for (TDevInfo& info : AllRecords()) {
            const TOTDeviceType type = info.DevType;
            // A type seen for the first time is appended to Order. A duplicate type would
            // overwrite the earlier record but keep its first position.
            if (!m.Entries.count(type)) m.Order.push_back(type);
            m.Entries[type].Info = std::move(info);
        }
    }
    // Runs on every call, not only the first, registering each type in Order again.
    for (TOTDeviceType type : m.Order) {
        // The constructor ignores what it is given and asks the model's seam each time, so
        // a model filled in later is created without registering again.
        RegisterDevice(m.Entries[type].Info, [type]() -> IntfPtr<IDevice> {
            auto& entries = Models().Entries;
            auto it = entries.find(type);
            // With no constructor set yet, or after FinalizeDevices, the result is an empty device
            // pointer.
            if (it == entries.end() || !it->second.Constructor) return {};
            // Copied before the call, so a constructor that changes its own table entry while
            // running does not destroy the function being executed.
            const TDevConstructor ctor = it->second.Constructor;
            return ctor();
        });
    }
    AddBridgeClass(OTDeviceClassOf<TOTDevice_Pel3E>("TOTDevice_Pel3E"));
    AddBridgeClass(OTDeviceClassOf<TOTDevice_Pel3R>("TOTDevice_Pel3R"));
    AddBridgeClass(OTDeviceClassOf<TOTDevice_Pel4>("TOTDevice_Pel4"));
    AddBridgeClass(OTDeviceClassOf<TOTDevice_Pel5>("TOTDevice_Pel5"));
    AddBridgeClass(OTDeviceClassOf<TOTDevice_Tramor>("TOTDevice_Tramor"));
    AddBridgeClass(OTDeviceClassOf<TOTDevice_Tramor8>("TOTDevice_Tramor8"));
    // The blocks' and models' editor forms, which they make when asked.
    BindModelForms();
    // The model units bind their constructors to the records just registered.
    InitializePelModels();
    InitializeQuillexModels();
    InitializeTramorModels();
    InitializeOrbinModels();
    InitializePelGatewayModels();
    InitializeFasmer26NModel();
}

void FinalizeDevices() {
    FinalizePelUpdateHelpers();
    // Assigning a fresh table also clears Registered and every constructor. Types registered
    // earlier then create nothing until their constructors are set again.
    Models() = TModels();
}

const TDevInfo* GetModelDevInfo(TOTDeviceType AType) {
    auto& entries = Models().Entries;
    auto it = entries.find(AType);
    // A constructor set for a type without a record makes no record.
    if (it == entries.end() || it->second.Info.Name.isEmpty()) return nullptr;
    // The pointer addresses a map node and stays valid until FinalizeDevices replaces the table.
    return &it->second.Info;
}

bool ModelRecord(TOTDeviceType AType, TDevInfo& AInfo) {
    // Built from AllRecords once, on the first call, apart from the table. It therefore answers
    // before InitializeDevices and after FinalizeDevices, and the first record with the type wins.
    static const std::vector<TDevInfo> records = AllRecords();
    for (const TDevInfo& info : records)
        if (info.DevType == AType) {
            AInfo = info;
            return true;
        }
    return false;
}

std::vector<TOTDeviceType> ModelTypes() {
    // A copy of the order list, so later registrations do not alter a caller's vector.
    return Models().Order;
}

void SetModelConstructor(TOTDeviceType AType, TDevConstructor AConstructor) {
    // operator[] creates an entry when the type has no record. That entry has an empty name, so
    // GetModelDevInfo ignores it, and it is not in Order, so InitializeDevices registers nothing
    // for it.
    Models().Entries[AType].Constructor = std::move(AConstructor);
}

TXMLConstructor ModelXMLConstructor(std::function<IntfPtr<IInterface>()> ANewModel) {
    return [ANewModel = std::move(ANewModel)](IXMLNode* ANode, IntfPtr<IInterface>& AObject) {
        // Emptied first, so every path leaves AObject holding the found device, a new model, or
        // nothing.
        AObject.reset();
        if (ANode)
            if (IntfPtr<IXMLAttribute> sn = ANode->Attribute(QStringLiteral("SerialNumber")))
                if (IOT_Server* server = GetOTServer ? GetOTServer() : nullptr)
                    if (IntfPtr<IDevice> dev = server->getDevicesSN(sn->AsStr())) {
                        // The server's device goes into AObject as its IInterface, and no new
                        // model is made.
                        Supports<IInterface>(dev.get(), AObject);
                        return;
                    }
        // An empty ANewModel leaves AObject empty.
        if (ANewModel) AObject = ANewModel();
    };
}

bool HasModelConstructor(TOTDeviceType AType) {
    auto& entries = Models().Entries;
    // Uses find rather than operator[], so asking about an unknown type adds no entry.
    auto it = entries.find(AType);
    return it != entries.end() && static_cast<bool>(it->second.Constructor);
}

} // namespace korvel
