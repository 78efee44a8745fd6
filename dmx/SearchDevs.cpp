#include "dmx/SearchDevs.h"

#include "devcomm/Intf.OT.h"
#include "dmx/DMXOutput.h"
#include "foundation/AfterThisCall.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "transport/System.mDNSSD.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/OperatorDialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace korvel {

namespace {

TFormSearchDevs*& ChooserInstance() {
    static TFormSearchDevs* chooser = nullptr;
    return chooser;
}

// The registration that makes the device server report devices. A device is reported once
// discovery has given it its name, so the chooser reads the names again then.
class TSearchDevsNotifier : public TIaAObject, public virtual IOT_DeviceNotifier {
    KORVEL_INTERFACES(TIaAObject, IOT_DeviceNotifier)
public:
    void DeviceNotify(IOT_Server*, IDevice*, TDeviceNotification) override {
        if (OnNotify) GuardedCall("TFormSearchDevs.DeviceNotify", [&] { OnNotify(); });
    }
    std::function<void()> OnNotify;
};

// Whether the output still lists the interface (an item may name one that is on its way out).
bool IsListed(IDMXNamedInterface* AInterface) {
    TDMXOutput* out = GetDMXOutput();
    if (!out || !AInterface) return false;
    for (int i = 0; i < out->DMXInterfaceCount(); ++i)
        if (out->getNamedInterface(i) == AInterface) return true;
    return false;
}

constexpr int InterfaceRole = Qt::UserRole + 1;

} // namespace

QString TFormSearchDevs::UpdateConfirmationText() {
    return QStringLiteral("During the update process, don't disconnect neither the device nor the "
                          "computer from the network.\r\nDon't turn off neither the device nor "
                          "the computer.\r\n Are you sure?");
}

TFormSearchDevs::TFormSearchDevs(QWidget* AOwner) : QDialog(AOwner) {
    BuildControls();
    FormCreate();
}

TFormSearchDevs::~TFormSearchDevs() {
    GuardedCall("TFormSearchDevs.FormDestroy", [&] { FormDestroy(); });
    if (ChooserInstance() == this) ChooserInstance() = nullptr;
}

