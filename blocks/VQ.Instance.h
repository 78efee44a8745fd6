// TInstance and TInstancePreset: the nodes of a device's instance tree. Made through
// CreateInstance and CreatePresetInstance of the creator record, always as a part of the block
// or device that owns them.
//
// Updates nest over the subtree: the outermost BeginUpdate of an instance begins one update on
// each child, and the matching EndUpdate ends it. A child that joins while an update is open
// is brought to that depth, and one that leaves has that update ended, so every message server
// of the tree leaves its full update exactly once.
//
// msgInstDestroying is delivered whatever updates are open: forms and channels that hold the
// instance must hear that it goes.
#pragma once

#include "blocks/VQ.Intf.h"

#include <vector>

namespace korvel {

class TInstance : public TIaAObject,
                  public virtual IInstance,
                  public virtual IIaAFullUpdate,
                  public virtual IInstanceChildClasses {
    KORVEL_INTERFACES(TIaAObject, IInstance, IXMLPersist, IIaAFullUpdate, IInstanceChildClasses)
public:
    TInstance(IInterface* AController, IntfPtr<IMsgServer> AMsgServer);
    ~TInstance() override;

    // IInstance
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;
    QString Name() override;
    void SetName(const QString& Value) override;
    IntfPtr<IMsgServer> MsgServer() override { return FMsgServer; }
    QString NameHalf() override;
    QString NameLong() override;
    int InstanceNumber() override { return FInstanceNumber; }
    void SetInstanceNumber(int Value) override { FInstanceNumber = Value; }
    int ChildsCount() override { return static_cast<int>(FChilds.size()); }
    IntfPtr<IInstance> getChilds(int Index) override;
    IInstance* Parent() override { return FParent; }
    void SetParent(IInstance* Value) override;
    QString InstanceTypeName() override { return FInstanceTypeName; }
    QString InstanceDescription() override { return FInstanceDescription; }
    void SetInstanceTypeName(const QString& Value) override { FInstanceTypeName = Value; }
    void SetInstanceDescription(const QString& Value) override { FInstanceDescription = Value; }
    bool Modified() override { return FModified; }
    void SetModified(bool Value) override;
    bool IsLocked() override { return FIsLocked; }
    void SetIsLocked(bool Value) override;
    bool CanDelete() override { return FCanDelete; }
    void SetCanDelete(bool Value) override { FCanDelete = Value; }
    bool IsStored() override { return FIsStored; }
    void SetIsStored(bool Value) override { FIsStored = Value; }
    bool AllowLoadName() override { return FAllowLoadName; }
    void SetAllowLoadName(bool Value) override { FAllowLoadName = Value; }
    void AddChild(IInstance* AChild) override;
    bool DeleteChild(IInstance* AChild) override;
    void Clear() override;
    void RenumberChilds() override;
    void BeginUpdate() override;
    void EndUpdate() override;

    // IIaAFullUpdate
    bool IsFullUpdating() override { return FUpdate != 0; }
    void BeginFullUpdate() override { BeginUpdate(); }
    void EndFullUpdate() override { EndUpdate(); }

    // IInstanceChildClasses
    QStringList ChildClasses() override { return FChildClasses; }
    void SetChildClasses(const QStringList& Value) override { FChildClasses = Value; }

    // IIaAObject hooks of a part.
    void ControllerConstructed() override;
    void ControllerDestroying() override;

    // The depth of open updates (for tests and diagnostics).
    int UpdateDepth() const { return FUpdate; }
    // The sender identity of this instance's messages.
    TMsgOwner MsgOwner() const { return TMsgOwner(this); }

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    virtual void NameChanged() {}
    virtual void ModifiedChanged();

    // Posts a message of this instance on its own server.
    void Notify(const TGUID& AType, std::initializer_list<void*> AParams);

    QString FName;
    IntfPtr<IMsgServer> FMsgServer;
    IInstance* FSelfAsInstance = nullptr; // not counted
    std::vector<IntfPtr<IInstance>> FChilds;
    int FInstanceCount = 0;
    int FInstanceNumber = 0;
    QString FInstanceDescription;
    QString FInstanceTypeName;
    IInstance* FParent = nullptr; // not counted
    bool FModified = false;
    bool FCanDelete = true;
    bool FIsStored = true;
    bool FIsLocked = false;
    int FUpdate = 0;
    bool FSettingParent = false;
    bool FAllowLoadName = true;
    QStringList FChildClasses;

private:
    // Takes every child off the list (last first) and clears its parent, CanDelete or not.
    void ReleaseChilds();
    // Takes AChild off the list without asking it; true when it was there.
    bool RemoveFromList(IInstance* AChild);
    // Drops a child's entry without releasing it (the child is being destroyed).
    void ForgetChild(IInstance* AChild);
    // A child that leaves the tree while an update is open leaves that update too.
    void LeaveUpdate(IInstance* AChild);
    bool FServerFullUpdateEnded = false;
};

class TInstancePreset : public TInstance, public virtual IPresetInstance {
    KORVEL_INTERFACES(TInstance, IPresetInstance)
public:
    TInstancePreset(IInterface* AController, IMsgServer* AOwnerMsgServer,
                    IntfPtr<IMsgServer> AMsgServer);

    IMsgServer* OwnerMsgServer() override { return FOwnerMsgServer; }
    bool PresetStoring() const { return FPresetStoring; }

    void ControllerConstructed() override;
    void ControllerDestroying() override;

protected:
    void BeforeDestruction() override;
    void ModifiedChanged() override;

    bool FPresetStoring = false;
    IMsgServer* FOwnerMsgServer = nullptr; // not counted

private:
    bool FOwnerRegistered = false;
};

// Malformed instance data (a node without "Childs", "Count", a "Child" element or
// "InstCounter").
class EInstanceFormat : public EBlocksException {
public:
    using EBlocksException::EBlocksException;
};

} // namespace korvel
