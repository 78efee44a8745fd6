// The instance tree: names, numbering, parents, flags, nested updates, the XML form (old form
// included) and the life of the tree.
#include "BlockTestSupport.h"

#include "devcomm/Intf.OT.Presets.h"
#include "foundation/IoC.MsgServer.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// A registered class that is not an instance.
class TNotAnInstance : public TIaAObject, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IXMLPersist)
public:
    // Counts constructions, so a test can tell whether loading built one at all.
    static inline int Made = 0;
    TNotAnInstance() { ++Made; }
    void SaveToXML(IXMLNode*) override {}
    void LoadFromXML(IXMLNode*, const TXMLParams&) override {}
};

struct Instance : ::testing::Test {
    static void SetUpTestSuite() {
        // Registered once for the suite. Each constructor makes a new object and hands back its
        // identity when loading meets the matching Class attribute.
        RegisterXMLConstructor(XMLClassOf<TTestBlock>(), [](IXMLNode*, IntfPtr<IInterface>& AObj) {
            AObj = IntfPtr<IInterface>(TIaAObject::Create<TTestBlock>()->Identity());
        });
        RegisterXMLConstructor(
            XMLClassOf<TNotAnInstance>(), [](IXMLNode*, IntfPtr<IInterface>& AObj) {
                AObj = IntfPtr<IInterface>(TIaAObject::Create<TNotAnInstance>()->Identity());
            });
    }

    // Three children of a root, numbered 0, 1, 2.
    void MakeThree() {
        // Children are numbered 0, 1 and 2 in order of adding, on a root that starts with no
        // children.
        for (int i = 0; i < 3; ++i) {
            Kids.push_back(NewBlock(QStringLiteral("Kid")));
            Root->Inst->AddChild(Kids.back()->Inst);
        }
    }
    std::vector<int> Numbers(IInstance* AParent) {
        std::vector<int> out;
        for (int i = 0; i < AParent->ChildsCount(); ++i)
            out.push_back(AParent->getChilds(i)->InstanceNumber());
        return out;
    }
    // Saves into a fresh "Inst" node that the tests inspect or load back.
    IntfPtr<IXMLNode> Save(IInstance* AInst) {
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName(QStringLiteral("Inst"));
        AInst->SaveToXML(node.get());
        return node;
    }

    // Each test gets a new root, so numbering and counters start from scratch.
    IntfPtr<TTestBlock> Root = NewBlock(QStringLiteral("Root"));
    std::vector<IntfPtr<TTestBlock>> Kids;
};

TEST_F(Instance, NamesFromNameTypeNameAndNumber) {
    auto b = NewBlock();
    IInstance* inst = b->Inst;
    // With no name and no type name, NameHalf is a space, "#" and the number plus one, so number 0
    // shows as " #1".
    EXPECT_EQ(inst->Name(), QString());
    EXPECT_EQ(inst->NameHalf(), QStringLiteral(" #1"));
    EXPECT_EQ(inst->NameLong(), QStringLiteral(" #1"));
    EXPECT_EQ(inst->InstanceDescription(), QStringLiteral("Base Instance"));
    EXPECT_EQ(inst->InstanceTypeName(), QStringLiteral("Unknown type"));
    EXPECT_FALSE(inst->Modified());
    EXPECT_TRUE(inst->CanDelete() && inst->IsStored() && inst->AllowLoadName());
    inst->SetInstanceTypeName(QStringLiteral("Gain block"));
    // With no name set, the type name is used as the name.
    EXPECT_EQ(inst->Name(), QStringLiteral("Gain block"));
    EXPECT_EQ(inst->NameHalf(), QStringLiteral("Gain block #1"));
    Root->Inst->SetName(QStringLiteral("Dev"));
    Root->Inst->AddChild(inst);
    Root->Inst->AddChild(NewBlock(QStringLiteral("Gain block"))->Inst);
    // NameLong joins the parent's and the child's NameHalf with a dot. The second child has number
    // 1, shown as "#2".
    EXPECT_EQ(Root->Inst->getChilds(1)->NameLong(), QStringLiteral("Dev #1.Gain block #2"));
}