void TFormSearchDevs::BuildControls() {
    setObjectName(QStringLiteral("FormSearchDevs"));
    setWindowTitle(QStringLiteral("Output Devices"));
    resize(ClientWidth, ClientHeight);
    SetFormPosition(this, poMainFormCenter);

    auto* root = new QVBoxLayout(this);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    root->addWidget(Splitter1, 1);

    // Each pane is as small as its label and list let it be (more than 20 pixels).
    auto* top = new QWidget(Splitter1);
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel(QStringLiteral("Devices"), top);
    Label1->setObjectName(QStringLiteral("Label1"));
    ListBox1 = new QListWidget(top);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    tl->addWidget(Label1);
    tl->addWidget(ListBox1, 1);

    auto* bottom = new QWidget(Splitter1);
    auto* bl = new QVBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    Label2 = new QLabel(QStringLiteral("Device Info"), bottom);
    Label2->setObjectName(QStringLiteral("Label2"));
    ListBox2 = new QListWidget(bottom);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setSelectionMode(QAbstractItemView::NoSelection);
    // A long line wraps in the list's width rather than being cut.
    ListBox2->setWordWrap(true);
    ListBox2->setTextElideMode(Qt::ElideNone);
    ListBox2->setResizeMode(QListView::Adjust);
    ListBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bl->addWidget(Label2);
    bl->addWidget(ListBox2, 1);
    Splitter1->addWidget(top);
    Splitter1->addWidget(bottom);
    // The information lines wrap at the width: their height changes with the splitter's.
    Splitter1->installEventFilter(this);

    ActiveDevLabel = new QLabel(QStringLiteral("Active Device: "), this);
    ActiveDevLabel->setObjectName(QStringLiteral("ActiveDevLabel"));
    ActiveDevLabel->setVisible(false);
    ActiveDevLabel->setWordWrap(true);
    root->addWidget(ActiveDevLabel);

    auto* buttons = new QHBoxLayout();
    ActivateButton = new QPushButton(QStringLiteral("Activate"), this);
    ActivateButton->setObjectName(QStringLiteral("ActivateButton"));
    ActivateButton->setEnabled(false);
    RefreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    RefreshButton->setObjectName(QStringLiteral("RefreshButton"));
    UpdateButton = new QPushButton(QStringLiteral("Update"), this);
    UpdateButton->setObjectName(QStringLiteral("UpdateButton"));
    UpdateButton->setEnabled(false);
    for (QPushButton* b : {ActivateButton, RefreshButton, UpdateButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);

    RefreshTimer = CreateTimer(TTimer::tkRepeating, "TFormSearchDevs.RefreshTimerTimer",
                               [this] { RefreshTimerTimer(); });
    RefreshTimer->SetInterval(RefreshIntervalMs);

    connect(ListBox1, &QListWidget::itemSelectionChanged, this,
            [this] { GuardedCall("TFormSearchDevs.ListBox1Change", [&] { ListBox1Change(); }); });
    connect(ActivateButton, &QPushButton::clicked, this, [this] {
        GuardedCall("TFormSearchDevs.ActivateButtonClick", [&] { ActivateButtonClick(); });
    });
    connect(RefreshButton, &QPushButton::clicked, this, [this] {
        GuardedCall("TFormSearchDevs.RefreshButtonClick", [&] { RefreshButtonClick(); });
    });
    connect(UpdateButton, &QPushButton::clicked, this, [this] {
        GuardedCall("TFormSearchDevs.UpdateButtonClick", [&] { UpdateButtonClick(); });
    });
}

void TFormSearchDevs::FormCreate() {
    // Discovery: the own multicast DNS client, then the media that listen to it.
    TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
    if (InitOTMedia) InitOTMedia();

    if (TDMXOutput* out = GetDMXOutput()) {
        out->SetOnActiveInterfaceChange([this](TDMXOutput*) {
            GuardedCall("TFormSearchDevs.ActiveInterfaceChange", [&] { ActiveInterfaceChanged(); });
        });
        out->SetOnInterfaceChange(
            [this](TDMXOutput*, IDMXNamedInterface* AInterface, TDMXInterfaceEvent AEvent) {
                GuardedCall("TFormSearchDevs.InterfaceChange",
                            [&] { InterfaceChanged(AInterface, AEvent); });
            });
    }

    FOTServer = GetOTServer ? GetOTServer() : nullptr;
    if (FOTServer) {
        auto notifier = TIaAObject::Create<TSearchDevsNotifier>();
        notifier->OnNotify = [this] { RefreshNames(); };
        FNotifier = notifier;
        FOTServer->RegisterDeviceNotification(FNotifier.get());
        FOTServer->SetActive(true);
        FOTServer->SendDiscover();
    }
    RefreshButtonClick();

    if (TDMXOutput* out = GetDMXOutput())
        for (int i = 0; i < out->DMXInterfaceCount(); ++i)
            AddInterface(out->getNamedInterface(i));
    RefreshButtons();
    RefreshTimer->Start();
}

void TFormSearchDevs::FormDestroy() {
    RefreshTimer->Stop();
    if (TDMXOutput* out = GetDMXOutput()) {
        out->SetOnActiveInterfaceChange(nullptr);
        out->SetOnInterfaceChange(nullptr);
    }
    // The server keeps running, but it must not call a notifier that is gone.
    if (FOTServer && FNotifier && GetOTServer && GetOTServer() == FOTServer)
        FOTServer->UnregisterDeviceNotification(FNotifier.get());
    // A server that still holds the notifier must not reach this form any more.
    if (auto* n = dynamic_cast<TSearchDevsNotifier*>(FNotifier.get())) n->OnNotify = nullptr;
    FNotifier.reset();
    FOTServer = nullptr;
}

IDMXInterface* TFormSearchDevs::ActiveDevice() const {
    TDMXOutput* out = GetDMXOutput();
    return out ? out->ActiveDMXInterface() : nullptr;
}

void TFormSearchDevs::SetAutoActivate(bool Value) {
    FAutoActivate = Value;
    if (!Value) return;
    TDMXOutput* out = GetDMXOutput();
    if (!out || out->ActiveDMXInterface()) return;
    for (int i = 0; i < out->DMXInterfaceCount(); ++i)
        if (auto* intf = QueryWeak<IDMXInterface>(out->getNamedInterface(i))) {
            out->SetActiveDMXInterface(intf);
            return;
        }
}

IDMXNamedInterface* TFormSearchDevs::ItemInterface(int ARow) const {
    QListWidgetItem* item = ListBox1->item(ARow);
    if (!item) return nullptr;
    return reinterpret_cast<IDMXNamedInterface*>(item->data(InterfaceRole).value<quintptr>());
}

IDMXNamedInterface* TFormSearchDevs::SelectedInterface() const {
    const QList<QListWidgetItem*> sel = ListBox1->selectedItems();
    if (sel.isEmpty()) return nullptr;
    auto* intf =
        reinterpret_cast<IDMXNamedInterface*>(sel.first()->data(InterfaceRole).value<quintptr>());
    return IsListed(intf) ? intf : nullptr;
}

IntfPtr<IDevice> TFormSearchDevs::DeviceOf(IDMXNamedInterface* AInterface) const {
    IOT_Server* server = GetOTServer ? GetOTServer() : nullptr;
    if (!server || !AInterface) return {};
    for (int i = 0; i < server->DevicesCount(); ++i) {
        IntfPtr<IDevice> d = server->getDevices(i);
        // The interface is aggregated into its device: both have the device's identity.
        if (d && Supports<IDMXNamedInterface>(d.get()) && SameIntfObject(d.get(), AInterface))
            return d;
    }
    return {};
}

void TFormSearchDevs::AddInterface(IDMXNamedInterface* AInterface) {
    if (!AInterface) return;
    auto* item = new QListWidgetItem(AInterface->Name());
    item->setData(InterfaceRole, QVariant::fromValue(reinterpret_cast<quintptr>(AInterface)));
    ListBox1->addItem(item);
    FitDeviceInfo();
}

void TFormSearchDevs::InterfaceChanged(IDMXNamedInterface* AInterface, TDMXInterfaceEvent AEvent) {
    TDMXOutput* out = GetDMXOutput();
    if (AEvent == deAdded) {
        AddInterface(AInterface);
        if (FAutoActivate && out && !out->ActiveDMXInterface())
            if (auto* intf = QueryWeak<IDMXInterface>(AInterface)) out->SetActiveDMXInterface(intf);
        RefreshButtons();
        return;
    }
    // The interface is on its way out: only its address is compared.
    for (int row = ListBox1->count(); row-- > 0;)
        if (ItemInterface(row) == AInterface) {
            const bool wasSelected = ListBox1->item(row)->isSelected();
            delete ListBox1->takeItem(row);
            if (wasSelected) {
                // The operator chooses again: nothing is activated by accident.
                ListBox1->setCurrentItem(nullptr);
                ListBox1->clearSelection();
                ListBox2->clear();
            }
            break;
        }
    FitDeviceInfo();
    RefreshButtons();
}

void TFormSearchDevs::ActiveInterfaceChanged() {
    IDMXInterface* active = ActiveDevice();
    FActiveName = active ? active->Name() : QString();
    RefreshButtons();
    if (FOnActiveDeviceChanged) FOnActiveDeviceChanged(this);
}

void TFormSearchDevs::RefreshButtons() {
    IDMXNamedInterface* sel = SelectedInterface();
    IDMXInterface* active = ActiveDevice();
    auto* selDMX = QueryWeak<IDMXInterface>(sel);
    ActivateButton->setEnabled(!FUpdating && selDMX && selDMX != active);

    const bool activeShown = !ActiveDevLabel->isHidden();
    const QString activeText = ActiveDevLabel->text();
    if (active) {
        ActiveDevLabel->setText(QStringLiteral("Active Device: ") + active->Name());
        ActiveDevLabel->setVisible(true);
    } else {
        ActiveDevLabel->setVisible(false);
    }
    // The active device's line takes its height from the lists, not beyond the screen.
    if (activeShown == ActiveDevLabel->isHidden() || activeText != ActiveDevLabel->text())
        FitDeviceInfo();

    UpdateButton->setEnabled(false);
    if (FUpdating || !sel) return;
    if (IntfPtr<IDevice> d = DeviceOf(sel))
        UpdateButton->setEnabled(d->State().contains(dsIsNotUpdated));
}

void TFormSearchDevs::RefreshDeviceInfo() {
    ListBox2->clear();
    IntfPtr<IDevice> dev;
    if (!Supports<IDevice>(SelectedInterface(), dev)) return;
    for (int i = 0; i < dev->StringsCount(); ++i) {
        const TStringsPair p = dev->getStringsPair(i);
        ListBox2->addItem(p.Key + QStringLiteral(": ") + p.Value);
    }
    FitDeviceInfo();
}

bool TFormSearchDevs::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // Once the splitter has shared out its new height itself.
    if (AWatched == Splitter1 && AEvent->type() == QEvent::Resize)
        RunAfterThisCall("TFormSearchDevs.FitDeviceInfo", this, [this] { FitDeviceInfo(); });
    return QDialog::eventFilter(AWatched, AEvent);
}

