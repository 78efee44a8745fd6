/*
 * Keeps a tree of named instances with numbered children, a modified flag and nested updates, all
 * reported through a message server. Parent and child links can be set from either side, since
 * SetParent, AddChild and DeleteChild call each other. A flag, a membership check and an equality
 * check stop each round trip after one pass. Each update level is also a full update on the
 * server; the constructor opens one, which ControllerConstructed closes once the owner is built.
 * Children are saved under a Childs node and loaded back by matching their short names, and the
 * preset variant clears its modified flag when its owner's server announces a preset store.
 */
#include "blocks/VQ.Instance.h"

#include "devcomm/Intf.OT.Presets.h"
#include "foundation/FlagGuard.h"
#include "foundation/Intf.ProgressManager.h"
#include "foundation/ScopeExit.h"

#include <algorithm>

namespace korvel {

namespace {

// Name treats this exact text as no type name at all.
const QString UnknownType = QStringLiteral("Unknown type");

// How many foreign full updates of a shared server are lifted to deliver msgInstDestroying.
constexpr int MaxLiftedUpdates = 256;

bool Contains(const std::vector<IntfPtr<IInstance>>& AList, IInstance* AChild) {
    return std::any_of(AList.begin(), AList.end(), [&](const IntfPtr<IInstance>& c) {
        return SameIntfObject(c.get(), AChild);
    });
}

// The element an instance node must have; raises EInstanceFormat when it is missing.
IntfPtr<IXMLNode> NeedChild(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLNode> child = ANode->Child(AName);
    if (!child)
        throw EInstanceFormat(
            QStringLiteral("Malformed instance data: \"%1\" is missing").arg(AName));
    return child;
}
IntfPtr<IXMLAttribute> NeedAttribute(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
    if (!a)
        throw EInstanceFormat(
            QStringLiteral("Malformed instance data: \"%1\" is missing").arg(AName));
    return a;
}

// Releases a progress ticket on every way out.
class TLoadTicket {
public:
    // The interrupt callback holds a reference to the caller's flag, which must live as long as
    // the ticket.
    TLoadTicket(int ASteps, bool& AInterrupted) : FManager(GetProgressManager()) {
        FTicket = FManager->getTicket(
            ASteps, TInterruptEvent([&AInterrupted] { AInterrupted = true; }), QString());
    }
    ~TLoadTicket() {
        GuardedCall("TInstance.LoadFromXML", [&] { FManager->releaseTicket(FTicket); });
    }
    void Inc() { FManager->incTicket(FTicket, 1); }

private:
    IntfPtr<IProgressManager> FManager;
    int FTicket = -1;
};

} // namespace

TInstance::TInstance(IInterface* AController, IntfPtr<IMsgServer> AMsgServer)
    : TIaAObject(AController), FMsgServer(std::move(AMsgServer)),
      FInstanceDescription(QStringLiteral("Base Instance")), FInstanceTypeName(UnknownType) {
    // Nothing is delivered until the owner is whole.
    if (FMsgServer) FMsgServer->BeginFullUpdate();
}

TInstance::~TInstance() = default;

void TInstance::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    FSelfAsInstance = this;
    // SetName returns at once for an equal name, so a message carrying the current name changes
    // nothing.
    if (FMsgServer)
        FMsgServer->RegisterMsgHandler(
            msgInstNameChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                // The new name is the second parameter. Shorter lists and a null second entry are
                // ignored.
                if (AParams.size() >= 2 && AParams[1])
                    SetName(*static_cast<const QString*>(AParams[1]));
            },
            MsgOwner(), nullptr);
    // Made outside its owner's construction (or without owner): the owner is whole already.
    if (!Controller() || !GetObjectStatus().contains(ioCreating)) ControllerConstructed();
}

void TInstance::ControllerConstructed() {
    // Runs once: the flag keeps the constructor's full update from being ended twice.
    if (FServerFullUpdateEnded) return;
    // A newly built instance starts unmodified.
    SetModified(false);
    FServerFullUpdateEnded = true;
    if (FMsgServer) FMsgServer->EndFullUpdate();
}

void TInstance::ControllerDestroying() {
    ReleaseChilds();
}