TEST_F(Instance, RenamingByMessageAndOwnPostsDoNotComeBack) {
    TMsgLog log(Root->Server(), {msgInstNameChanged});
    Root->Inst->SetName(QStringLiteral("A"));
    // A local rename posts once and marks the instance modified.
    EXPECT_EQ(log.Count(msgInstNameChanged), 1);
    EXPECT_TRUE(Root->Inst->Modified());
    // Another object (a device sharing the server, a form) renames the instance.
    IInterface* sender = nullptr;
    QString name = QStringLiteral("B");
    // The params are a pointer to the sender and the new name. A rename sent by another owner is
    // applied to the instance.
    Root->Server()->NotifyMsg(TMsgOwner(&log), msgInstNameChanged, {&sender, &name});
    EXPECT_EQ(Root->Inst->Name(), QStringLiteral("B"));
}

TEST_F(Instance, AddingTwiceKeepsOneEntryAndOneNumber) {
    TMsgLog log(Root->Server(), {msgInstChildAdded});
    auto kid = NewBlock();
    Root->Inst->AddChild(kid->Inst);
    // The second AddChild is ignored, leaving one entry and one message.
    Root->Inst->AddChild(kid->Inst);
    EXPECT_EQ(Root->Inst->ChildsCount(), 1);
    EXPECT_EQ(log.Count(msgInstChildAdded), 1);
    Root->Inst->AddChild(NewBlock()->Inst);
    // The new child gets the next number, 1.
    EXPECT_EQ(Numbers(Root->Inst), (std::vector<int>{0, 1}));
    EXPECT_EQ(kid->Inst->Parent(), Root->Inst);
}

TEST_F(Instance, UndeletableChildrenStay) {
    MakeThree();
    Kids[0]->Inst->SetCanDelete(false);
    Kids[2]->Inst->SetCanDelete(false);
    TMsgLog log(Root->Server(), {msgInstChildDeleted});
    // A child that cannot be deleted is refused with no message, and so is an instance that is not
    // a child.
    EXPECT_FALSE(Root->Inst->DeleteChild(Kids[0]->Inst));
    EXPECT_TRUE(log.Types.empty());
    EXPECT_FALSE(Root->Inst->DeleteChild(NewBlock()->Inst)); // not a child
    // Clear removes only the deletable children, keeps the others in order, and clears the removed
    // child's parent.
    Root->Inst->Clear();
    ASSERT_EQ(Root->Inst->ChildsCount(), 2);
    EXPECT_EQ(Root->Inst->getChilds(0).get(), Kids[0]->Inst);
    EXPECT_EQ(Root->Inst->getChilds(1).get(), Kids[2]->Inst);
    EXPECT_EQ(log.Count(msgInstChildDeleted), 1);
    EXPECT_EQ(Kids[1]->Inst->Parent(), nullptr);
}

TEST_F(Instance, NumbersAreNotReusedUntilRenumbered) {
    MakeThree();
    EXPECT_TRUE(Root->Inst->DeleteChild(Kids[0]->Inst));
    // Deleting number 0 leaves 1 and 2. The parent's counter still gives the next child 3, not the
    // gap.
    EXPECT_EQ(Numbers(Root->Inst), (std::vector<int>{1, 2}));
    auto k3 = NewBlock();
    Root->Inst->AddChild(k3->Inst);
    EXPECT_EQ(k3->Inst->InstanceNumber(), 3);
    Root->Inst->DeleteChild(k3->Inst);
    // Renumbering packs the children to 0 and 1 and resets the counter, so k3 now gets 2.
    Root->Inst->RenumberChilds();
    EXPECT_EQ(Numbers(Root->Inst), (std::vector<int>{0, 1}));
    Root->Inst->AddChild(k3->Inst);
    EXPECT_EQ(k3->Inst->InstanceNumber(), 2);
}

