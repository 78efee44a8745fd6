/*
 * Builds the Art-Net options dialog in code and checks what the operator types before accepting
 * it. The constructor lays out two labelled edits and the Ok and Cancel buttons. It then seeds
 * both values with 0 through the setters, so the edits and the stored fields agree from the start.
 * Ok runs Button1Click inside GuardedCall, which parses both edits, checks each range, and only
 * then stores the values and accepts. Cancel rejects without touching the stored values.
 */
#include "dmx/ArtNetOptions.h"

#include "dmx/DMX.Delegate.ArtNet.h"
#include "foundation/SafeCall.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/OperatorDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvel {

// The dialog's limits must match the delegate's, so any value accepted here is one the delegate
// takes. A change on either side stops the build.
static_assert(TFormArtNetOptions::MaxSubnet == TDMXArtNetDelegate::MaxSubnet);
static_assert(TFormArtNetOptions::MaxUniverse == TDMXArtNetDelegate::MaxUniverse);

namespace {

// Why "Ok" did not close the dialog.
void ShowError(QWidget* AParent, const QString& AText) {
    // Titled with the dialog's own caption. The caller returns right after, leaving the dialog
    // open with the typed text unchanged.
    TellOperator({.Kind = TDialogKind::Warning,
                  .Caption = AParent->windowTitle(),
                  .Text = AText,
                  .Parent = AParent,
                  .Name = QStringLiteral("ArtNetOptionsError"),
                  .OverOwner = true});
}

} // namespace

TFormArtNetOptions::TFormArtNetOptions(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("FormArtNetOptions"));
    setWindowTitle(QStringLiteral("Form3"));
    resize(ClientWidth, ClientHeight);
    SetFormPosition(this, poMainFormCenter);

    auto* root = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    Label1 = new QLabel(QStringLiteral("SubNet"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    SubnetEdit = new QLineEdit(this);
    SubnetEdit->setObjectName(QStringLiteral("SubnetEdit"));
    Label2 = new QLabel(QStringLiteral("Universe"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    UniverseEdit = new QLineEdit(this);
    UniverseEdit->setObjectName(QStringLiteral("UniverseEdit"));
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(SubnetEdit, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(UniverseEdit, 1, 1);
    root->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Ok is the default button, so Enter in either edit runs the validation. Cancel never becomes
    // the default while it has focus.
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    root->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormArtNetOptions.Button1Click", [&] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Both setters write into the edits, so they must run after the edits are created above.
    SetSubnet(0);
    SetUniverse(0);
}

void TFormArtNetOptions::SetSubnet(int Value) {
    FSubnet = Value;
    SubnetEdit->setText(QString::number(Value));
}

void TFormArtNetOptions::SetUniverse(int Value) {
    FUniverse = Value;
    UniverseEdit->setText(QString::number(Value));
}

void TFormArtNetOptions::Button1Click() {
    bool subnetOk = false;
    bool universeOk = false;
    // Trimmed and parsed in base 10. " 12 " gives 12, while "0x10" or an empty box fails and shows
    // the combined error.
    const int subnet = SubnetEdit->text().trimmed().toInt(&subnetOk, 10);
    const int universe = UniverseEdit->text().trimmed().toInt(&universeOk, 10);
    if (!subnetOk || !universeOk) {
        ShowError(this, QStringLiteral("Invalid subnet or universe."));
        return;
    }
    // The packet has 15 bits for net, sub-net and universe together: a larger number would
    // silently address another universe.
    if (subnet < 0 || subnet > MaxSubnet) {
        ShowError(this, QStringLiteral("Art-Net subnet %1 is out of range (0 to %2).")
                            .arg(subnet)
                            .arg(MaxSubnet));
        SubnetEdit->setFocus();
        return;
    }
    if (universe < 0 || universe > MaxUniverse) {
        ShowError(this, QStringLiteral("Art-Net universe %1 is out of range (0 to %2).")
                            .arg(universe)
                            .arg(MaxUniverse));
        UniverseEdit->setFocus();
        return;
    }
    // Stored only after both checks pass. With subnet 2048 nothing is stored and the subnet edit
    // takes focus.
    SetSubnet(subnet);
    SetUniverse(universe);
    accept();
}

} // namespace korvel
