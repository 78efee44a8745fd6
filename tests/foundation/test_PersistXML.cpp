// Saving aggregates into one node with their class name, and the class-creator registry.
#include "foundation/XML.Persist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvel;

namespace {

// Records the order of save, load and loading-bracket calls. SetUp clears it before each test.
std::vector<std::string> gLog;

// A controller with its own state.
class TPersistDevice : public TIaAObject, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IXMLPersist)
public:
    TPersistDevice() = default;
    // Writes the device's own state as a Gain attribute of the node the whole aggregate shares.
    void SaveToXML(IXMLNode* ANode) override {
        gLog.push_back("save device");
        ANode->AddAttribute(QStringLiteral("Gain"))->SetAsFloat(FGain);
    }
    // The log entry records whether the loading status is set at this moment. The fields are
    // assigned before the optional throw, so a failed load still leaves them changed.
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override {
        gLog.push_back("load device" + std::string(Loading() ? " loading" : ""));
        FParams = AParams;
        if (auto a = ANode->Attribute(QStringLiteral("Gain"))) FGain = a->AsFloat();
        if (FFailLoad) throw Exception(QStringLiteral("bad data"));
    }
    // The base call comes first, then the log entry marks that the bracket was opened on the
    // device.
    void BeginLoading() override {
        TIaAObject::BeginLoading();
        gLog.push_back("begin device");
    }
    void EndLoading() override {
        TIaAObject::EndLoading();
        gLog.push_back("end device");
    }
    // True while ioLoading is in the object status. The tests expect it inside LoadFromXML and not
    // afterwards.
    bool Loading() { return GetObjectStatus().contains(ioLoading); }

    double FGain = 0;
    bool FFailLoad = false;
    TXMLParams FParams;
};

// A part with state of its own, written into the same node.
class TPersistPart : public TIaAObject, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IXMLPersist)
public:
    // The controller given here makes this object a part of it, and its state goes into the
    // controller's node.
    explicit TPersistPart(IInterface* AController) : TIaAObject(AController) {}
    void SaveToXML(IXMLNode* ANode) override {
        gLog.push_back("save part");
        ANode->AddChild(QStringLiteral("Part"))->SetNodeValue(FText);
    }
    void LoadFromXML(IXMLNode* ANode, const TXMLParams&) override {
        gLog.push_back("load part");
        if (auto c = ANode->Child(QStringLiteral("Part"))) FText = c->NodeValue();
    }
    QString FText;
};

// A part without state: its queries for IXMLPersist reach the controller's.
class TPlainPart : public TIaAObject {
public:
    explicit TPlainPart(IInterface* AController) : TIaAObject(AController) {}
};

class TAggregateDevice : public TPersistDevice {
public:
    TAggregateDevice() {
        // Both parts get the device as controller. Only the persisting part is kept for the tests,
        // and the plain part adds no log entries.
        FPart = TIaAObject::Create<TPersistPart>(Identity()).get();
        TIaAObject::Create<TPlainPart>(Identity());
    }
    TPersistPart* FPart = nullptr;
};

class PersistXML : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        // Empties the class-creator registry, so registrations made in one test never reach
        // another.
        FinalizeXMLPersist();
    }
    void TearDown() override { FinalizeXMLPersist(); }
};

// A standalone node with no parent.
IntfPtr<IXMLNode> NewNode() {
    return CreateXMLNode(nullptr);
}

