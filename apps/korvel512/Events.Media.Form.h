// The media event's editor: the file (or folder), its streams and the video window. The
// player is asked for a file's streams and window (the probe), and can play the file in a
// preview whose window the operator moves; both run beside the dialog and are watched by a
// 10 ms timer, so the dialog never waits for the player.
#pragma once

#include "apps/korvel512/Events.Media.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace korvel {

class TFormMedia : public QDialog {
    Q_OBJECT
public:
    explicit TFormMedia(QWidget* AParent = nullptr);
    ~TFormMedia() override;

    QString FileName() const;
    // A name other than the one shown is probed. AKeepStreams: streams set afterwards stay
    // chosen when the probe finds them.
    void SetFileName(const QString& AName, bool AKeepStreams = true);
    int VideoStream() const { return FVideoStream; }
    void SetVideoStream(int Value);
    int AudioStream() const { return FAudioStream; }
    void SetAudioStream(int Value);
    TVideoWindow VideoWindow() const { return FVideoWindow; }
    void SetVideoWindow(const TVideoWindow& Value);
    int VideoStreams() const { return FVideoStreams; }
    int AudioStreams() const { return FAudioStreams; }
    bool Probing() const { return bool(FProbePipe); }
    bool Previewing() const { return bool(FPreviewPipe); }

    void Probe();
    void PreviewButtonClick();
    void StopPreview();

    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QWidget* MediaLayout = nullptr;
    QPushButton* PreviewButton = nullptr;
    QWidget* StreamsLayout = nullptr;
    QGroupBox* VideoLayout = nullptr;
    QComboBox* VideoCB = nullptr;
    QLineEdit* VideoLeftEdit = nullptr;
    QLineEdit* VideoTopEdit = nullptr;
    QLineEdit* VideoWidthEdit = nullptr;
    QLineEdit* VideoHeightEdit = nullptr;
    QCheckBox* VideoFullScreenCB = nullptr;
    QCheckBox* ShowWindowFrameCB = nullptr;
    QGroupBox* AudioLayout = nullptr;
    QComboBox* AudioCB = nullptr;
    QCheckBox* LoopCB = nullptr;
    QCheckBox* FolderCB = nullptr;
    std::unique_ptr<TTimer> CheckPipeFinishedTimer;

protected:
    void done(int r) override;

private:
    void Button1Click();
    void CheckPipeFinishedTimerTimer();
    void ProbeEnded();
    void PreviewEnded();
    void FillStreams(QComboBox* ACombo, int ACount, int& AStream, bool AKeep);
    void FillWindowEdits();
    void WindowEditEnter(QLineEdit* AEdit);
    void UpdateEnabled();

    int FVideoStreams = 0;
    int FAudioStreams = 0;
    int FVideoStream = -1;
    int FAudioStream = -1;
    TVideoWindow FVideoWindow;
    bool FKeepStreams = false;
    bool FFilling = false;
    IntfPtr<IFileExecuteIO> FPreviewPipe;
    IntfPtr<IFileExecuteIO> FProbePipe;
    std::int64_t FProbeStartedMs = 0; // on ClockMs (foundation/Clock.h)
    QFileDialog* OpenDialog1 = nullptr;
};

} // namespace korvel
