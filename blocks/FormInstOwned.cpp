#include "blocks/FormInstOwned.h"

#include "foundation/AfterThisCall.h"

#include <QChildEvent>
#include <QPointer>

namespace korvel {

TFormInstOwned::TFormInstOwned(QWidget* AOwner) : QWidget(AOwner) {
    FFullLayout = new QWidget(this);
    FFullLayout->setObjectName(QStringLiteral("FullLayout"));
    FFullLayout->setGeometry(rect());
    FFullLayout->show();
}

TFormInstOwned::~TFormInstOwned() {
    GuardedCall("TFormInstOwned.Destroy", [&] { UnregisterHandlers(); });
}

HResult TFormInstOwned::QueryInterface(const TGUID& iid, void** obj) {
    if (!obj) return E_NOINTERFACE;
    if (iid == IInstOwned::IID || iid == IInterface::IID) {
        *obj = static_cast<IInstOwned*>(this);
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

TMsgOwner TFormInstOwned::MsgOwner() const {
    // Taken once the form is whole (its first instance) and kept, so that the destructor
    // unregisters exactly what was registered.
    if (!FMsgOwner.Object) FMsgOwner = TMsgOwner(static_cast<const QWidget*>(this));
    return FMsgOwner;
}

void TFormInstOwned::UnregisterHandlers() {
    if (FServer) FServer->UnregisterMsgOwner(MsgOwner());
    FServer.reset();
}

void TFormInstOwned::SetInstOwner(IInstance* Value) {
    if (Value == FInstance) return;
    UnregisterHandlers();
    DoSetInstanceOwner(Value);
    if (!FInstance) return;
    FServer = FInstance->MsgServer();
    if (!FServer) return;
    // The server may be shared: only this form's instance concerns it.
    auto isMine = [this](TMsgParams AParams) {
        return !AParams.empty() && AParams[0] &&
               *static_cast<IInstance* const*>(AParams[0]) == FInstance;
    };
    FServer->RegisterMsgHandler(
        msgInstDestroying,
        [this, isMine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (isMine(AParams)) SetInstOwner(nullptr);
        },
        MsgOwner(), nullptr);
    FServer->RegisterMsgHandler(
        msgInstLockedChanged,
        [this, isMine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (isMine(AParams) && FInstance) SetBlockLocked(FInstance->IsLocked());
        },
        MsgOwner(), nullptr);
}

void TFormInstOwned::DoSetInstanceOwner(IInstance* AOwner) {
    FInstance = AOwner;
    if (FInstance) SetBlockLocked(FInstance->IsLocked());
}

void TFormInstOwned::SetBlockLocked(bool Value) {
    if (Value == FBlockLocked) return;
    FBlockLocked = Value;
    UpdateBlockLocked();
}

void TFormInstOwned::UpdateBlockLocked() {
    FFullLayout->setEnabled(!FBlockLocked);
}

void TFormInstOwned::childEvent(QChildEvent* AEvent) {
    QWidget::childEvent(AEvent);
    if (AEvent->type() != QEvent::ChildAdded || !FFullLayout) return;
    // Re-parenting inside the notice would pull the control away while Qt is still adding
    // it; it moves right after (and at the latest when the form is shown).
    QPointer<QObject> child = AEvent->child();
    if (!child || child == FFullLayout || !child->isWidgetType()) return;
    RunAfterThisCall("TFormInstOwned.AdoptDirectChildren", this, [this] { AdoptDirectChildren(); });
}

void TFormInstOwned::AdoptDirectChildren() {
    const QList<QWidget*> direct = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : direct) {
        if (w == FFullLayout || w->isWindow()) continue;
        const bool visible = !w->isHidden();
        w->setParent(FFullLayout);
        w->setVisible(visible);
    }
}

void TFormInstOwned::showEvent(QShowEvent* AEvent) {
    AdoptDirectChildren();
    QWidget::showEvent(AEvent);
}

void TFormInstOwned::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    // Once moved into another window the content follows its place there, not this form.
    if (FFullLayout->parentWidget() == this) FFullLayout->setGeometry(rect());
}

} // namespace korvel
