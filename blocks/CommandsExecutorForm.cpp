/*
 * Lets the operator edit one command list of a TCommandsExecutor through a working copy. The
 * fields build a command, and Add, Replace and Delete change the copy shown in the list. Apply
 * stores the copy into the executor. Setting the executor or the list index reloads the copy from
 * it. Each button and each selection change runs its handler inside GuardedCall under a name of
 * its own.
 */
#include "blocks/CommandsExecutorForm.h"

#include "foundation/ScopeExit.h"
#include "transport/IPInfo.h"
#include "ui/MakeWidgets.h"
#include "ui/OperatorDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvel {

namespace {

// Why an edit was refused.
void ShowError(QWidget* AParent, const QString& AText) {
    TellOperator({.Kind = TDialogKind::Warning,
                  .Caption = AParent->windowTitle(),
                  .Text = AText,
                  .Parent = AParent,
                  .Name = QStringLiteral("CommandsExecutorError")});
}

// A button of AW x AH, never narrower than its caption.
QPushButton* FixedButton(QWidget* AParent, const char* AName, const QString& ACaption, int AW,
                         int AH) {
    auto* b = MakeButton(AParent, AName, ACaption);
    // The 12 pixels pad the caption: a caption 50 wide gives a button 62 wide instead of 47.
    b->setFixedSize(std::max(AW, b->fontMetrics().horizontalAdvance(ACaption) + 12), AH);
    return b;
}

} // namespace

