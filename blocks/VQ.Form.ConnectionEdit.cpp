/*
 * Registers one clipboard format per device type, turns a device's settings into XML text and
 * back, and builds the Connection Edit form around its Ethernet interface. The form reaches its
 * device through its instance owner and the Ethernet interface through the device's interface for
 * that media. The three editable fields apply on Return, and so does the auto-IP checkbox when
 * toggled; leaving a field without applying puts the device's values back. FUpdatingNetworkInfo is
 * set while the fields are filled from the device so that filling them does not write back. Copy
 * puts SaveDeviceSettings under the device type's format; Paste asks first, then reads with
 * ReadDeviceSettings and loads with LoadDeviceSettings.
 */
#include "blocks/VQ.Form.ConnectionEdit.h"

#include "ui/OperatorDialogs.h"
#include "blocks/Globals.Intf.h"
#include "devcomm/Device.h"
#include "devcomm/Intf.OT.Presets.h"
#include "foundation/FlagGuard.h"
#include "foundation/XML.Intf.h"
#include "transport/IPInfo.h"
#include "ui/MakeWidgets.h"

#include <QBuffer>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel {

// ---------------------------------------------------------------------------- device formats

const std::array<TClipboardFormat, DeviceClipboardFormatCount>& DeviceClipboardFormats() {
    // The static is initialised once, on the first call, so the 51 formats are registered in order
    // only once; if no clipboard exists at that moment every entry stays 0 for the rest of the
    // run.
    static const std::array<TClipboardFormat, DeviceClipboardFormatCount> formats = [] {
        std::array<TClipboardFormat, DeviceClipboardFormatCount> r{};
        TClipboard* clipboard = Clipboard();
        // n runs 1 to 51 and fills entry n - 1, so entry 0 holds "TolvanDevice1" and entry 50
        // holds "TolvanDevice51".
        for (int n = 1; n <= DeviceClipboardFormatCount; ++n)
            r[static_cast<std::size_t>(n - 1)] =
                clipboard ? clipboard->RegisterFormat(QStringLiteral("TolvanDevice%1").arg(n)) : 0;
        return r;
    }();
    return formats;
}

bool DeviceClipboardFormat(TOTDeviceType AType, TClipboardFormat& AFormat) {
    AFormat = 0;
    // Only the low seven bits pick the entry: type 0x83 gives n = 3 and entry 2, while types 0x00
    // or 0x80 (n = 0) and n from 52 to 127 have no format.
    const int n = AType & 0x7F;
    if (n < 1 || n > DeviceClipboardFormatCount) return false;
    AFormat = DeviceClipboardFormats()[static_cast<std::size_t>(n - 1)];
    return AFormat != 0;
}

// ---------------------------------------------------------------------------- device settings

QByteArray SaveDeviceSettings(IDevice* ADevice) {
    IntfPtr<IIaAObject> aggregate;
    // A device without an aggregate gives an empty array, which CopyDevice takes as nothing to
    // copy.
    if (!Supports<IIaAObject>(ADevice, aggregate)) return {};
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Device"));
    SaveObjectToXML(node.get(), aggregate.get());
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    node->SaveToStream(stream);
    return bytes;
}

IntfPtr<IXMLNode> ReadDeviceSettings(const QByteArray& ABytes) {
    // Size and emptiness are checked before any parsing, so an oversized clipboard is never handed
    // to the XML reader.
    if (ABytes.isEmpty())
        throw EDeviceSettings(QStringLiteral("The clipboard holds no device settings."));
    if (ABytes.size() > DeviceSettingsMaxBytes)
        throw EDeviceSettings(
            QStringLiteral("The device settings on the clipboard are too large (%1 bytes).")
                .arg(ABytes.size()));
    QByteArray bytes = ABytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    // Only the library's Exception is turned into EDeviceSettings, so PasteDevice can show the
    // reason; other exceptions pass through unchanged.
    try {
        node->LoadFromStream(stream);
    } catch (const Exception& e) {
        throw EDeviceSettings(
            QStringLiteral("The device settings on the clipboard cannot be read: ") + e.Message());
    }
    // Text that parses but has no "Class", or one made only of blanks, is refused as not a saved
    // object.
    IntfPtr<IXMLAttribute> cls = node->Attribute(QStringLiteral("Class"));
    if (!cls || cls->AsStr().trimmed().isEmpty())
        throw EDeviceSettings(QStringLiteral("The clipboard does not hold device settings."));
    return node;
}