TEST_F(Instance, MovingAChildBetweenParents) {
    auto a = NewBlock(QStringLiteral("A"));
    auto b = NewBlock(QStringLiteral("B"));
    b->Inst->AddChild(NewBlock()->Inst);
    auto kid = NewBlock();
    a->Inst->AddChild(kid->Inst);
    TMsgLog log(kid->Server(), {msgInstParentChanging});
    IInstance* seen[3] = {};
    log.OnMessage = [&](const TGUID&, TMsgParams p) {
        for (int i = 0; i < 3; ++i)
            seen[i] = *static_cast<IInstance**>(p[static_cast<std::size_t>(i)]);
    };
    // Setting the current parent again posts nothing.
    kid->Inst->SetParent(a->Inst);
    EXPECT_TRUE(log.Types.empty());
    kid->Inst->SetParent(b->Inst);
    // The message carries the old parent, the child and the new parent, in that order. The child
    // leaves a and, after b's existing child number 0, gets number 1.
    EXPECT_EQ(log.Count(msgInstParentChanging), 1);
    EXPECT_EQ(seen[0], a->Inst);
    EXPECT_EQ(seen[1], kid->Inst);
    EXPECT_EQ(seen[2], b->Inst);
    EXPECT_EQ(a->Inst->ChildsCount(), 0);
    EXPECT_EQ(b->Inst->ChildsCount(), 2);
    EXPECT_EQ(kid->Inst->InstanceNumber(), 1);
    EXPECT_EQ(kid->Inst->Parent(), b->Inst);
}

TEST_F(Instance, ModifiedRisesToTheRootAndClearsTheSubtree) {
    auto child = NewBlock();
    auto grandchild = NewBlock();
    Root->Inst->AddChild(child->Inst);
    child->Inst->AddChild(grandchild->Inst);
    Root->Inst->SetModified(false);
    TMsgLog r(Root->Server(), {msgInstModifiedChanged});
    TMsgLog c(child->Server(), {msgInstModifiedChanged});
    TMsgLog g(grandchild->Server(), {msgInstModifiedChanged});
    // Marking the grandchild modified marks each ancestor up to the root.
    grandchild->Inst->SetModified(true);
    EXPECT_TRUE(child->Inst->Modified() && Root->Inst->Modified());
    // Clearing at the root clears the whole subtree. Each level posts once for true and once for
    // false, two in all.
    Root->Inst->SetModified(false);
    EXPECT_FALSE(child->Inst->Modified() || grandchild->Inst->Modified());
    for (TMsgLog* l : {&r, &c, &g})
        EXPECT_EQ(l->Count(msgInstModifiedChanged), 2);
}

TEST_F(Instance, LockingPostsOnlyOnChangeAndStaysOnTheInstance) {
    MakeThree();
    TMsgLog log(Root->Server(), {msgInstLockedChanged});
    Root->Inst->SetIsLocked(true);
    Root->Inst->SetIsLocked(true);
    // A repeated lock posts nothing more, and children are not locked along with their parent.
    EXPECT_EQ(log.Count(msgInstLockedChanged), 1);
    EXPECT_FALSE(Kids[0]->Inst->IsLocked());
}

TEST_F(Instance, NestedUpdatesHoldMessagesAndPostUpdatedOnce) {
    MakeThree();
    TMsgLog root(Root->Server(), {msgInstUpdated, msgInstLockedChanged});
    TMsgLog kid(Kids[1]->Server(), {msgInstLockedChanged});
    Root->Inst->BeginUpdate();
    Root->Inst->BeginUpdate();
    // Two nested begins: messages on the root's server and on a child's server are held.
    Kids[1]->Inst->SetIsLocked(true);
    Root->Inst->SetIsLocked(true);
    // The inner end leaves one level open, so nothing is posted yet.
    Root->Inst->EndUpdate();
    EXPECT_TRUE(root.Types.empty());
    EXPECT_TRUE(kid.Types.empty());
    Root->Inst->EndUpdate();
    // The outer end posts msgInstUpdated exactly once.
    EXPECT_EQ(root.Count(msgInstUpdated), 1);
    // Held messages are not replayed; the servers deliver again.
    Kids[1]->Inst->SetIsLocked(false);
    EXPECT_EQ(kid.Count(msgInstLockedChanged), 1);
    // An end without a begin changes nothing.
    Root->Inst->EndUpdate();
    Root->Inst->SetIsLocked(false);
    // The single count comes from the unlock just made. The lock made during the update was held
    // and dropped.
    EXPECT_EQ(root.Count(msgInstLockedChanged), 1);
}

