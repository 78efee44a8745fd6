/*
 * Implements the media event's editor. Choosing a file starts a probe: the player runs with both
 * streams at -1, and its first two output lines give the stream counts and the window, which
 * refill the stream combos and window edits. Preview runs the player with the chosen streams in a
 * framed window and locks the file and stream controls; on a clean exit it reads back the window
 * the operator left. One repeating timer polls both child processes and stops once neither runs. A
 * probe that outlasts its time-out is dropped, and closing the dialog stops the preview.
 */
#include "apps/korvel512/Events.Media.Form.h"

#include "foundation/Clock.h"
#include "foundation/SafeCall.h"
#include "ui/ConsoleStyle.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/MakeWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel {

namespace {

// Reads the child's whole stdout, decodes it as local 8-bit text, splits it on newlines and drops
// a trailing carriage return, so "a\r\nb" gives "a" and "b" just as "a\nb" does.
QStringList OutputLines(IFileExecuteIO* APipe) {
    QByteArray out;
    APipe->ReadStdOut(out);
    QStringList lines = QString::fromLocal8Bit(out).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return lines;
}

} // namespace

TFormMedia::TFormMedia(QWidget* AParent) : QDialog(AParent, Qt::Tool) {
    setObjectName(QStringLiteral("FormMedia"));
    setWindowTitle(QStringLiteral("Edit Event Parameters"));
    resize(358, 377);
    auto* layout = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout();
    Edit1 = MakeEdit(this, "Edit1");
    Edit1->setReadOnly(true);
    Button1 = MakeButton(this, "Button1", QStringLiteral("..."));
    fileRow->addWidget(Edit1, 1);
    fileRow->addWidget(Button1);
    layout->addLayout(fileRow);

    MediaLayout = Named(new QWidget(this), "MediaLayout");
    auto* ml = new QVBoxLayout(MediaLayout);
    PreviewButton =
        MakeButton(MediaLayout, "PreviewButton", QStringLiteral("Preview and Position Window"));
    ml->addWidget(PreviewButton);
    StreamsLayout = Named(new QWidget(MediaLayout), "StreamsLayout");
    auto* sl = new QHBoxLayout(StreamsLayout);
    VideoLayout =
        Named(new QGroupBox(QStringLiteral("VIDEO OPTIONS"), StreamsLayout), "VideoLayout");
    auto* vl = new QGridLayout(VideoLayout);
    VideoCB = Named(new QComboBox(VideoLayout), "VideoCB");
    vl->addWidget(new QLabel(QStringLiteral("Use Video"), VideoLayout), 0, 0);
    vl->addWidget(VideoCB, 0, 1);
    // Adds a labelled edit in the given grid row of the video box. The lambda captures vl by
    // reference and is used only inside the constructor.
    auto edit = [&](QLineEdit*& AEdit, const char* AName, const char* ACaption, int ARow) {
        AEdit = MakeEdit(VideoLayout, AName);
        vl->addWidget(new QLabel(QString::fromLatin1(ACaption), VideoLayout), ARow, 0);
        vl->addWidget(AEdit, ARow, 1);
    };
    edit(VideoLeftEdit, "VideoLeftEdit", "Left", 1);
    edit(VideoTopEdit, "VideoTopEdit", "Top", 2);
    edit(VideoWidthEdit, "VideoWidthEdit", "Width", 3);
    edit(VideoHeightEdit, "VideoHeightEdit", "Height", 4);
    VideoFullScreenCB =
        Named(new QCheckBox(QStringLiteral("Full Screen"), VideoLayout), "VideoFullScreenCB");
    ShowWindowFrameCB =
        Named(new QCheckBox(QStringLiteral("Show Window Frame"), VideoLayout), "ShowWindowFrameCB");
    // Both check boxes span the label and value columns.
    vl->addWidget(VideoFullScreenCB, 5, 0, 1, 2);
    vl->addWidget(ShowWindowFrameCB, 6, 0, 1, 2);
    AudioLayout =
        Named(new QGroupBox(QStringLiteral("AUDIO OPTIONS"), StreamsLayout), "AudioLayout");
    auto* al = new QGridLayout(AudioLayout);
    AudioCB = Named(new QComboBox(AudioLayout), "AudioCB");
    al->addWidget(new QLabel(QStringLiteral("Use Audio"), AudioLayout), 0, 0);
    al->addWidget(AudioCB, 0, 1);
    sl->addWidget(VideoLayout);
    sl->addWidget(AudioLayout);
    ml->addWidget(StreamsLayout);
    layout->addWidget(MediaLayout);

    auto* more = new QGroupBox(QStringLiteral("MORE OPTIONS"), this);
    auto* mol = new QVBoxLayout(more);
    LoopCB = Named(new QCheckBox(QStringLiteral("Loop"), more), "LoopCB");
    // Checked by default for a new dialog; DoEditValues overwrites it with the event's own
    // setting.
    LoopCB->setChecked(true);
    FolderCB = Named(new QCheckBox(QStringLiteral("Execute entire folder"), more), "FolderCB");
    mol->addWidget(LoopCB);
    mol->addWidget(FolderCB);
    layout->addWidget(more);

    CheckPipeFinishedTimer = CreateTimer(TTimer::tkRepeating, "TFormMedia.CheckPipeFinishedTimer",
                                         [this] { CheckPipeFinishedTimerTimer(); });
    CheckPipeFinishedTimer->SetInterval(10);

    // Before any probe each combo holds only "None", both streams are -1, and UpdateEnabled
    // disables the media controls.
    FillStreams(VideoCB, 0, FVideoStream, false);
    FillStreams(AudioCB, 0, FAudioStream, false);
    FillWindowEdits();
    UpdateEnabled();

    connect(Button1, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormMedia.Button1Click", [&] { Button1Click(); }); });
    connect(PreviewButton, &QPushButton::clicked, this, [this] {
        GuardedCall("TFormMedia.PreviewButtonClick", [&] { PreviewButtonClick(); });
    });
    connect(VideoCB, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Combo index 0 is "None", so the stream is the index minus one: the item "2" at index 2
        // gives stream 1. FFilling keeps refills and setters from overwriting the stored value.
        if (!FFilling) FVideoStream = i - 1;
    });
    connect(AudioCB, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!FFilling) FAudioStream = i - 1;
    });
    for (QLineEdit* e : {VideoLeftEdit, VideoTopEdit, VideoWidthEdit, VideoHeightEdit}) {
        // Enter commits the number. editingFinished then refills all four edits from FVideoWindow,
        // so text the operator leaves without pressing Enter reverts to the stored value.
        connect(e, &QLineEdit::returnPressed, this,
                [this, e] { GuardedCall("TFormMedia.WindowEdit", [&] { WindowEditEnter(e); }); });
        connect(e, &QLineEdit::editingFinished, this, [this] { FillWindowEdits(); });
    }
    // The check boxes write straight into FVideoWindow; FillWindowEdits blocks these signals when
    // it sets them.
    connect(VideoFullScreenCB, &QCheckBox::toggled, this,
            [this](bool b) { FVideoWindow.FullScreen = b; });
    connect(ShowWindowFrameCB, &QCheckBox::toggled, this,
            [this](bool b) { FVideoWindow.ShowWindowFrame = b; });
    SetFormPosition(this, poScreenCenter);
}

