// The scheduled media playback: the external player plays a file, or every file of its
// folder, between the event's start and stop times. The player is started with an argument
// list, is told "stop" on its standard input, and is killed when it does not end by itself.
#pragma once

#include "apps/korvel512/EventsLauncher.h"
#include "apps/korvel512/FileExecuteIntf.h"
#include "foundation/Clock.h"
#include "foundation/Timing.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace korvel {

struct TVideoWindow {
    int Left = 0;
    int Top = 0;
    int Width = 200;
    int Height = 100;
    bool FullScreen = false;
    bool ShowWindowFrame = false;

    // "0,0,200,100,0,0"
    QString ToString() const;
    // False, and nothing changed, unless the text holds six numbers.
    bool FromString(const QString& AString);
    friend bool operator==(const TVideoWindow&, const TVideoWindow&) = default;
};

// The player as the program has always named it, relative to the program's folder.
inline constexpr const char* MediaPlayerCommand = "MediaPlayer\\Merrowplay.exe";
// "MediaPlayer\Merrowplay.exe" under ABaseDir becomes ABaseDir/MediaPlayer/Merrowplay.
QString PlayerPathFromCommand(const QString& ACommand, const QString& ABaseDir);
// The player program to start (beside the program; tests put a stand-in here).
extern std::function<QString()> MediaPlayerProgram;

QStringList PlayerArguments(const QString& AFile, int AAudioStream, int AVideoStream,
                            const TVideoWindow& AWindow);
QStringList ProbeArguments(const QString& AFile);
// The player's answers: "-streams <video> <audio>" and "-size l,t,w,h,fs".
bool ParseStreamsLine(const QString& ALine, int& AVideoStreams, int& AAudioStreams);
bool ParseSizeLine(const QString& ALine, TVideoWindow& AWindow);
// The files of a folder, in name order.
QStringList FolderFiles(const QString& AFolder);

// The media events' times (milliseconds), read through Timing<TMediaTiming>()
// (foundation/Timing.h); tests shorten them.
struct TMediaTiming {
    // Time a stopped player gets to end by itself before it is killed.
    int StopKillAfterMs = 5000;
    // How long the media form's probe of a file may take.
    int ProbeTimeOutMs = 10000;
};

class TEventMedia : public TEvent {
public:
    // A player that ends sooner than this after its start counts as a quick exit; quick exits
    // in a row space the relaunches out, up to MaxRelaunchDelayMs.
    static constexpr int QuickExitMs = 2000;
    static constexpr int FirstBackOffMs = 250;
    static constexpr int MaxRelaunchDelayMs = 30000;

    TEventMedia();
    ~TEventMedia() override;

    static const TEventClass& Class();
    const TEventClass& EventClass() const override { return Class(); }

    int VideoStream() const { return FVideoStream; }
    void SetVideoStream(int Value) { FVideoStream = Value; }
    int AudioStream() const { return FAudioStream; }
    void SetAudioStream(int Value) { FAudioStream = Value; }
    TVideoWindow VideoWindow() const { return FVideoWindow; }
    void SetVideoWindow(const TVideoWindow& Value) { FVideoWindow = Value; }
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& Value) { FFileName = Value; }
    bool Loop() const { return FLoop; }
    void SetLoop(bool Value) { FLoop = Value; }
    bool Folder() const { return FFolder; }
    void SetFolder(bool Value) { FFolder = Value; }
    int FileCurrent() const { return FFileCurrent; }
    int FileCount() const { return FFileCount; }
    IFileExecuteIO* ExecutePipe() const { return FExecutePipe.get(); }
    int RelaunchDelayMs() const { return FRelaunchDelayMs; }
    TTimer* RelauncherTimer() const { return FRelauncherTimer.get(); }

    QString Details() const override;
    void SaveData(IXMLNode* ANode) const override;
    void LoadData(IXMLNode* ANode) override;

    // Starts the player on the current file; true when it runs.
    virtual bool LaunchPlayer();

protected:
    bool DoExecute() override;
    void DoStop() override;
    void DoEditValues() override;

private:
    void PlayerEnded();
    void RelauncherTimerTimer();

    int FVideoStream = -1;
    int FAudioStream = -1;
    TVideoWindow FVideoWindow;
    QString FFileName;
    bool FLoop = true;
    std::unique_ptr<TTimer> FRelauncherTimer;
    bool FFolder = false;
    IntfPtr<IFileExecuteIO> FExecutePipe;
    int FFileCurrent = 0;
    int FFileCount = 0;
    std::int64_t FLaunchedAtMs = -1; // on ClockMs (foundation/Clock.h); -1 before the first launch
    int FRelaunchDelayMs = 1;
};

} // namespace korvel
