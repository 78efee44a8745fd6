/*
 * Shows one OSC method for editing, as a command combo box above a four-column grid. The grid
 * lists the method's name parameters first, then one row per argument that is not hidden, and
 * FRowArguments maps those later rows back to argument indexes. Code that writes into the widgets
 * raises FFilling or FMethodsCBChanging, so the Qt signals this raises are ignored. Only the
 * operator's edits of the Value column and choices in the combo box reach the method, and they
 * fire FOnOSCMethodChanged. TOSCDeviceMethodEditor creates the form in AfterConstructionSafe and
 * forwards each interface call to it.
 */
#include "blocks/OSC.FormMethodEditor.h"

#include "foundation/SafeCall.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace korvel {

namespace {

// The type caption of every name-parameter row, whatever the parameter is.
const QString kRangeType = QStringLiteral("Range (number, [first-last], [first-last, another])");

QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText) {
    auto* label = new QLabel(AText, AParent);
    label->setObjectName(QString::fromLatin1(AName));
    return label;
}

QTableWidgetItem* ReadOnlyItem(const QString& AText) {
    auto* item = new QTableWidgetItem(AText);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The value text of an argument; an argument without a text form shows none.
QString ValueText(IOSCParameter* AParameter) {
    try {
        return AParameter->Value();
    } catch (const Exception&) {
        return QString();
    }
}

} // namespace

TFormOSCDeviceMethodsLister::TFormOSCDeviceMethodsLister(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("FormOSCDeviceMethodsLister"));
    resize(ClientWidth, ClientHeight);
    // The form holds a method from construction on, and SetOSCMethod only ever replaces it with
    // another created copy; MethodsCBChange and the constructor's first fill rely on this.
    FOSCMethod = CreateOSCMethod();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    CommandListLayout = new QWidget(this);
    CommandListLayout->setObjectName(QStringLiteral("CommandListLayout"));
    auto* commands = new QHBoxLayout(CommandListLayout);
    commands->setContentsMargins(0, 0, 0, 0);
    Label3 = NewLabel(CommandListLayout, "Label3", QStringLiteral("Commands List"));
    Label3->setFixedWidth(185);
    MethodsCB = new QComboBox(CommandListLayout);
    MethodsCB->setObjectName(QStringLiteral("MethodsCB"));
    commands->addWidget(Label3);
    commands->addWidget(MethodsCB, 1);
    layout->addWidget(CommandListLayout);

    Label5 = NewLabel(this, "Label5", QStringLiteral("Command Info:"));
    MethodInfoLabel = NewLabel(this, "MethodInfoLabel", QString());
    MethodInfoLabel->setWordWrap(true);
    Label4 = NewLabel(this, "Label4", QStringLiteral("Parameter Edition"));
    layout->addWidget(Label5);
    layout->addWidget(MethodInfoLabel);
    layout->addWidget(Label4);

    // Starts with no rows and ColCount columns; FillGrid adds the rows.
    ParametersSG = new QTableWidget(0, ColCount, this);
    ParametersSG->setObjectName(QStringLiteral("ParametersSG"));
    ParametersSG->setHorizontalHeaderLabels(
        {QStringLiteral("Parameter"), QStringLiteral("Description"),
         QStringLiteral("Type (Between brackets, value options)"), QStringLiteral("Value")});
    ParametersSG->verticalHeader()->setVisible(false);
    ParametersSG->verticalHeader()->setDefaultSectionSize(RowHeight);
    ParametersSG->horizontalHeader()->setStretchLastSection(true);
    // The read-only columns start as wide as their captions ("Type (Between brackets, value
    // options)" is wider than a default column); the operator may still resize them.
    for (int column = 0; column + 1 < ColCount; ++column)
        ParametersSG->horizontalHeader()->resizeSection(
            column, std::max(ParametersSG->horizontalHeader()->defaultSectionSize(),
                             ParametersSG->horizontalHeader()->sectionSizeHint(column)));
    ParametersSG->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(ParametersSG, 1);

    // Sits in the grid's first column while there are no rows.
    NoParamsLabel =
        NewLabel(ParametersSG->viewport(), "NoParamsLabel", QStringLiteral("No parameters"));
    // A child of the viewport, so it is drawn inside the grid at its top-left corner;
    // UpdateNoParams shows it only while the row count is 0.
    NoParamsLabel->move(4, 2);

    InitialTimer = new QTimer(this);
    InitialTimer->setObjectName(QStringLiteral("InitialTimer"));
    // The 1 ms single-shot delay holds off the first fill until the event loop runs. A
    // SetOSCMethod or SetOSCMethods made right after construction therefore does not fill, because
    // FillGrid returns while the timer is active, and the timeout then fills once.
    InitialTimer->setInterval(1);
    InitialTimer->setSingleShot(true);
    connect(InitialTimer, &QTimer::timeout, this, [this] {
        // Each handler runs under a named GuardedCall; the refusal Exception that
        // ParametersSGEditingDone throws ends up there.
        GuardedCall("TFormOSCDeviceMethodsLister.InitialTimer", [this] { InitialTimerTimer(); });
    });
    connect(MethodsCB, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
        GuardedCall("TFormOSCDeviceMethodsLister.MethodsCBChange",
                    [&] { MethodsCBChange(AIndex); });
    });
    // itemChanged also fires when code changes an item's text, which is why FillGrid, ClearGrid
    // and SetValueCell raise FFilling.
    connect(ParametersSG, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* AItem) {
        GuardedCall("TFormOSCDeviceMethodsLister.ParametersSGEditingDone",
                    [&] { ParametersSGEditingDone(AItem); });
    });

    // The command row stays hidden until SetOSCMethods gives a non-empty list.
    CommandListLayout->setVisible(false);
    UpdateNoParams();
    InitialTimer->start();
}

