/*
 * Builds a panel that shows a device's state and its Ethernet address, and a red bar when the
 * device's preset bank is out of sync. The bar's checkable button opens a floating callout with
 * two sync choices. The constructor only builds the widgets and wires the buttons.
 * DoSetInstanceOwner subscribes to the device's time-stamp and connection messages, and Refresh
 * reads the device and the bank afresh each time. Toggling the bar button places and shows the
 * callout, and a choice button passes its stored option to the device and closes the callout
 * again.
 */
#include "blocks/VQ.Form.ConnectionInfo.h"

#include "devcomm/Intf.OT.Presets.h"
#include "ui/CalloutPanel.h"
#include "ui/HeaderPanel.h"
#include "ui/MakeWidgets.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvel {

TFormConnectionInfo::TFormConnectionInfo(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormConnectionInfo"));
    setWindowTitle(QStringLiteral("Connection Info"));
    resize(ClientWidth, ClientHeight);

    auto* full = new QVBoxLayout(FullLayout());
    full->setContentsMargins(0, 0, 0, 0);
    HeaderPanel1 = new THeaderPanel(FullLayout());
    HeaderPanel1->setObjectName(QStringLiteral("HeaderPanel1"));
    HeaderPanel1->SetText(QStringLiteral("CONNECTION STATUS"));
    full->addWidget(HeaderPanel1);
    auto* panel = new QVBoxLayout(HeaderPanel1);
    // The top margin keeps the rows clear of the panel's header strip, starting them 6 pixels
    // below it.
    panel->setContentsMargins(8, THeaderPanel::HeaderHeight + 6, 8, 6);
    auto* lines = new QGridLayout();
    lines->setColumnStretch(1, 1);
    lines->addWidget(MakeLabel(HeaderPanel1, "StatusTitleLabel", QStringLiteral("Status:")), 0, 0);
    StatusLabel = MakeLabel(HeaderPanel1, "StatusLabel", QString());
    lines->addWidget(StatusLabel, 0, 1);
    lines->addWidget(MakeLabel(HeaderPanel1, "IPTitleLabel", QStringLiteral("IP:")), 1, 0);
    IPLabel = MakeLabel(HeaderPanel1, "IPLabel", QString());
    lines->addWidget(IPLabel, 1, 1);
    panel->addLayout(lines);
    panel->addStretch(1);

    // Hidden until Refresh finds a preset bank that reports it is not synchronized.
    ResyncLayout = new QFrame(HeaderPanel1);
    ResyncLayout->setObjectName(QStringLiteral("ResyncLayout"));
    ResyncLayout->setStyleSheet(
        QStringLiteral("QFrame#ResyncLayout { background-color: #C00000; border-radius: 8px; }"
                       "QLabel { color: white; font-weight: bold; }"));
    {
        auto* row = new QHBoxLayout(ResyncLayout);
        row->setContentsMargins(10, 4, 6, 4);
        auto* text = new QLabel(QStringLiteral("LOST SYNCHRO WITH DEVICE!"), ResyncLayout);
        text->setObjectName(QStringLiteral("ResyncLabel"));
        row->addWidget(text, 1);
        ResyncButton = new QPushButton(QStringLiteral("ReSynch"), ResyncLayout);
        ResyncButton->setObjectName(QStringLiteral("ResyncButton"));
        // Checkable, so the button's own checked state opens and closes the callout through
        // toggled.
        ResyncButton->setCheckable(true);
        auto* glow = new QGraphicsDropShadowEffect(ResyncButton);
        glow->setOffset(0, 0);
        glow->setBlurRadius(12);
        glow->setColor(QColor(0xFF, 0xD7, 0x00));
        ResyncButton->setGraphicsEffect(glow);
        row->addWidget(ResyncButton);
    }
    ResyncLayout->hide();
    panel->addWidget(ResyncLayout);

    // Over the button, pointing at it (placed when it opens).
    ResyncCP = new TCalloutPanel(HeaderPanel1);
    // The callout is a child of the header panel but sits in no layout. It floats over the other
    // widgets and is placed by hand in ResyncToggled.
    ResyncCP->setObjectName(QStringLiteral("ResyncCP"));
    ResyncCP->resize(180, 52);
    {
        auto* row = new QHBoxLayout(ResyncCP);
        Resync_DeviceButton = new QPushButton(QStringLiteral("Device"), ResyncCP);
        Resync_DeviceButton->setObjectName(QStringLiteral("Resync_DeviceButton"));
        // The option travels with the button as its "Tag" property, which ResyncChosen turns back
        // into a TSynchronizationOption.
        Resync_DeviceButton->setProperty("Tag", static_cast<int>(soDevice));
        Resync_LocalButton = new QPushButton(QStringLiteral("Local"), ResyncCP);
        Resync_LocalButton->setObjectName(QStringLiteral("Resync_LocalButton"));
        Resync_LocalButton->setProperty("Tag", static_cast<int>(soLocal));
        row->addWidget(Resync_DeviceButton);
        row->addWidget(Resync_LocalButton);
    }
    ResyncCP->hide();

    connect(ResyncButton, &QPushButton::toggled, this,
            [this](bool AOn) { GuardedCall("ResyncButton", [&] { ResyncToggled(AOn); }); });
    // Both choice buttons share one handler, which tells them apart by the captured button
    // pointer.
    for (QPushButton* b : {Resync_DeviceButton, Resync_LocalButton})
        connect(b, &QPushButton::clicked, this,
                [this, b] { GuardedCall("ResyncCP", [&] { ResyncChosen(b); }); });
}

