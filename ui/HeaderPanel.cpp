#include "ui/HeaderPanel.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

namespace korvel {

THeaderPanel::THeaderPanel(QWidget* AParent)
    : QFrame(AParent), FText(QStringLiteral("Header Panel")) {
    FHeader = new QLabel(FText, this);
    FHeader->setObjectName(QStringLiteral("header"));
    FHeader->setAttribute(Qt::WA_TransparentForMouseEvents);
    FHeader->setIndent(6);
    FHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = FHeader->font();
    f.setBold(true);
    FHeader->setFont(f);
    UpdateBackground();
}

void THeaderPanel::SetText(const QString& Value) {
    FText = Value;
    FHeader->setText(Value);
}

void THeaderPanel::SetBackgroundFill(const QColor& Value) {
    if (Value == FBackgroundFill) return;
    FBackgroundFill = Value;
    update();
}

int THeaderPanel::NestingDepth() const {
    int depth = 0;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<THeaderPanel*>(p)) ++depth;
    return depth;
}

void THeaderPanel::UpdateBackground() {
    const bool second = NestingDepth() % 2 == 1;
    if (second != FSecondBackground) {
        FSecondBackground = second;
        update();
    }
}

bool THeaderPanel::event(QEvent* e) {
    const bool r = QFrame::event(e);
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Polish) {
        UpdateBackground();
        // Panels inside this one moved with it.
        for (THeaderPanel* inner : findChildren<THeaderPanel*>())
            inner->UpdateBackground();
    }
    return r;
}

void THeaderPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    FHeader->setGeometry(0, 0, width(), HeaderHeight);
}

void THeaderPanel::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QColor bg = FBackgroundFill.isValid() ? FBackgroundFill
                      : FSecondBackground       ? Background2Color()
                                                : Background1Color();
    p.fillRect(rect(), bg);
    p.fillRect(QRect(0, 0, width(), HeaderHeight), bg.lighter(125));
    p.setPen(bg.darker(160));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFrame::paintEvent(e);
}

} // namespace korvel
