// The scheduled show: plays a show kept in a DMX device's memory at the start time and stops
// it at the stop time. The device is found each time by its hardware id through the DMX
// output and must keep shows (a storage interface).
#pragma once

#include "apps/korvel512/EventsLauncher.h"
#include "foundation/System.Interfaces.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace korvel {

class IDMXStorageInterface;

class TEventLaunchShow : public TEvent {
public:
    static const TEventClass& Class();
    const TEventClass& EventClass() const override { return Class(); }

    int Show() const { return FShow; }
    void SetShow(int Value) { FShow = Value; }
    QString HardwareID() const { return FHardwareID; }
    void SetHardwareID(const QString& Value) { FHardwareID = Value; }

    QString Details() const override;
    void SaveData(IXMLNode* ANode) const override;
    void LoadData(IXMLNode* ANode) override;

    // The storage interface with the event's hardware id that the output still lists.
    IntfPtr<IDMXStorageInterface> Device() const;

protected:
    bool DoExecute() override;
    void DoStop() override;
    void DoEditValues() override;

private:
    int FShow = 0;
    QString FHardwareID;
};

class TFormLaunchShow : public QDialog {
    Q_OBJECT
public:
    explicit TFormLaunchShow(QWidget* AParent = nullptr);

    // Shows Show + 1.
    void SetShow(int AShow);
    int Show() const;
    void SetDevice(const QString& AHardwareID);
    QString Device() const;
    void OtherDevRBChange();

    QSpinBox* ShowNumberEdit = nullptr;
    QRadioButton* DetectedDevsRB = nullptr;
    QWidget* DetectedDevsLayout = nullptr;
    QComboBox* DevsCB = nullptr;
    QRadioButton* OtherDevRB = nullptr;
    QWidget* OtherDevLayout = nullptr;
    QLineEdit* OtherDevEdit = nullptr;
    // The hardware ids of the DevsCB items, in the same order.
    QStringList FDevIds;
};

} // namespace korvel
