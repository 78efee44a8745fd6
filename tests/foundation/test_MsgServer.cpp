/*
 * Tests the message server. Handlers are registered per message type and owner, and NotifyMsg
 * calls them newest first while skipping every handler of the sender. Unregistering during a
 * delivery is deferred until every walk over that type has ended. A fixture creates a fresh server
 * per test with four recording owners that share one log, and TearDown unregisters them before the
 * fixture's members go. Other tests cover full-update silence, handlers that throw, batch
 * registration, releasing a server that still holds handlers, the factory and the message-group
 * manager.
 */
#include "foundation/IoC.MsgServer.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvel;

namespace {

// Two distinct message types. Most handlers listen on kT, while kU serves either as a type nobody
// listens on or as a second type.
constexpr TGUID kT = TGUID::parse("{00000001-0000-0003-0000-000000000000}");
constexpr TGUID kU = TGUID::parse("{D19B6262-0001-0000-0000-00000000000A}");

// An owner that records every call of its handlers into a shared log.
struct TOwner {
    // Text appended to Log on each call, so the order of calls across owners can be compared.
    std::string Name;
    // Points at the fixture's Log, which all four owners share.
    std::vector<std::string>* Log;
    // Runs after Calls and Log are updated, so a first-call check inside it sees Calls == 1.
    std::function<void(IMsgServer*)> OnCall; // extra action inside the handler
    int Calls = 0;

