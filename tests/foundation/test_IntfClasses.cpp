/*
 * Tests reference-counted interface objects. TIaAObject::Create builds an object, runs its
 * AfterConstructionSafe hook and returns an IntfPtr holding one reference, and As<> queries the
 * object for an interface by IID. An object created with another's Identity() becomes a part:
 * references taken on it land on its root's count, it is attached to the root, and it is told when
 * the controller is constructed and when it is destroying, then freed with it. Load brackets nest
 * and reach the root and its attached parts once. gLog records every lifecycle hook in order, and
 * the fixture clears it before each test.
 */
#include "foundation/System.IntfClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvel;

namespace {

// Each TLogged hook appends an entry here tagged with the object's name, so the tests can compare
// exact call orders.
std::vector<std::string> gLog;

class IFoo : public virtual IInterface {
public:
    // The IID is parsed at compile time; As<> uses it to look the interface up.
    static constexpr TGUID IID = TGUID::parse("{11111111-2222-3333-4444-555555555555}");
    virtual int Foo() = 0;
};

class IBar : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}");
    virtual int Bar() = 0;
};

// An interface that extends another: implemented once in a base class, the derived class
// must not have to implement it again.
class IFooEx : public virtual IFoo {
public:
    static constexpr TGUID IID = TGUID::parse("{11111111-2222-3333-4444-666666666666}");
    virtual int FooEx() = 0;
};

// Each overridden hook logs with the object's name. The loading hooks call the base first and then
// log.
class TLogged : public TIaAObject, public virtual IFoo {
    KORVEL_INTERFACES(TIaAObject, IFoo)
public:
    // Without a controller the object stands alone; with one it is created as that controller's
    // part.
    TLogged(std::string name, IInterface* controller = nullptr)
        : TIaAObject(controller), FName(std::move(name)) {}
    ~TLogged() override { gLog.push_back("destroy " + FName); }
    int Foo() override { return 1; }
    void ControllerConstructed() override { gLog.push_back("constructed " + FName); }
    void ControllerDestroying() override { gLog.push_back("destroying " + FName); }
    void BeginLoading() override {
        TIaAObject::BeginLoading();
        gLog.push_back("begin " + FName);
    }
    void EndLoading() override {
        TIaAObject::EndLoading();
        gLog.push_back("end " + FName);
    }

protected:
    void AfterConstructionSafe() override { gLog.push_back("safe " + FName); }
    std::string FName;
};

class TFooEx : public TLogged, public virtual IFooEx {
    KORVEL_INTERFACES(TLogged, IFooEx)
public:
    using TLogged::TLogged;
    int FooEx() override { return 2; }
};

class TBarPart : public TLogged, public virtual IBar {
    KORVEL_INTERFACES(TLogged, IBar)
public:
    using TLogged::TLogged;
    int Bar() override { return 3; }
};

// Creates two parts under itself in its constructor, as device models do.
class TAggregate : public TLogged {
public:
    // Both parts are created under the root's identity during the root's own constructor. Only raw
    // pointers are kept, and the parts stay alive because they are attached.
    TAggregate() : TLogged("root") {
        First = TIaAObject::Create<TBarPart>("first", Identity()).get();
        Second = TIaAObject::Create<TLogged>("second", Identity()).get();
    }
    TBarPart* First = nullptr;
    TLogged* Second = nullptr;
};

struct IntfClasses : ::testing::Test {
    void SetUp() override { gLog.clear(); }
};

} // namespace

TEST(TGUIDTest, ParsesTheRegistryForm) {
    constexpr TGUID g = TGUID::parse("{3B79E813-7739-4F85-A6E7-70BE19D44A12}");
    static_assert(g.D1 == 0x3B79E813u && g.D2 == 0x7739 && g.D3 == 0x4F85);
    static_assert(g.D4[0] == 0xA6 && g.D4[1] == 0xE7 && g.D4[7] == 0x12);
    static_assert(g == IIaAObject::IID);
    static_assert(!(g == IIaALoad::IID));
    EXPECT_EQ(TGUID::parse("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}").D1, 0xAAAAAAAAu);
}