void TInstance::BeforeDestruction() {
    // Children go first, while the parent link and the server are still in place.
    GuardedCall("TInstance.BeforeDestruction", [&] { ReleaseChilds(); });
    if (FParent) {
        IInstance* parent = FParent;
        FParent = nullptr;
        GuardedCall("TInstance.BeforeDestruction", [&] {
            // A parent still listing a child that goes: the entry's count belongs to this
            // very destruction and must not be released again.
            if (auto* p = dynamic_cast<TInstance*>(parent)) p->ForgetChild(this);
        });
    }
    if (FMsgServer) {
        // The updates this instance holds on its server end with it.
        int own = FUpdate + (FServerFullUpdateEnded ? 0 : 1);
        FUpdate = 0;
        FServerFullUpdateEnded = true;
        for (; own > 0; --own)
            FMsgServer->EndFullUpdate();
        // Those of others sharing the server are lifted for this one message: whoever holds
        // this instance must hear that it goes.
        int lifted = 0;
        // Capped, so a server that keeps reporting full updating cannot hold this loop forever.
        while (FMsgServer->IsFullUpdating() && lifted < MaxLiftedUpdates) {
            FMsgServer->EndFullUpdate();
            ++lifted;
        }
        GuardedCall("TInstance.BeforeDestruction",
                    [&] { Notify(msgInstDestroying, {&FSelfAsInstance}); });
        // The lifted updates are put back, so the other holders find their server as they left it.
        for (; lifted > 0; --lifted)
            FMsgServer->BeginFullUpdate();
        GuardedCall("TInstance.BeforeDestruction",
                    [&] { FMsgServer->UnregisterMsgOwner(MsgOwner()); });
    }
    // Cleared last, after the destroying message has carried it.
    FSelfAsInstance = nullptr;
    TIaAObject::BeforeDestruction();
}

void TInstance::Notify(const TGUID& AType, std::initializer_list<void*> AParams) {
    if (FMsgServer) FMsgServer->NotifyMsg(MsgOwner(), AType, AParams);
}

QString TInstance::Name() {
    if (!FName.isEmpty()) return FName;
    // With neither a name nor a known type, the name is empty.
    if (FInstanceTypeName != UnknownType) return FInstanceTypeName;
    return {};
}

void TInstance::SetName(const QString& Value) {
    if (Value == FName) return;
    FName = Value;
    NameChanged();
    QString name = Value;
    // Sent as pointers to this instance and to a copy of the new name.
    Notify(msgInstNameChanged, {&FSelfAsInstance, &name});
    // Also marks every ancestor modified.
    SetModified(true);
}

QString TInstance::NameHalf() {
    // Example: the name "Gain" with number 0 gives "Gain #1". Widening to qint64 keeps the plus
    // one from overflowing.
    return Name() + QStringLiteral(" #") +
           QString::number(static_cast<qint64>(FInstanceNumber) + 1);
}

QString TInstance::NameLong() {
    // Example: a child of the root gives "Root #1.Gain #1", while a root has only its own short
    // name.
    if (FParent) return FParent->NameLong() + QLatin1Char('.') + NameHalf();
    return NameHalf();
}

IntfPtr<IInstance> TInstance::getChilds(int Index) {
    if (Index < 0 || Index >= ChildsCount()) return {};
    return FChilds[static_cast<std::size_t>(Index)];
}

void TInstance::SetParent(IInstance* Value) {
    // The flag stops the re-entry that DeleteChild and AddChild cause below.
    if (FSettingParent || SameIntfObject(Value, FParent)) return;
    const TFlagGuard settingParent(FSettingParent);
    IInstance* old = FParent;
    if (old) Notify(msgInstParentChanging, {&old, &FSelfAsInstance, &Value});
    // Set before the calls below, so when the new parent's AddChild calls back here, the parent
    // already matches and nothing repeats.
    FParent = Value;
    // The old parent's DeleteChild calls SetParent(nullptr) on this instance, and the flag makes
    // that call return at once.
    if (old) old->DeleteChild(this);
    if (Value) Value->AddChild(this);
}

void TInstance::AddChild(IInstance* AChild) {
    // A null or already listed child is ignored, which also ends the call back from the child's
    // SetParent.
    if (!AChild || Contains(FChilds, AChild)) return;
    FChilds.emplace_back(AChild);
    AChild->SetParent(this);
    // Numbers come from a counter that only grows here, so a removed child's number is not reused
    // until RenumberChilds. Example: with children 0, 1 and 2, deleting 1 and adding one gives the
    // new child 3.
    AChild->SetInstanceNumber(FInstanceCount++);
    // It joins the update that is open here.
    if (FUpdate > 0) AChild->BeginUpdate();
    Notify(msgInstChildAdded, {&FSelfAsInstance, &AChild});
    SetModified(true);
}

