// TFormPelSerial: the editor of a Pel-Serial or Pel-GPIO gateway: the serial, Art-Net and clock
// parameters (Pel-Serial only), the GPIO modes and values, and the command lists of every GPIO
// event, memory bank and the start-up set, with an embedded command-list editor. It talks to
// the model only through IPelGPIOBase and IPelSerial, asked of its instance owner.
//
// While the update counter is above 0, control events do not reach the model: refreshing the
// controls from the model sends nothing.
#pragma once

#include "blocks/FormInstOwned.h"

#include <QColor>

#include <array>
#include <functional>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace korvel {

class TFormCommandsExecutor;
class IPelGPIOBase;
class IPelSerial;

// The lamp of a GPIO's value; a click asks to toggle it.
class TValueCircle : public QWidget {
    Q_OBJECT
public:
    explicit TValueCircle(QWidget* AParent = nullptr);
    QColor Fill() const { return FFill; }
    void SetFill(const QColor& AColor);
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;

private:
    QColor FFill;
};

class TFormPelSerial : public TFormInstOwned {
    Q_OBJECT
public:
    static constexpr int MaxGPIOs = 10;
    static constexpr QRgb OnColor = 0xFF00FF00;
    static constexpr QRgb OffColor = 0xFFE0E0E0;

    explicit TFormPelSerial(QWidget* AOwner = nullptr);

    // The command set the two lists select; -1 without a gateway.
    int SelectedCommandSet();
    QGroupBox* PelSerialParametersGN = nullptr;
    QLineEdit* Baudrate1Edit = nullptr;
    QLineEdit* Baudrate2Edit = nullptr;
    QComboBox* UART1ModeCB = nullptr;
    QComboBox* UART2ModeCB = nullptr;
    QComboBox* UART1RxModeCB = nullptr;
    QComboBox* UART2RxModeCB = nullptr;
    QLineEdit* DMXUniverse = nullptr;
    QLineEdit* DMXSubnet = nullptr;
    QDateEdit* DateEdit = nullptr;
    QSpinBox* HoursEdit = nullptr;
    QSpinBox* MinutesEdit = nullptr;
    QPushButton* SystemDateTimeButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QComboBox* CmdBankCB = nullptr;
    QWidget* CmdEventsLayout = nullptr;
    QComboBox* EventCB = nullptr;
    QWidget* CmdMemoryCommandsLayout = nullptr;
    QLineEdit* CommandMemoryEdit = nullptr;
    QPushButton* executeButton = nullptr;
    QWidget* CommandsEditorLayout = nullptr;
    TFormCommandsExecutor* FCmdForm = nullptr;
    std::array<QGroupBox*, MaxGPIOs> GPIOGroups{};
    std::array<QComboBox*, MaxGPIOs> GPIOModeCBs{};
    std::array<TValueCircle*, MaxGPIOs> GPIOValueCircles{};

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;

private:
    IPelGPIOBase* Gateway();
    IPelSerial* Serial();
    void FullRefresh();
    void RefreshGPIOs();
    void SelectionChanged();
    void Save();
    void SystemTime();
    void GPIOModeChanged(int AIndex);
    void ValueCircleClicked(int AIndex);
    void ExecuteBank();
    // The selected memory bank (0-based), -1 when a GPIO event or the start-up set is selected.
    int SelectedBank();

    int FUpdating = 0;
};

} // namespace korvel
