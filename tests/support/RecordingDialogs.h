// The operator at the dialogs, as a test plays them: records every dialog told or asked (kind,
// caption, text, buttons) and answers questions from a script given beforehand. A question
// with no answer left in the script fails the running test (and takes the box's refusing
// answer: No, Cancel, or Closed where the box may be closed).
//
// It is in place for its life and puts back what was there before. Every test executable runs
// under one (TestMain.cpp), so a dialog a test did not expect never waits for a click; a test
// that expects dialogs makes its own.
#pragma once

#include "ui/OperatorDialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <initializer_list>
#include <vector>

namespace korvel::test {

struct TDialogCall {
    bool Question = false;
    TDialogKind Kind = TDialogKind::Information;
    QString Caption;
    QString Text;
    TDialogButtons Buttons = TDialogButtons::Ok;
    TDialogAnswer Answer = TDialogAnswer::None; // what the script answered (questions)
};

class TRecordingDialogs final : public TOperatorDialogs {
public:
    TRecordingDialogs();
    ~TRecordingDialogs() override;
    TRecordingDialogs(const TRecordingDialogs&) = delete;
    TRecordingDialogs& operator=(const TRecordingDialogs&) = delete;

    // Appends answers for the next questions, in order.
    void Script(std::initializer_list<TDialogAnswer> AAnswers);
    // Answers for the next questions not given yet.
    int Unanswered() const { return int(FScript.size()); }

    const std::vector<TDialogCall>& Calls() const { return FCalls; }
    // The texts of the dialogs told (not asked), in order.
    QStringList Told() const;
    // The texts of the questions asked, in order.
    QStringList Asked() const;
    // Forgets the calls recorded so far.
    void Clear() { FCalls.clear(); }

    void Tell(const TDialog& ADialog) override;
    TDialogAnswer Ask(const TDialog& ADialog) override;

private:
    TOperatorDialogs* FPrevious;
    std::vector<TDialogCall> FCalls;
    std::deque<TDialogAnswer> FScript;
};

// For a test that clicks through the real message boxes: puts the program's message boxes in
// place for its life.
class TRealMessageBoxes {
public:
    TRealMessageBoxes() : FPrevious(SetOperatorDialogs(&MessageBoxDialogs())) {}
    ~TRealMessageBoxes() { SetOperatorDialogs(FPrevious); }
    TRealMessageBoxes(const TRealMessageBoxes&) = delete;
    TRealMessageBoxes& operator=(const TRealMessageBoxes&) = delete;

private:
    TOperatorDialogs* FPrevious;
};

} // namespace korvel::test
