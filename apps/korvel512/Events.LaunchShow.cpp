/*
 * Implements the scheduled launch-show event and the dialog that edits it. The event keeps a
 * zero-based show index and a hardware id. At execute and stop time it looks the device up again
 * through the DMX output, then plays or stops the show. Editing opens TFormLaunchShow, which shows
 * the index one-based, lists the detected storage interfaces by name and id, and accepts any other
 * id typed by hand. The values are read back after exec and Changed() is called.
 */
#include "apps/korvel512/Events.LaunchShow.h"

#include "apps/korvel512/EventsFileData.h"
#include "dmx/DMXOutput.h"
#include "ui/FMX.BugSolver.Forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace korvel {

namespace {

// Returns an empty pointer when there is no output, the id is empty, no interface has that id, or
// the output no longer lists the interface it found. Otherwise it returns the interface through As
// as a storage interface.
IntfPtr<IDMXStorageInterface> FindStorage(const QString& AHardwareID) {
    TDMXOutput* out = GetDMXOutput();
    if (!out || AHardwareID.isEmpty()) return {};
    IntfPtr<IDMXInterface> i = out->getDMXInterfaceHId(AHardwareID);
    if (!i || out->IndexOf(i.get()) < 0) return {};
    return i.As<IDMXStorageInterface>();
}

} // namespace

const TEventClass& TEventLaunchShow::Class() {
    // Built once on first use and shared. The factory lambda makes a new, default event of this
    // class.
    static const TEventClass c{QStringLiteral("TEventLaunchShow"), QStringLiteral("Launch Show"),
                               true, [] { return std::make_unique<TEventLaunchShow>(); }};
    return c;
}

IntfPtr<IDMXStorageInterface> TEventLaunchShow::Device() const {
    return FindStorage(FHardwareID);
}

QString TEventLaunchShow::Details() const {
    if (FHardwareID.isEmpty()) return QStringLiteral("No device selected.");
    // The show is stored zero-based and shown one-based: FShow 0 reads as "show 1".
    QString s = QStringLiteral("Launch DMX show ") + QString::number(qint64(FShow) + 1);
    // When the device is not found now, the text names the stored id rather than failing, so the
    // event still describes itself.
    if (auto d = Device())
        s += QStringLiteral(" with device ") + d->Name() + QStringLiteral(" (") + d->HardwareID() +
             QStringLiteral(")");
    else
        s += QStringLiteral(" with undetected device ") + FHardwareID;
    return s;
}

void TEventLaunchShow::SaveData(IXMLNode* ANode) const {
    WriteXMLText(ANode, QStringLiteral("Device"), FHardwareID);
    WriteXMLInt(ANode, QStringLiteral("Show"), FShow);
}

void TEventLaunchShow::LoadData(IXMLNode* ANode) {
    FHardwareID = ReadXMLText(ANode, QStringLiteral("Device"));
    FShow = ReadXMLInt(ANode, QStringLiteral("Show"));
}

bool TEventLaunchShow::DoExecute() {
    auto d = Device();
    // Without a device nothing is played, and false reports that the event did not run.
    if (!d) return false;
    d->ShowPlay(FShow, false);
    return true;
}

void TEventLaunchShow::DoStop() {
    auto d = Device();
    if (!d) return;
    // Only the show this event started goes dark at its stop time: not one the operator (or
    // another event) started since, nor this show taken over stop-and-go by the operator. An
    // interface that knows of no show is told to stop all the same: the device may have come
    // back still playing this event's show, and a stop to a silent device is harmless.
    const int playing = d->ShowPlaying();
    // Example with FShow 2: device playing 2 normally is stopped; playing 2 in stop-and-go is left
    // alone; playing 5 is left alone; playing -1 is stopped.
    const bool ours = playing == FShow && !d->ShowPlayingStopAndGo();
    if (playing == -1 || ours) d->ShowStop();
}

void TEventLaunchShow::DoEditValues() {
    // The result of exec is not checked. The dialog's values are copied back however it closes,
    // and Changed() is always called.
    TFormLaunchShow form;
    form.SetShow(FShow);
    form.SetDevice(FHardwareID);
    form.exec();
    FShow = form.Show();
    FHardwareID = form.Device();
    Changed();
}