void TFormSearchDevs::FitDeviceInfo() {
    // Each list asks for the height of its lines (the devices list that of three at least, the
    // information that of three at least and MaxInfoRows at most), so the dialog grows rather
    // than cut them, but never taller, with its frame, than the screen it is on: three devices
    // and the information lines come first, the other devices get the height left and are
    // scrolled to beyond it. The information lines wrap at the list's width, so their height
    // follows it.
    constexpr int NoLimit = std::numeric_limits<int>::max();
    auto listHeight = [](QListWidget* AList, int ARows, int ALimit) {
        int height = 2 * AList->frameWidth();
        for (int i = 0; i < ARows && height < ALimit; ++i)
            height += i < AList->count() ? AList->sizeHintForRow(i) : AList->fontMetrics().height();
        return std::min(height, ALimit);
    };
    // A dialog no taller than its lists made it (or than it was made) follows them back down;
    // one the operator made taller keeps its height.
    const bool asSmallAsItMayBe = height() <= std::max(ClientHeight, minimumHeight());
    // The height the dialog needs besides its two lists, as its layout sums it up (each list
    // counts with a least height of its own).
    for (QListWidget* list : {ListBox1, ListBox2})
        if (list->minimumHeight() == 0) list->setMinimumHeight(listHeight(list, 1, NoLimit));
    Splitter1->updateGeometry();
    const QMargins margins = layout()->contentsMargins();
    int others = layout()->totalMinimumSize().height() - ListBox1->minimumHeight() -
                 ListBox2->minimumHeight();
    // The layout counts one line of the active device's text, which wraps at the dialog's width.
    if (!ActiveDevLabel->isHidden())
        others +=
            std::max(0, ActiveDevLabel->heightForWidth(width() - margins.left() - margins.right()) -
                            ActiveDevLabel->minimumSizeHint().height());
    QScreen* screen = FormScreen(this);
    const QRect screenArea = screen ? screen->availableGeometry() : QRect();
    const QMargins frameMargins = FrameMargins(this);
    const int frame = frameMargins.top() + frameMargins.bottom();
    const int room = screenArea.isValid() ? screenArea.height() - frame - others : NoLimit;

    const int devicesLeast = listHeight(ListBox1, MinDeviceRows, NoLimit);
    const int infoLeast = listHeight(ListBox2, MinInfoRows, NoLimit);
    const int info =
        std::max(std::min({listHeight(ListBox2, ListBox2->count(), NoLimit),
                           ListBox2->fontMetrics().height() * MaxInfoRows, room - devicesLeast}),
                 infoLeast);
    const int devices =
        std::max(listHeight(ListBox1, std::max<int>(ListBox1->count(), MinDeviceRows), room - info),
                 devicesLeast);
    if (ListBox1->minimumHeight() != devices) ListBox1->setMinimumHeight(devices);
    if (ListBox2->minimumHeight() != info) ListBox2->setMinimumHeight(info);

    // The dialog takes its new least height at once, so it never shows taller meanwhile.
    Splitter1->updateGeometry();
    layout()->activate();
    int fitted = height();
    if (asSmallAsItMayBe) fitted = std::min(fitted, std::max(ClientHeight, minimumHeight()));
    if (screenArea.isValid() && fitted + frame > screenArea.height())
        fitted = std::max(minimumHeight(), screenArea.height() - frame);
    if (fitted != height()) resize(width(), fitted);
}