bool TInstance::RemoveFromList(IInstance* AChild) {
    for (auto it = FChilds.begin(); it != FChilds.end(); ++it)
        if (SameIntfObject(it->get(), AChild)) {
            // Held so the child outlives the erase while its update is ended.
            IntfPtr<IInstance> keep = std::move(*it);
            FChilds.erase(it);
            LeaveUpdate(keep.get());
            return true;
        }
    return false;
}

void TInstance::ForgetChild(IInstance* AChild) {
    // Compared by address: the child's owner is half destroyed already.
    for (auto it = FChilds.begin(); it != FChilds.end(); ++it)
        if (it->get() == AChild) {
            (void)it->detach();
            FChilds.erase(it);
            return;
        }
}

void TInstance::LeaveUpdate(IInstance* AChild) {
    // Ends the one update level the child took on when this instance's update opened or when it
    // joined one.
    if (FUpdate > 0 && AChild) AChild->EndUpdate();
}

bool TInstance::DeleteChild(IInstance* AChild) {
    // A child that refuses deletion, or one not listed here, stays and gives false.
    if (!AChild || !AChild->CanDelete() || !Contains(FChilds, AChild)) return false;
    // Keeps the child alive through the unlinking and the message, even if the list held its last
    // reference.
    IntfPtr<IInstance> keep(AChild);
    RemoveFromList(AChild);
    // The child's SetParent calls back into DeleteChild, which now finds it unlisted and returns
    // false.
    AChild->SetParent(nullptr);
    IInstance* child = AChild;
    Notify(msgInstChildDeleted, {&FSelfAsInstance, &child});
    SetModified(true);
    return true;
}

void TInstance::Clear() {
    for (int i = ChildsCount() - 1; i >= 0; --i) {
        // A deletion message handler may remove other children, so an index past the end is
        // skipped. Children that refuse deletion stay.
        if (i >= ChildsCount()) continue;
        IntfPtr<IInstance> child = FChilds[static_cast<std::size_t>(i)];
        DeleteChild(child.get());
    }
}

// Unlike Clear, this ignores CanDelete and sends no msgInstChildDeleted.
void TInstance::ReleaseChilds() {
    while (!FChilds.empty()) {
        IntfPtr<IInstance> child = std::move(FChilds.back());
        FChilds.pop_back();
        GuardedCall("TInstance.ReleaseChilds", [&] {
            LeaveUpdate(child.get());
            // The child's SetParent calls DeleteChild here, which finds it already unlisted.
            child->SetParent(nullptr);
        });
        GuardedCall("TInstance.ReleaseChilds", [&] { child.reset(); });
    }
}

void TInstance::RenumberChilds() {
    for (std::size_t i = 0; i < FChilds.size(); ++i) {
        FChilds[i]->SetInstanceNumber(static_cast<int>(i));
        FChilds[i]->RenumberChilds();
    }
    // Afterwards the numbers run from 0 to count minus 1 at every level, and the next added child
    // continues from there. Example: numbers 0, 2 and 3 become 0, 1 and 2, and the counter becomes
    // 3.
    FInstanceCount = ChildsCount();
}

void TInstance::SetModified(bool Value) {
    if (Value == FModified) return;
    FModified = Value;
    // Clearing runs down the tree and setting runs up it, so a modified grandchild marks its
    // parent and the root.
    if (!Value) {
        for (std::size_t i = 0; i < FChilds.size(); ++i)
            FChilds[i]->SetModified(false);
    } else if (FParent) {
        FParent->SetModified(true);
    }
    // Not reached when the value is already set, so an unchanged flag sends no message.
    ModifiedChanged();
}

void TInstance::ModifiedChanged() {
    Notify(msgInstModifiedChanged, {&FSelfAsInstance});
}

void TInstance::SetIsLocked(bool Value) {
    if (Value == FIsLocked) return;
    FIsLocked = Value;
    Notify(msgInstLockedChanged, {&FSelfAsInstance});
}

void TInstance::BeginUpdate() {
    // Children join only at the first level; later levels count here alone. EndUpdate ends the
    // children only when the count returns to zero.
    if (FUpdate == 0)
        for (std::size_t i = 0; i < FChilds.size(); ++i)
            FChilds[i]->BeginUpdate();
    ++FUpdate;
    // Each level is one full update on the server, ended one for one in EndUpdate.
    if (FMsgServer) FMsgServer->BeginFullUpdate();
}