    // The handler captures this, so the owner must outlive its registration. Fixture members are
    // destroyed before Server because they are declared after it, which is why TearDown
    // unregisters them first.
    TMsgHandler Handler() {
        return [this](IMsgServer* s, const TGUID&, void*, TMsgParams) {
            ++Calls;
            Log->push_back(Name);
            if (OnCall) OnCall(s);
        };
    }
    // Every call adds another handler with this owner and no custom data, so calling it twice
    // gives two handlers.
    void Register(IMsgServer* s, const TGUID& type = kT) {
        s->RegisterMsgHandler(type, Handler(), this, nullptr);
    }
};

class MsgServer : public ::testing::Test {
protected:
    void SetUp() override {
        Server = CreateMsgServer();
        // Used only for the TypeCount and HandlerCount checks. The assertion stops the test if the
        // factory returned another class.
        Impl = dynamic_cast<TMsgServer*>(Server.get());
        ASSERT_NE(Impl, nullptr);
    }
    void TearDown() override {
        for (TOwner* o : {&A, &B, &C, &D})
            Server->UnregisterMsgOwner(&*o);
    }
    IntfPtr<IMsgServer> Server;
    TMsgServer* Impl = nullptr;
    std::vector<std::string> Log;
    // Every owner logs into the same Log and starts with no extra action.
    TOwner A{"A", &Log, {}}, B{"B", &Log, {}}, C{"C", &Log, {}}, D{"D", &Log, {}};
};

TEST_F(MsgServer, NewestFirstAndNeverToTheSender) {
    A.Register(Server.get());
    B.Register(Server.get());
    C.Register(Server.get());
    // B is the sender, so only C and A run, newest first. With a null sender, B runs too.
    Server->NotifyMsg(&B, kT);
    EXPECT_EQ(Log, (std::vector<std::string>{"C", "A"}));
    Log.clear();
    Server->NotifyMsg(nullptr, kT);
    EXPECT_EQ(Log, (std::vector<std::string>{"C", "B", "A"}));
    Log.clear();
    Server->NotifyMsg(nullptr, kU); // nobody registered: nothing happens
    EXPECT_TRUE(Log.empty());
}

TEST_F(MsgServer, ParametersAndCustomDataReachTheHandler) {
    int value = 42;
    QString text = QStringLiteral("x");
    int custom = 7;
    IMsgServer* seenServer = nullptr;
    TGUID seenType;
    std::vector<void*> seenParams;
    void* seenCustom = nullptr;
    Server->RegisterMsgHandler(
        kU,
        [&](IMsgServer* s, const TGUID& t, void* cd, TMsgParams p) {
            seenServer = s;
            seenType = t;
            seenCustom = cd;
            seenParams.assign(p.begin(), p.end());
        },
        &A, &custom);
    Server->NotifyMsg(nullptr, kU, {&value, &text});
    EXPECT_EQ(seenServer, Server.get());
    EXPECT_EQ(seenType, kU);
    EXPECT_EQ(seenCustom, &custom);
    ASSERT_EQ(seenParams.size(), 2u);
    EXPECT_EQ(*static_cast<int*>(seenParams[0]), 42);
    EXPECT_EQ(*static_cast<QString*>(seenParams[1]), QStringLiteral("x"));
}

TEST_F(MsgServer, OneOwnerMayRegisterSeveralHandlersForOneType) {
    A.Register(Server.get());
    A.Register(Server.get());
    // Both of A's handlers run for another sender. When A itself is the sender, the skip covers
    // both of them.
    Server->NotifyMsg(&B, kT);
    EXPECT_EQ(A.Calls, 2);
    Server->NotifyMsg(&A, kT);
    EXPECT_EQ(A.Calls, 2);
}

TEST_F(MsgServer, AnOwnerIsOneObjectWhicheverBasePointerNamesIt) {
    struct TBase1 {
        virtual ~TBase1() = default;
        int x = 0;
    };
    struct TBase2 {
        virtual ~TBase2() = default;
        int y = 0;
    };
    struct TBoth : TBase1, TBase2 {};
    TBoth both;
    int calls = 0;
    Server->RegisterMsgHandler(
        kT, [&](IMsgServer*, const TGUID&, void*, TMsgParams) { ++calls; }, &both, nullptr);
    const TBase2* asSecond = &both;
    // With two polymorphic bases, the second base pointer has a different address from the
    // complete object. The server still treats it as the same owner, both when skipping the sender
    // and when unregistering through the first base.
    ASSERT_NE(static_cast<const void*>(asSecond), static_cast<const void*>(&both));
    Server->NotifyMsg(asSecond, kT);
    EXPECT_EQ(calls, 0);
    Server->UnregisterMsgOwner(static_cast<const TBase1*>(&both));
    EXPECT_EQ(Impl->TypeCount(), 0);
}

TEST_F(MsgServer, ANestedDeliveryCallsEveryHandlerButTheRunningOne) {
    A.Register(Server.get());
    B.Register(Server.get());
    C.Register(Server.get());
    B.OnCall = [&](IMsgServer* s) {
        if (B.Calls == 1) s->NotifyMsg(nullptr, kT);
    };
    Server->NotifyMsg(nullptr, kT);
    // Outer walk: C, then B, whose first call starts a nested walk with no sender. The nested walk
    // calls C and A but skips B because B is running. The outer walk then goes on to A.
    EXPECT_EQ(Log, (std::vector<std::string>{"C", "B", "C", "A", "A"}));
}

// An owner removed inside a nested delivery of the same type: the outer walk neither calls
// anyone twice nor skips anyone, and the removed owner is not called again.
TEST_F(MsgServer, RemovalInsideANestedDeliveryWaitsForTheOuterWalk) {
    A.Register(Server.get());
    B.Register(Server.get());
    C.Register(Server.get());
    D.Register(Server.get());
    D.OnCall = [&](IMsgServer* s) {
        if (D.Calls == 1) s->NotifyMsg(nullptr, kT);
    };
    C.OnCall = [&](IMsgServer* s) {
        if (C.Calls == 1) s->UnregisterMsgOwner(&A);
    };
    Server->NotifyMsg(nullptr, kT);
    // Outer walk D: its first call nests, and the nested walk skips the running D. Nested C
    // removes A, then B runs. Back outside, C runs a second time, then B, and A is never reached.
    EXPECT_EQ(Log, (std::vector<std::string>{"D", "C", "B", "C", "B"}));
    EXPECT_EQ(A.Calls, 0);
    EXPECT_EQ(Impl->HandlerCount(kT), 3); // A went when the outer delivery ended
}

// Every owner of a type unregisters inside a nested delivery: the type entry stays until the
// outer walk is over, then goes.
TEST_F(MsgServer, TheTypeEntryOutlivesEveryDeliveryWalkingIt) {
    A.Register(Server.get());
    B.Register(Server.get());
    B.OnCall = [&](IMsgServer* s) {
        if (B.Calls == 1) s->NotifyMsg(&B, kT);
    };
    A.OnCall = [&](IMsgServer* s) {
        s->UnregisterMsgOwner(&A);
        s->UnregisterMsgOwner(&B);
        // Both walks are still on the stack here, so the kT entry must stay although it has no
        // live owners.
        EXPECT_EQ(Impl->TypeCount(), 1);
    };
    Server->NotifyMsg(nullptr, kT);
    // B's first call nests with B as sender, so the nested walk calls only A, which removes both
    // owners. The outer walk then finds no one left.
    EXPECT_EQ(Log, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Impl->TypeCount(), 0);
    Server->NotifyMsg(nullptr, kT);
    EXPECT_EQ(Log.size(), 2u);
}

TEST_F(MsgServer, AHandlerUnregisteringItsOwnerIsRemovedAfterTheDelivery) {
    A.Register(Server.get());
    A.OnCall = [&](IMsgServer* s) {
        s->UnregisterMsgOwner(&A);
        EXPECT_EQ(Impl->HandlerCount(kT), 1); // still there, marked, while it runs
    };
    Server->NotifyMsg(nullptr, kT);
    EXPECT_EQ(A.Calls, 1);
    // When the delivery ends, the marked handler goes, and so does the type it left empty.
    EXPECT_EQ(Impl->TypeCount(), 0);
}

TEST_F(MsgServer, AHandlerRegisteredDuringADeliveryIsCalledFirstInTheNextOne) {
    A.Register(Server.get());
    A.OnCall = [&](IMsgServer* s) {
        if (A.Calls == 1) B.Register(s);
    };
    Server->NotifyMsg(nullptr, kT);
    EXPECT_EQ(Log, (std::vector<std::string>{"A"}));
    Log.clear();
    Server->NotifyMsg(nullptr, kT);
    // B was added during the first delivery but not called in it. As the newest handler it comes
    // first now.
    EXPECT_EQ(Log, (std::vector<std::string>{"B", "A"}));
}

TEST_F(MsgServer, SilentDuringAFullUpdateUntilTheOutermostEnd) {
    A.Register(Server.get());
    Server->BeginFullUpdate();
    Server->BeginFullUpdate();
    EXPECT_TRUE(Server->IsFullUpdating());
    Server->NotifyMsg(nullptr, kT);
    // One End of two, so the server is still full updating and the next message is dropped too.
    Server->EndFullUpdate();
    Server->NotifyMsg(nullptr, kT);
    EXPECT_EQ(A.Calls, 0);
    Server->EndFullUpdate();
    EXPECT_FALSE(Server->IsFullUpdating());
    Server->NotifyMsg(nullptr, kT); // dropped messages are not queued: one call now
    EXPECT_EQ(A.Calls, 1);
    // The server object also answers for the IIaAFullUpdate interface.
    EXPECT_TRUE(Server.As<IIaAFullUpdate>());
}

TEST_F(MsgServer, AHandlerThatRaisesStopsTheDeliveryAndTheBookkeepingStillRuns) {
    A.Register(Server.get());
    B.Register(Server.get());
    C.Register(Server.get());
    B.OnCall = [&](IMsgServer* s) {
        // This runs on every call of B. On the second delivery C is already gone, and
        // unregistering it again neither throws nor changes the order.
        s->UnregisterMsgOwner(&C);
        if (B.Calls == 1) throw Exception(QStringLiteral("boom"));
    };
    EXPECT_THROW(Server->NotifyMsg(nullptr, kT), Exception);
    // C ran before B threw. A was never reached because the exception ended the walk.
    EXPECT_EQ(Log, (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(Impl->HandlerCount(kT), 2); // C removed at the end of the failed delivery
    Log.clear();
    Server->NotifyMsg(nullptr, kT); // B is no longer counted as running
    EXPECT_EQ(Log, (std::vector<std::string>{"B", "A"}));
}

TEST_F(MsgServer, RegisterMsgHandlersNeedsArraysOfOneLength) {
    const TGUID types[] = {kT, kU};
    const TMsgHandler handlers[] = {A.Handler(), A.Handler()};
    void* const oneData[] = {nullptr};
    void* const twoData[] = {nullptr, nullptr};
    try {
        // Two types and two handlers but only one data entry, so the call is refused. TypeCount 0
        // afterwards shows nothing was half-registered.
        Server->RegisterMsgHandlers(types, handlers, &A, oneData);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Length of parameters for register handlers is invalid."));
    }
    EXPECT_EQ(Impl->TypeCount(), 0);
    Server->RegisterMsgHandlers(types, handlers, &A, twoData);
    Server->NotifyMsg(nullptr, kT);
    Server->NotifyMsg(nullptr, kU);
    EXPECT_EQ(A.Calls, 2);
}

TEST_F(MsgServer, UnregisterRemovesOnlyThatOwnerAndEmptiedTypes) {
    A.Register(Server.get(), kT);
    A.Register(Server.get(), kU);
    B.Register(Server.get(), kT);
    // Removes both of A's handlers. kU had no other owner, so its entry goes, while kT keeps B.
    Server->UnregisterMsgOwner(&A);
    EXPECT_EQ(Impl->TypeCount(), 1);
    Server->NotifyMsg(nullptr, kT);
    Server->NotifyMsg(nullptr, kU);
    EXPECT_EQ(Log, (std::vector<std::string>{"B"}));
}

std::vector<QString> gWarnings;
// Keeps only Qt warnings. The tests install it around the code under test and restore the previous
// handler afterwards.
void CaptureWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtWarningMsg) gWarnings.push_back(msg);
}

// The last outside reference dropped by a handler: the delivery finishes on a living server,
// which goes when the delivery is over.
TEST_F(MsgServer, AHandlerMayDropTheLastReferenceToTheServer) {
    gWarnings.clear();
    const auto previous = qInstallMessageHandler(CaptureWarnings);
    IntfPtr<IMsgServer> own = CreateMsgServer();
    A.OnCall = [&](IMsgServer*) { own.reset(); };
    B.OnCall = [&](IMsgServer* s) {
        s->UnregisterMsgOwner(&A);
        s->UnregisterMsgOwner(&B);
    };
    B.Register(own.get());
    // A is registered last, so it runs first and drops the only outside reference before B is
    // reached.
    A.Register(own.get());
    own->NotifyMsg(nullptr, kT);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(own);
    EXPECT_EQ(Log, (std::vector<std::string>{"A", "B"}));
    // No leftover-handler warning means the server was freed only after B had removed both owners,
    // not at the moment A reset the pointer.
    EXPECT_TRUE(gWarnings.empty());
}

class TForgetfulForm {
public:
    // Its virtual destructor makes the class polymorphic. Its name is the class name expected in
    // the warning below.
    virtual ~TForgetfulForm() = default;
};

TEST(MsgServerRelease, HandlersLeftAreLoggedAndFreedWithoutRaising) {
    gWarnings.clear();
    const auto previous = qInstallMessageHandler(CaptureWarnings);
    auto counted = std::make_shared<int>(0);
    {
        IntfPtr<IMsgServer> s = CreateMsgServer();
        TForgetfulForm form;
        s->RegisterMsgHandler(
            kU, [counted](IMsgServer*, const TGUID&, void*, TMsgParams) {}, &form, nullptr);
        s->RegisterMsgHandler(
            kT, [counted](IMsgServer*, const TGUID&, void*, TMsgParams) {}, &form, nullptr);
        // One count for counted itself and one for the copy held by each of the two stored
        // handlers.
        EXPECT_EQ(counted.use_count(), 3);
        // The handlers are never unregistered, so releasing the server must log them instead of
        // throwing.
        EXPECT_NO_THROW(s.reset());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(counted.use_count(), 1); // the handlers were freed
    ASSERT_EQ(gWarnings.size(), 1u);
    // The count is 2, and the type named is kU, the one registered first.
    EXPECT_EQ(gWarnings[0], QStringLiteral("Not all handlers have been removed. Number of "
                                           "remaining handlers=2.\n\rClass Name of the first "
                                           "handler: TForgetfulForm\r\nGUID: "
                                           "{D19B6262-0001-0000-0000-00000000000A}"));
}

TEST(MsgServerFactory, EveryCallGivesANewServer) {
    IntfPtr<IMsgServer> a = CreateMsgServer();
    IntfPtr<IMsgServer> b = CreateMsgServer();
    // Each CreateMsgServer call yields a separate object, unlike GetMsgGroupManager below.
    EXPECT_FALSE(SameIntfObject(a, b));
}

TEST(MsgGroupManager, GroupsAreReservedOnce) {
    IntfPtr<IMsgGroupManager> m = GetMsgGroupManager();
    // GetMsgGroupManager returns the same manager each time.
    EXPECT_TRUE(SameIntfObject(m, GetMsgGroupManager()));
    m->RegisterGroup(9);
    // Negative group numbers are accepted.
    m->RegisterGroup(-3);
    struct TCase {
        std::function<void()> Call;
        const char* Message;
    };
    const TCase cases[] = {
        {[&] { m->RegisterGroup(9); }, "The messages group 9 is already reserved."},
        {[&] { m->UnregisterGroup(4); }, "The messages group 4 is not reserved!"},
    };
    for (const auto& c : cases) {
        try {
            c.Call();
            ADD_FAILURE() << "no exception for " << c.Message;
        } catch (const EMsgGroup& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.Message));
        }
    }
    // The failures changed nothing: 9 and -3 are still reserved, 4 still free.
    m->UnregisterGroup(9);
    // Both groups were still reserved, so these unregistrations succeed.
    m->UnregisterGroup(-3);
    m->RegisterGroup(4);
    m->UnregisterGroup(4);
    // Group 9 was released above, so unregistering it again throws.
    EXPECT_THROW(m->UnregisterGroup(9), EMsgGroup);
}

} // namespace
