// TOSCFormLister ("OSC Methods List"): an ordered list of OSC methods with buttons to add the
// embedded editor's method, replace, delete, move, copy, paste and save. TOSCMethodsLister is
// its controller (IOSCMethodListerForm).
//
// The list holds the method objects themselves; the editor shows a copy of the selected one,
// so nothing in the list changes until "Replace". Pasted content comes from any program: it is
// read within bounds and a refused paste is reported and leaves the list as it was.
#pragma once

#include "blocks/Intf.OSC.Forms.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QGroupBox;
class QListWidget;
class QPushButton;
class QToolButton;

namespace korvel {

class TOSCFormLister : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 582;
    static constexpr int ClientHeight = 483;
    static constexpr int ButtonSize = 35;

    explicit TOSCFormLister(QWidget* AParent = nullptr);
    ~TOSCFormLister() override;

    const std::vector<IntfPtr<IOSCMethod>>& Methods() const { return FMethods; }
    void SetMethods(const std::vector<IntfPtr<IOSCMethod>>& Value);
    void AddMethod(IOSCMethod* AMethod);
    bool IsModified() const { return FIsModified; }
    IntfPtr<IOSCMethodEditorForm> Editor() const { return FEditor; }

    TNotifyEvent FOnMethodsSave;
    std::function<void(bool& AAllowed, IOSCMethod* AMethod)> FOnCanAddMethod;

    QGroupBox* OSCMethodsGroupBox = nullptr;
    QListWidget* OSCMethodsList = nullptr;
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;
    QToolButton* CopyButton = nullptr;
    QToolButton* PasteButton = nullptr;
    QToolButton* ReplaceWithLastButton = nullptr;
    QToolButton* AddCustomButton = nullptr;
    QToolButton* DeleteButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QGroupBox* MethodEditorGroupBox = nullptr;
    QWidget* MethodsEditorLayout = nullptr;

private:
    void UpButtonClick();
    void DownButtonClick();
    void CopyButtonClick();
    void PasteButtonClick();
    void ReplaceWithLastButtonClick();
    void AddCustomButtonClick();
    void DeleteButtonClick();
    void SaveButtonClick();
    void OSCMethodsListChange(int ARow);

    int Selected() const;
    // Selects the row (none for -1) without the change handler, then shows its method.
    void SelectRow(int ARow);
    void ShowSelected();
    void RenewLines();
    void Swap(int ARow, int AOther);

    std::vector<IntfPtr<IOSCMethod>> FMethods;
    bool FIsModified = false;
    bool FSelecting = false;
    IntfPtr<IOSCMethodEditorForm> FEditor;
    QPointer<QWidget> FEditorForm;
};

class TOSCMethodsLister : public TIaAObject, public virtual IOSCMethodListerForm {
    KORVEL_INTERFACES(TIaAObject, IOSCMethodListerForm)
public:
    TOSCMethodsLister() = default;
    ~TOSCMethodsLister() override;

    void SetMethods(const std::vector<IntfPtr<IOSCMethod>>& Value) override;
    std::vector<IntfPtr<IOSCMethod>> Methods() override;
    bool IsModified() override;
    void SetOnMethodsSave(TNotifyEvent Value) override;
    TNotifyEvent OnMethodsSave() override;
    QString ListName() override { return FListName; }
    void SetListName(const QString& Value) override { FListName = Value; }
    QWidget* Form() override { return FForm; }
    IntfPtr<IOSCMethodEditorForm> OSCMethodsEditor() override;
    TOSCOnCanAddMethod OnCanAddMethod() override { return FOnCanAddMethod; }
    void SetOnCanAddMethod(TOSCOnCanAddMethod Value) override {
        FOnCanAddMethod = std::move(Value);
    }
    void AddMethod(IOSCMethod* AMethod) override;
    std::vector<IntfPtr<IOSCMethod>> MethodsCopy() override;

    TOSCFormLister* ListerForm() const { return FForm; }

protected:
    void AfterConstructionSafe() override;

private:
    QPointer<TOSCFormLister> FForm;
    QString FListName;
    TOSCOnCanAddMethod FOnCanAddMethod;
};

} // namespace korvel