TFormMedia::~TFormMedia() {
    // The timer stops first so no poll runs on a half-destroyed form. A running preview is then
    // asked to stop, with the kill-after time from the media timing.
    CheckPipeFinishedTimer->Stop();
    if (FPreviewPipe)
        FPreviewPipe->StopChild(QByteArrayLiteral("stop"), Timing<TMediaTiming>().StopKillAfterMs);
    FPreviewPipe.reset();
    FProbePipe.reset(); // a probe still running is killed with its runner
}

void TFormMedia::done(int r) {
    // Accept, reject and close all pass through done, so a running preview is asked to stop
    // however the dialog ends.
    GuardedCall("TFormMedia.Close", [&] { StopPreview(); });
    QDialog::done(r);
}

QString TFormMedia::FileName() const {
    return Edit1->text();
}

void TFormMedia::SetFileName(const QString& AName, bool AKeepStreams) {
    // The name that is already shown is not probed again. FKeepStreams is set before the probe so
    // that ProbeEnded sees it.
    if (AName == Edit1->text()) return;
    Edit1->setText(AName);
    FKeepStreams = AKeepStreams;
    Probe();
}

void TFormMedia::SetVideoStream(int Value) {
    FVideoStream = Value;
    FFilling = true;
    // The stored stream keeps Value even when the combo cannot show it yet. Example: Value 2 with
    // only "None" listed shows "None"; a later probe that finds three streams and keeps choices
    // then selects "3".
    VideoCB->setCurrentIndex(Value + 1 < VideoCB->count() ? Value + 1 : 0);
    FFilling = false;
}

