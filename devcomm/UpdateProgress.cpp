#include "devcomm/UpdateProgress.h"

#include "foundation/SafeCall.h"
#include "ui/OperatorDialogs.h"

#include <algorithm>
#include <vector>

namespace korvel {

struct TUpdateProgress::TState {
    IntfPtr<IProgressManager> Manager;
    int Ticket = -1;
    int Steps = 0;
    int Position = 0;
    bool Open = false;
    bool Interrupted = false;
};

namespace {

// The update tickets open in the manager, oldest first (their numbers ascend).
std::vector<std::shared_ptr<TUpdateProgress::TState>>& OpenTickets() {
    static std::vector<std::shared_ptr<TUpdateProgress::TState>> open;
    return open;
}

// The manager has released the ticket, and with it every ticket after it.
void Closed(const TUpdateProgress::TState* AState) {
    auto& open = OpenTickets();
    const auto it = std::find_if(open.begin(), open.end(),
                                 [AState](const auto& s) { return s.get() == AState; });
    if (it == open.end()) return;
    for (auto later = it; later != open.end(); ++later)
        (*later)->Open = false;
    open.erase(it, open.end());
}

bool IsNewestOpen(const TUpdateProgress::TState* AState) {
    const auto& open = OpenTickets();
    return !open.empty() && open.back().get() == AState;
}

} // namespace

QString CancelUpdateQuestion() {
    return QStringLiteral("Are you sure you want to cancel the update?");
}

TUpdateProgress::TUpdateProgress(int ASteps, const QString& ATitle)
    : FState(std::make_shared<TState>()) {
    if (ASteps <= 0 || !GetProgressManager) return;
    FState->Manager = GetProgressManager();
    if (!FState->Manager) return;
    std::weak_ptr<TState> weak = FState;
    FState->Steps = ASteps;
    FState->Ticket = FState->Manager->getTicket(
        ASteps,
        [weak](bool& ACanInterrupt) {
            const auto s = weak.lock();
            // A newer ticket of the update has asked already, and was answered yes.
            if (!s || !s->Open || !IsNewestOpen(s.get())) return;
            ACanInterrupt = AskProgramYesNo(CancelUpdateQuestion());
        },
        [weak] {
            const auto s = weak.lock();
            if (!s) return;
            s->Interrupted = true;
            Closed(s.get()); // every ticket is released after the cancel
        },
        ATitle);
    if (FState->Ticket < 0) return;
    FState->Open = true;
    OpenTickets().push_back(FState);
}

TUpdateProgress::~TUpdateProgress() {
    GuardedCall("Update progress", [this] { Release(); });
}

bool TUpdateProgress::Interrupted() const {
    return FState->Interrupted;
}

bool TUpdateProgress::IsOpen() const {
    return FState->Open;
}

void TUpdateProgress::Step(int ASteps) {
    if (!FState->Open) return;
    FState->Position += ASteps;
    const bool last = FState->Position >= FState->Steps;
    if (last) Closed(FState.get()); // the manager releases it at its last step
    FState->Manager->incTicket(FState->Ticket, ASteps);
}

void TUpdateProgress::SetPosition(int APosition) {
    if (!FState->Open) return;
    FState->Position = std::clamp(APosition, 0, FState->Steps - 1);
    FState->Manager->setTicket(FState->Ticket, APosition);
}

void TUpdateProgress::Release() {
    if (!FState->Open) return;
    Closed(FState.get());
    FState->Manager->releaseTicket(FState->Ticket);
}

void TUpdateProgress::ReleaseAndIncParent(int ASteps) {
    if (!FState->Open) return;
    Closed(FState.get());
    auto& open = OpenTickets();
    // The parent is an update ticket of ours: it counts the step itself (and is closed when it
    // is its last). Otherwise the manager is told directly.
    if (!open.empty() && open.back()->Ticket == FState->Ticket - 1 &&
        SameIntfObject(open.back()->Manager, FState->Manager)) {
        const std::shared_ptr<TState> parent = open.back();
        FState->Manager->releaseTicket(FState->Ticket);
        parent->Position += ASteps;
        if (parent->Position >= parent->Steps) Closed(parent.get());
        FState->Manager->incTicket(parent->Ticket, ASteps);
        return;
    }
    FState->Manager->releaseAndIncTicket(FState->Ticket, ASteps);
}

} // namespace korvel
