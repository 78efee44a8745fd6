/*
 * Line edits share one context menu that is created lazily, counted by a global user count, and
 * re-bound to whichever edit opens it.
 */
#include "ui/FMX.BugSolver.Edit.h"

#include "foundation/SafeCall.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

namespace korvel {

namespace {
// The QPointer turns null if the menu is deleted elsewhere, which lets the constructor rebuild it.
QPointer<QMenu> gSharedMenu;
int gEditCount = 0;

QMenu* BuildSharedMenu() {
    auto* m = new QMenu();
    m->setObjectName(QStringLiteral("EditContextMenu"));
    const struct {
        const char* name;
        const char* text;
    } items[] = {{"cut", "Cut"},       {"copy", "Copy"},   {"paste", "Paste"},
                 {"delete", "Delete"}, {nullptr, nullptr}, {"selectall", "Select All"}};
    for (const auto& i : items) {
        if (!i.name) {
            m->addSeparator();
            continue;
        }
        QAction* a = m->addAction(QString::fromLatin1(i.text));
        a->setObjectName(QString::fromLatin1(i.name));
    }
    return m;
}
} // namespace

TEdit::TEdit(QWidget* AParent) : QLineEdit(AParent) {
    // Rebuilds on the first edit, or when the pointer was cleared.
    if (gEditCount++ == 0 || !gSharedMenu) gSharedMenu = BuildSharedMenu();
}

TEdit::~TEdit() {
    // The last edit to go deletes the menu.
    if (--gEditCount == 0 && gSharedMenu) {
        delete gSharedMenu.data();
        gSharedMenu = nullptr;
    }
}

QMenu* TEdit::SharedContextMenu() {
    return gSharedMenu;
}

int TEdit::SharedContextMenuUsers() {
    return gEditCount;
}

QMenu* TEdit::PrepareContextMenu() {
    QMenu* m = gSharedMenu;
    if (!m) return nullptr;
    const bool sel = hasSelectedText();
    const bool ro = isReadOnly();
    for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        // Handlers bound by the previous edit are dropped, so a triggered action reaches only the
        // edit that opened the menu.
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        const QString n = a->objectName();
        // The QPointer makes a handler do nothing if its edit has been deleted.
        QPointer<TEdit> self(this);
        auto bind = [&](auto fn, bool enabled) {
            a->setEnabled(enabled);
            connect(a, &QAction::triggered, this, [self, fn] {
                if (self) GuardedCall("TEdit.ContextMenu", [&] { fn(self.data()); });
            });
        };
        if (n == QLatin1String("cut"))
            bind([](TEdit* e) { e->cut(); }, sel && !ro && echoMode() == Normal);
        else if (n == QLatin1String("copy"))
            bind([](TEdit* e) { e->copy(); }, sel && echoMode() == Normal);
        else if (n == QLatin1String("paste"))
            bind([](TEdit* e) { e->paste(); }, !ro);
        else if (n == QLatin1String("delete"))
            bind([](TEdit* e) { e->del(); }, sel && !ro);
        else if (n == QLatin1String("selectall"))
            bind([](TEdit* e) { e->selectAll(); }, !text().isEmpty());
    }
    return m;
}

void TEdit::contextMenuEvent(QContextMenuEvent* e) {
    if (QMenu* m = PrepareContextMenu()) {
        m->exec(e->globalPos());
        e->accept();
    } else {
        QLineEdit::contextMenuEvent(e);
    }
}

} // namespace korvel
