/*
 * Runs child programs through QProcess on the GUI thread and keeps two process-wide registries:
 * the runners alive, so FinalizeFileExecute can kill their children, and orphaned processes whose
 * runner went first. A runner starts one program in Start. QProcess signals then feed TakeOutput,
 * which copies output into a bounded buffer, and ChildEnded, which records the exit and calls
 * OnTerminated once. The Execute methods are thin fronts over Start. BeforeDestruction cuts the
 * signal links before handing a still-running process to Orphan. StopChild and ExecuteAndWait hold
 * a reference to the runner so it outlives the wait.
 */
#include "apps/korvel512/FileExecuteService.h"

#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"

#include <QIODevice>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <set>

namespace korvel {

namespace {

// The runners alive, for the kill at program end.
std::set<TFileExecuteIO*>& Runners() {
    // Built on first use, so it exists whenever a runner is constructed, whatever the order of
    // static initialisation.
    static std::set<TFileExecuteIO*> set;
    return set;
}

// Processes whose runner has gone while the child still ran: killed, and deleted once their
// end is reported (deleting a running QProcess would wait for it on the GUI thread).
std::set<QProcess*>& Orphans() {
    static std::set<QProcess*> set;
    return set;
}

// A finished process is deleted on the next event-loop pass. A running one is put in Orphans and
// wired so that its finished signal removes and deletes it; it is killed only after that, so its
// end cannot come before the handler is connected.
void Orphan(QProcess* AProcess) {
    if (AProcess->state() == QProcess::NotRunning) {
        AProcess->deleteLater();
        return;
    }
    Orphans().insert(AProcess);
    QObject::connect(AProcess, &QProcess::finished, AProcess, [AProcess] {
        Orphans().erase(AProcess);
        AProcess->deleteLater();
    });
    AProcess->kill();
}

} // namespace

// Each call makes a fresh runner, since a runner starts only one program.
std::function<IntfPtr<IFileExecute>()> CreateFileExecute = [] {
    return IntfPtr<IFileExecute>(TIaAObject::Create<TFileExecuteIO>());
};

void FinalizeFileExecute() {
    // Iterates a copy, so the loop goes on even if runners leave the set while it runs; the count
    // check skips any that already have.
    const std::set<TFileExecuteIO*> runners = Runners();
    for (TFileExecuteIO* r : runners)
        if (Runners().count(r)) r->Kill();
}

// Nonzero while any runner exists or any orphan still waits for its finished signal.
int FileExecutePending() {
    return int(Runners().size() + Orphans().size());
}

TFileExecuteIO::TFileExecuteIO() {
    Runners().insert(this);
}

// Erasing again after BeforeDestruction does nothing, since std::set::erase of a missing key
// removes nothing.
TFileExecuteIO::~TFileExecuteIO() {
    Runners().erase(this);
}

void TFileExecuteIO::BeforeDestruction() {
    Runners().erase(this);
    if (FProcess) {
        // Cuts every link from the process, so none of the lambdas capturing this can run once the
        // runner is gone; the kill timer is stopped for the same reason.
        QObject::disconnect(FProcess, nullptr, nullptr, nullptr);
        if (FKillTimer) FKillTimer->Stop();
        Orphan(std::exchange(FProcess, nullptr));
    }
    TIaAObject::BeforeDestruction();
}

bool TFileExecuteIO::CanWrite() const {
    // While the child is still starting QProcess keeps what is written for it.
    return FProcess && FStatus == esExecuted && !FTerminated &&
           FProcess->state() != QProcess::NotRunning;
}

bool TFileExecuteIO::WritingToStdIn() {
    return CanWrite() && FProcess->bytesToWrite() > 0;
}

void TFileExecuteIO::WriteStdIn(const QString& AText) {
    // Sends the raw UTF-16 code units, two bytes per QChar in host byte order: "abc" becomes 6
    // bytes.
    WriteStdIn(AText.constData(), int(AText.size() * int(sizeof(QChar))));
}

void TFileExecuteIO::WriteStdIn(const QByteArray& AText) {
    WriteStdIn(AText.constData(), int(AText.size()));
}

void TFileExecuteIO::WriteStdIn(const void* ABuffer, int ALength) {
    // A child that is not running, a null buffer and a zero or negative length are all ignored
    // without error.
    if (!CanWrite() || !ABuffer || ALength <= 0) return;
    FProcess->write(static_cast<const char*>(ABuffer), ALength);
}

void TFileExecuteIO::ReadStdOut(QByteArray& AText) {
    TakeOutput();
    AText = std::exchange(FDataFromStdOut, {});
}

// Copies at most ALength bytes and keeps the rest for the next read: with 100 buffered and ALength
// 40, 40 are returned and 60 remain.
int TFileExecuteIO::ReadStdOut(void* ABuffer, int ALength) {
    TakeOutput();
    if (!ABuffer || ALength <= 0) return 0;
    const int n = std::min(ALength, int(FDataFromStdOut.size()));
    std::memcpy(ABuffer, FDataFromStdOut.constData(), std::size_t(n));
    FDataFromStdOut.remove(0, n);
    return n;
}

void TFileExecuteIO::ReadStdOut(QIODevice& AStream) {
    TakeOutput();
    AStream.write(FDataFromStdOut);
    FDataFromStdOut.clear();
}

// Pulls whatever QProcess has buffered and keeps only what fits under MaxStdOutBytes; the rest is
// counted in FDropped.
void TFileExecuteIO::TakeOutput() {
    if (!FProcess) return;
    const QByteArray bytes = FProcess->readAllStandardOutput();
    if (bytes.isEmpty()) return;
    // With 65,000 bytes held and 1,000 read, room is 536, so 536 are kept and 464 are counted as
    // dropped; the clamp keeps take between 0 and the bytes read.
    const qint64 room = qint64(MaxStdOutBytes) - FDataFromStdOut.size();
    const qint64 take = std::clamp<qint64>(room, 0, bytes.size());
    FDataFromStdOut.append(bytes.constData(), take);
    FDropped += bytes.size() - take;
}

bool TFileExecuteIO::Start(const QString& AProgram, const QStringList& AArguments) {
    // A runner is single-use: a second start throws.
    if (FProcess) throw Exception(QStringLiteral("The runner has already started a program"));
    FProcess = new QProcess();
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error is discarded, so only standard output reaches the buffer.
    FProcess->setStandardErrorFile(QProcess::nullDevice());
    // Single-shot kill timer, armed only by StopChild and stopped when the child ends.
    FKillTimer = CreateTimer(TTimer::tkSingleShot, "TFileExecuteIO.KillTimer", [this] { Kill(); });
    QObject::connect(FProcess, &QProcess::readyReadStandardOutput, FProcess, [this] {
        GuardedCall("TFileExecuteIO.StdOut", [&] {
            TakeOutput();
            if (FOnDataStdOut) FOnDataStdOut();
        });
    });
    QObject::connect(FProcess, &QProcess::finished, FProcess, [this](int, QProcess::ExitStatus) {
        GuardedCall("TFileExecuteIO.Finished", [&] { ChildEnded(); });
    });
    QObject::connect(FProcess, &QProcess::errorOccurred, FProcess,
                     [this](QProcess::ProcessError e) {
                         // Only a failed start ends the run here; other errors are left to
                         // finished.
                         if (e != QProcess::FailedToStart) return;
                         GuardedCall("TFileExecuteIO.FailedToStart", [&] {
                             FStatus = esFailed;
                             FErrorText = FProcess->errorString();
                             ChildEnded();
                         });
                     });
    // The start is not waited for: a child that cannot start is reported by errorOccurred
    // (status esFailed, then OnTerminated) from the event loop.
    FProcess->start(AProgram, AArguments, QIODevice::ReadWrite);
    // A child that is running or still starting counts as executed.
    if (FProcess->state() != QProcess::NotRunning) {
        FStatus = esExecuted;
        return true;
    }
    // errorOccurred may already have run ChildEnded during start() and set the status and text;
    // they are then not overwritten.
    if (!FTerminated) {
        FStatus = esFailed;
        FErrorText = FProcess->errorString();
        FTerminated = true;
    }
    return false;
}

void TFileExecuteIO::ChildEnded() {
    // Runs once for a normal end. A failed start may come here again, but wasTerminated lets the
    // handler fire only on the first pass.
    if (FTerminated && FStatus != esFailed) return;
    const bool wasTerminated = FTerminated;
    // Keeps this runner alive through the handlers even when they drop the last reference.
    IntfPtr<IFileExecuteIO> self(this);
    // Takes over the hold set by StopChild, so that hold is released when this method returns.
    IntfPtr<IFileExecuteIO> hold = std::move(FSelfHold);
    TakeOutput();
    if (FKillTimer) FKillTimer->Stop();
    // A crash or a failed start leaves FExitCode at -1.
    if (FStatus != esFailed && FProcess->exitStatus() == QProcess::NormalExit)
        FExitCode = FProcess->exitCode();
    FTerminated = true;
    if (!wasTerminated && FOnTerminated) {
        // Calls a copy, so the handler may replace or clear OnTerminated while it runs.
        TFileExecuteEvent handler = FOnTerminated;
        handler();
    }
}

// Does nothing unless the child is writable, so no self-hold is taken for a child that has already
// ended.
void TFileExecuteIO::StopChild(const QByteArray& AStopRequest, int AKillAfterMs) {
    if (!CanWrite()) return;
    WriteStdIn(AStopRequest);
    FSelfHold = IntfPtr<IFileExecuteIO>(this);
    // A negative delay becomes 0, so the kill comes on the next timer pass.
    FKillTimer->Start(std::max(0, AKillAfterMs));
}

void TFileExecuteIO::Kill() {
    if (FProcess && FProcess->state() != QProcess::NotRunning) FProcess->kill();
}

bool TFileExecuteIO::ExecuteAndWait(const QString& AProgram, const QStringList& AArguments,
                                    int& AExitCode, QStringList* AOutput, int ATimeOutMs) {
    // Set first, so every false return leaves -1.
    AExitCode = -1;
    if (!Start(AProgram, AArguments)) return false;
    // Waits while processing messages: the program's windows and timers go on meanwhile.
    IntfPtr<IFileExecuteIO> self(this);
    // The local self reference keeps the runner alive while messages are processed, in case a
    // handler drops the last reference. A timeout kills the child but does not wait for it to end.
    if (WaitProcessingMessages([this] { return FTerminated; }, ATimeOutMs) != TWaitResult::Done) {
        Kill();
        return false;
    }
    if (FStatus == esFailed) return false;
    AExitCode = FExitCode;
    if (AOutput) {
        QByteArray out;
        ReadStdOut(out);
        *AOutput = QString::fromLocal8Bit(out).split(QRegularExpression(QStringLiteral("\r?\n")));
        // The split on LF or CRLF leaves a trailing empty entry, which is removed here: "a\r\nb\n"
        // gives a and b.
        if (!AOutput->isEmpty() && AOutput->last().isEmpty()) AOutput->removeLast();
    }
    // A crashed child gives false, with AExitCode left at -1.
    return FProcess->exitStatus() == QProcess::NormalExit;
}

bool TFileExecuteIO::ExecuteAndReturn(const QString& AProgram, const QStringList& AArguments) {
    Start(AProgram, AArguments);
    return true;
}

IntfPtr<IFileExecuteIO>
TFileExecuteIO::ExecuteAndReturnWithStdInOut(const QString& AProgram,
                                             const QStringList& AArguments) {
    Start(AProgram, AArguments);
    // Returns this runner even when the start failed; Status and ErrorText then tell why.
    return IntfPtr<IFileExecuteIO>(this);
}

} // namespace korvel