TEST_F(Instance, ChildrenJoiningOrLeavingDuringAnUpdateKeepTheirServersBalanced) {
    MakeThree();
    auto joiner = NewBlock();
    TMsgLog joined(joiner->Server(), {msgInstLockedChanged});
    TMsgLog left(Kids[0]->Server(), {msgInstLockedChanged});
    TMsgLog moved(Kids[1]->Server(), {msgInstLockedChanged});
    auto other = NewBlock();

    Root->Inst->BeginUpdate();
    Root->Inst->AddChild(joiner->Inst);
    joiner->Inst->SetIsLocked(true); // held with the rest of the tree
    EXPECT_TRUE(joined.Types.empty());
    // A child deleted during the update leaves the held state at once.
    Root->Inst->DeleteChild(Kids[0]->Inst);
    Kids[0]->Inst->SetIsLocked(true); // out of the tree: its server delivers at once
    EXPECT_EQ(left.Count(msgInstLockedChanged), 1);
    // A child moved to another parent also delivers at once.
    Kids[1]->Inst->SetParent(other->Inst);
    Kids[1]->Inst->SetIsLocked(true);
    EXPECT_EQ(moved.Count(msgInstLockedChanged), 1);
    Root->Inst->EndUpdate();

    // After the end, no server and no instance here stays in a full update, whether it joined,
    // left or stayed.
    for (auto* b : {joiner.get(), Kids[0].get(), Kids[1].get(), Kids[2].get()}) {
        EXPECT_FALSE(b->Server()->IsFullUpdating());
        EXPECT_FALSE(dynamic_cast<TInstance*>(b->Inst)->IsFullUpdating());
    }
    joiner->Inst->SetIsLocked(false);
    Kids[0]->Inst->SetIsLocked(false);
    // Both now deliver normally. The left count of two includes the lock made while the child was
    // outside the tree.
    EXPECT_EQ(joined.Count(msgInstLockedChanged), 1);
    EXPECT_EQ(left.Count(msgInstLockedChanged), 2);
}

TEST_F(Instance, DestroyingIsDeliveredEvenDuringAnUpdate) {
    IntfPtr<IMsgServer> server = CreateMsgServer();
    IInstance* seen = nullptr;
    int count = 0;
    // Registered on the server that the shared instance below uses, under &count, so it can be
    // removed by owner at the end.
    server->RegisterMsgHandler(
        msgInstDestroying,
        [&](IMsgServer*, const TGUID&, void*, TMsgParams p) {
            seen = *static_cast<IInstance**>(p[0]);
            ++count;
        },
        TMsgOwner(&count), nullptr);
    IInstance* address = nullptr;
    {
        auto b = TIaAObject::Create<TTestBlock>();
        auto kid = NewBlock();
        b->Inst->AddChild(kid->Inst);
        // An instance sharing the test's server, inside an open update of the tree and of
        // another user of the same server.
        struct TSharedBlock : TIaAObject {
            IInstance* Inst;
            explicit TSharedBlock(IMsgServer* s) { Inst = CreateInstance(this, s).get(); }
        };
        auto shared = TIaAObject::Create<TSharedBlock>(server.get());
        address = shared->Inst;
        kid->Inst->AddChild(shared->Inst);
        // An update is opened on the tree and a separate full update on the shared server. Neither
        // is closed before the scope ends.
        b->Inst->BeginUpdate();
        server->BeginFullUpdate();
    }
    // Destroying is delivered once, for the shared instance, despite both open updates.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(seen, address);
    // The foreign update is still open; the instance's own ones are gone.
    EXPECT_TRUE(server->IsFullUpdating());
    // One EndFullUpdate balances the remaining begin.
    server->EndFullUpdate();
    EXPECT_FALSE(server->IsFullUpdating());
    // The handler is removed by owner before the locals it captures go out of scope.
    server->UnregisterMsgOwner(TMsgOwner(&count));
}

TEST_F(Instance, AFailingListenerDoesNotStopTheDestruction) {
    IntfPtr<IMsgServer> server;
    {
        auto b = NewBlock();
        auto kid = NewBlock();
        b->Inst->AddChild(kid->Inst);
        // Kept past the scope, so the handler count can be read after the block is gone.
        server = IntfPtr<IMsgServer>(b->Server());
        server->RegisterMsgHandler(
            msgInstDestroying,
            [](IMsgServer*, const TGUID&, void*, TMsgParams) {
                // The throw happens during destruction. The test passes only if it does not escape
                // the scope.
                throw Exception(QStringLiteral("listener failed"));
            },
            TMsgOwner(&server), nullptr);
    }
    // The instance went whole: its own handler is gone, the failing one is still there.
    EXPECT_EQ(dynamic_cast<TMsgServer*>(server.get())->HandlerCount(msgInstNameChanged), 0);
    // The failing handler is still registered and has to be removed by its owner.
    server->UnregisterMsgOwner(TMsgOwner(&server));
}

