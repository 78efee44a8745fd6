/*
 * Keeps a stack of nested tickets, each spreading over one step of the ticket below it, and turns
 * their positions into a whole percentage. That percentage only rises until the last ticket is
 * gone. Releasing a ticket also drops every ticket opened after it. The hooks fire on the first
 * ticket, on a change of the newest non-empty title, on a higher percentage and when the stack
 * empties. The free functions at the end keep one manager, created on first use, whose constructor
 * BindProgressManager can replace.
 */
#include "foundation/ProgressManager.h"

#include <cmath>

namespace korvel {

int TProgressManager::getTicket(int ANumSteps, const QString& ATitle) {
    // Never cancelled: its answer to "may I interrupt" is always no.
    return getTicket(
        ANumSteps, [](bool& can) { can = false; }, nullptr, ATitle);
}

int TProgressManager::getTicket(int ANumSteps, TInterruptEvent AOnInterrupt,
                                const QString& ATitle) {
    return getTicket(ANumSteps, nullptr, std::move(AOnInterrupt), ATitle);
}

int TProgressManager::getTicket(int ANumSteps, TCanInterruptEvent AOnCanInterrupt,
                                TInterruptEvent AOnInterrupt, const QString& ATitle) {
    // No ticket is opened for zero or negative steps. The -1 answered is then ignored by IsOpen in
    // every later call.
    if (ANumSteps <= 0) return -1;
    FTicketList.push_back(
        {ANumSteps, 0, ATitle, std::move(AOnInterrupt), std::move(AOnCanInterrupt)});
    // A new ticket at position 0 leaves the total unchanged. Clearing the maximum makes Recompute
    // report the current value once more.
    FMaxPercent = 0;
    UpdateCaption();
    if (FTicketList.size() == 1) ShowProgress();
    Recompute();
    // The index answered is the new ticket's depth in the stack.
    return TicketCount() - 1;
}

void TProgressManager::incTicket(int AIncTicket, int ANumStepsToIncrease) {
    if (!IsOpen(AIncTicket)) return;
    TTicket& t = FTicketList[static_cast<std::size_t>(AIncTicket)];
    t.Position += ANumStepsToIncrease;
    // Reaching the last step releases this ticket and all newer ones, so their indexes stop being
    // valid.
    if (t.Position >= t.Steps) {
        ReleaseFrom(AIncTicket);
        UpdateCaption();
    }
    Recompute();
}

void TProgressManager::setTicket(int ATicket, int APosition) {
    if (!IsOpen(ATicket)) return;
    TTicket& t = FTicketList[static_cast<std::size_t>(ATicket)];
    // Clamped to 0..Steps-1, so setTicket never completes a ticket: with Steps 4, a position of 9
    // becomes 3.
    t.Position = APosition >= t.Steps ? t.Steps - 1 : (APosition < 0 ? 0 : APosition);
    Recompute();
}

void TProgressManager::releaseTicket(int ATicket) {
    if (!IsOpen(ATicket)) return;
    ReleaseFrom(ATicket);
    UpdateCaption();
    Recompute();
}

void TProgressManager::releaseAndIncTicket(int ATicket, int ANumStepsToIncrease) {
    if (!IsOpen(ATicket)) return;
    ReleaseFrom(ATicket);
    UpdateCaption();
    // The parent is advanced once the ticket is gone. Ticket 0 has no parent: with parent Steps 2
    // at position 0, releasing its child and adding 1 shows 50.
    if (ATicket > 0)
        incTicket(ATicket - 1, ANumStepsToIncrease);
    else
        Recompute();
}

bool TProgressManager::RequestInterrupt() {
    if (FTicketList.empty()) return true;
    // Copies: a handler may release tickets.
    const std::vector<TTicket> open = FTicketList;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (!it->OnCanInterrupt) continue;
        bool can = true;
        it->OnCanInterrupt(can);
        if (!can) return false;
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (it->OnInterrupt) it->OnInterrupt();
    // The handlers may already have released tickets, so the check comes first.
    if (!FTicketList.empty()) ReleaseFrom(0);
    return true;
}

namespace {
// Round to nearest with ties to the even integer, whatever the floating-point rounding mode.
double RoundHalfEven(double v) {
    const double down = std::floor(v);
    const double diff = v - down;
    if (diff < 0.5) return down;
    if (diff > 0.5) return down + 1.0;
    // Ties go to the even neighbour: 2.5 has the even floor 2 and gives 2, while 3.5 has the odd
    // floor 3 and gives 4.
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}
} // namespace

double TProgressManager::ComputePercent(const std::vector<TTicket>& tickets) {
    double size = 100.0;
    double value = 0.0;
    for (const TTicket& t : tickets) {
        // Each ticket splits the share of one step of the ticket below it. For tickets (4 steps,
        // position 1) and (5 steps, position 2), the share is 25 and the value 25, then the share
        // is 5 and the value 35.
        size /= t.Steps;
        value += t.Position * size;
    }
    return value;
}

void TProgressManager::ReleaseFrom(int ATicket) {
    FTicketList.erase(FTicketList.begin() + ATicket, FTicketList.end());
    if (FTicketList.empty()) {
        FMaxPercent = 0;
        PercentChanged(0);
        HideProgress();
    }
}

void TProgressManager::UpdateCaption() {
    // The newest ticket with a non-empty title sets the caption; if every title is empty, the
    // caption stays as it was.
    for (auto it = FTicketList.rbegin(); it != FTicketList.rend(); ++it) {
        if (it->Title.isEmpty()) continue;
        if (it->Title != FCaption) {
            FCaption = it->Title;
            CaptionChanged(FCaption);
        }
        return;
    }
}

void TProgressManager::Recompute() {
    if (FTicketList.empty()) return;
    // Nearest integer, ties to the even one (12.5 shows 12, 37.5 shows 38).
    const int value = static_cast<int>(RoundHalfEven(ComputePercent(FTicketList)));
    // The bar never goes back while the same tickets run.
    if (value > FMaxPercent) {
        FMaxPercent = value;
        PercentChanged(value);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {
IntfPtr<TProgressManager> gManager;
IntfPtr<TProgressManager> CreateWithoutWindow() {
    return TIaAObject::Create<TProgressManager>();
}
std::function<IntfPtr<TProgressManager>()> gCreate = CreateWithoutWindow;
} // namespace

void BindProgressManager(std::function<IntfPtr<TProgressManager>()> ACreate) {
    // Dropping the current manager makes the next call build one with the new constructor.
    gManager.reset();
    gCreate = ACreate ? std::move(ACreate) : CreateWithoutWindow;
}

std::function<IntfPtr<IProgressManager>()> GetProgressManager = []() -> IntfPtr<IProgressManager> {
    if (!gManager) gManager = gCreate();
    return gManager;
};

// This never creates a manager, and with none it answers false.
std::function<bool()> IsProgressRunning = [] { return gManager && gManager->TicketCount() > 0; };

std::function<void()> FreeProgressManager = [] { gManager.reset(); };

std::function<bool()> CanOperatorInterruptProgress = [] {
    if (!gManager) gManager = gCreate();
    return gManager->OperatorCanInterrupt();
};

} // namespace korvel