TFormOSCDeviceMethodsLister::~TFormOSCDeviceMethodsLister() = default;

void TFormOSCDeviceMethodsLister::InitialTimerTimer() {
    // The timer must read as inactive here, or FillGrid would return at once.
    InitialTimer->stop();
    FillGrid();
}

void TFormOSCDeviceMethodsLister::SetOSCMethod(IOSCMethod* Value) {
    // A fresh method is filled from Value, so the caller's method is never written; with nullptr
    // the form shows an empty method.
    IntfPtr<IOSCMethod> copy = CreateOSCMethod();
    if (Value) copy->FromMethod(Value);
    FOSCMethod = copy;
    // Runs before FillGrid. It raises FMethodsCBChanging, so the combo box change does not reload
    // the new copy from a footprint.
    SelectMethodFootprint();
    FillGrid();
}

void TFormOSCDeviceMethodsLister::SetOSCMethods(const POSCMethodFootprint* AList, int ACount) {
    // A non-positive count drops the list. For example, (list, 0) and (list, -3) both give nullptr
    // and count 0, and (nullptr, 5) gives count 0.
    FOSCMethodsList = ACount > 0 ? AList : nullptr;
    FOSCMethodsCount = AList ? std::max(ACount, 0) : 0;
    ClearGrid();
    MethodInfoLabel->clear();
    {
        // The earlier flag is restored rather than cleared, so nested guards stay raised; clear()
        // and addItem emit currentIndexChanged, which MethodsCBChange must ignore.
        const bool was = FMethodsCBChanging;
        FMethodsCBChanging = true;
        MethodsCB->clear();
        for (int i = 0; i < FOSCMethodsCount; ++i)
            MethodsCB->addItem(FOSCMethodsList[i] ? FOSCMethodsList[i]->MethodName : QString());
        FMethodsCBChanging = was;
    }
    CommandListLayout->setVisible(FOSCMethodsCount > 0);
    // The grid stays empty until a method is shown or a command chosen.
    if (FOSCMethod) SelectMethodFootprint();
}