void TFormSearchDevs::setVisible(bool AVisible) {
    // Its lists may have changed while it was hidden, and it may open on another screen.
    if (AVisible && !isVisible())
        GuardedCall("TFormSearchDevs.FitDeviceInfo", [&] {
            ensurePolished();
            FitDeviceInfo();
        });
    QDialog::setVisible(AVisible);
}

void TFormSearchDevs::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    // Centred on the main form before, where there is one.
    KeepFormOnScreen(this);
}

void TFormSearchDevs::resizeEvent(QResizeEvent* AEvent) {
    QDialog::resizeEvent(AEvent);
    // Its layout may grow it after FitDeviceInfo has returned (the splitter shares out its
    // height later), so it is kept on the screen here, whatever made it grow.
    if (isVisible() && AEvent->size().height() > AEvent->oldSize().height()) KeepFormOnScreen(this);
}

void TFormSearchDevs::ListBox1Change() {
    RefreshDeviceInfo();
    RefreshButtons();
}

void TFormSearchDevs::ActivateButtonClick() {
    TDMXOutput* out = GetDMXOutput();
    auto* intf = QueryWeak<IDMXInterface>(SelectedInterface());
    if (!out || !intf) return;
    out->SetActiveDMXInterface(intf);
}

void TFormSearchDevs::RefreshButtonClick() {
    if (IOT_Server* server = GetOTServer ? GetOTServer() : nullptr) server->SendDiscover();
}

