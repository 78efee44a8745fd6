// TFormOSCDeviceMethodsLister: the editor of one OSC method. The operator picks a command of
// the device's vocabulary in a combo box and types the values of its name parameters and of
// its visible arguments in a grid. TOSCDeviceMethodEditor is its controller
// (IOSCMethodEditorForm).
//
// The editor works on its own copy of the method it is given. Showing a method never writes to
// it: only a cell the operator changed is written back, the name parameters as typed and the
// arguments through their type's text reader. A cell whose text the type refuses is reported
// and shows the argument's value again; the argument keeps it.
#pragma once

#include "blocks/Intf.OSC.Forms.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace korvel {

class TFormOSCDeviceMethodsLister : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 640;
    static constexpr int ClientHeight = 480;
    static constexpr int RowHeight = 21;
    // The grid's columns.
    enum { ColParameter, ColDescription, ColType, ColValue, ColCount };

    explicit TFormOSCDeviceMethodsLister(QWidget* AParent = nullptr);
    ~TFormOSCDeviceMethodsLister() override;

    IntfPtr<IOSCMethod> OSCMethod() const { return FOSCMethod; }
    // Shows a copy of the method (a new empty one for nullptr).
    void SetOSCMethod(IOSCMethod* Value);
    void SetOSCMethods(const POSCMethodFootprint* AList, int ACount);
    const POSCMethodFootprint* OSCMethodsList() const { return FOSCMethodsList; }
    int OSCMethodsCount() const { return FOSCMethodsCount; }

    TNotifyEvent FOnOSCMethodChanged;

    QWidget* CommandListLayout = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* MethodsCB = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* MethodInfoLabel = nullptr;
    QLabel* Label4 = nullptr;
    QTableWidget* ParametersSG = nullptr;
    QLabel* NoParamsLabel = nullptr;
    QTimer* InitialTimer = nullptr;

private:
    void InitialTimerTimer();
    void MethodsCBChange(int AIndex);
    void ParametersSGEditingDone(QTableWidgetItem* AItem);
    // The combo box shows the first footprint the edited method fits (none when none does).
    void SelectMethodFootprint();
    void FillGrid();
    void ClearGrid();
    void UpdateNoParams();
    void SetValueCell(int ARow, const QString& AText);
    void MethodChanged();

    IntfPtr<IOSCMethod> FOSCMethod;
    bool FMethodsCBChanging = false;
    bool FFilling = false;
    const POSCMethodFootprint* FOSCMethodsList = nullptr; // the caller's
    int FOSCMethodsCount = 0;
    // The argument index shown in each grid row after the name-parameter rows.
    std::vector<int> FRowArguments;
};

class TOSCDeviceMethodEditor : public TIaAObject, public virtual IOSCMethodEditorForm {
    KORVEL_INTERFACES(TIaAObject, IOSCMethodEditorForm)
public:
    TOSCDeviceMethodEditor() = default;
    ~TOSCDeviceMethodEditor() override;

    QWidget* Form() override { return FForm; }
    TNotifyEvent OnOSCMethodChanged() override;
    IntfPtr<IOSCMethod> OSCMethod() override;
    void SetOSCMethod(IOSCMethod* Value) override;
    void SetOnOSCMethodChanged(TNotifyEvent Value) override;
    int OSCMethodsCount() override;
    const POSCMethodFootprint* OSCMethodsList() override;
    void SetOSCMethods(const POSCMethodFootprint* AList, int ACount) override;

    TFormOSCDeviceMethodsLister* EditorForm() const { return FForm; }

protected:
    void AfterConstructionSafe() override;

private:
    QPointer<TFormOSCDeviceMethodsLister> FForm;
};

} // namespace korvel