TEST_F(Instance, SavesStoredChildrenOnly) {
    MakeThree();
    // The unstored child is left out of the saved node.
    Kids[1]->Inst->SetIsStored(false);
    Root->Inst->SetName(QStringLiteral("Top"));
    IntfPtr<IXMLNode> node = Save(Root->Inst);
    EXPECT_EQ(node->Attribute(QStringLiteral("Name"))->AsStr(), QStringLiteral("Top"));
    EXPECT_EQ(node->Attribute(QStringLiteral("NameHalf"))->AsStr(), QStringLiteral("Top #1"));
    // InstCounter is 3 after three adds. Entries are named Child0 and Child1 in save order,
    // whatever the numbers, so Kids[2] is saved as Child1 with NameHalf "Kid #3".
    EXPECT_EQ(node->Attribute(QStringLiteral("InstCounter"))->AsInt(), 3);
    EXPECT_EQ(node->Attribute(QStringLiteral("InstanceNumber"))->AsInt(), 0);
    IntfPtr<IXMLNode> childs = node->Child(QStringLiteral("Childs"));
    EXPECT_EQ(childs->Attribute(QStringLiteral("Count"))->AsInt(), 2);
    ASSERT_EQ(childs->ChildCount(), 2);
    EXPECT_EQ(childs->Child(0)->NodeName(), QStringLiteral("Child0"));
    EXPECT_EQ(childs->Child(1)->NodeName(), QStringLiteral("Child1"));
    EXPECT_EQ(childs->Child(1)->Attribute(QStringLiteral("Class"))->AsStr(),
              QStringLiteral("TTestBlock"));
    EXPECT_EQ(childs->Child(1)->Attribute(QStringLiteral("NameHalf"))->AsStr(),
              QStringLiteral("Kid #3"));
}

TEST_F(Instance, LoadMatchesChildrenByNameHalfInPlace) {
    MakeThree();
    Kids[2]->Inst->SetName(QStringLiteral("Third"));
    IntfPtr<IXMLNode> node = Save(Root->Inst);
    Kids[2]->Inst->SetName(QStringLiteral("Kid"));
    Kids[2]->Inst->SetInstanceNumber(7);
    Root->Inst->SetName(QStringLiteral("Changed"));
    Root->Inst->SetModified(true);
    // Loading restores the root's name and the numbers of the children it matched, and clears
    // modified.
    Root->Inst->LoadFromXML(node.get(), {});
    EXPECT_EQ(Root->Inst->ChildsCount(), 3);
    EXPECT_EQ(Kids[0]->Inst->InstanceNumber(), 0);
    EXPECT_EQ(Root->Inst->Name(), QStringLiteral("Root"));
    EXPECT_FALSE(Root->Inst->Modified());
    // "Kid #3" is no longer found (its number moved to 8), so nothing matched it; and no
    // child class is expected here, so nothing was built either.
    EXPECT_EQ(Kids[2]->Inst->Name(), QStringLiteral("Kid"));

    // With AllowLoadName false, the saved name is ignored.
    Root->Inst->SetAllowLoadName(false);
    Root->Inst->SetName(QStringLiteral("Kept"));
    Root->Inst->LoadFromXML(node.get(), {});
    EXPECT_EQ(Root->Inst->Name(), QStringLiteral("Kept"));
}

