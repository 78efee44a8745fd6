/*
 * Each maker creates a control under its parent and names it through Named. It then applies only
 * the options that differ from their neutral values, so default options leave the control as Qt
 * made it.
 */
#include "ui/MakeWidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvel {

QLabel* MakeLabel(QWidget* AParent, QAnyStringView AName, const QString& AText,
                  const TLabelOptions& AOptions) {
    auto* l = Named(new QLabel(AText, AParent), AName);
    if (AOptions.Align) l->setAlignment(AOptions.Align);
    if (AOptions.Bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

QPushButton* MakeButton(QWidget* AParent, QAnyStringView AName, const QString& ACaption,
                        const TButtonOptions& AOptions) {
    auto* b = Named(new QPushButton(ACaption, AParent), AName);
    // Applied every time; false by default.
    b->setCheckable(AOptions.Checkable);
    if (AOptions.NoFocus) b->setFocusPolicy(Qt::NoFocus);
    if (AOptions.MinimumSize.isValid()) b->setMinimumSize(AOptions.MinimumSize);
    return b;
}

QLineEdit* MakeEdit(QWidget* AParent, QAnyStringView AName, const QString& AText,
                    const TEditOptions& AOptions) {
    auto* e = Named(new QLineEdit(AText, AParent), AName);
    if (AOptions.Align) e->setAlignment(AOptions.Align);
    if (AOptions.ReadOnly) e->setReadOnly(true);
    // When both widths are positive, both calls run in this order, so the minimum set last
    // replaces the one setFixedWidth gave.
    if (AOptions.FixedWidth > 0) e->setFixedWidth(AOptions.FixedWidth);
    if (AOptions.MinimumWidth > 0) e->setMinimumWidth(AOptions.MinimumWidth);
    return e;
}

} // namespace korvel
