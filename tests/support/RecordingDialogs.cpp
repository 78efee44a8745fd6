/*
 * Implements the recording operator. The constructor puts this object in place as the operator's
 * dialogs and keeps what was there before, and the destructor restores it. Tell and Ask both
 * append the dialog to FCalls, and Ask takes its answer from the front of the script.
 */
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>

namespace korvel::test {

namespace {

TDialogCall CallOf(const TDialog& ADialog, bool AQuestion) {
    return {AQuestion,    ADialog.Kind,    ADialog.Caption,
            ADialog.Text, ADialog.Buttons, TDialogAnswer::None};
}

} // namespace

// FPrevious comes from SetOperatorDialogs' return value. Scoped recorders therefore restore in
// reverse order of creation.
TRecordingDialogs::TRecordingDialogs() : FPrevious(SetOperatorDialogs(this)) {}

TRecordingDialogs::~TRecordingDialogs() {
    SetOperatorDialogs(FPrevious);
}

void TRecordingDialogs::Script(std::initializer_list<TDialogAnswer> AAnswers) {
    FScript.insert(FScript.end(), AAnswers.begin(), AAnswers.end());
}

QStringList TRecordingDialogs::Told() const {
    QStringList r;
    for (const TDialogCall& c : FCalls)
        if (!c.Question) r << c.Text;
    return r;
}

QStringList TRecordingDialogs::Asked() const {
    QStringList r;
    for (const TDialogCall& c : FCalls)
        if (c.Question) r << c.Text;
    return r;
}

void TRecordingDialogs::Tell(const TDialog& ADialog) {
    FCalls.push_back(CallOf(ADialog, false));
}

TDialogAnswer TRecordingDialogs::Ask(const TDialog& ADialog) {
    TDialogCall call = CallOf(ADialog, true);
    // With an empty script the test is failed, but the box's refusing answer is still returned so
    // the code under test carries on.
    if (FScript.empty()) {
        ADD_FAILURE() << "unexpected question: \"" << ADialog.Text.toStdString() << "\"";
        call.Answer = RefusingAnswer(ADialog.Buttons);
    } else {
        call.Answer = FScript.front();
        FScript.pop_front();
    }
    // Recorded after the answer is chosen, so Calls shows what each question got.
    FCalls.push_back(call);
    return call.Answer;
}

} // namespace korvel::test
