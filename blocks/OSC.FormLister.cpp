/*
 * Provides an editable, ordered list of OSC methods with an embedded method editor. FMethods and
 * the list widget's rows are kept in step by index. While code changes the widget, FSelecting is
 * set so that the row-change handler does not reload the editor. Each add, replace, delete or move
 * sets FIsModified, and Save or SetMethods clears it. TOSCMethodsLister creates and deletes the
 * form and forwards its interface calls to it. It also relays the can-add check with itself as the
 * sender.
 */
#include "blocks/OSC.FormLister.h"

#include "osc/OSC.MethodPaste.h"
#include "ui/Fmx.HintManager.h"

#include "foundation/SafeCall.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvel {

namespace {

// Builds a new method filled by FromMethod from the given one, so the result is a separate object
// from the source.
IntfPtr<IOSCMethod> CopyOf(IOSCMethod* AMethod) {
    IntfPtr<IOSCMethod> copy = CreateOSCMethod();
    copy->FromMethod(AMethod);
    return copy;
}

} // namespace

TOSCFormLister::TOSCFormLister(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("OSCFormLister"));
    setWindowTitle(QStringLiteral("OSC Methods List"));
    resize(ClientWidth, ClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    OSCMethodsGroupBox = new QGroupBox(QStringLiteral("OSC Methods"), this);
    OSCMethodsGroupBox->setObjectName(QStringLiteral("OSCMethodsGroupBox"));
    auto* listRow = new QHBoxLayout(OSCMethodsGroupBox);
    listRow->setContentsMargins(4, 4, 4, 4);
    OSCMethodsList = new QListWidget(OSCMethodsGroupBox);
    OSCMethodsList->setObjectName(QStringLiteral("OSCMethodsList"));
    OSCMethodsList->setSelectionMode(QAbstractItemView::SingleSelection);
    listRow->addWidget(OSCMethodsList, 1);

    // A tight column of buttons beside the list: the form's content fits its own size.
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(0);
    listRow->addLayout(buttons);
    // Creates one tool button with an icon, fixed size, hint and accessible name. Its click runs
    // the given member inside GuardedCall, labelled with the button's name.
    auto button = [&](QToolButton*& AButton, const char* AName, const QString& AHint,
                      QStyle::StandardPixmap AIcon, void (TOSCFormLister::*AClick)()) {
        AButton = new QToolButton(OSCMethodsGroupBox);
        AButton->setObjectName(QString::fromLatin1(AName));
        AButton->setFixedSize(ButtonSize, ButtonSize);
        AButton->setIcon(style()->standardIcon(AIcon));
        AButton->setAccessibleName(AHint);
        auto* hint = new THintItem(AButton);
        hint->setObjectName(QString::fromLatin1(AName) + QStringLiteral("_Hint"));
        hint->SetHintText(AHint);
        buttons->addWidget(AButton);
        // The label is captured by value as a QByteArray, so constData() is still valid when the
        // click runs later.
        const QByteArray where = QByteArrayLiteral("TOSCFormLister.") + AName;
        connect(AButton, &QToolButton::clicked, this, [this, AClick, where] {
            GuardedCall(where.constData(), [&] { (this->*AClick)(); });
        });
    };
    button(UpButton, "UpButton", QStringLiteral("Move Up"), QStyle::SP_ArrowUp,
           &TOSCFormLister::UpButtonClick);
    button(DownButton, "DownButton", QStringLiteral("Move Down"), QStyle::SP_ArrowDown,
           &TOSCFormLister::DownButtonClick);
    button(CopyButton, "CopyButton", QStringLiteral("Copy"), QStyle::SP_FileDialogContentsView,
           &TOSCFormLister::CopyButtonClick);
    button(PasteButton, "PasteButton", QStringLiteral("Paste"), QStyle::SP_DialogApplyButton,
           &TOSCFormLister::PasteButtonClick);
    button(ReplaceWithLastButton, "ReplaceWithLastButton", QStringLiteral("Replace"),
           QStyle::SP_BrowserReload, &TOSCFormLister::ReplaceWithLastButtonClick);
    button(AddCustomButton, "AddCustomButton", QStringLiteral("Add From Editor"),
           QStyle::SP_FileDialogNewFolder, &TOSCFormLister::AddCustomButtonClick);
    button(DeleteButton, "DeleteButton", QStringLiteral("Delete"), QStyle::SP_TrashIcon,
           &TOSCFormLister::DeleteButtonClick);
    buttons->addStretch(1);
    SaveButton = new QPushButton(QStringLiteral("Save"), OSCMethodsGroupBox);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    buttons->addWidget(SaveButton);
    connect(SaveButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TOSCFormLister.SaveButton", [this] { SaveButtonClick(); }); });
    // Row changes reach OSCMethodsListChange, which ignores them while FSelecting is set.
    connect(OSCMethodsList, &QListWidget::currentRowChanged, this, [this](int ARow) {
        GuardedCall("TOSCFormLister.OSCMethodsList", [&] { OSCMethodsListChange(ARow); });
    });
    layout->addWidget(OSCMethodsGroupBox, 1);

    MethodEditorGroupBox = new QGroupBox(QStringLiteral("Method Editor"), this);
    MethodEditorGroupBox->setObjectName(QStringLiteral("MethodEditorGroupBox"));
    auto* editorBox = new QVBoxLayout(MethodEditorGroupBox);
    editorBox->setContentsMargins(4, 4, 4, 4);
    MethodsEditorLayout = new QWidget(MethodEditorGroupBox);
    MethodsEditorLayout->setObjectName(QStringLiteral("MethodsEditorLayout"));
    editorBox->addWidget(MethodsEditorLayout);
    auto* editorLayout = new QVBoxLayout(MethodsEditorLayout);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MethodEditorGroupBox, 1);

    // The editor's widget is re-parented into the editor panel. FEditorForm is a QPointer, so it
    // becomes null if that widget is deleted elsewhere.
    FEditor = CreateOSCMethodEditorForm();
    FEditorForm = FEditor->Form();
    if (FEditorForm) {
        FEditorForm->setParent(MethodsEditorLayout);
        editorLayout->addWidget(FEditorForm);
        FEditorForm->show();
    }
}