void LoadDeviceSettings(IDevice* ADevice, IXMLNode* ANode, const TVersion& AVersion) {
    IntfPtr<IDevice> device(ADevice);
    IntfPtr<IIaAObject> aggregate;
    // Both checks come before the device is touched, so a refused paste leaves it connected and
    // unchanged.
    if (!ANode || !Supports<IIaAObject>(ADevice, aggregate))
        throw EDeviceSettings(QStringLiteral("There is no device to paste the settings into."));
    // A snapshot of the current settings is taken before the disconnect; it is what the rollback
    // below loads back.
    IntfPtr<IXMLNode> previous = CreateXMLNode(nullptr);
    previous->SetNodeName(QStringLiteral("Device"));
    SaveObjectToXML(previous.get(), aggregate.get());
    // The serial number and connection state are recorded now because the failed load may already
    // have changed both.
    const QString serialNumber = device->SerialNumber();
    const bool wasConnected = device->IsConnected();
    device->Disconnect();
    // The load is given the address of a local copy, since AVersion is a const reference.
    TVersion version = AVersion;
    try {
        LoadObjectFromXML(ANode, aggregate.get(), TXMLParams{&version});
    } catch (...) {
        // The original error is captured first so that the rollback steps cannot replace it; it is
        // raised again once they have run.
        const std::exception_ptr error = std::current_exception();
        GuardedCall("LoadDeviceSettings", [&] {
            // The snapshot was written by this program, so it is read back as data of the
            // program's own version rather than AVersion.
            TVersion own = ProgramVersion();
            LoadObjectFromXML(previous.get(), aggregate.get(), TXMLParams{&own});
            // A device without a serial number took the pasted one; the old settings cannot
            // take it away again.
            if (device->SerialNumber() != serialNumber)
                if (auto* d = dynamic_cast<TDevice*>(device->GetDeviceObject()))
                    d->RestoreSerialNumber(serialNumber);
        });
        // The reconnect runs in a call of its own, apart from the restore, and only for a device
        // that was connected before.
        if (wasConnected) GuardedCall("LoadDeviceSettings", [&] { device->Connect(); });
        try {
            // Rethrowing lets an Exception be wrapped as EDeviceSettings; anything else leaves
            // this function as it was thrown.
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            throw EDeviceSettings(
                QStringLiteral("The device refused the pasted settings and keeps its own: ") +
                e.Message());
        }
    }
    // Reached only after a load that raised nothing.
    device->Synchronize(soLocal);
}

// ---------------------------------------------------------------------------- the form

namespace {

// A caption over its edit, in a column of the form.
QLineEdit* ColumnEdit(QWidget* AParent, QVBoxLayout* AColumn, const char* AName,
                      const char* ALabelName, const QString& ACaption, bool AReadOnly) {
    auto* label = MakeLabel(AParent, ALabelName, ACaption);
    auto* edit = MakeEdit(AParent, AName, {}, {.ReadOnly = AReadOnly, .MinimumWidth = 120});
    AColumn->addWidget(label);
    AColumn->addWidget(edit);
    // Six pixels of space follow each caption and edit pair, separating it from the next pair in
    // the column.
    AColumn->addSpacing(6);
    return edit;
}

} // namespace