TEST_F(PersistXML, AggregateWritesClassOnceAndEachOwnStateOnce) {
    auto device = TIaAObject::Create<TAggregateDevice>();
    device->FGain = 1.0;
    device->FPart->FText = QStringLiteral("part text");
    auto node = NewNode();
    // One call saves the whole aggregate. The log shows the device's state first, then the part's.
    SaveObjectToXML(node.get(), device.get());
    EXPECT_EQ(gLog, (std::vector<std::string>{"save device", "save part"}));
    ASSERT_EQ(node->AttributeCount(), 2);
    EXPECT_EQ(node->Attribute(0)->Name(), QStringLiteral("Class"));
    EXPECT_EQ(node->Attribute(0)->AsStr(), QStringLiteral("TAggregateDevice"));
    // The text SetAsFloat produced for the value 1.0 set above. The Class attribute makes the
    // attribute count 2.
    EXPECT_EQ(node->Attribute(QStringLiteral("Gain"))->AsStr(), QStringLiteral("000000000000F03F"));
    EXPECT_EQ(node->Child(QStringLiteral("Part"))->NodeValue(), QStringLiteral("part text"));
    // A node that already names a class is refused.
    EXPECT_THROW(SaveObjectToXML(node.get(), device.get()), Exception);
}

TEST_F(PersistXML, LoadRunsInsideOneBracketAndPassesTheParameters) {
    auto device = TIaAObject::Create<TAggregateDevice>();
    auto node = NewNode();
    node->AddAttribute(QStringLiteral("Gain"))->SetAsFloat(-3.5);
    node->AddChild(QStringLiteral("Part"))->SetNodeValue(QStringLiteral("loaded"));
    int version = 7;
    // The parameter list carries the address of version to each loader unchanged.
    LoadObjectFromXML(node.get(), device.get(), TXMLParams{&version});
    // One begin and one end, both on the device, with the part's load between them.
    EXPECT_EQ(gLog, (std::vector<std::string>{"begin device", "load device loading", "load part",
                                              "end device"}));
    EXPECT_EQ(device->FGain, -3.5);
    EXPECT_EQ(device->FPart->FText, QStringLiteral("loaded"));
    ASSERT_EQ(device->FParams.size(), 1u);
    EXPECT_EQ(device->FParams[0], &version);
    EXPECT_FALSE(device->Loading());
}

TEST_F(PersistXML, FailedLoadStillEndsTheBracket) {
    auto device = TIaAObject::Create<TAggregateDevice>();
    device->FFailLoad = true;
    auto node = NewNode();
    // The device's load throws, yet the bracket's end still runs and the loading status is
    // cleared.
    EXPECT_THROW(LoadObjectFromXML(node.get(), device.get(), {}), Exception);
    EXPECT_EQ(gLog.back(), "end device");
    EXPECT_FALSE(device->Loading());
}

TEST_F(PersistXML, RegistryRebuildsObjectsFromTheirClass) {
    int created = 0;
    RegisterXMLConstructor(
        XMLClassOf<TAggregateDevice>(), [&](IXMLNode*, IntfPtr<IInterface>& AObject) {
            ++created;
            // A creator must fill AObject. Here it is given the identity of a freshly made device.
            AObject = IntfPtr<IInterface>(TIaAObject::Create<TAggregateDevice>()->Identity());
        });
    auto original = TIaAObject::Create<TAggregateDevice>();
    original->FGain = 2.0;
    original->FPart->FText = QStringLiteral("copied");
    auto node = NewNode();
    SaveObjectToXML(node.get(), original.get());

    // Through the text form, as a pasted or stored object comes back.
    QStringList lines;
    node->SaveToStrings(lines);
    auto read = NewNode();
    read->LoadFromStrings(lines);
    // Looks up the creator by the Class attribute, runs it once, then loads the stored state into
    // the new object. Gain and part text therefore match the saved original.
    IntfPtr<IInterface> object = CreateObjectFromXML(read.get(), {});
    ASSERT_TRUE(object);
    EXPECT_EQ(created, 1);
    auto persist = object.As<IXMLPersist>();
    ASSERT_TRUE(persist);
    auto* device = dynamic_cast<TAggregateDevice*>(persist.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->FGain, 2.0);
    EXPECT_EQ(device->FPart->FText, QStringLiteral("copied"));
}

