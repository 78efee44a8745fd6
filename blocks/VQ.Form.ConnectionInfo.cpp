#include "blocks/VQ.Form.ConnectionInfo.h"

#include "devcomm/Intf.OT.Presets.h"
#include "ui/CalloutPanel.h"
#include "ui/HeaderPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace korvel {

namespace {

QLabel* MakeLabel(QWidget* AParent, const char* AName, const QString& ACaption,
                  const QRect& AGeometry) {
    auto* l = new QLabel(ACaption, AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setGeometry(AGeometry);
    return l;
}

} // namespace

TFormConnectionInfo::TFormConnectionInfo(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormConnectionInfo"));
    setWindowTitle(QStringLiteral("Connection Info"));
    resize(ClientWidth, ClientHeight);

    HeaderPanel1 = new THeaderPanel(FullLayout());
    HeaderPanel1->setObjectName(QStringLiteral("HeaderPanel1"));
    HeaderPanel1->SetText(QStringLiteral("CONNECTION STATUS"));
    HeaderPanel1->setGeometry(0, 0, ClientWidth, ClientHeight);

    MakeLabel(HeaderPanel1, "StatusTitleLabel", QStringLiteral("Status:"), {12, 30, 60, 22});
    StatusLabel = MakeLabel(HeaderPanel1, "StatusLabel", QString(), {76, 30, 335, 22});
    MakeLabel(HeaderPanel1, "IPTitleLabel", QStringLiteral("IP:"), {12, 56, 60, 22});
    IPLabel = MakeLabel(HeaderPanel1, "IPLabel", QString(), {76, 56, 335, 22});

    ResyncLayout = new QFrame(HeaderPanel1);
    ResyncLayout->setObjectName(QStringLiteral("ResyncLayout"));
    ResyncLayout->setGeometry(8, 164, ClientWidth - 16, 38);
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
        ResyncButton->setCheckable(true);
        auto* glow = new QGraphicsDropShadowEffect(ResyncButton);
        glow->setOffset(0, 0);
        glow->setBlurRadius(12);
        glow->setColor(QColor(0xFF, 0xD7, 0x00));
        ResyncButton->setGraphicsEffect(glow);
        row->addWidget(ResyncButton);
    }
    ResyncLayout->hide();

    // Over the button, pointing at it.
    ResyncCP = new TCalloutPanel(HeaderPanel1);
    ResyncCP->setObjectName(QStringLiteral("ResyncCP"));
    ResyncCP->setGeometry(ClientWidth - 190, 112, 180, 52);
    {
        auto* row = new QHBoxLayout(ResyncCP);
        Resync_DeviceButton = new QPushButton(QStringLiteral("Device"), ResyncCP);
        Resync_DeviceButton->setObjectName(QStringLiteral("Resync_DeviceButton"));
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
    for (QPushButton* b : {Resync_DeviceButton, Resync_LocalButton})
        connect(b, &QPushButton::clicked, this,
                [this, b] { GuardedCall("ResyncCP", [&] { ResyncChosen(b); }); });
}

void TFormConnectionInfo::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    if (!AOwner) return;
    if (IntfPtr<IMsgServer> server = AOwner->MsgServer()) {
        auto refresh = [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
            GuardedCall("TFormConnectionInfo", [&] { Refresh(); });
        };
        server->RegisterMsgHandler(msgDevTimeStamp, refresh, MsgOwner(), nullptr);
        server->RegisterMsgHandler(msgDevConnection, refresh, MsgOwner(), nullptr);
    }
    Refresh();
}

void TFormConnectionInfo::Refresh() {
    IInstance* instance = InstOwner();
    IntfPtr<IDevice> device = FindPart<IDevice>(instance);
    StatusLabel->setText(device ? DeviceStateText(device.get()) : QString());
    HeaderPanel1->SetBackgroundFill(device ? QColor::fromRgba(DeviceStateColor(device.get()))
                                           : QColor());
    QString ip = QStringLiteral("NOT CONNECTED");
    if (device && device->IsConnected())
        if (IntfPtr<IOT_Media_Intf> intf = device->getHwIntfByMedia(QStringLiteral("Ethernet")))
            if (auto eth = intf.As<IOT_Media_Intf_Ethernet>()) ip = eth->IPPairUsed().IP;
    IPLabel->setText(ip);
    IntfPtr<IPreseteable> bank = instance ? FindPreseteable(instance) : IntfPtr<IPreseteable>();
    ResyncLayout->setVisible(bank && !bank->Synchronized());
}

void TFormConnectionInfo::ResyncToggled(bool AOn) {
    ResyncCP->setVisible(AOn);
    if (AOn) ResyncCP->raise();
}

void TFormConnectionInfo::ResyncChosen(QPushButton* AButton) {
    const auto option = static_cast<TSynchronizationOption>(AButton->property("Tag").toInt());
    if (IntfPtr<IDevice> device = FindPart<IDevice>(InstOwner())) device->Synchronize(option);
    ResyncButton->setChecked(false);
    ResyncCP->hide();
}

} // namespace korvel