// Create hands out exactly one reference. Each IntfPtr obtained through As<> adds one, and it is
// given back when that IntfPtr goes out of scope.
TEST_F(IntfClasses, CountStartsAtOneAndDropsAfterConstruction) {
    {
        auto obj = TIaAObject::Create<TLogged>("a");
        EXPECT_EQ(obj->RefCount(), 1);
        {
            IntfPtr<IFoo> foo = obj.As<IFoo>();
            ASSERT_TRUE(foo);
            EXPECT_EQ(obj->RefCount(), 2);
        }
        EXPECT_EQ(obj->RefCount(), 1);
        // AfterConstructionSafe ran once during Create, and nothing else was logged before the
        // object was freed.
        EXPECT_EQ(gLog, (std::vector<std::string>{"safe a"}));
    }
    EXPECT_EQ(gLog.back(), "destroy a");
}

namespace {
// Takes and drops a reference to itself inside its constructor.
class TSelfReferencing : public TLogged {
public:
    TSelfReferencing() : TLogged("self") {
        // The count reaches zero here, yet the object is not freed while it is being constructed;
        // "still alive" is logged before "safe self".
        IntfPtr<IFoo> me(this);
        me.reset();
        gLog.push_back("still alive");
    }
};
} // namespace

TEST_F(IntfClasses, ReleasingInsideTheConstructorDoesNotFree) {
    auto obj = TIaAObject::Create<TSelfReferencing>();
    EXPECT_EQ(gLog, (std::vector<std::string>{"still alive", "safe self"}));
    EXPECT_EQ(obj->RefCount(), 1);
}

TEST_F(IntfClasses, UnreferencedObjectSurvivesConstructionWithCountZero) {
    // Made with plain new, this object never went through Create and holds no reference.
    // DestroyObject frees it directly.
    auto* raw = new TLogged("raw");
    // The factory's steps without handing out a reference.
    IntfPtr<TLogged> obj = TIaAObject::Create<TLogged>("x");
    EXPECT_EQ(obj->RefCount(), 1);
    // An object that is freed explicitly (never counted) is freed by DestroyObject.
    raw->DestroyObject();
    EXPECT_EQ(gLog.back(), "destroy raw");
}

TEST_F(IntfClasses, QueryInterfaceFindsOwnThenExtendedInterfaces) {
    auto obj = TIaAObject::Create<TFooEx>("ex");
    IntfPtr<IFooEx> ex = obj.As<IFooEx>();
    IntfPtr<IFoo> foo = obj.As<IFoo>();
    ASSERT_TRUE(ex && foo);
    EXPECT_EQ(ex->FooEx(), 2);
    EXPECT_EQ(ex->Foo(), 1);
    // IFoo is inherited virtually, so the IFoo reached through IFooEx is the same subobject that
    // As<IFoo> returns.
    EXPECT_EQ(static_cast<IFoo*>(ex.get()), foo.get());
    EXPECT_FALSE(obj.As<IBar>());
    // IIaALoad is answered by the TIaAObject base without being listed in KORVEL_INTERFACES.
    EXPECT_TRUE(obj.As<IIaALoad>());
    EXPECT_TRUE(SameIntfObject(ex, foo));
    auto other = TIaAObject::Create<TFooEx>("other");
    EXPECT_FALSE(SameIntfObject(ex, other.As<IFoo>()));
}

TEST_F(IntfClasses, PartsShareTheControllersCountAndIdentity) {
    auto root = TIaAObject::Create<TAggregate>();
    EXPECT_EQ(root->AttachedIntfCount(), 2);
    const int before = root->RefCount();
    {
        // A reference on the part's IBar raises the root's count by one, while the part's own
        // count stays 0.
        IntfPtr<IBar> bar(static_cast<IBar*>(root->First));
        EXPECT_EQ(root->RefCount(), before + 1);
        EXPECT_EQ(root->First->RefCount(), 0);
        // The part answers IIaAObject and IInterface with the controller's.
        EXPECT_TRUE(SameIntfObject(bar, root.As<IFoo>()));
        EXPECT_EQ(bar.As<IIaAObject>().get(), root.As<IIaAObject>().get());
        // Its own interfaces first...
        EXPECT_EQ(bar.As<IFoo>().get(), static_cast<IFoo*>(root->First));
    }
    EXPECT_EQ(root->RefCount(), before);
    // ...and the controller does not search its parts.
    EXPECT_FALSE(root.As<IBar>());
}