TEST_F(PersistXML, UnknownMissingOrEmptyGivesNothing) {
    int calls = 0;
    TXMLConstructor counting = [&](IXMLNode*, IntfPtr<IInterface>&) { ++calls; };
    auto named = [](const QString& AClass) {
        auto node = NewNode();
        node->AddAttribute(QStringLiteral("Class"))->SetAsStr(AClass);
        return node;
    };
    // Empty registry.
    EXPECT_FALSE(CreateObjectFromXML(named(QStringLiteral("TPersistDevice")).get(), {}));
    RegisterXMLConstructor(XMLClassOf<TPersistDevice>(), counting);
    EXPECT_FALSE(CreateObjectFromXML(named(QStringLiteral("TUnknown")).get(), {}));
    // Class names compare exactly.
    EXPECT_FALSE(CreateObjectFromXML(named(QStringLiteral("tpersistdevice")).get(), {}));
    // A node with no Class attribute at all.
    EXPECT_FALSE(CreateObjectFromXML(NewNode().get(), {}));
    EXPECT_EQ(calls, 0);
    // A creator that gives nothing.
    EXPECT_FALSE(CreateObjectFromXML(named(QStringLiteral("TPersistDevice")).get(), {}));
    // The creator ran but left AObject empty, so the result is still empty.
    EXPECT_EQ(calls, 1);
    // The attribute itself is found without regard to case.
    auto lower = NewNode();
    lower->AddAttribute(QStringLiteral("class"))->SetAsStr(QStringLiteral("TPersistDevice"));
    // The result is not checked here. Only the creator's call count matters.
    CreateObjectFromXML(lower.get(), {});
    EXPECT_EQ(calls, 2);
}

TEST_F(PersistXML, SecondRegistrationReplacesTheFirst) {
    std::string used;
    RegisterXMLConstructor(XMLClassOf<TPersistDevice>(),
                           [&](IXMLNode*, IntfPtr<IInterface>&) { used = "first"; });
    RegisterXMLConstructor(XMLClassOf<TPersistDevice>(),
                           [&](IXMLNode*, IntfPtr<IInterface>&) { used = "second"; });
    // Re-registering a class name replaces the entry rather than adding one.
    EXPECT_EQ(XMLConstructorCount(), 1);
    auto node = NewNode();
    node->AddAttribute(QStringLiteral("Class"))->SetAsStr(QStringLiteral("TPersistDevice"));
    CreateObjectFromXML(node.get(), {});
    EXPECT_EQ(used, "second");
    FinalizeXMLPersist();
    EXPECT_EQ(XMLConstructorCount(), 0);
}

TEST_F(PersistXML, RegisteredNameIsTheStoredName) {
    EXPECT_EQ(XMLClassOf<TPersistDevice>().Name, QStringLiteral("TPersistDevice"));
    // An explicit name replaces the class name in the registry. SaveObjectToXML then writes that
    // name into the Class attribute.
    RegisterXMLConstructor(XMLClassOf<TPersistDevice>(QStringLiteral("TStoredName")),
                           [](IXMLNode*, IntfPtr<IInterface>&) {});
    auto device = TIaAObject::Create<TPersistDevice>();
    auto node = NewNode();
    SaveObjectToXML(node.get(), device.get());
    EXPECT_EQ(node->Attribute(QStringLiteral("Class"))->AsStr(), QStringLiteral("TStoredName"));
}

TEST_F(PersistXML, CreatorErrorsReachTheCaller) {
    RegisterXMLConstructor(XMLClassOf<TPersistDevice>(), [](IXMLNode*, IntfPtr<IInterface>&) {
        throw Exception(QStringLiteral("cannot create"));
    });
    auto node = NewNode();
    node->AddAttribute(QStringLiteral("Class"))->SetAsStr(QStringLiteral("TPersistDevice"));
    // An exception thrown by the creator is not caught by CreateObjectFromXML.
    EXPECT_THROW(CreateObjectFromXML(node.get(), {}), Exception);
}

} // namespace