TFormConnectionEdit::TFormConnectionEdit(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormConnectionEdit"));
    setWindowTitle(QStringLiteral("Connection Edit"));
    resize(ClientWidth, ClientHeight);
    // Formats are registered here so they exist before any button update or clipboard check asks
    // for them.
    DeviceClipboardFormats();

    QWidget* full = FullLayout();
    auto* form = new QVBoxLayout(full);
    form->setContentsMargins(12, 12, 12, 12);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(24);
    // Three columns of equal stretch hold the automatic values, the manual values, and the MAC
    // address with the two ports.
    QVBoxLayout* column[3];
    for (QVBoxLayout*& c : column) {
        c = new QVBoxLayout();
        c->setSpacing(2);
        columns->addLayout(c, 1);
    }
    IPAutoEdit =
        ColumnEdit(full, column[0], "IPAutoEdit", "IPAutoLabel", QStringLiteral("IP Auto"), true);
    SNMaskAutoEdit = ColumnEdit(full, column[0], "SNMaskAutoEdit", "SNMaskAutoLabel",
                                QStringLiteral("SN Mask Auto"), true);
    EnableIPAuto = new QCheckBox(QStringLiteral("Enable Auto IP"), full);
    EnableIPAuto->setObjectName(QStringLiteral("EnableIPAuto"));
    // Checked only until RefreshNetworkInfo shows the device's own setting.
    EnableIPAuto->setChecked(true);
    column[0]->addWidget(EnableIPAuto);
    IPManualEdit = ColumnEdit(full, column[1], "IPManualEdit", "IPManualLabel",
                              QStringLiteral("IP Manual"), false);
    SNMaskManualEdit = ColumnEdit(full, column[1], "SNMaskManualEdit", "SNMaskManualLabel",
                                  QStringLiteral("SN Mask Manual"), false);
    MACEdit = ColumnEdit(full, column[2], "MACEdit", "MACLabel", QStringLiteral("MAC"), true);
    LPortEdit =
        ColumnEdit(full, column[2], "LPortEdit", "LPortLabel", QStringLiteral("Local Port"), false);
    FPortEdit = ColumnEdit(full, column[2], "FPortEdit", "FPortLabel",
                           QStringLiteral("Foreign Port"), true);
    for (QVBoxLayout* c : column)
        c->addStretch(1);
    form->addLayout(columns);
    form->addStretch(1);

    auto* buttons = new QHBoxLayout();
    CopyDevButton = MakeButton(full, "CopyDevButton", QStringLiteral("Copy Device"));
    // Both buttons start disabled; DoSetInstanceOwner and the clipboard listener enable them once
    // a device with a format is known.
    CopyDevButton->setEnabled(false);
    PasteDevButton = MakeButton(full, "PasteDevButton", QStringLiteral("Paste Device"));
    PasteDevButton->setEnabled(false);
    buttons->addWidget(CopyDevButton);
    buttons->addWidget(PasteDevButton);
    buttons->addStretch(1);
    form->addLayout(buttons);

    // Only these three fields are editable, so only they apply on Return and are watched for loss
    // of focus.
    for (QLineEdit* edit : {LPortEdit, IPManualEdit, SNMaskManualEdit}) {
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { GuardedCall("TFormConnectionEdit.Apply", [&] { ApplyNetworkInfo(); }); });
        edit->installEventFilter(this);
    }
    connect(EnableIPAuto, &QCheckBox::toggled, this,
            [this] { GuardedCall("TFormConnectionEdit.Apply", [&] { ApplyNetworkInfo(); }); });
    connect(CopyDevButton, &QPushButton::clicked, this,
            [this] { GuardedCall("CopyDevButton", [&] { CopyDevice(); }); });
    connect(PasteDevButton, &QPushButton::clicked, this,
            [this] { GuardedCall("PasteDevButton", [&] { PasteDevice(); }); });

    // Keeps the paste button in step with every clipboard change; the destructor removes the
    // listener again.
    GetTolvanMain()->RegisterClipboardListener(this, [this] { UpdatePasteButton(); });
}

