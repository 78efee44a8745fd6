/*
 * A collapsible panel: a checkable header button over a content widget. The button's click drives
 * SetIsExpanded, which resizes the panel, and Arrange lays out both children after every size
 * change.
 */
#include "ui/FMX.BugSolver.Expander.h"

#include "foundation/SafeCall.h"

#include <QToolButton>

#include <cmath>

namespace korvel {

TExpander::TExpander(QWidget* AParent) : QWidget(AParent) {
    FButton = new QToolButton(this);
    FButton->setObjectName(QStringLiteral("ExpanderButton"));
    FButton->setCheckable(true);
    FButton->setChecked(true);
    FButton->setArrowType(Qt::DownArrow);
    FButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FButton->setAutoRaise(true);
    FButton->resize(100, 22);
    FContent = new QWidget(this);
    FContent->setObjectName(QStringLiteral("ExpanderContent"));
    FContent->resize(100, 100);
    connect(FButton, &QToolButton::clicked, this,
            [this](bool on) { GuardedCall("TExpander.Click", [&] { SetIsExpanded(on); }); });
    // The initial height is the header plus the content's 100.
    resize(100, FButton->height() + FContent->height());
    Arrange();
}

QString TExpander::Text() const {
    return FButton->text();
}

void TExpander::SetText(const QString& Value) {
    FButton->setText(Value);
}

void TExpander::SetIsExpanded(bool Value) {
    if (Value == FExpanded) return;
    FExpanded = Value;
    FButton->setChecked(Value);
    FButton->setArrowType(Value ? Qt::DownArrow : Qt::RightArrow);
    FContent->setVisible(Value);
    // Expanded height is the header plus the content's remembered height. Collapsed leaves only
    // the header.
    resize(width(), FButton->height() + (Value ? FContent->height() : 0));
    // Arrange runs directly because the resize event may not arrive at once, for example while
    // hidden.
    Arrange();
    if (FOnExpand) FOnExpand(this);
}

double TExpander::ExpandedHeight() const {
    // Used while collapsed, this reports the height the panel will take when expanded again.
    return FContent->height() + (FButton ? FButton->height() : 0);
}

void TExpander::SetExpandedHeight(double Value) {
    if (!std::isfinite(Value) || Value < 0) return;
    const int h = int(std::lround(Value));
    // When expanded, the whole panel is resized and Arrange gives the content h. When collapsed,
    // only the content's stored height changes, to be used at the next expansion.
    if (FExpanded)
        resize(width(), h + FButton->height());
    else
        FContent->resize(FContent->width(), h);
    Arrange();
}

void TExpander::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Arrange();
}

void TExpander::Arrange() {
    // The header spans the full width at its own height.
    FButton->setGeometry(0, 0, width(), FButton->height());
    if (FExpanded)
        FContent->setGeometry(0, FButton->height(), width(),
                              std::max(0, height() - FButton->height()));
    else
        FContent->resize(width(), FContent->height());
}

} // namespace korvel