void TFormMedia::SetAudioStream(int Value) {
    FAudioStream = Value;
    FFilling = true;
    AudioCB->setCurrentIndex(Value + 1 < AudioCB->count() ? Value + 1 : 0);
    FFilling = false;
}

void TFormMedia::SetVideoWindow(const TVideoWindow& Value) {
    FVideoWindow = Value;
    FillWindowEdits();
}

void TFormMedia::FillWindowEdits() {
    VideoLeftEdit->setText(QString::number(FVideoWindow.Left));
    VideoTopEdit->setText(QString::number(FVideoWindow.Top));
    VideoWidthEdit->setText(QString::number(FVideoWindow.Width));
    VideoHeightEdit->setText(QString::number(FVideoWindow.Height));
    // The blockers stop the toggled handlers from firing while FVideoWindow already holds these
    // values.
    const QSignalBlocker b1(VideoFullScreenCB), b2(ShowWindowFrameCB);
    VideoFullScreenCB->setChecked(FVideoWindow.FullScreen);
    ShowWindowFrameCB->setChecked(FVideoWindow.ShowWindowFrame);
}

void TFormMedia::WindowEditEnter(QLineEdit* AEdit) {
    bool ok = false;
    // Surrounding spaces are allowed: " 40 " gives 40. Text such as "12a" fails, restores every
    // edit from FVideoWindow and leaves it unchanged.
    const int v = AEdit->text().trimmed().toInt(&ok);
    if (!ok) {
        FillWindowEdits();
        ShowSchedulerMessage(QStringLiteral("Invalid value"));
        return;
    }
    if (AEdit == VideoLeftEdit) FVideoWindow.Left = v;
    if (AEdit == VideoTopEdit) FVideoWindow.Top = v;
    if (AEdit == VideoWidthEdit) FVideoWindow.Width = v;
    if (AEdit == VideoHeightEdit) FVideoWindow.Height = v;
}

void TFormMedia::FillStreams(QComboBox* ACombo, int ACount, int& AStream, bool AKeep) {
    FFilling = true;
    ACombo->clear();
    ACombo->addItem(QStringLiteral("None"));
    for (int i = 1; i <= ACount; ++i)
        ACombo->addItem(QString::number(i));
    // A kept stream must lie between -1 and ACount - 1. Otherwise, or without keeping, the first
    // stream is chosen, or -1 when there is none. Example: ACount 3 and AStream 5 give 0; AStream
    // -1 kept stays on "None".
    if (!AKeep || AStream < -1 || AStream >= ACount) AStream = ACount >= 1 ? 0 : -1;
    ACombo->setCurrentIndex(AStream + 1);
    FFilling = false;
}

void TFormMedia::UpdateEnabled() {
    // The whole media area is enabled when either kind of stream exists; each options box follows
    // only its own count.
    MediaLayout->setEnabled(FVideoStreams > 0 || FAudioStreams > 0);
    VideoLayout->setEnabled(FVideoStreams > 0);
    AudioLayout->setEnabled(FAudioStreams > 0);
}

void TFormMedia::Button1Click() {
    // The file dialog is made once, owned by the form and reused, so it reopens where the operator
    // last browsed. StartInLastFolder applies only at creation.
    if (!OpenDialog1) {
        OpenDialog1 = new QFileDialog(this);
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        OpenDialog1->setNameFilter(QStringLiteral("Media Files (*.*)"));
        OpenDialog1->setFileMode(QFileDialog::ExistingFile);
        StartInLastFolder(OpenDialog1);
    }
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
    const QString name = OpenDialog1->selectedFiles().first();
    // Picking the same file again would be ignored by SetFileName, so it is probed directly; that
    // probe keeps streams only if FKeepStreams is still set.
    if (name == Edit1->text())
        Probe();
    else
        SetFileName(name, false);
}

void TFormMedia::Probe() {
    const QString file = Edit1->text();
    // A missing file starts no probe, and the earlier stream information stays.
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    // Any earlier probe is released before a new one starts, so only one answer is ever read.
    FProbePipe.reset();
    IntfPtr<IFileExecuteIO> pipe = CreateFileExecute()->ExecuteAndReturnWithStdInOut(
        MediaPlayerProgram(), ProbeArguments(file));
    // A player that fails to start leaves the form unchanged and starts no timer.
    if (!pipe || pipe->Status() == esFailed) return;
    FProbePipe = pipe;
    FProbeStartedMs = ClockMs();
    CheckPipeFinishedTimer->Start();
}

