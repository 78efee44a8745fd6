// TFormConnectionEdit ("Connection Edit"): the network settings of a device's Ethernet
// interface (automatic and manual address, local and device ports, hardware address), and
// copy and paste of the whole device through the clipboard.
//
// Each device type has its clipboard format: "TolvanDevice" + n for the types whose low seven
// bits are n = 1 to 51. A device of any other type has no format and cannot be copied or
// pasted.
//
// A pasted device comes from outside: the clipboard's text is read and checked before anything
// happens to the device; only then is the device disconnected, loaded and synchronised from
// the loaded settings. A load the device refuses puts its previous settings back and
// reconnects it when it was connected.
//
// GUI thread only.
#pragma once

#include "blocks/FormInstOwned.h"
#include "devcomm/Intf.OT.h"

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace korvel {

inline constexpr int DeviceClipboardFormatCount = 51;

// The device formats, registered on first use in order: entry n - 1 is "TolvanDevice" + n.
const std::array<TClipboardFormat, DeviceClipboardFormatCount>& DeviceClipboardFormats();
// The format of a device type: entry (type AND 0x7F) - 1; false when there is none.
bool DeviceClipboardFormat(TOTDeviceType AType, TClipboardFormat& AFormat);

// Device settings that cannot be pasted.
class EDeviceSettings : public Exception {
public:
    using Exception::Exception;
};

// The longest device settings text taken from the clipboard, in bytes.
inline constexpr qsizetype DeviceSettingsMaxBytes = 16 * 1024 * 1024;

// The device's settings as they are copied: its aggregate written with the object-persistence
// routine, in the XML text form.
QByteArray SaveDeviceSettings(IDevice* ADevice);
// Settings text from the clipboard, read and checked: a saved object (a "Class") within the
// size limit. Raises EDeviceSettings saying what is wrong.
IntfPtr<IXMLNode> ReadDeviceSettings(const QByteArray& ABytes);
// Replaces the device's settings with checked ones as data of AVersion: disconnects, loads,
// then sends the settings and presets to the device (Synchronize soLocal). A load that raises
// restores the previous settings, reconnects a device that was connected and raises
// EDeviceSettings.
void LoadDeviceSettings(IDevice* ADevice, IXMLNode* ANode, const TVersion& AVersion);

class TFormConnectionEdit : public TFormInstOwned {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 805;
    static constexpr int ClientHeight = 480;

    explicit TFormConnectionEdit(QWidget* AOwner = nullptr);
    ~TFormConnectionEdit() override;

    bool UpdatingNetworkInfo() const { return FUpdatingNetworkInfo; }

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    IntfPtr<IDevice> Device() const;
    IntfPtr<IOT_Media_Intf_Ethernet> Ethernet() const;
    // The device's format; false when the form has no device or the device none.
    bool DeviceFormat(TClipboardFormat& AFormat) const;

    void RefreshNetworkInfo();
    // The device's local port and manual pair back into the editable fields.
    void RestoreEditableFields();
    void ApplyNetworkInfo();
    void UpdateCopyButton();
    void UpdatePasteButton();
    void CopyDevice();
    void PasteDevice();

    bool FUpdatingNetworkInfo = false;

    QLineEdit* IPAutoEdit = nullptr;
    QLineEdit* SNMaskAutoEdit = nullptr;
    QLineEdit* MACEdit = nullptr;
    QLineEdit* FPortEdit = nullptr;
    QLineEdit* IPManualEdit = nullptr;
    QLineEdit* SNMaskManualEdit = nullptr;
    QLineEdit* LPortEdit = nullptr;
    QCheckBox* EnableIPAuto = nullptr;
    QPushButton* CopyDevButton = nullptr;
    QPushButton* PasteDevButton = nullptr;
};

} // namespace korvel