TOSCFormLister::~TOSCFormLister() {
    // The editor's window goes back to its controller before this window goes.
    if (FEditorForm) {
        // Hiding and detaching come before FEditor.reset(), so Qt's deletion of this window's
        // children does not take the editor's widget with it.
        FEditorForm->hide();
        FEditorForm->setParent(nullptr);
    }
    FEditor.reset();
}

// Returns -1 when no row is current, or when the widget has a row that FMethods lacks.
int TOSCFormLister::Selected() const {
    const int row = OSCMethodsList->currentRow();
    return row >= 0 && row < static_cast<int>(FMethods.size()) ? row : -1;
}

// The previous FSelecting value is restored rather than cleared, so nested calls stay quiet.
void TOSCFormLister::SelectRow(int ARow) {
    const bool was = FSelecting;
    FSelecting = true;
    OSCMethodsList->setCurrentRow(ARow);
    // A current row of -1 does not always remove the highlight, so the selection is cleared as
    // well.
    if (ARow < 0) OSCMethodsList->clearSelection();
    FSelecting = was;
    ShowSelected();
}

// With no selection the editor keeps whatever it showed before.
void TOSCFormLister::ShowSelected() {
    const int row = Selected();
    if (row >= 0 && FEditor) FEditor->SetOSCMethod(FMethods[static_cast<std::size_t>(row)].get());
}

// Swap moves only the objects in FMethods, so each widget row's text is rewritten from the method
// at the same index.
void TOSCFormLister::RenewLines() {
    for (int i = 0; i < static_cast<int>(FMethods.size()); ++i)
        if (QListWidgetItem* item = OSCMethodsList->item(i))
            item->setText(FMethods[static_cast<std::size_t>(i)]->ToString());
}

void TOSCFormLister::OSCMethodsListChange(int ARow) {
    (void)ARow;
    if (!FSelecting) ShowSelected();
}

// Every method goes through AddMethod and so through the can-add check, which means refused ones
// never appear. The flag is cleared again afterwards because AddMethod sets it. The last accepted
// method ends up selected.
void TOSCFormLister::SetMethods(const std::vector<IntfPtr<IOSCMethod>>& Value) {
    FIsModified = false;
    const bool was = FSelecting;
    FSelecting = true;
    FMethods.clear();
    OSCMethodsList->clear();
    FSelecting = was;
    for (const IntfPtr<IOSCMethod>& m : Value)
        AddMethod(m.get());
    FIsModified = false;
    ShowSelected();
}

// Null is ignored. The list keeps the given object itself, and the widget row is added while
// FSelecting is set, so the selection below is what shows it in the editor.
void TOSCFormLister::AddMethod(IOSCMethod* AMethod) {
    if (!AMethod) return;
    // A refused method still counts as a change of the list.
    FIsModified = true;
    bool allowed = true;
    // Without a handler every method is accepted.
    if (FOnCanAddMethod) FOnCanAddMethod(allowed, AMethod);
    if (!allowed) return;
    FMethods.emplace_back(AMethod);
    {
        const bool was = FSelecting;
        FSelecting = true;
        OSCMethodsList->addItem(AMethod->ToString());
        FSelecting = was;
    }
    // Selects the new last row, which also puts the method into the editor.
    SelectRow(static_cast<int>(FMethods.size()) - 1);
}

// Adds a copy of the editor's method, so later edits in the editor leave the list entry alone. A
// method with an empty address is not added.
void TOSCFormLister::AddCustomButtonClick() {
    if (!FEditor) return;
    IntfPtr<IOSCMethod> method = FEditor->OSCMethod();
    if (!method || method->OSCMethodAddress().isEmpty()) return;
    AddMethod(CopyOf(method.get()).get());
}

// A failed paste with an error message throws, and the button's GuardedCall catches it. A failure
// without a message is silent. Hidden parameters are dropped before the method is added.
void TOSCFormLister::PasteButtonClick() {
    IntfPtr<IOSCMethod> method = CreateOSCMethod();
    QString error;
    if (!PasteOSCMethodFromClipboard(method.get(), error)) {
        if (!error.isEmpty()) throw Exception(error);
        return;
    }
    method->DeleteHiddenParameters();
    AddMethod(method.get());
}