void TFormConnectionInfo::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // Without an owner, nothing is registered and the labels keep what they showed before.
    if (!AOwner) return;
    if (IntfPtr<IMsgServer> server = AOwner->MsgServer()) {
        auto refresh = [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
            GuardedCall("TFormConnectionInfo", [&] { Refresh(); });
        };
        // Both messages lead to a full Refresh, and the handler ignores the message parameters.
        server->RegisterMsgHandler(msgDevTimeStamp, refresh, MsgOwner(), nullptr);
        server->RegisterMsgHandler(msgDevConnection, refresh, MsgOwner(), nullptr);
    }
    // Fills the labels at once instead of waiting for the first message.
    Refresh();
}

void TFormConnectionInfo::Refresh() {
    IInstance* instance = InstOwner();
    IntfPtr<IDevice> device = FindPart<IDevice>(instance);
    // With no device part, the status is blank and the header fill is an invalid QColor.
    StatusLabel->setText(device ? DeviceStateText(device.get()) : QString());
    HeaderPanel1->SetBackgroundFill(device ? QColor::fromRgba(DeviceStateColor(device.get()))
                                           : QColor());
    // Connected through another link than Ethernet, the device has no address to show.
    QString ip = QStringLiteral("NOT CONNECTED");
    // There are three outcomes. No device, or a device that is not connected, gives "NOT
    // CONNECTED". A connection without an Ethernet interface gives an empty label. A connection
    // over Ethernet gives the IP address in use.
    if (device && device->IsConnected()) {
        ip.clear();
        if (IntfPtr<IOT_Media_Intf> intf = device->getHwIntfByMedia(QStringLiteral("Ethernet")))
            if (auto eth = intf.As<IOT_Media_Intf_Ethernet>()) ip = eth->IPPairUsed().IP;
    }
    IPLabel->setText(ip);
    IntfPtr<IPreseteable> bank = instance ? FindPreseteable(instance) : IntfPtr<IPreseteable>();
    // No bank, or a bank in sync, hides the bar.
    ResyncLayout->setVisible(bank && !bank->Synchronized());
}

void TFormConnectionInfo::ResyncToggled(bool AOn) {
    if (AOn) {
        // The top right corner of the button, in the header panel's coordinates.
        const QPoint corner = ResyncButton->mapTo(HeaderPanel1, QPoint(ResyncButton->width(), 0));
        // The right edges line up and the callout sits 4 pixels above the button, clamped to the
        // panel's top left. Example: a corner at (300, 150) and a 180 by 52 callout give a
        // position of (120, 94).
        ResyncCP->move(std::max(0, corner.x() - ResyncCP->width()),
                       std::max(0, corner.y() - ResyncCP->height() - 4));
    }
    ResyncCP->setVisible(AOn);
    // Raised so it is drawn over the widgets it overlaps.
    if (AOn) ResyncCP->raise();
}

void TFormConnectionInfo::ResyncChosen(QPushButton* AButton) {
    const auto option = static_cast<TSynchronizationOption>(AButton->property("Tag").toInt());
    // Without a device part, the choice is dropped but the callout still closes.
    if (IntfPtr<IDevice> device = FindPart<IDevice>(InstOwner())) device->Synchronize(option);
    // Unchecking emits toggled(false), so the next press of the bar button opens the callout
    // again.
    ResyncButton->setChecked(false);
    ResyncCP->hide();
}

} // namespace korvel