TFormLaunchShow::TFormLaunchShow(QWidget* AParent) : QDialog(AParent, Qt::Tool) {
    setObjectName(QStringLiteral("FormLaunchShow"));
    setWindowTitle(QStringLiteral("Edit Event Parameters"));
    resize(278, 200);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    ShowNumberEdit = new QSpinBox(this);
    ShowNumberEdit->setObjectName(QStringLiteral("ShowNumberEdit"));
    // The spin box counts from 1, so Show() never returns less than 0.
    ShowNumberEdit->setRange(1, std::numeric_limits<int>::max());
    form->addRow(QStringLiteral("Show Number"), ShowNumberEdit);
    layout->addLayout(form);

    auto* group = new QGroupBox(QStringLiteral("Device"), this);
    auto* gl = new QVBoxLayout(group);
    DetectedDevsRB = new QRadioButton(QStringLiteral("Detected Devices"), group);
    DetectedDevsRB->setObjectName(QStringLiteral("DetectedDevsRB"));
    // DetectedDevsLayout and OtherDevLayout are plain container widgets, so OtherDevRBChange can
    // enable or disable each choice's whole row at once.
    DetectedDevsLayout = new QWidget(group);
    DetectedDevsLayout->setObjectName(QStringLiteral("DetectedDevsLayout"));
    auto* dl = new QHBoxLayout(DetectedDevsLayout);
    DevsCB = new QComboBox(DetectedDevsLayout);
    DevsCB->setObjectName(QStringLiteral("DevsCB"));
    dl->addWidget(DevsCB);
    OtherDevRB = new QRadioButton(QStringLiteral("Other Device (MAC Address)"), group);
    OtherDevRB->setObjectName(QStringLiteral("OtherDevRB"));
    OtherDevLayout = new QWidget(group);
    OtherDevLayout->setObjectName(QStringLiteral("OtherDevLayout"));
    auto* ol = new QHBoxLayout(OtherDevLayout);
    OtherDevEdit = new QLineEdit(OtherDevLayout);
    OtherDevEdit->setObjectName(QStringLiteral("OtherDevEdit"));
    ol->addWidget(OtherDevEdit);
    gl->addWidget(DetectedDevsRB);
    gl->addWidget(DetectedDevsLayout);
    gl->addWidget(OtherDevRB);
    gl->addWidget(OtherDevLayout);
    layout->addWidget(group);

    // Every storage interface the output lists.
    if (TDMXOutput* out = GetDMXOutput()) {
        // Only storage interfaces are added. Each one appends its id to FDevIds as it adds its
        // combo item, so a combo index is also an FDevIds index.
        for (int i = 0; i < out->DMXInterfaceCount(); ++i) {
            auto s = out->getDMXInterface(i).As<IDMXStorageInterface>();
            if (!s) continue;
            DevsCB->addItem(s->Name() + QStringLiteral(": ") + s->HardwareID());
            FDevIds << s->HardwareID();
        }
    }
    // Switching choices emits toggled on both radio buttons. OtherDevRBChange only mirrors their
    // states, so running it twice does no harm.
    connect(DetectedDevsRB, &QRadioButton::toggled, this, [this] { OtherDevRBChange(); });
    connect(OtherDevRB, &QRadioButton::toggled, this, [this] { OtherDevRBChange(); });
    SetFormPosition(this, poScreenCenter);
}

void TFormLaunchShow::SetShow(int AShow) {
    // Example: show 4 is displayed as 5. Any negative value falls back to 1.
    ShowNumberEdit->setValue(AShow < 0 ? 1 : AShow + 1);
}

int TFormLaunchShow::Show() const {
    return ShowNumberEdit->value() - 1;
}

void TFormLaunchShow::SetDevice(const QString& AHardwareID) {
    // An id found among the detected devices selects its combo item. An empty or unknown id goes
    // to the free-text choice with the id as its text, so an absent device keeps its setting.
    const int index = AHardwareID.isEmpty() ? -1 : int(FDevIds.indexOf(AHardwareID));
    if (index >= 0) {
        DevsCB->setCurrentIndex(index);
        DetectedDevsRB->setChecked(true);
    } else {
        OtherDevEdit->setText(AHardwareID);
        OtherDevRB->setChecked(true);
        // No combo item stays selected, so switching to the detected choice later starts with
        // nothing chosen.
        DevsCB->setCurrentIndex(-1);
    }
    OtherDevRBChange();
}

QString TFormLaunchShow::Device() const {
    // The free-text choice wins whenever it is checked, even when the combo has a selection.
    if (OtherDevRB->isChecked()) return OtherDevEdit->text();
    const int index = DevsCB->currentIndex();
    // When nothing is selected, currentIndex is -1 and the device is the empty string.
    if (index >= 0 && index < FDevIds.size()) return FDevIds.at(index);
    return {};
}

void TFormLaunchShow::OtherDevRBChange() {
    DetectedDevsLayout->setEnabled(DetectedDevsRB->isChecked());
    OtherDevLayout->setEnabled(OtherDevRB->isChecked());
}

} // namespace korvel