TFormConnectionEdit::~TFormConnectionEdit() {
    GuardedCall("TFormConnectionEdit.Destroy",
                [&] { GetTolvanMain()->UnregisterClipboardListener(this); });
}

IntfPtr<IDevice> TFormConnectionEdit::Device() const {
    return FindPart<IDevice>(const_cast<TFormConnectionEdit*>(this)->InstOwner());
}

IntfPtr<IOT_Media_Intf_Ethernet> TFormConnectionEdit::Ethernet() const {
    IntfPtr<IDevice> device = Device();
    if (!device) return {};
    IntfPtr<IOT_Media_Intf> intf = device->getHwIntfByMedia(QStringLiteral("Ethernet"));
    return intf ? intf.As<IOT_Media_Intf_Ethernet>() : IntfPtr<IOT_Media_Intf_Ethernet>();
}

bool TFormConnectionEdit::DeviceFormat(TClipboardFormat& AFormat) const {
    AFormat = 0;
    IntfPtr<IDevice> device = Device();
    return device && DeviceClipboardFormat(device->GetDevType(), AFormat);
}

void TFormConnectionEdit::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // The buttons are updated before the null check, so a form that loses its owner has them
    // recomputed as well.
    UpdateCopyButton();
    UpdatePasteButton();
    if (!AOwner) return;
    // Connection messages refresh the fields, so values change on screen when the device connects
    // or disconnects.
    if (IntfPtr<IMsgServer> server = AOwner->MsgServer())
        server->RegisterMsgHandler(
            msgDevConnection,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                GuardedCall("TFormConnectionEdit", [&] { RefreshNetworkInfo(); });
            },
            MsgOwner(), nullptr);
    RefreshNetworkInfo();
}

void TFormConnectionEdit::RefreshNetworkInfo() {
    // setChecked emits toggled, which would otherwise run ApplyNetworkInfo and write the fields
    // back to the device.
    const TFlagGuard refreshing(FUpdatingNetworkInfo);
    IntfPtr<IOT_Media_Intf_Ethernet> eth = Ethernet();
    if (!eth) return;
    // Ports are shown as 16-bit unsigned values, so a value of 65536 would show as 0.
    LPortEdit->setText(QString::number(static_cast<std::uint16_t>(eth->GetLocalPort())));
    FPortEdit->setText(QString::number(static_cast<std::uint16_t>(eth->GetDevicePort())));
    // Pair 0 holds the automatic address and pair 1 the manual one.
    const TIPPair automatic = eth->getIPPair(0);
    IPAutoEdit->setText(automatic.IP);
    SNMaskAutoEdit->setText(automatic.SubnetMask);
    EnableIPAuto->setChecked(automatic.IsEnabled);
    const TIPPair manual = eth->getIPPair(1);
    IPManualEdit->setText(manual.IP);
    SNMaskManualEdit->setText(manual.SubnetMask);
    MACEdit->setText(eth->HardwareAddress());
}

void TFormConnectionEdit::RestoreEditableFields() {
    // Only the editable fields are reset; the read-only ones keep what the last refresh showed.
    const TFlagGuard refreshing(FUpdatingNetworkInfo);
    IntfPtr<IOT_Media_Intf_Ethernet> eth = Ethernet();
    if (!eth) return;
    LPortEdit->setText(QString::number(static_cast<std::uint16_t>(eth->GetLocalPort())));
    const TIPPair manual = eth->getIPPair(1);
    IPManualEdit->setText(manual.IP);
    SNMaskManualEdit->setText(manual.SubnetMask);
}

