// The child-process runner over QProcess. Everything happens on the GUI thread: QProcess
// starts the child, reads its output and reports its end (or its failure to start) through
// the event loop, so no thread of our own and no lock are needed, and nothing blocks.
#pragma once

#include "apps/korvel512/FileExecuteIntf.h"
#include "foundation/Clock.h"

#include <memory>

class QProcess;

namespace korvel {

class TFileExecuteIO : public TIaAObject,
                       public virtual IFileExecuteIO,
                       public virtual IFileExecute {
    KORVEL_INTERFACES(TIaAObject, IFileExecuteIO, IFileExecute)
public:
    TFileExecuteIO();
    ~TFileExecuteIO() override;

    TFileExecuteEvent OnDataStdOut() override { return FOnDataStdOut; }
    void SetOnDataStdOut(TFileExecuteEvent Value) override { FOnDataStdOut = std::move(Value); }
    TFileExecuteEvent OnTerminated() override { return FOnTerminated; }
    void SetOnTerminated(TFileExecuteEvent Value) override { FOnTerminated = std::move(Value); }
    int ExitCode() override { return FExitCode; }
    bool Terminated() override { return FTerminated; }
    TExecutionStatus Status() override { return FStatus; }
    QString ErrorText() override { return FErrorText; }
    bool WritingToStdIn() override;
    int ReadStdOutSize() override { return int(FDataFromStdOut.size()); }
    void WriteStdIn(const QString& AText) override;
    void WriteStdIn(const QByteArray& AText) override;
    void WriteStdIn(const void* ABuffer, int ALength) override;
    void ReadStdOut(QByteArray& AText) override;
    int ReadStdOut(void* ABuffer, int ALength) override;
    void ReadStdOut(QIODevice& AStream) override;
    void StopChild(const QByteArray& AStopRequest, int AKillAfterMs) override;
    void Kill() override;

    bool ExecuteAndWait(const QString& AProgram, const QStringList& AArguments, int& AExitCode,
                        QStringList* AOutput, int ATimeOutMs) override;
    bool ExecuteAndReturn(const QString& AProgram, const QStringList& AArguments) override;
    IntfPtr<IFileExecuteIO> ExecuteAndReturnWithStdInOut(const QString& AProgram,
                                                         const QStringList& AArguments) override;

    // Bytes of output dropped because the buffer was full.
    qint64 DroppedStdOut() const { return FDropped; }

protected:
    void BeforeDestruction() override;

private:
    bool Start(const QString& AProgram, const QStringList& AArguments);
    void TakeOutput();
    void ChildEnded();
    bool CanWrite() const;

    QProcess* FProcess = nullptr; // owned; deleted later, never inside its own signal
    std::unique_ptr<TTimer> FKillTimer;
    TExecutionStatus FStatus = esStopped;
    bool FTerminated = false;
    int FExitCode = -1;
    QString FErrorText;
    QByteArray FDataFromStdOut;
    qint64 FDropped = 0;
    TFileExecuteEvent FOnDataStdOut;
    TFileExecuteEvent FOnTerminated;
    IntfPtr<IFileExecuteIO> FSelfHold; // while a stopped child is given time to end
};

} // namespace korvel