void TInstance::EndUpdate() {
    // An end without a begin would leave the server deaf for good.
    if (FUpdate <= 0) return;
    --FUpdate;
    if (FMsgServer) FMsgServer->EndFullUpdate();
    if (FUpdate == 0) {
        // A copy: a handler may change the tree.
        const std::vector<IntfPtr<IInstance>> childs = FChilds;
        for (const auto& c : childs)
            c->EndUpdate();
        // Sent after the children have finished theirs.
        Notify(msgInstUpdated, {&FSelfAsInstance});
    }
}

void TInstance::SaveToXML(IXMLNode* ANode) {
    if (!ANode) return;
    auto set = [&](const QString& AName) {
        IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
        return a ? a : ANode->AddAttribute(AName);
    };
    set(QStringLiteral("Name"))->SetAsStr(Name());
    set(QStringLiteral("NameHalf"))->SetAsStr(NameHalf());
    set(QStringLiteral("InstCounter"))->SetAsInt(FInstanceCount);
    set(QStringLiteral("InstanceNumber"))->SetAsInt(FInstanceNumber);
    // An old Childs node is replaced, not merged.
    if (ANode->Child(QStringLiteral("Childs"))) ANode->DeleteChild(QStringLiteral("Childs"));
    IntfPtr<IXMLNode> childs = ANode->AddChild(QStringLiteral("Childs"));
    int written = 0;
    for (const auto& c : FChilds) {
        IntfPtr<IIaAObject> aggregate;
        // Children that are not stored, or lack the aggregate interface, are skipped. The Child
        // indexes stay dense over the written ones.
        if (!c->IsStored() || !Supports<IIaAObject>(c, aggregate)) continue;
        IntfPtr<IXMLNode> e = childs->AddChild(QStringLiteral("Child%1").arg(written));
        SaveObjectToXML(e.get(), aggregate.get());
        ++written;
    }
    // Count holds the number written, which LoadFromXML checks the elements against.
    childs->AddAttribute(QStringLiteral("Count"))->SetAsInt(written);
}

void TInstance::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    if (!ANode) return;
    const TVersion version = XMLLoadVersion(AParams);
    // Older files name their children differently, as handled below.
    const bool older = IsVersionLower(version, XMLCurrentFormVersion);
    // The whole node is checked before anything changes.
    IntfPtr<IXMLNode> childs = NeedChild(ANode, QStringLiteral("Childs"));
    const int count = NeedAttribute(childs.get(), QStringLiteral("Count"))->AsInt();
    const int instCounter = NeedAttribute(ANode, QStringLiteral("InstCounter"))->AsInt();
    // Example: a Count of 3 with only two elements under Childs throws before anything is loaded.
    if (count < 0 || count > childs->ChildCount())
        throw EInstanceFormat(
            QStringLiteral("Malformed instance data: %1 children announced, %2 present")
                .arg(count)
                .arg(childs->ChildCount()));
    std::vector<IntfPtr<IXMLNode>> elements;
    elements.reserve(static_cast<std::size_t>(count));
    // Child0 up to Child(count minus 1) must all be present.
    for (int i = 0; i < count; ++i)
        elements.push_back(NeedChild(childs.get(), QStringLiteral("Child%1").arg(i)));

    // The file's name replaces the current one only when loading names is allowed.
    if (IntfPtr<IXMLAttribute> name = ANode->Attribute(QStringLiteral("Name"));
        name && FAllowLoadName)
        SetName(name->AsStr());

    bool interrupted = false;
    TLoadTicket ticket(count, interrupted);
    for (const IntfPtr<IXMLNode>& e : elements) {
        IntfPtr<IXMLAttribute> number = e->Attribute(QStringLiteral("InstanceNumber"));
        QString key;
        if (older) {
            // Older files have no NameHalf, so the key is built from this instance's name and the
            // stored number. Example: the name "Gain" and number 2 give "Gain #3".
            if (number) key = Name() + QStringLiteral(" #") + QString::number(number->AsInt() + 1);
        } else if (IntfPtr<IXMLAttribute> half = e->Attribute(QStringLiteral("NameHalf"))) {
            key = half->AsStr();
        }
        IntfPtr<IInstance> child;
        // An existing child with the same short name is loaded in place instead of being created
        // anew.
        if (!key.isEmpty())
            for (const auto& c : FChilds)
                if (c->NameHalf() == key) {
                    child = c;
                    break;
                }
        if (child) {
            IntfPtr<IIaAObject> aggregate;
            if (Supports<IIaAObject>(child, aggregate))
                LoadObjectFromXML(e.get(), aggregate.get(), AParams);
        } else {
            // Only the kinds of child this instance's owner expects are built from a file.
            IntfPtr<IXMLAttribute> cls = e->Attribute(QStringLiteral("Class"));
            // A child with no Class attribute, or with a class this instance does not list, is
            // skipped.
            if (cls && FChildClasses.contains(cls->AsStr())) {
                IntfPtr<IInterface> created = CreateObjectFromXML(e.get(), AParams);
                child = FindPart<IInstance>(created);
                if (child) AddChild(child.get());
            }
        }
        if (child && number) child->SetInstanceNumber(number->AsInt() - (older ? 1 : 0));
        // Stops after the current element once the progress manager asks to interrupt. Children
        // already loaded stay.
        if (interrupted) break;
        ticket.Inc();
    }
    // The saved counter is taken as is, so numbers given later continue from the file's counter.
    FInstanceCount = instCounter;
    // Set directly, so no message is sent and neither the parent nor the children change.
    FModified = false;
}

