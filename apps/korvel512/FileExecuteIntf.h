// Running a child program with its standard input and output: the media player of the
// scheduler's media events.
//
// The program is started directly with an argument list (never through a shell), so nothing
// in an argument can become a command. Its standard output is collected up to a bound; what
// it writes beyond that is dropped. Its end is reported on the GUI thread.
#pragma once

#include "foundation/System.IntfClasses.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace korvel {

enum TExecutionStatus { esStopped, esExecuted, esFailed };

using TFileExecuteEvent = std::function<void()>;

class IFileExecuteIO : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{6B205CB7-C168-4E4D-A67F-A17D88606D5D}");
    // The most a child's output is kept for reading.
    static constexpr int MaxStdOutBytes = 64 * 1024;

    virtual TFileExecuteEvent OnDataStdOut() = 0;
    virtual void SetOnDataStdOut(TFileExecuteEvent Value) = 0;
    virtual TFileExecuteEvent OnTerminated() = 0;
    virtual void SetOnTerminated(TFileExecuteEvent Value) = 0;
    // The child's exit code once it ended normally, else -1.
    virtual int ExitCode() = 0;
    virtual bool Terminated() = 0;
    virtual TExecutionStatus Status() = 0;
    // The system's words when the child could not be started.
    virtual QString ErrorText() = 0;
    // Bytes written but not yet taken by the child.
    virtual bool WritingToStdIn() = 0;
    virtual int ReadStdOutSize() = 0;
    // Ignored unless the child runs. The wide form writes two bytes per character.
    virtual void WriteStdIn(const QString& AText) = 0;
    virtual void WriteStdIn(const QByteArray& AText) = 0;
    virtual void WriteStdIn(const void* ABuffer, int ALength) = 0;
    virtual void ReadStdOut(QByteArray& AText) = 0;
    virtual int ReadStdOut(void* ABuffer, int ALength) = 0;
    virtual void ReadStdOut(QIODevice& AStream) = 0;
    // Writes AStopRequest and lets the child end by itself; when it still runs after
    // AKillAfterMs it is killed. The runner keeps itself alive until then, so the caller may
    // drop its reference at once.
    virtual void StopChild(const QByteArray& AStopRequest, int AKillAfterMs) = 0;
    // Ends the child at once.
    virtual void Kill() = 0;
};

class IFileExecute : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{57BB7BDB-1047-4483-B18D-1987B457E5E1}");
    // Runs the program to its end (killed after ATimeOutMs) and gives its exit code and
    // output lines. True when it ran and ended by itself.
    virtual bool ExecuteAndWait(const QString& AProgram, const QStringList& AArguments,
                                int& AExitCode, QStringList* AOutput, int ATimeOutMs) = 0;
    virtual bool ExecuteAndReturn(const QString& AProgram, const QStringList& AArguments) = 0;
    virtual IntfPtr<IFileExecuteIO> ExecuteAndReturnWithStdInOut(const QString& AProgram,
                                                                 const QStringList& AArguments) = 0;
};

// A new runner (bound at start; tests may rebind it).
extern std::function<IntfPtr<IFileExecute>()> CreateFileExecute;

// Kills every child still running (program end).
void FinalizeFileExecute();
// The runners alive and the children of gone runners whose end is not reported yet.
int FileExecutePending();

} // namespace korvel