TEST_F(Instance, OldFormMatchesOwnNameWithOneBasedNumbers) {
    Root->Inst->SetName(QStringLiteral("Out"));
    for (int i = 0; i < 2; ++i) {
        Kids.push_back(NewBlock());
        Kids.back()->Inst->SetName(QStringLiteral("Out"));
        Root->Inst->AddChild(Kids.back()->Inst);
    }
    // Both kids are named "Out" and numbered 0 and 1, shown as #1 and #2.
    ASSERT_EQ(Kids[1]->Inst->NameHalf(), QStringLiteral("Out #2"));
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Inst"));
    node->AddAttribute(QStringLiteral("InstCounter"))->SetAsInt(5);
    auto childs = node->AddChild(QStringLiteral("Childs"));
    childs->AddAttribute(QStringLiteral("Count"))->SetAsInt(1);
    auto e = childs->AddChild(QStringLiteral("Child0"));
    e->AddAttribute(QStringLiteral("Name"))->SetAsStr(QStringLiteral("Renamed"));
    e->AddAttribute(QStringLiteral("InstanceNumber"))->SetAsInt(1);
    e->AddAttribute(QStringLiteral("InstCounter"))->SetAsInt(0);
    e->AddChild(QStringLiteral("Childs"))->AddAttribute(QStringLiteral("Count"))->SetAsInt(0);
    TVersion old{1, 0, 0, 0};
    Root->Inst->LoadFromXML(node.get(), TXMLParams{&old});
    // The entry with InstanceNumber 1 matched Kids[1], which takes number 0 and the saved name.
    // Kids[0] keeps its name.
    EXPECT_EQ(Kids[1]->Inst->InstanceNumber(), 0);
    EXPECT_EQ(Kids[1]->Inst->Name(), QStringLiteral("Renamed"));
    EXPECT_EQ(Kids[0]->Inst->Name(), QStringLiteral("Out"));
    Root->Inst->AddChild(NewBlock()->Inst);
    // The loaded InstCounter of 5 gives the next child number 5.
    EXPECT_EQ(Root->Inst->getChilds(2)->InstanceNumber(), 5);
}

TEST_F(Instance, FilesBuildOnlyTheChildKindsTheParentExpects) {
    auto source = NewBlock(QStringLiteral("Source"));
    source->Inst->AddChild(NewBlock(QStringLiteral("Dynamic"))->Inst);
    IntfPtr<IXMLNode> node = Save(source->Inst);
    auto e = node->Child(QStringLiteral("Childs"))->AddChild(QStringLiteral("Child1"));
    e->AddAttribute(QStringLiteral("Class"))->SetAsStr(QStringLiteral("TNotAnInstance"));
    // Adds an entry for a registered class that is not an instance, and raises Count to two to
    // cover it.
    node->Child(QStringLiteral("Childs"))->Attribute(QStringLiteral("Count"))->SetAsInt(2);

    TNotAnInstance::Made = 0;
    auto target = NewBlock(QStringLiteral("Target"));
    // The target has no child classes set, so nothing is built and neither constructor runs.
    target->Inst->LoadFromXML(node.get(), {});
    EXPECT_EQ(target->Inst->ChildsCount(), 0);
    EXPECT_EQ(TNotAnInstance::Made, 0);

    IntfPtr<IInstanceChildClasses> kinds =
        IntfPtr<IInstance>(target->Inst).As<IInstanceChildClasses>();
    ASSERT_TRUE(kinds);
    // With both classes allowed, TTestBlock is built and added. TNotAnInstance is built too, as
    // Made shows, but is not added.
    kinds->SetChildClasses({QStringLiteral("TTestBlock"), QStringLiteral("TNotAnInstance")});
    target->Inst->LoadFromXML(node.get(), {});
    ASSERT_EQ(target->Inst->ChildsCount(), 1); // the object that is no instance is dropped
    EXPECT_EQ(target->Inst->getChilds(0)->Name(), QStringLiteral("Dynamic"));
    EXPECT_EQ(TNotAnInstance::Made, 1);
}

TEST_F(Instance, MalformedNodesAreRefusedBeforeAnythingChanges) {
    MakeThree();
    // A good node carrying a new name. The name check after each broken copy shows whether
    // anything was applied.
    const IntfPtr<IXMLNode> good = Save(Root->Inst);
    good->Attribute(QStringLiteral("Name"))->SetAsStr(QStringLiteral("New name"));
    struct {
        const char* What;
        std::function<void(IXMLNode*)> Break;
    } cases[] = {
        {"no Childs", [](IXMLNode* n) { n->DeleteChild(QStringLiteral("Childs")); }},
        {"no Count",
         [](IXMLNode* n) {
             n->Child(QStringLiteral("Childs"))->DeleteAttribute(QStringLiteral("Count"));
         }},
        {"no InstCounter", [](IXMLNode* n) { n->DeleteAttribute(QStringLiteral("InstCounter")); }},
        {"missing Child1",
         [](IXMLNode* n) {
             n->Child(QStringLiteral("Childs"))->DeleteChild(QStringLiteral("Child1"));
         }},
        {"Count too large",
         [](IXMLNode* n) {
             // A Count far beyond the three entries present.
             n->Child(QStringLiteral("Childs"))
                 ->Attribute(QStringLiteral("Count"))
                 ->SetAsInt(1 << 30);
         }},
        {"Count negative",
         [](IXMLNode* n) {
             n->Child(QStringLiteral("Childs"))->Attribute(QStringLiteral("Count"))->SetAsInt(-1);
         }},
    };
    for (const auto& c : cases) {
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        // Each case starts from a fresh copy, so the breaks do not add up.
        good->CopyToNode(node.get());
        c.Break(node.get());
        // Each break throws EInstanceFormat and leaves the root's name unchanged.
        EXPECT_THROW(Root->Inst->LoadFromXML(node.get(), {}), EInstanceFormat) << c.What;
        EXPECT_EQ(Root->Inst->Name(), QStringLiteral("Root")) << c.What;
    }
}

