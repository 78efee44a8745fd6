#include "blocks/Globals.Intf.h"

#include "devcomm/Intf.OT.Presets.h"
#include "foundation/SafeCall.h"
#include "ui/ScaledLayout.h"

#include <QCoreApplication>
#include <QList>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace korvel {

namespace {

bool HasControls(const QWidget* AWidget) {
    for (const QWidget* w : AWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow()) return true;
    return false;
}

// The host of a program that binds none: it moves controls as asked (fitting them to their
// new place), reports the program's own version and keeps the clipboard listeners;
// everything else does nothing.
class TNullTolvanMain : public TIaAObject, public virtual ITolvanMain {
    KORVEL_INTERFACES(TIaAObject, ITolvanMain)
public:
    QWidget* MainForm() override { return nullptr; }
    QString ApplicationTitle() override { return QCoreApplication::applicationName(); }
    bool ProjectModified() override { return false; }
    void MoveChildControls(QWidget* ASource, QWidget* ADest, int) override {
        if (!ASource || !ADest || ASource == ADest) return;
        // A place that holds nothing of its own takes the content whole, fitted to its size
        // from now on; a place with a layout takes it into that layout.
        if (!ADest->layout() && !HasControls(ADest)) {
            auto* fit = new QVBoxLayout(ADest);
            fit->setContentsMargins(0, 0, 0, 0);
            fit->setSpacing(0);
        }
        ReparentChildren(ASource, ADest, false);
    }
    void ShowStatus(const QString&) override {}
    TVersion GetVersion() override { return ProgramVersion(); }
    void RegisterClipboardListener(QWidget* AForm, TClipboardListener ACallback) override {
        if (!AForm || !ACallback) return;
        UnregisterClipboardListener(AForm);
        FListeners.push_back({AForm, ACallback});
        GuardedCall("Clipboard listener", ACallback);
    }
    void UnregisterClipboardListener(QWidget* AForm) override {
        std::erase_if(FListeners, [&](const TEntry& e) { return e.Form == AForm; });
    }
    void ResponseExpanderOpened() override {}

    void Notify() {
        // A copy: a callback may unregister.
        const std::vector<TEntry> listeners = FListeners;
        for (const TEntry& e : listeners)
            GuardedCall("Clipboard listener", e.Callback);
    }

private:
    struct TEntry {
        QWidget* Form;
        TClipboardListener Callback;
    };
    std::vector<TEntry> FListeners;
};

class TNullGraphPainter : public TIaAObject, public virtual IGraphPainter {
    KORVEL_INTERFACES(TIaAObject, IGraphPainter)
public:
    void PaintChart(QObject*) override {}
    QColor GetSeriesColor(int AIndex, int, int) override {
        static const QColor palette[] = {QColor(0x1F, 0x77, 0xB4), QColor(0xFF, 0x7F, 0x0E),
                                         QColor(0x2C, 0xA0, 0x2C), QColor(0xD6, 0x27, 0x28),
                                         QColor(0x94, 0x67, 0xBD), QColor(0x8C, 0x56, 0x4B),
                                         QColor(0xE3, 0x77, 0xC2), QColor(0x7F, 0x7F, 0x7F)};
        constexpr int n = static_cast<int>(std::size(palette));
        return palette[((AIndex % n) + n) % n];
    }
};

TNullTolvanMain* NullHost() {
    // Lives as long as the program; never freed, so late form teardown can still call it.
    static TNullTolvanMain* host = [] {
        auto p = TIaAObject::Create<TNullTolvanMain>();
        return static_cast<TNullTolvanMain*>(p.detach());
    }();
    return host;
}

} // namespace

std::function<IntfPtr<ITolvanMain>()> GetTolvanMain = [] {
    return IntfPtr<ITolvanMain>(NullHost());
};

std::function<IntfPtr<IGraphPainter>()> GetGraphPainter = [] {
    static TNullGraphPainter* painter = [] {
        auto p = TIaAObject::Create<TNullGraphPainter>();
        return static_cast<TNullGraphPainter*>(p.detach());
    }();
    return IntfPtr<IGraphPainter>(painter);
};

void NotifyClipboardListeners() {
    NullHost()->Notify();
}

} // namespace korvel
