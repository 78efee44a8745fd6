/*
 * Builds the fixed-size About dialog as one vertical column: a bold title at 1.3 times the default
 * point size, two more centred labels, and a Close button that accepts the dialog. A stretch
 * between the labels and the button keeps the labels at the top and the button at the bottom,
 * centred across the width.
 */
#include "apps/korvel512/AboutForm.h"

#include "ui/FMX.BugSolver.Forms.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel {

TFormAbout::TFormAbout(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    // The size comes from the class constants ClientWidth and ClientHeight, so the dialog cannot
    // be resized.
    setFixedSize(ClientWidth, ClientHeight);
    SetFormPosition(this, poMainFormCenter);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 14, 16, 12);
    auto* label1 = new QLabel(QStringLiteral("Vibrane V. 1.0.2"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    QFont f = label1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    label1->setFont(f);
    auto* label2 = new QLabel(QStringLiteral("Korvel 512 DMX console"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    auto* label3 = new QLabel(QStringLiteral("All rights reserved."), this);
    label3->setObjectName(QStringLiteral("Label3"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Button1"));
    // As the default button, Close is also pressed by Enter.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    for (QLabel* l : {label1, label2, label3})
        l->setAlignment(Qt::AlignCenter);
    v->addWidget(label1);
    v->addWidget(label2);
    v->addWidget(label3);
    v->addStretch(1);
    v->addWidget(close, 0, Qt::AlignHCenter);
}

} // namespace korvel