void TFormOSCDeviceMethodsLister::SelectMethodFootprint() {
    int index = -1;
    // Stops at the first compatible footprint; index stays -1 (no selection) when none fits or
    // when no method is held.
    for (int i = 0; i < FOSCMethodsCount && FOSCMethod; ++i)
        if (FOSCMethodsList[i] && FOSCMethod->IsCompatible(*FOSCMethodsList[i])) {
            index = i;
            break;
        }
    const bool was = FMethodsCBChanging;
    FMethodsCBChanging = true;
    MethodsCB->setCurrentIndex(index);
    FMethodsCBChanging = was;
}

void TFormOSCDeviceMethodsLister::MethodsCBChange(int AIndex) {
    if (FMethodsCBChanging) return;
    // Index -1 comes from a cleared combo box; null entries of the caller's list are skipped.
    if (AIndex < 0 || AIndex >= FOSCMethodsCount || !FOSCMethodsList[AIndex]) return;
    // The chosen footprint is loaded into the edited copy; the grid is then rebuilt from it and
    // the listener told.
    FOSCMethod->FromFootprint(*FOSCMethodsList[AIndex]);
    FillGrid();
    MethodChanged();
}

void TFormOSCDeviceMethodsLister::ClearGrid() {
    const bool was = FFilling;
    FFilling = true;
    ParametersSG->setRowCount(0);
    FRowArguments.clear();
    FFilling = was;
    UpdateNoParams();
}

void TFormOSCDeviceMethodsLister::UpdateNoParams() {
    NoParamsLabel->setVisible(ParametersSG->rowCount() == 0);
}

void TFormOSCDeviceMethodsLister::FillGrid() {
    // The deferred first fill has not run yet; it will show the method held at that moment.
    if (InitialTimer->isActive()) return;
    ClearGrid();
    if (!FOSCMethod) return;
    MethodInfoLabel->setText(FOSCMethod->OSCMethodDescription());
    const bool was = FFilling;
    FFilling = true;
    // Rows 0..names-1 are name parameters; argument rows follow from row names on.
    const int names = FOSCMethod->OSCNameParametersCountTx();
    for (int i = 0; i < names; ++i) {
        const int row = ParametersSG->rowCount();
        ParametersSG->insertRow(row);
        ParametersSG->setItem(row, ColParameter,
                              ReadOnlyItem(FOSCMethod->getNameParametersNameTx(i)));
        ParametersSG->setItem(row, ColDescription,
                              ReadOnlyItem(FOSCMethod->getNameParametersDescriptionTx(i)));
        ParametersSG->setItem(row, ColType, ReadOnlyItem(kRangeType));
        ParametersSG->setItem(row, ColValue,
                              new QTableWidgetItem(FOSCMethod->getNameParametersvalueTx(i)));
    }
    for (int i = 0; i < FOSCMethod->OSCParameterCount(); ++i) {
        IOSCParameter* p = FOSCMethod->Parameter(i);
        // Hidden optional arguments get no row, so rows and argument indexes part ways. With 2
        // name parameters and arguments 0, 1, 2 where 1 is hidden, rows 2 and 3 map to
        // FRowArguments {0, 2}.
        if (!p || p->Visibility() == opvOptionalHidden) continue;
        const int row = ParametersSG->rowCount();
        ParametersSG->insertRow(row);
        const int type = p->ParamType();
        ParametersSG->setItem(row, ColParameter, ReadOnlyItem(p->Name()));
        ParametersSG->setItem(row, ColDescription, ReadOnlyItem(p->Description()));
        // A type number outside the name table shows an empty type.
        ParametersSG->setItem(row, ColType,
                              ReadOnlyItem(type < OSC_PARAMETER_TYPE_COUNT
                                               ? QString::fromLatin1(OSCParameterTypeNames[type])
                                               : QString()));
        ParametersSG->setItem(row, ColValue, new QTableWidgetItem(ValueText(p)));
        FRowArguments.push_back(i);
    }
    FFilling = was;
    UpdateNoParams();
}

