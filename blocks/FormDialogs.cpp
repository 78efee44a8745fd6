#include "blocks/FormDialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace korvel {

namespace {

QString Title(QWidget* AParent) {
    QWidget* window = AParent ? AParent->window() : nullptr;
    return window ? window->windowTitle() : QString();
}

} // namespace

void ShowFormMessage(QWidget* AParent, const QString& AText) {
    QMessageBox box(QMessageBox::Information, Title(AParent), AText, QMessageBox::Ok, AParent);
    box.setObjectName(QStringLiteral("FormMessage"));
    box.exec();
}

TYesNoAnswer AskYesNo(QWidget* AParent, const QString& AText) {
    QMessageBox box(QMessageBox::Question, Title(AParent), AText,
                    QMessageBox::Yes | QMessageBox::No, AParent);
    box.setObjectName(QStringLiteral("FormQuestion"));
    // Closing the dialog is an answer of its own: a Cancel button that is never shown takes
    // Escape and the close box (otherwise the box would read them as No).
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->hide();
    box.setEscapeButton(cancel);
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    if (box.clickedButton() == box.button(QMessageBox::Yes)) return TYesNoAnswer::Yes;
    if (box.clickedButton() == box.button(QMessageBox::No)) return TYesNoAnswer::No;
    return TYesNoAnswer::Cancelled;
}

bool AskOkCancel(QWidget* AParent, const QString& AText) {
    QMessageBox box(QMessageBox::Question, Title(AParent), AText,
                    QMessageBox::Ok | QMessageBox::Cancel, AParent);
    box.setObjectName(QStringLiteral("FormQuestion"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Ok);
}

} // namespace korvel