void TOSCFormLister::CopyButtonClick() {
    const int row = Selected();
    if (row >= 0) CopyOSCMethodToClipboard(FMethods[static_cast<std::size_t>(row)].get());
}

// Overwrites the selected entry in place with the editor's method and refreshes only that row's
// text.
void TOSCFormLister::ReplaceWithLastButtonClick() {
    const int row = Selected();
    if (row < 0 || !FEditor) return;
    IntfPtr<IOSCMethod> source = FEditor->OSCMethod();
    if (!source) return;
    IOSCMethod* target = FMethods[static_cast<std::size_t>(row)].get();
    target->FromMethod(source.get());
    OSCMethodsList->item(row)->setText(target->ToString());
    FIsModified = true;
}

// The selection stays at the same index, or moves to the new last row. Deleting row 2 of 3 selects
// row 1, and deleting the only row selects none.
void TOSCFormLister::DeleteButtonClick() {
    const int row = Selected();
    if (row < 0) return;
    FMethods.erase(FMethods.begin() + row);
    {
        const bool was = FSelecting;
        FSelecting = true;
        delete OSCMethodsList->takeItem(row);
        FSelecting = was;
    }
    FIsModified = true;
    const int count = static_cast<int>(FMethods.size());
    SelectRow(count == 0 ? -1 : std::min(row, count - 1));
}

// The selection follows the moved method. Up at row 2 swaps rows 2 and 1 and then selects row 1.
void TOSCFormLister::Swap(int ARow, int AOther) {
    std::swap(FMethods[static_cast<std::size_t>(ARow)], FMethods[static_cast<std::size_t>(AOther)]);
    RenewLines();
    FIsModified = true;
    SelectRow(AOther);
}

void TOSCFormLister::UpButtonClick() {
    const int row = Selected();
    if (row > 0) Swap(row, row - 1);
}

void TOSCFormLister::DownButtonClick() {
    const int row = Selected();
    if (row >= 0 && row + 1 < static_cast<int>(FMethods.size())) Swap(row, row + 1);
}

// The flag is cleared before the handler runs, so the handler sees the list as saved.
void TOSCFormLister::SaveButtonClick() {
    FIsModified = false;
    if (FOnMethodsSave) FOnMethodsSave(this);
}

// The controller.

TOSCMethodsLister::~TOSCMethodsLister() {
    // QPointer's data() is null once the form is gone, and deleting null does nothing.
    delete FForm.data();
}

// The form is created only after the base class's post-construction step has run.
void TOSCMethodsLister::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    FForm = new TOSCFormLister();
    // Asked with this object as the sender. The form never outlives this object.
    FForm->FOnCanAddMethod = [this](bool& AAllowed, IOSCMethod* AMethod) {
        // Without the controller's handler, AAllowed keeps the value the form set, which is true.
        if (FOnCanAddMethod) FOnCanAddMethod(this, AAllowed, AMethod);
    };
}

// Each forwarder below does nothing, or returns an empty value, once the form is gone.
void TOSCMethodsLister::SetMethods(const std::vector<IntfPtr<IOSCMethod>>& Value) {
    if (FForm) FForm->SetMethods(Value);
}

std::vector<IntfPtr<IOSCMethod>> TOSCMethodsLister::Methods() {
    return FForm ? FForm->Methods() : std::vector<IntfPtr<IOSCMethod>>();
}

bool TOSCMethodsLister::IsModified() {
    return FForm && FForm->IsModified();
}

void TOSCMethodsLister::SetOnMethodsSave(TNotifyEvent Value) {
    if (FForm) FForm->FOnMethodsSave = std::move(Value);
}

TNotifyEvent TOSCMethodsLister::OnMethodsSave() {
    return FForm ? FForm->FOnMethodsSave : TNotifyEvent();
}

IntfPtr<IOSCMethodEditorForm> TOSCMethodsLister::OSCMethodsEditor() {
    return FForm ? FForm->Editor() : IntfPtr<IOSCMethodEditorForm>();
}

void TOSCMethodsLister::AddMethod(IOSCMethod* AMethod) {
    if (FForm) FForm->AddMethod(AMethod);
}

// Each entry is copied with CopyOf, so changing the result leaves the list's own methods
// untouched.
std::vector<IntfPtr<IOSCMethod>> TOSCMethodsLister::MethodsCopy() {
    std::vector<IntfPtr<IOSCMethod>> copies;
    for (const IntfPtr<IOSCMethod>& m : Methods())
        copies.push_back(CopyOf(m.get()));
    return copies;
}

// Creates the controller through TIaAObject::Create, so its AfterConstructionSafe builds the form.
std::function<IntfPtr<IOSCMethodListerForm>()> CreateOSCMethodListerForm =
    []() -> IntfPtr<IOSCMethodListerForm> { return TIaAObject::Create<TOSCMethodsLister>(); };

} // namespace korvel