TEST_F(Instance, DroppingTheRootFreesTheWholeTree) {
    int destroyed = 0;
    IntfPtr<IMsgServer> watch;
    {
        auto root = NewBlock();
        auto kid = NewBlock();
        auto grandkid = NewBlock();
        root->Inst->AddChild(kid->Inst);
        kid->Inst->AddChild(grandkid->Inst);
        // Even a child that cannot be deleted goes with the tree.
        grandkid->Inst->SetCanDelete(false);
        watch = IntfPtr<IMsgServer>(grandkid->Server());
        watch->RegisterMsgHandler(
            msgInstDestroying, [&](IMsgServer*, const TGUID&, void*, TMsgParams) { ++destroyed; },
            TMsgOwner(&destroyed), nullptr);
    }
    // The grandchild's destroying message was delivered exactly once.
    EXPECT_EQ(destroyed, 1);
    watch->UnregisterMsgOwner(TMsgOwner(&destroyed));
}

// A device model whose instance keeps presets in the model's bank.
class TPresetModel : public TIaAObject {
public:
    // Two servers are used: the owner server, which also carries the bank of two presets, and the
    // instance's own server.
    TPresetModel() : FOwnerServer(CreateMsgServer()), FServer(CreateMsgServer()) {
        Inst = CreatePresetInstance(this, FOwnerServer.get(), FServer.get()).get();
        IntfPtr<IPreseteable> bank;
        CreatePreseteable(this, FOwnerServer.get(), 2, bank);
        Bank = bank.get();
    }
    IMsgServer* OwnerServer() const { return FOwnerServer.get(); }
    IInstance* Inst;
    IPreseteable* Bank;

private:
    IntfPtr<IMsgServer> FOwnerServer;
    IntfPtr<IMsgServer> FServer;
};

TEST_F(Instance, PresetInstanceStoresWhenSavedAndNotWhenTheBankStored) {
    auto model = TIaAObject::Create<TPresetModel>();
    ASSERT_TRUE(IntfPtr<IInstance>(model->Inst).As<IPresetInstance>());
    EXPECT_EQ(IntfPtr<IInstance>(model->Inst).As<IPresetInstance>()->OwnerMsgServer(),
              model->OwnerServer());
    // Preset 0 points at the model, so a store fills preset 0's info.
    model->Bank->getPresets(0)->SetPresetInstance(model->Identity());
    TMsgLog log(model->OwnerServer(), {msgPresetStore});
    auto kid = NewBlock();
    model->Inst->AddChild(kid->Inst);
    // Adding a child marks the preset instance modified.
    EXPECT_TRUE(model->Inst->Modified());
    // Clearing modified stores: one msgPresetStore appears on the owner server, and preset 0's
    // info now holds the saved tree with its one child.
    model->Inst->SetModified(false);
    EXPECT_EQ(log.Count(msgPresetStore), 1);
    IntfPtr<IXMLNode> info = model->Bank->getPresets(0)->PresetInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Child(QStringLiteral("Childs"))->Attribute(QStringLiteral("Count"))->AsInt(),
              1);

    // A store reported by the bank clears the flags without storing again.
    kid->Inst->SetModified(true);
    // A store started by the bank posts its own message and clears the modified flags of the
    // instance and its child. No second store follows from clearing them.
    model->Bank->getPresets(0)->StorePresetInfo();
    EXPECT_EQ(log.Count(msgPresetStore), 2);
    EXPECT_FALSE(model->Inst->Modified());
    EXPECT_FALSE(kid->Inst->Modified());
}

} // namespace