// From top to bottom: IP and port side by side, the command text, the three edit buttons centred
// between stretches, the list taking the spare height, and Apply centred below.
TFormCommandsExecutor::TFormCommandsExecutor(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("FormCommandsExecutor"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(263, 358);

    auto* main = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    auto* ipBox = new QVBoxLayout();
    ipBox->addWidget(MakeLabel(this, "IPLabel", QStringLiteral("IP")));
    IPEdit = new QLineEdit(this);
    IPEdit->setObjectName(QStringLiteral("IPEdit"));
    IPEdit->setFixedWidth(136);
    ipBox->addWidget(IPEdit);
    auto* portBox = new QVBoxLayout();
    portBox->addWidget(MakeLabel(this, "PortLabel", QStringLiteral("Port")));
    PortEdit = new QLineEdit(this);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    portBox->addWidget(PortEdit);
    top->addLayout(ipBox);
    top->addLayout(portBox, 1);
    main->addLayout(top);

    main->addWidget(MakeLabel(this, "CommandLabel", QStringLiteral("Command")));
    CommandEdit = new QLineEdit(this);
    CommandEdit->setObjectName(QStringLiteral("CommandEdit"));
    main->addWidget(CommandEdit);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    AddButton = FixedButton(this, "AddButton", QStringLiteral("Add"), 47, 30);
    ReplaceButton = FixedButton(this, "ReplaceButton", QStringLiteral("Replace"), 47, 30);
    DeleteButton = FixedButton(this, "DeleteButton", QStringLiteral("Delete"), 47, 30);
    buttons->addWidget(AddButton);
    buttons->addWidget(ReplaceButton);
    buttons->addWidget(DeleteButton);
    buttons->addStretch();
    main->addLayout(buttons);

    CommandsList = new QListWidget(this);
    CommandsList->setObjectName(QStringLiteral("CommandsList"));
    main->addWidget(CommandsList, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    ApplyButton = FixedButton(this, "ApplyButton", QStringLiteral("Apply"), 80, 22);
    bottom->addWidget(ApplyButton);
    bottom->addStretch();
    main->addLayout(bottom);

    connect(AddButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormCommandsExecutor.AddClick", [this] { AddClick(); }); });
    connect(ReplaceButton, &QPushButton::clicked, this, [this] {
        GuardedCall("TFormCommandsExecutor.ReplaceClick", [this] { ReplaceClick(); });
    });
    connect(DeleteButton, &QPushButton::clicked, this, [this] {
        GuardedCall("TFormCommandsExecutor.DeleteClick", [this] { DeleteClick(); });
    });
    connect(ApplyButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormCommandsExecutor.ApplyClick", [this] { ApplyClick(); }); });
    connect(CommandsList, &QListWidget::currentRowChanged, this, [this] {
        GuardedCall("TFormCommandsExecutor.SelectionChanged", [this] { SelectionChanged(); });
    });
}

void TFormCommandsExecutor::SetCommandsExecutor(TCommandsExecutor* AExecutor) {
    FCommander = AExecutor;
    UpdateEvents();
}

void TFormCommandsExecutor::SetCommandsIndex(int AIndex) {
    FCommandsIndex = AIndex;
    UpdateEvents();
}

// The stored index is clamped to the last list: index 5 with 3 lists gives 2. With no executor or
// no lists the result is -1, for which Commands returns an empty list and Apply refuses.
int TFormCommandsExecutor::EffectiveIndex() const {
    if (!FCommander) return -1;
    return std::min(FCommandsIndex, FCommander->CommandsCount() - 1);
}

void TFormCommandsExecutor::UpdateEvents() {
    // Replaces the working copy, so unapplied edits are lost.
    FCmds = FCommander ? FCommander->Commands(EffectiveIndex()) : TWelkan8Cmds{};
    RefreshList();
}

void TFormCommandsExecutor::RefreshList() {
    // The current row is restored after the rebuild when it still exists; after deleting the last
    // row there is none.
    const int row = CommandsList->currentRow();
    CommandsList->clear();
    for (const TWelkan8Cmd& c : FCmds)
        CommandsList->addItem(c.ToString());
    if (row >= 0 && row < CommandsList->count()) CommandsList->setCurrentRow(row);
}

bool TFormCommandsExecutor::ReadFields(TWelkan8Cmd& ACmd) {
    // An empty field refuses without a message; only malformed values are reported.
    if (IPEdit->text().isEmpty() || PortEdit->text().isEmpty() || CommandEdit->text().isEmpty())
        return false;
    const std::optional<std::uint32_t> ip = IPv4FromText(IPEdit->text());
    if (!ip) {
        ShowError(this, QStringLiteral("\"%1\" is not an IPv4 address").arg(IPEdit->text()));
        return false;
    }
    bool ok = false;
    // Accepts base-10 digits with surrounding spaces. 70000 parses but is refused by the range
    // test below.
    const uint port = PortEdit->text().trimmed().toUInt(&ok, 10);
    if (!ok) {
        ShowError(this, QStringLiteral("\"%1\" is not a port number").arg(PortEdit->text()));
        return false;
    }
    if (port > 65535) {
        ShowError(this, QStringLiteral("The port must lie between 0 and 65535"));
        return false;
    }
    const QString text = CommandEdit->text();
    // The command goes out as Latin-1 text; a character outside it would be sent as '?'.
    for (QChar c : text)
        if (c.unicode() > 0xFF) {
            ShowError(this, QStringLiteral("The command holds characters that cannot be sent"));
            return false;
        }
    const QByteArray data = text.toLatin1();
    // Init clears the header and sets address and port; SetData then puts the bytes in and sets
    // DataSize from them.
    ACmd.Init(static_cast<std::uint32_t>(data.size()), *ip, static_cast<std::uint16_t>(port));
    ACmd.SetData(data);
    return true;
}

void TFormCommandsExecutor::AddClick() {
    TWelkan8Cmd cmd;
    if (!ReadFields(cmd)) return;
    FCmds.push_back(std::move(cmd));
    RefreshList();
}

void TFormCommandsExecutor::ReplaceClick() {
    // The current row indexes FCmds directly, since RefreshList adds one item per command, in
    // order.
    const int row = CommandsList->currentRow();
    if (row < 0 || row >= static_cast<int>(FCmds.size())) return;
    TWelkan8Cmd cmd;
    if (!ReadFields(cmd)) return;
    FCmds[static_cast<std::size_t>(row)] = std::move(cmd);
    RefreshList();
}

void TFormCommandsExecutor::DeleteClick() {
    const int row = CommandsList->currentRow();
    if (row < 0 || row >= static_cast<int>(FCmds.size())) return;
    FCmds.erase(FCmds.begin() + row);
    RefreshList();
}

void TFormCommandsExecutor::SelectionChanged() {
    // Selecting a row fills the fields from its command, so Replace starts from what is shown; no
    // selection empties them.
    const int row = CommandsList->currentRow();
    if (row < 0 || row >= static_cast<int>(FCmds.size())) {
        IPEdit->clear();
        PortEdit->clear();
        CommandEdit->clear();
        return;
    }
    const TWelkan8Cmd& c = FCmds[static_cast<std::size_t>(row)];
    IPEdit->setText(IPv4ToText(c.Header.IP));
    PortEdit->setText(QString::number(c.Header.Port));
    CommandEdit->setText(c.DataAsString());
}

void TFormCommandsExecutor::ApplyClick() {
    // OnBeforeApplyClicked runs first. OnAfterApplyClicked runs on every way out through the scope
    // guard, including when there is no list or the store throws. OnApplyClicked runs only after a
    // successful store.
    const TScopeExit after("TFormCommandsExecutor.OnAfterApplyClicked", [this] {
        if (OnAfterApplyClicked) OnAfterApplyClicked(this);
    });
    if (OnBeforeApplyClicked) OnBeforeApplyClicked(this);
    const int index = EffectiveIndex();
    // This test also covers a null executor, so FCommander is set past this point.
    if (index < 0) {
        ShowError(this, QStringLiteral("There is no command list to store into"));
        return;
    }
    FCommander->setCommands(index, FCmds);
    if (OnApplyClicked) OnApplyClicked(this);
}

} // namespace korvel
