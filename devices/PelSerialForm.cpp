/*
 * Edits one Pel gateway model: the UART, Art-Net and clock settings (shown only when the owner is
 * a Pel-Serial), the GPIO modes and values, and the device's command lists through an embedded
 * commands-executor form. The form reads the model through IPelGPIOBase and IPelSerial queried
 * from its instance owner. It redraws everything from the model on each msgDeviceBlockChanged
 * notice for that owner. The counter FUpdating is raised while the form writes its own widgets or
 * the model, so the widget signals and notices this causes are ignored rather than echoed back.
 */
#include "devices/PelSerialForm.h"

#include "blocks/CommandsExecutorForm.h"
#include "blocks/OSCDeviceFormBlock.h"
#include "devices/PelSerial.h"
#include "foundation/Clock.h"
#include "foundation/ScopeExit.h"
#include "ui/MakeWidgets.h"
#include "ui/OperatorDialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <optional>

namespace korvel {

namespace {

// Moves AControl into a new row beside its label, with all spare width given to the control, and
// returns the row for the caller's layout.
QWidget* Labelled(const QString& ALabel, QWidget* AControl, QWidget* AParent) {
    auto* row = new QWidget(AParent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(ALabel, row));
    AControl->setParent(row);
    l->addWidget(AControl, 1);
    return row;
}

// The list position is the receive-mode number itself: Save sends the selected index unchanged.
const QStringList SRxModes = {QStringLiteral("OSC Processor"), QStringLiteral("Passthrough"),
                              QStringLiteral("Commands Processor")};

// A whole number 0 .. 2^32 - 1 in plain decimal.
std::optional<std::uint32_t> UnsignedField(const QString& AText) {
    // Surrounding blanks are allowed; signs, blanks inside and any other character are not.
    const QString t = AText.trimmed();
    // More than ten digits can never fit 32 bits, so longer text is refused before conversion.
    if (t.isEmpty() || t.size() > 10) return std::nullopt;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    // Ten digits can still overflow: "4294967296" passes the length and digit checks but fails
    // here.
    if (!ok || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

void SelectIndex(QComboBox* ABox, int AIndex) {
    // An out-of-range value clears the selection instead of leaving the previous item shown.
    ABox->setCurrentIndex(AIndex >= 0 && AIndex < ABox->count() ? AIndex : -1);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TValueCircle::TValueCircle(QWidget* AParent) : QWidget(AParent), FFill(TFormPelSerial::OffColor) {
    setMinimumSize(20, 20);
    setCursor(Qt::PointingHandCursor);
}

void TValueCircle::SetFill(const QColor& AColor) {
    // Skips the repaint when the colour is unchanged, since RefreshGPIOs sets every circle on each
    // refresh.
    if (AColor == FFill) return;
    FFill = AColor;
    update();
}

void TValueCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(FFill);
    p.setPen(Qt::darkGray);
    // The largest circle that fits, 2 pixels short of the smaller side and centred: in a 30 x 20
    // widget d is 18, drawn at (6, 1).
    const int d = std::min(width(), height()) - 2;
    p.drawEllipse((width() - d) / 2, (height() - d) / 2, d, d);
}

void TValueCircle::mousePressEvent(QMouseEvent* AEvent) {
    // Only a left press reaches OnClick, and only when one is set; errors it raises are caught by
    // GuardedCall under this name.
    if (AEvent->button() == Qt::LeftButton && OnClick) GuardedCall("TValueCircle.Click", OnClick);
}

// ---------------------------------------------------------------------------------------------

TFormPelSerial::TFormPelSerial(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setWindowTitle(QStringLiteral("Pel Gateway"));
    resize(760, 560);
    QWidget* root = FullLayout();
    auto* main = new QHBoxLayout(root);

    // --- Left: parameters and GPIOs
    auto* left = new QVBoxLayout();
    main->addLayout(left, 1);

    PelSerialParametersGN =
        Named(new QGroupBox(QStringLiteral("Parameters"), root), "PelSerialParametersGN");
    auto* params = new QGridLayout(PelSerialParametersGN);
    // Builds both UART boxes in one pass; each combo's index is the mode number sent to the
    // device.
    for (int u = 0; u < 2; ++u) {
        auto* box = new QGroupBox(QStringLiteral("UART %1").arg(u + 1), PelSerialParametersGN);
        auto* bl = new QVBoxLayout(box);
        auto* baud = new QLineEdit(box);
        auto* phy = new QComboBox(box);
        auto* rx = new QComboBox(box);
        baud->setObjectName(QStringLiteral("Baudrate%1Edit").arg(u + 1));
        phy->setObjectName(QStringLiteral("UART%1ModeCB").arg(u + 1));
        rx->setObjectName(QStringLiteral("UART%1RxModeCB").arg(u + 1));
        phy->addItem(QStringLiteral("RS-232"));
        // UART 1 offers only RS-232 (mode 0); UART 2 also offers modes 1 to 3.
        if (u == 1)
            phy->addItems(
                {QStringLiteral("RS-485"), QStringLiteral("DMX OUT"), QStringLiteral("DMX IN")});
        rx->addItems(SRxModes);
        bl->addWidget(Labelled(QStringLiteral("Baudrate"), baud, box));
        bl->addWidget(Labelled(QStringLiteral("Phy Mode"), phy, box));
        bl->addWidget(Labelled(QStringLiteral("Mode"), rx, box));
        params->addWidget(box, 0, u);
        (u == 0 ? Baudrate1Edit : Baudrate2Edit) = baud;
        (u == 0 ? UART1ModeCB : UART2ModeCB) = phy;
        (u == 0 ? UART1RxModeCB : UART2RxModeCB) = rx;
    }
    auto* artnet = new QGroupBox(QStringLiteral("ArtNet"), PelSerialParametersGN);
    auto* al = new QVBoxLayout(artnet);
    DMXUniverse = MakeEdit(artnet, "DMXUniverse");
    DMXSubnet = MakeEdit(artnet, "DMXSubnet");
    al->addWidget(Labelled(QStringLiteral("Universe"), DMXUniverse, artnet));
    al->addWidget(Labelled(QStringLiteral("Subnet"), DMXSubnet, artnet));
    params->addWidget(artnet, 1, 0);
    auto* clock = new QWidget(PelSerialParametersGN);
    auto* cl = new QGridLayout(clock);
    DateEdit = Named(new QDateEdit(clock), "DateEdit");
    DateEdit->setCalendarPopup(true);
    DateEdit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    HoursEdit = Named(new QSpinBox(clock), "HoursEdit");
    HoursEdit->setRange(0, 23);
    MinutesEdit = Named(new QSpinBox(clock), "MinutesEdit");
    MinutesEdit->setRange(0, 59);
    cl->addWidget(new QLabel(QStringLiteral("Date"), clock), 0, 0);
    cl->addWidget(DateEdit, 0, 1, 1, 3);
    cl->addWidget(new QLabel(QStringLiteral("Time"), clock), 1, 0);
    cl->addWidget(HoursEdit, 1, 1);
    cl->addWidget(new QLabel(QStringLiteral(":"), clock), 1, 2);
    cl->addWidget(MinutesEdit, 1, 3);
    SystemDateTimeButton = MakeButton(clock, "SystemDateTimeButton", QStringLiteral("System Time"));
    SaveButton = MakeButton(clock, "SaveButton", QStringLiteral("Save"));
    cl->addWidget(SystemDateTimeButton, 2, 0, 1, 2);
    cl->addWidget(SaveButton, 2, 2, 1, 2);
    params->addWidget(clock, 1, 1);
    left->addWidget(PelSerialParametersGN);

    auto* gpios = new QGridLayout();
    // One box per possible GPIO, two per row (GPIO g at row g / 2, column g % 2);
    // DoSetInstanceOwner hides the boxes beyond the owner's count.
    for (int g = 0; g < MaxGPIOs; ++g) {
        auto* box = new QGroupBox(QStringLiteral("GPIO %1").arg(g + 1), root);
        box->setObjectName(QStringLiteral("GPIO%1_GB").arg(g + 1));
        auto* bl = new QHBoxLayout(box);
        auto* mode = new QComboBox(box);
        mode->setObjectName(QStringLiteral("GPIO%1ModeCB").arg(g + 1));
        mode->addItems({QStringLiteral("Input"), QStringLiteral("Output")});
        // The "tag" property carries the GPIO number that GPIOModeChanged and ValueCircleClicked
        // send to the model.
        mode->setProperty("tag", g);
        auto* circle = new TValueCircle(box);
        circle->setObjectName(QStringLiteral("GPIO%1ValueCircle").arg(g + 1));
        circle->setProperty("tag", g);
        bl->addWidget(mode, 1);
        bl->addWidget(new QLabel(QStringLiteral("Value"), box));
        bl->addWidget(circle);
        gpios->addWidget(box, g / 2, g % 2);
        GPIOGroups[static_cast<std::size_t>(g)] = box;
        GPIOModeCBs[static_cast<std::size_t>(g)] = mode;
        GPIOValueCircles[static_cast<std::size_t>(g)] = circle;
        connect(mode, &QComboBox::currentIndexChanged, this, [this, g](int) {
            GuardedCall("TFormPelSerial.GPIOMode", [&] { GPIOModeChanged(g); });
        });
        circle->OnClick = [this, g] { ValueCircleClicked(g); };
    }
    left->addLayout(gpios);
    left->addStretch(1);

    // --- Right: command lists
    auto* right = new QVBoxLayout();
    main->addLayout(right, 1);
    CmdBankCB = Named(new QComboBox(root), "CmdBankCB");
    right->addWidget(Labelled(QStringLiteral("Bank"), CmdBankCB, root));
    EventCB = Named(new QComboBox(root), "EventCB");
    EventCB->addItems({QStringLiteral("On Activate"), QStringLiteral("On Deactivate")});
    EventCB->setCurrentIndex(0);
    CmdEventsLayout = Named(Labelled(QStringLiteral("Event"), EventCB, root), "CmdEventsLayout");
    right->addWidget(CmdEventsLayout);
    CommandMemoryEdit = MakeEdit(root, "CommandMemoryEdit");
    CmdMemoryCommandsLayout = Named(Labelled(QStringLiteral("Command"), CommandMemoryEdit, root),
                                    "CmdMemoryCommandsLayout");
    right->addWidget(CmdMemoryCommandsLayout);
    executeButton = MakeButton(root, "executeButton", QStringLiteral("Execute Bank"));
    right->addWidget(executeButton);
    CommandsEditorLayout = Named(new QWidget(root), "CommandsEditorLayout");
    auto* el = new QVBoxLayout(CommandsEditorLayout);
    el->setContentsMargins(0, 0, 0, 0);
    FCmdForm = new TFormCommandsExecutor(CommandsEditorLayout);
    el->addWidget(FCmdForm);
    right->addWidget(CommandsEditorLayout, 1);

    // The counter stays raised across the executor form's apply, so notices from the model while
    // lists and bank text are stored do not refresh the form midway; the after-apply handler then
    // redraws once.
    FCmdForm->OnBeforeApplyClicked = [this](QObject*) { ++FUpdating; };
    FCmdForm->OnApplyClicked = [this](QObject*) {
        // Only a memory-bank entry has command text; for GPIO events and the start-up set nothing
        // extra is stored.
        const int bank = SelectedBank();
        if (bank >= 0)
            if (IPelGPIOBase* gw = Gateway())
                gw->SetMemoryBankText(bank, CommandMemoryEdit->text());
    };
    FCmdForm->OnAfterApplyClicked = [this](QObject*) {
        --FUpdating;
        FullRefresh();
    };

    // Turns a member function into a slot that runs it inside GuardedCall under the given name.
    auto guarded = [this](const char* AWhere, void (TFormPelSerial::*AMethod)()) {
        return [this, AWhere, AMethod] { GuardedCall(AWhere, [&] { (this->*AMethod)(); }); };
    };
    connect(CmdBankCB, &QComboBox::currentIndexChanged, this,
            guarded("TFormPelSerial.Bank", &TFormPelSerial::SelectionChanged));
    connect(EventCB, &QComboBox::currentIndexChanged, this,
            guarded("TFormPelSerial.Event", &TFormPelSerial::SelectionChanged));
    connect(SaveButton, &QPushButton::clicked, this,
            guarded("TFormPelSerial.Save", &TFormPelSerial::Save));
    connect(SystemDateTimeButton, &QPushButton::clicked, this,
            guarded("TFormPelSerial.SystemTime", &TFormPelSerial::SystemTime));
    connect(executeButton, &QPushButton::clicked, this,
            guarded("TFormPelSerial.Execute", &TFormPelSerial::ExecuteBank));
}

IPelGPIOBase* TFormPelSerial::Gateway() {
    // Null when there is no owner or the owner is not a Pel gateway.
    return InstOwner() ? QueryWeak<IPelGPIOBase>(InstOwner()) : nullptr;
}

IPelSerial* TFormPelSerial::Serial() {
    // Null for a Pel-GPIO, which does not implement IPelSerial; the parameters box is hidden then.
    return InstOwner() ? QueryWeak<IPelSerial>(InstOwner()) : nullptr;
}

void TFormPelSerial::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // Detaches the executor editor first, so it never keeps the lists of a previous owner, even
    // when the new owner is null.
    FCmdForm->SetCommandsExecutor(nullptr);
    if (!AOwner) return;
    if (IntfPtr<IMsgServer> server = AOwner->MsgServer())
        server->RegisterMsgHandler(
            msgDeviceBlockChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                // AParams[0], when present and set, points at the instance that changed; notices
                // for other instances are ignored, and a notice without one refreshes anyway.
                if (!AParams.empty() && AParams[0] &&
                    *static_cast<IInstance* const*>(AParams[0]) != InstOwner())
                    return;
                FullRefresh();
            },
            MsgOwner(), nullptr);
    IPelGPIOBase* gw = Gateway();
    const int gpios = gw ? gw->GPIOCount() : 0;
    PelSerialParametersGN->setVisible(Serial() != nullptr);
    for (int g = 0; g < MaxGPIOs; ++g)
        GPIOGroups[static_cast<std::size_t>(g)]->setVisible(g < gpios);
    // Rebuilding the bank list fires currentIndexChanged; the raised counter makes
    // SelectionChanged ignore it, and it is called once explicitly afterwards.
    ++FUpdating;
    CmdBankCB->clear();
    // Entries run GPIOs, then memory banks, then "On Start"; SelectedCommandSet relies on this
    // order.
    for (int g = 0; g < gpios; ++g)
        CmdBankCB->addItem(QStringLiteral("GPIO %1").arg(g + 1));
    for (int k = 0; gw && k < gw->MemoryBankCount(); ++k)
        CmdBankCB->addItem(QStringLiteral("Memory Bank %1").arg(k + 1));
    if (gw) CmdBankCB->addItem(QStringLiteral("On Start"));
    CmdBankCB->setCurrentIndex(CmdBankCB->count() ? 0 : -1);
    --FUpdating;
    SelectionChanged();
    FullRefresh();
}

int TFormPelSerial::SelectedCommandSet() {
    IPelGPIOBase* gw = Gateway();
    if (!gw) return -1;
    const int i = CmdBankCB->currentIndex();
    if (i < 0) return -1;
    const int gpios = gw->GPIOCount();
    // A GPIO entry i maps to set 2 * i + event, an unselected event counting as activation (0).
    if (i < gpios) return 2 * i + std::max(0, EventCB->currentIndex());
    // Entries after the GPIOs map to 2 * GPIOs + k: with 4 GPIOs, entry 5 (memory bank 1) gives
    // set 9, and entry 14 ("On Start" after 10 banks) gives 18.
    return gpios + i;
}

int TFormPelSerial::SelectedBank() {
    IPelGPIOBase* gw = Gateway();
    const int set = SelectedCommandSet();
    if (!gw || set < 0) return -1;
    // GPIO event sets give a negative value and the start-up set gives the bank count, so both
    // fall outside the range and return -1.
    const int bank = set - 2 * gw->GPIOCount();
    return bank >= 0 && bank < gw->MemoryBankCount() ? bank : -1;
}

void TFormPelSerial::RefreshGPIOs() {
    IPelGPIOBase* gw = Gateway();
    if (!gw) return;
    // Raised so that setting the mode combos does not run GPIOModeChanged and write the values
    // back to the model.
    ++FUpdating;
    // Never more GPIOs than the form has boxes, whatever the model reports.
    for (int g = 0; g < std::min(gw->GPIOCount(), static_cast<int>(MaxGPIOs)); ++g) {
        GPIOValueCircles[static_cast<std::size_t>(g)]->SetFill(
            QColor::fromRgba(gw->GPIOValue(g) ? OnColor : OffColor));
        SelectIndex(GPIOModeCBs[static_cast<std::size_t>(g)], gw->GPIOMode(g));
    }
    --FUpdating;
}

void TFormPelSerial::FullRefresh() {
    // Skipped while the form itself is writing, and redone by that writer when it finishes (Save,
    // the after-apply handler).
    if (FUpdating > 0) return;
    IPelGPIOBase* gw = Gateway();
    if (!gw) return;
    RefreshGPIOs();
    ++FUpdating;
    // Lowers the counter on every way out, the early return for a Pel-GPIO included.
    const TScopeExit down("TFormPelSerial.FullRefresh", [this] { --FUpdating; });
    FCmdForm->SetCommandsExecutor(gw->Commander());
    // With no selection the editor shows set 0.
    FCmdForm->SetCommandsIndex(std::max(0, SelectedCommandSet()));
    const int bank = SelectedBank();
    CommandMemoryEdit->setText(bank >= 0 ? gw->MemoryBankText(bank) : QString());
    IPelSerial* serial = Serial();
    if (!serial) return;
    const QDateTime dt = PelDateTimeFrom(serial->DateTime());
    // An invalid clock value leaves the date and time editors as they were.
    if (dt.isValid()) {
        DateEdit->setDate(dt.date());
        HoursEdit->setValue(dt.time().hour());
        MinutesEdit->setValue(dt.time().minute());
    }
    SelectIndex(UART1ModeCB, serial->UartPhyMode(0));
    SelectIndex(UART2ModeCB, serial->UartPhyMode(1));
    SelectIndex(UART1RxModeCB, serial->UartRxMode(0));
    SelectIndex(UART2RxModeCB, serial->UartRxMode(1));
    Baudrate1Edit->setText(QString::number(serial->UartBaudRate(0)));
    Baudrate2Edit->setText(QString::number(serial->UartBaudRate(1)));
    DMXUniverse->setText(QString::number(serial->DMXUniverse()));
    DMXSubnet->setText(QString::number(serial->DMXSubnet()));
}

void TFormPelSerial::SelectionChanged() {
    if (FUpdating > 0) return;
    IPelGPIOBase* gw = Gateway();
    const int i = CmdBankCB->currentIndex();
    const bool gpio = gw && i >= 0 && i < gw->GPIOCount();
    // The event choice applies only to GPIO entries, and the command text only to memory banks.
    CmdEventsLayout->setVisible(gpio);
    const int bank = SelectedBank();
    CmdMemoryCommandsLayout->setVisible(bank >= 0);
    CommandMemoryEdit->setText(bank >= 0 && gw ? gw->MemoryBankText(bank) : QString());
    if (gw) FCmdForm->SetCommandsIndex(std::max(0, SelectedCommandSet()));
}

void TFormPelSerial::Save() {
    IPelSerial* serial = Serial();
    if (!serial) return;
    ++FUpdating;
    // Held for the whole save so that each setter's change notice is ignored; the form is redrawn
    // once from the model when Save returns, whether it sent or not.
    const TScopeExit end("TFormPelSerial.Save", [this] {
        --FUpdating;
        FullRefresh();
    });
    // Every field is read before anything is sent: the device is written whole or not at all.
    struct TField {
        QLineEdit* Edit;
        const char* Name;
        std::uint32_t Value = 0;
    };
    TField fields[] = {{Baudrate1Edit, "UART 1 Baudrate"},
                       {Baudrate2Edit, "UART 2 Baudrate"},
                       {DMXUniverse, "Universe"},
                       {DMXSubnet, "Subnet"}};
    for (TField& f : fields) {
        const std::optional<std::uint32_t> v = UnsignedField(f.Edit->text());
        // Stops at the first invalid field, focusing it and quoting at most 40 characters of its
        // text.
        if (!v) {
            f.Edit->setFocus();
            TellOperator({.Kind = TDialogKind::Warning,
                          .Caption = QStringLiteral("Pel gateway"),
                          .Text = QStringLiteral("%1: \"%2\" is not a whole number from 0 to "
                                                 "4294967295; nothing was sent")
                                      .arg(QString::fromLatin1(f.Name), f.Edit->text().left(40)),
                          .Parent = this});
            return;
        }
        f.Value = *v;
    }
    // The device's seconds are kept.
    const QDateTime current = PelDateTimeFrom(serial->DateTime());
    // The form edits only hours and minutes; without a valid device clock the seconds become 0.
    const int seconds = current.isValid() ? current.time().second() : 0;
    const QDateTime wanted(DateEdit->date(),
                           QTime(HoursEdit->value(), MinutesEdit->value(), seconds));
    // An invalid date or time is not sent, but the remaining settings still are.
    if (wanted.isValid()) serial->SetDateTime(PelDateTimeValue(wanted));
    // A list without a selection keeps the model's value.
    auto mode = [](QComboBox* ABox, std::uint8_t AOld) {
        return ABox->currentIndex() >= 0 ? static_cast<std::uint8_t>(ABox->currentIndex()) : AOld;
    };
    // Each setter sends only a changed value, so an unchanged field causes no traffic.
    serial->SetUartPhyMode(0, mode(UART1ModeCB, serial->UartPhyMode(0)));
    serial->SetUartPhyMode(1, mode(UART2ModeCB, serial->UartPhyMode(1)));
    serial->SetUartBaudRate(0, fields[0].Value);
    serial->SetUartBaudRate(1, fields[1].Value);
    serial->SetUartRxMode(0, mode(UART1RxModeCB, serial->UartRxMode(0)));
    serial->SetUartRxMode(1, mode(UART2RxModeCB, serial->UartRxMode(1)));
    serial->SetDMXUniverse(fields[2].Value);
    serial->SetDMXSubnet(fields[3].Value);
}

void TFormPelSerial::SystemTime() {
    // Only fills the editors; nothing reaches the device until Save.
    const QDateTime now = ClockDateTime();
    DateEdit->setDate(now.date());
    HoursEdit->setValue(now.time().hour());
    MinutesEdit->setValue(now.time().minute());
}

void TFormPelSerial::GPIOModeChanged(int AIndex) {
    // Ignores changes made by RefreshGPIOs.
    if (FUpdating > 0) return;
    IPelGPIOBase* gw = Gateway();
    QComboBox* box = GPIOModeCBs[static_cast<std::size_t>(AIndex)];
    if (!gw || box->currentIndex() < 0) return;
    // The combo index is the mode: 0 input, 1 output.
    gw->SetGPIOMode(box->property("tag").toInt(), static_cast<TPelS_GPIOMode>(box->currentIndex()));
}

void TFormPelSerial::ValueCircleClicked(int AIndex) {
    IPelGPIOBase* gw = Gateway();
    if (!gw) return;
    TValueCircle* circle = GPIOValueCircles[static_cast<std::size_t>(AIndex)];
    const int gpio = circle->property("tag").toInt();
    // Input values are set by the device, so clicks on them do nothing.
    if (gw->GPIOMode(gpio) != gmOutput) return;
    // The new value is the opposite of what the circle shows: an off circle asks for on; the
    // redraw then shows the model's value.
    gw->SetGPIOValue(gpio, circle->Fill() == QColor::fromRgba(OffColor));
    RefreshGPIOs();
}

void TFormPelSerial::ExecuteBank() {
    // Runs whichever set is selected, GPIO event and start-up sets included, not only memory
    // banks.
    if (IPelGPIOBase* gw = Gateway()) gw->RunCommandSet(SelectedCommandSet());
}

} // namespace korvel
