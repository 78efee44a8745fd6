// TFormInstOwned: the base of every form that edits an instance. All its content lives in one
// full layout, disabled while the instance is locked; the form registers its message handlers
// on its instance's server and moves them all when it is given another instance. It lets go of
// an instance that is destroyed and stays open without one.
#pragma once

#include "blocks/VQ.Intf.h"

#include <QImage>
#include <QWidget>

namespace korvel {

class TFormInstOwned : public QWidget, public IInstOwned {
    Q_OBJECT
public:
    explicit TFormInstOwned(QWidget* AOwner = nullptr);
    ~TFormInstOwned() override;

    // IInterface: the form is owned by Qt; counting does nothing.
    HResult QueryInterface(const TGUID& iid, void** obj) override;
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    // IInstOwned
    IInstance* InstOwner() override { return FInstance; }
    void SetInstOwner(IInstance* Value) override;

    bool BlockLocked() const { return FBlockLocked; }
    void SetBlockLocked(bool Value);
    QImage Icon() { return GetIcon(); }
    QWidget* FullLayout() const { return FFullLayout; }
    // The owner identity of the form's message handlers (descendants register with it).
    TMsgOwner MsgOwner() const;
    // Moves controls placed on the form itself into the full layout now (it happens by itself
    // right after they are added, and when the form is shown).
    void AdoptDirectChildren();

protected:
    // Stores the instance; descendants register their own handlers after calling the base.
    virtual void DoSetInstanceOwner(IInstance* AOwner);
    // Enables the full layout exactly when the block is not locked.
    virtual void UpdateBlockLocked();
    virtual QImage GetIcon() { return {}; }

    void childEvent(QChildEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

    // The server the handlers are registered on (held while registered).
    IMsgServer* InstServer() const { return FServer.get(); }

private:
    void UnregisterHandlers();

    QWidget* FFullLayout = nullptr;
    IInstance* FInstance = nullptr; // not counted
    IntfPtr<IMsgServer> FServer;
    bool FBlockLocked = false;
    mutable TMsgOwner FMsgOwner;
};

} // namespace korvel