// ---------------------------------------------------------------------------- TInstancePreset

TInstancePreset::TInstancePreset(IInterface* AController, IMsgServer* AOwnerMsgServer,
                                 IntfPtr<IMsgServer> AMsgServer)
    : TInstance(AController, std::move(AMsgServer)), FOwnerMsgServer(AOwnerMsgServer) {}

void TInstancePreset::ControllerConstructed() {
    TInstance::ControllerConstructed();
    // Registered once, and only when an owner server was given.
    if (FOwnerRegistered || !FOwnerMsgServer) return;
    FOwnerRegistered = true;
    FOwnerMsgServer->RegisterMsgHandler(
        msgPresetStore,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
            // Marks the store as in progress, so ModifiedChanged does not write the preset info
            // back while the store itself clears the flag.
            FPresetStoring = true;
            // Clears the flag when the handler leaves.
            const TScopeExit clear("TInstancePreset.PresetStore",
                                   [this] { FPresetStoring = false; });
            SetModified(false);
        },
        MsgOwner(), nullptr);
}

void TInstancePreset::ControllerDestroying() {
    TInstance::ControllerDestroying();
    // The owner's server may go with the owner before this part does.
    if (FOwnerMsgServer) FOwnerMsgServer->UnregisterMsgOwner(MsgOwner());
    // Cleared so BeforeDestruction does not unregister a second time on a server that may be gone.
    FOwnerMsgServer = nullptr;
}

void TInstancePreset::BeforeDestruction() {
    GuardedCall("TInstancePreset.BeforeDestruction", [&] {
        if (FOwnerMsgServer) FOwnerMsgServer->UnregisterMsgOwner(MsgOwner());
    });
    TInstance::BeforeDestruction();
    FOwnerMsgServer = nullptr;
}

void TInstancePreset::ModifiedChanged() {
    // Only a clear that is not part of a store writes the current preset's info.
    if (!FModified && !FPresetStoring)
        if (IntfPtr<IPreseteable> bank = FindPreseteable(static_cast<IInstance*>(this)))
            if (IntfPtr<IPreset> current = bank->PresetCurrent()) current->StorePresetInfo();
    TInstance::ModifiedChanged();
}

// ---------------------------------------------------------------------------- creators

_CreateInst CreateInstance = [](IInterface* AOwner, IMsgServer* AMsgServer) {
    // The given server is wrapped in an IntfPtr, which the instance keeps as its own server.
    return IntfPtr<IInstance>(
        TIaAObject::Create<TInstance>(AOwner, IntfPtr<IMsgServer>(AMsgServer)).get());
};

_CreatePresetInst CreatePresetInstance = [](IInterface* AOwner, IMsgServer* AOwnerMsgServer,
                                            IMsgServer* AMsgServer) {
    return IntfPtr<IInstance>(TIaAObject::Create<TInstancePreset>(AOwner, AOwnerMsgServer,
                                                                  IntfPtr<IMsgServer>(AMsgServer))
                                  .get());
};

} // namespace korvel