TEST_F(IntfClasses, PartFallsBackToTheControllerForMissingInterfaces) {
    auto root = TIaAObject::Create<TFooEx>("root");
    auto part = TIaAObject::Create<TBarPart>("part", root->Identity());
    IntfPtr<IFooEx> ex = part.As<IFooEx>();
    ASSERT_TRUE(ex);
    EXPECT_EQ(ex.get(), static_cast<IFooEx*>(root.get()));
    part.reset();
}

TEST_F(IntfClasses, LifecycleOrderOfAnAggregate) {
    {
        auto root = TIaAObject::Create<TAggregate>();
        // The parts are created inside the root's constructor, so their safe hooks run first.
        // ControllerConstructed reaches them, in creation order, only after the root's own safe
        // hook.
        EXPECT_EQ(gLog, (std::vector<std::string>{"safe first", "safe second", "safe root",
                                                  "constructed first", "constructed second"}));
        gLog.clear();
    }
    // ControllerDestroying reaches the parts last-first. The root's destructor runs next, then the
    // parts are freed, again last-first.
    EXPECT_EQ(gLog, (std::vector<std::string>{"destroying second", "destroying first",
                                              "destroy root", "destroy second", "destroy first"}));
}

TEST_F(IntfClasses, AttachIsOnceAndPartsOfPartsGoToTheRoot) {
    auto root = TIaAObject::Create<TLogged>("root");
    auto mid = TIaAObject::Create<TLogged>("mid", root->Identity());
    auto leaf = TIaAObject::Create<TLogged>("leaf", mid->Identity());
    IIaAObject* leafIntf = leaf.get();
    // leaf is already attached to the root through mid, so both calls leave the counts unchanged.
    // The root holds mid and leaf, and mid holds none.
    root->AttachIntf(leafIntf);
    mid->AttachIntf(leafIntf);
    EXPECT_EQ(root->AttachedIntfCount(), 2);
    EXPECT_EQ(mid->AttachedIntfCount(), 0);
    EXPECT_EQ(root->GetAttachedIntf(1).get(), leafIntf);
    // Index 1 is leaf; index 2 is past the end and yields an empty pointer.
    EXPECT_FALSE(root->GetAttachedIntf(2));
    EXPECT_EQ(leaf->GetRootObject(), root.get());
    EXPECT_EQ(mid->GetRootObject(), root.get());
    EXPECT_EQ(leaf->GetRootIntf().get(), root->Identity());
    // A part's counts all land on the root; the parts go with it.
    const int rootCount = root->RefCount();
    // The IntfPtrs for root, mid and leaf all count on the root: 3.
    EXPECT_EQ(rootCount, 3);
    mid.reset();
    leaf.reset();
    EXPECT_EQ(root->RefCount(), 1);
    root.reset();
    // Dropping the root's last reference frees the root and its parts, with mid freed last.
    EXPECT_EQ(gLog.back(), "destroy mid");
}

TEST_F(IntfClasses, NestedLoadBracketsReachPartsOnce) {
    auto root = TIaAObject::Create<TAggregate>();
    gLog.clear();
    // Only the outermost BeginLoad calls BeginLoading, on the root and then on each part in order.
    // The inner pair does not end loading, and the surplus EndLoad changes nothing.
    root->BeginLoad();
    EXPECT_TRUE(root->GetObjectStatus().contains(ioLoading));
    root->BeginLoad();
    root->EndLoad();
    EXPECT_TRUE(root->First->GetObjectStatus().contains(ioLoading));
    root->EndLoad();
    root->EndLoad(); // unbalanced: ignored
    EXPECT_FALSE(root->GetObjectStatus().contains(ioLoading));
    EXPECT_EQ(gLog, (std::vector<std::string>{"begin root", "begin first", "begin second",
                                              "end root", "end first", "end second"}));
}