void TFormOSCDeviceMethodsLister::SetValueCell(int ARow, const QString& AText) {
    const bool was = FFilling;
    FFilling = true;
    if (QTableWidgetItem* item = ParametersSG->item(ARow, ColValue)) item->setText(AText);
    FFilling = was;
}

void TFormOSCDeviceMethodsLister::ParametersSGEditingDone(QTableWidgetItem* AItem) {
    if (FFilling || !AItem || AItem->column() != ColValue || !FOSCMethod) return;
    const int row = AItem->row();
    const QString text = AItem->text();
    MethodInfoLabel->setText(FOSCMethod->OSCMethodDescription());
    const int names = FOSCMethod->OSCNameParametersCountTx();
    // Edits in the first names rows go to the name parameters.
    if (row < names) {
        // Stored as typed: a range is expanded by whoever sends the method.
        FOSCMethod->setNameParametersValueTx(row, text);
        MethodChanged();
        return;
    }
    // For example, with names 2 and row 3, k is 1, and FRowArguments[1] gives the argument index.
    const auto k = static_cast<std::size_t>(row - names);
    if (k >= FRowArguments.size()) return;
    IOSCParameter* p = FOSCMethod->Parameter(FRowArguments[k]);
    if (!p) return;
    try {
        p->SetValue(text);
    } catch (const Exception& e) {
        // The argument keeps its value and the cell shows it again.
        SetValueCell(row, ValueText(p));
        // The refusal goes on to GuardedCall with the argument's name; MethodChanged is not
        // called, as the method did not change.
        throw Exception(
            QStringLiteral("The value of \"%1\" is refused: %2").arg(p->Name(), e.Message()));
    }
    MethodChanged();
}

void TFormOSCDeviceMethodsLister::MethodChanged() {
    if (FOnOSCMethodChanged) FOnOSCMethodChanged(this);
}

// The controller.

TOSCDeviceMethodEditor::~TOSCDeviceMethodEditor() {
    // QPointer reads null once the form is destroyed elsewhere, and deleting null does nothing.
    delete FForm.data();
}

void TOSCDeviceMethodEditor::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    // Made without a parent; the controller owns it and deletes it in its destructor.
    FForm = new TFormOSCDeviceMethodsLister();
}

TNotifyEvent TOSCDeviceMethodEditor::OnOSCMethodChanged() {
    // This forwarder and the ones below answer an empty value, or do nothing, once the form is
    // gone.
    return FForm ? FForm->FOnOSCMethodChanged : TNotifyEvent();
}

IntfPtr<IOSCMethod> TOSCDeviceMethodEditor::OSCMethod() {
    return FForm ? FForm->OSCMethod() : IntfPtr<IOSCMethod>();
}

void TOSCDeviceMethodEditor::SetOSCMethod(IOSCMethod* Value) {
    if (FForm) FForm->SetOSCMethod(Value);
}

void TOSCDeviceMethodEditor::SetOnOSCMethodChanged(TNotifyEvent Value) {
    if (FForm) FForm->FOnOSCMethodChanged = std::move(Value);
}

int TOSCDeviceMethodEditor::OSCMethodsCount() {
    return FForm ? FForm->OSCMethodsCount() : 0;
}

const POSCMethodFootprint* TOSCDeviceMethodEditor::OSCMethodsList() {
    return FForm ? FForm->OSCMethodsList() : nullptr;
}

void TOSCDeviceMethodEditor::SetOSCMethods(const POSCMethodFootprint* AList, int ACount) {
    if (FForm) FForm->SetOSCMethods(AList, ACount);
}

// Replaceable factory; each call makes a new controller, and thereby a new form.
std::function<IntfPtr<IOSCMethodEditorForm>()> CreateOSCMethodEditorForm =
    []() -> IntfPtr<IOSCMethodEditorForm> { return TIaAObject::Create<TOSCDeviceMethodEditor>(); };

} // namespace korvel