void TFormConnectionEdit::ApplyNetworkInfo() {
    // Nothing is written to the device unless the IP, the mask and the port are all valid; the IP
    // and mask are checked first.
    if (FUpdatingNetworkInfo) return;
    IntfPtr<IOT_Media_Intf_Ethernet> eth = Ethernet();
    if (!eth) return;
    const QString ip = IPManualEdit->text().trimmed();
    const QString mask = SNMaskManualEdit->text().trimmed();
    if (!IPv4FromText(ip) || !TIPInfo::IsValidSubnetMask(mask)) {
        ShowFormMessage(this, QStringLiteral("Invalid IP or subnet mask."));
        return;
    }
    bool ok = false;
    const int port = LPortEdit->text().trimmed().toInt(&ok);
    // The text is trimmed first, so " 502 " is accepted, while 0 or 70000 are refused.
    if (!ok || port < 1 || port > 0xFFFF) {
        ShowFormMessage(this,
                        QStringLiteral("Invalid local port. Enter a number from 1 to 65535."));
        return;
    }
    eth->SetLocalPort(port);
    // Only the enabled flag of the automatic pair changes; its address and mask are written back
    // as they were read.
    TIPPair automatic = eth->getIPPair(0);
    automatic.IsEnabled = EnableIPAuto->isChecked();
    eth->setIPPair(0, automatic);
    TIPPair manual = eth->getIPPair(1);
    manual.IP = ip;
    manual.SubnetMask = mask;
    eth->setIPPair(1, manual);
    ShowFormMessage(this, QStringLiteral("IP / Subnet mask changed! Please, restart your device in "
                                         "order to take effect the changes."));
}

bool TFormConnectionEdit::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // A focus change caused by a popup such as a context menu is ignored, so typing is not thrown
    // away; any other leave drops an edit that Return did not apply.
    if (AEvent->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(AEvent)->reason() != Qt::PopupFocusReason &&
        (AWatched == LPortEdit || AWatched == IPManualEdit || AWatched == SNMaskManualEdit))
        GuardedCall("TFormConnectionEdit.Exit", [&] { RestoreEditableFields(); });
    // The event is always passed on and never consumed here.
    return TFormInstOwned::eventFilter(AWatched, AEvent);
}

void TFormConnectionEdit::UpdateCopyButton() {
    TClipboardFormat format = 0;
    CopyDevButton->setEnabled(DeviceFormat(format));
}

void TFormConnectionEdit::UpdatePasteButton() {
    TClipboardFormat format = 0;
    TClipboard* clipboard = Clipboard();
    // Paste is possible only when the clipboard holds the format of this device's type, that is,
    // data copied from a device with the same low seven bits.
    PasteDevButton->setEnabled(clipboard && DeviceFormat(format) && clipboard->HasFormat(format));
}

void TFormConnectionEdit::CopyDevice() {
    TClipboardFormat format = 0;
    TClipboard* clipboard = Clipboard();
    IntfPtr<IDevice> device = Device();
    // With no device DeviceFormat is false, so the device pointer is never used empty below.
    if (!clipboard || !DeviceFormat(format)) return;
    const QByteArray bytes = SaveDeviceSettings(device.get());
    if (bytes.isEmpty()) return;
    clipboard->Assign(format, bytes);
    // Every registered form, this one included, recomputes its paste button after the copy.
    NotifyClipboardListeners();
}

void TFormConnectionEdit::PasteDevice() {
    TClipboardFormat format = 0;
    TClipboard* clipboard = Clipboard();
    // Checked again on click, because the clipboard can change after the button was last updated.
    if (!clipboard || !DeviceFormat(format) || !clipboard->HasFormat(format)) return;
    if (!AskOkCancel(this, QStringLiteral("This will replace all the device settings with the "
                                          "project device's ones. Are you sure?")))
        return;
    IntfPtr<IDevice> device = Device();
    try {
        IntfPtr<IXMLNode> node = ReadDeviceSettings(clipboard->ToBytes(format));
        LoadDeviceSettings(device.get(), node.get(), GetTolvanMain()->GetVersion());
    } catch (const EDeviceSettings& e) {
        ShowFormMessage(this, e.Message());
    }
}

} // namespace korvel