void TFormMedia::ProbeEnded() {
    // Moving the pipe out clears FProbePipe, so the timer can stop. FKeepStreams is reset whether
    // or not the answer can be used.
    IntfPtr<IFileExecuteIO> pipe = std::move(FProbePipe);
    const bool keep = std::exchange(FKeepStreams, false);
    // A non-zero exit, fewer than two lines, or a line that does not parse leaves the counts,
    // combos and window unchanged.
    if (pipe->ExitCode() != 0) return;
    const QStringList lines = OutputLines(pipe.get());
    if (lines.size() < 2) return;
    int video = 0, audio = 0;
    // The window starts as a copy because ParseSizeLine does not set ShowWindowFrame, which keeps
    // the current value.
    TVideoWindow window = FVideoWindow;
    if (!ParseStreamsLine(lines[0], video, audio) || !ParseSizeLine(lines[1], window)) return;
    FVideoStreams = video;
    FAudioStreams = audio;
    FillStreams(VideoCB, video, FVideoStream, keep);
    FillStreams(AudioCB, audio, FAudioStream, keep);
    // When the existing choices are kept, the operator's window is kept too; otherwise the
    // player's window replaces it.
    if (!keep) SetVideoWindow(window);
    UpdateEnabled();
}

void TFormMedia::PreviewButtonClick() {
    // The button toggles: a press during a preview stops it instead.
    if (FPreviewPipe) {
        StopPreview();
        return;
    }
    const QString file = Edit1->text();
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    TVideoWindow window = FVideoWindow;
    // The preview is always framed so the operator can move it. FVideoWindow's own frame setting
    // is unchanged.
    window.ShowWindowFrame = true;
    IntfPtr<IFileExecuteIO> pipe = CreateFileExecute()->ExecuteAndReturnWithStdInOut(
        MediaPlayerProgram(),
        PlayerArguments(file, AudioCB->currentIndex() - 1, VideoCB->currentIndex() - 1, window));
    // The throw reaches the GuardedCall wrapped around the click handler.
    if (!pipe || pipe->Status() == esFailed)
        throw Exception(QStringLiteral("Cannot start the media player \"%1\": %2")
                            .arg(MediaPlayerProgram(), pipe ? pipe->ErrorText() : QString()));
    FPreviewPipe = pipe;
    Edit1->setEnabled(false);
    Button1->setEnabled(false);
    StreamsLayout->setEnabled(false);
    PreviewButton->setText(QStringLiteral("Stop"));
    CheckPipeFinishedTimer->Start();
}

void TFormMedia::StopPreview() {
    // The pipe stays in FPreviewPipe. PreviewEnded clears it and restores the controls when the
    // timer sees the player has ended.
    if (FPreviewPipe && !FPreviewPipe->Terminated())
        FPreviewPipe->StopChild(QByteArrayLiteral("stop"), Timing<TMediaTiming>().StopKillAfterMs);
}

void TFormMedia::PreviewEnded() {
    IntfPtr<IFileExecuteIO> pipe = std::move(FPreviewPipe);
    PreviewButton->setText(QStringLiteral("Preview and Position Window"));
    Edit1->setEnabled(true);
    Button1->setEnabled(true);
    StreamsLayout->setEnabled(true);
    // The controls are restored whatever the exit code. The window is read back only after a clean
    // exit, from the second output line.
    if (pipe->ExitCode() != 0) return;
    const QStringList lines = OutputLines(pipe.get());
    TVideoWindow window = FVideoWindow;
    if (lines.size() >= 2 && ParseSizeLine(lines[1], window)) SetVideoWindow(window);
}

void TFormMedia::CheckPipeFinishedTimerTimer() {
    if (FProbePipe) {
        // Example: a probe started at FProbeStartedMs 1000 and still running when ClockMs()
        // exceeds 1000 + ProbeTimeOutMs is released without reading its output.
        if (FProbePipe->Terminated())
            ProbeEnded();
        else if (ClockMs() - FProbeStartedMs > Timing<TMediaTiming>().ProbeTimeOutMs)
            FProbePipe.reset(); // the runner kills a player that does not answer
    }
    if (FPreviewPipe && FPreviewPipe->Terminated()) PreviewEnded();
    // The timer keeps polling while either pipe is held and stops once both are released.
    if (!FProbePipe && !FPreviewPipe) CheckPipeFinishedTimer->Stop();
}

} // namespace korvel
