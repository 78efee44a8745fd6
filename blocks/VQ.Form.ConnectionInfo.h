// TFormConnectionInfo ("Connection Info"): the connection status of a device: its state as
// text and as the colour of the header, the address it is reached at, and, while its presets
// are out of step with the program's, a red bar from which the operator resynchronises them
// from the device or from the program.
//
// GUI thread only.
#pragma once

#include "blocks/FormInstOwned.h"

class QFrame;
class QLabel;
class QPushButton;

namespace korvel {

class TCalloutPanel;
class THeaderPanel;

class TFormConnectionInfo : public TFormInstOwned {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 423;
    static constexpr int ClientHeight = 210;

    explicit TFormConnectionInfo(QWidget* AOwner = nullptr);

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;

private:
    void Refresh();
    void ResyncToggled(bool AOn);
    // "Device" (tag 0) or "Local" (tag 1).
    void ResyncChosen(QPushButton* AButton);

    THeaderPanel* HeaderPanel1 = nullptr;
    QLabel* StatusLabel = nullptr;
    QLabel* IPLabel = nullptr;
    QFrame* ResyncLayout = nullptr;
    QPushButton* ResyncButton = nullptr;
    TCalloutPanel* ResyncCP = nullptr;
    QPushButton* Resync_DeviceButton = nullptr;
    QPushButton* Resync_LocalButton = nullptr;
};

} // namespace korvel