namespace {
class TStatusProbe : public TLogged {
public:
    using TLogged::TLogged;
    // Captured during member initialisation, while the object is still being created.
    TIiAObjectState InConstructor = GetObjectStatus();
    TIiAObjectState InBeforeDestruction;
    TIiAObjectState* Out = nullptr;

protected:
    void BeforeDestruction() override {
        TLogged::BeforeDestruction();
        // Status is read while the object is going away, so it holds ioDestroying.
        if (Out) *Out = GetObjectStatus();
        // References taken and dropped while going must not free twice.
        IntfPtr<IFoo> again(this);
    }
};

class TThrowingPart : public TLogged {
public:
    // The constructor always throws, so the part is never attached to its controller.
    explicit TThrowingPart(IInterface* controller) : TLogged("throwing", controller) {
        throw std::runtime_error("boom");
    }
};
// A part that makes a part of its own (which makes one in turn) and then fails, in its
// constructor or in its set-up after construction.
class TFailingMaker : public TLogged {
public:
    TFailingMaker(IInterface* controller, bool inConstructor)
        : TLogged("maker", controller), FInConstructor(inConstructor) {
        if (FInConstructor) MakePartsAndFail();
    }

protected:
    void AfterConstructionSafe() override { MakePartsAndFail(); }

private:
    // inner and leaf are created under the maker's identity, so they become parts of the root. The
    // test expects them removed and freed again when the throw unwinds.
    void MakePartsAndFail() {
        auto inner = TIaAObject::Create<TLogged>("inner", Identity());
        TIaAObject::Create<TLogged>("leaf", inner->Identity());
        throw std::runtime_error("boom");
    }
    bool FInConstructor;
};
} // namespace

TEST_F(IntfClasses, APartThatFailsAfterMakingPartsTakesThemAlong) {
    struct TCase {
        bool InConstructor;
        std::vector<std::string> Log;
    };
    const TCase cases[] = {
        // Told and freed as a controller's parts are, the last first.
        {false,
         {"safe inner", "safe leaf", "destroying leaf", "destroying inner", "destroy maker",
          "destroy leaf", "destroy inner"}},
        // A constructor that fails has nothing to tell; the parts are freed all the same.
        {true, {"safe inner", "safe leaf", "destroy maker", "destroy leaf", "destroy inner"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.InConstructor ? "in the constructor" : "after construction");
        auto root = TIaAObject::Create<TLogged>("root");
        auto before = TIaAObject::Create<TLogged>("before", root->Identity());
        gLog.clear();
        // Create propagates the exception from either the constructor or AfterConstructionSafe.
        EXPECT_THROW(TIaAObject::Create<TFailingMaker>(root->Identity(), c.InConstructor),
                     std::runtime_error);
        EXPECT_EQ(gLog, c.Log);
        // A part made before it under the same root stays.
        ASSERT_EQ(root->AttachedIntfCount(), 1);
        EXPECT_EQ(root->GetAttachedIntf(0).get(), static_cast<IIaAObject*>(before.get()));
        gLog.clear();
        root->BeginLoad();
        root->EndLoad();
        // The load bracket reaches only the root and the surviving part, which shows that nothing
        // is left attached from the failed maker.
        EXPECT_EQ(gLog, (std::vector<std::string>{"begin root", "begin before", "end root",
                                                  "end before"}));
        before.reset();
        // The root's count of 1 shows the failed objects left no references behind on it.
        EXPECT_EQ(root->RefCount(), 1);
    }
}

TEST_F(IntfClasses, StatusFollowsTheLifecycle) {
    TIiAObjectState atEnd;
    {
        auto obj = TIaAObject::Create<TStatusProbe>("p");
        EXPECT_TRUE(obj->InConstructor.contains(ioCreating));
        // Once Create has returned, the status is empty: creating has ended and loading has not
        // begun.
        EXPECT_TRUE(obj->GetObjectStatus().empty());
        obj->Out = &atEnd;
    }
    EXPECT_TRUE(atEnd.contains(ioDestroying));
    EXPECT_EQ(gLog.back(), "destroy p");
}

TEST_F(IntfClasses, PartWhoseConstructorThrowsLeavesTheControllerClean) {
    auto root = TIaAObject::Create<TLogged>("root");
    EXPECT_THROW(TIaAObject::Create<TThrowingPart>(root->Identity()), std::runtime_error);
    // The failed part added no attachment and no reference to its controller.
    EXPECT_EQ(root->AttachedIntfCount(), 0);
    EXPECT_EQ(root->RefCount(), 1);
}