void TFormSearchDevs::RefreshTimerTimer() {
    RefreshButtonClick();
    RefreshNames();
}

void TFormSearchDevs::RefreshNames() {
    // An interface is listed as soon as its device object exists, before discovery has named
    // it (or found out what it can be sent to): each item shows its interface's name now.
    for (int row = 0; row < ListBox1->count(); ++row) {
        IDMXNamedInterface* intf = ItemInterface(row);
        if (!IsListed(intf)) continue;
        const QString name = intf->Name();
        if (ListBox1->item(row)->text() != name) ListBox1->item(row)->setText(name);
    }
    RefreshButtons();
    if (IDMXInterface* active = ActiveDevice()) {
        const QString name = active->Name();
        if (name != FActiveName) {
            FActiveName = name;
            if (FOnActiveDeviceRenamed) FOnActiveDeviceRenamed(this);
        }
    }
}

void TFormSearchDevs::UpdateButtonClick() {
    // The update pumps messages while it runs: a second click, or the timer, must not start
    // another one meanwhile.
    if (FUpdating) return;
    IntfPtr<IDevice> dev = DeviceOf(SelectedInterface());
    if (!dev || dev->IsVersionOK()) return;
    if (AskOperator({.Kind = TDialogKind::Warning,
                     .Caption = windowTitle(),
                     .Text = UpdateConfirmationText(),
                     .Buttons = TDialogButtons::YesNo,
                     .Default = TDialogAnswer::No,
                     .Parent = this,
                     .Name = QStringLiteral("UpdateConfirmation"),
                     .OverOwner = true}) != TDialogAnswer::Yes)
        return;
    if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
    FUpdating = true;
    RefreshButtons();
    const TScopeExit updating("TFormSearchDevs.UpdateButtonClick", [this] { FUpdating = false; });
    dev->Update();
    FUpdating = false;
    RefreshButtons();
    RefreshDeviceInfo();
}

TFormSearchDevs* SearchDevsForm() {
    return ChooserInstance();
}

void SetSearchDevsForm(TFormSearchDevs* AForm) {
    ChooserInstance() = AForm;
}

IDMXInterface* GetActiveDevice() {
    TFormSearchDevs* chooser = ChooserInstance();
    return chooser ? chooser->ActiveDevice() : nullptr;
}

} // namespace korvel
