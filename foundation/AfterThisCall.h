// "After this call returns": work that must not run inside the call under way, on the GUI
// thread. An object that may still be on the stack is let go once the code using it is done;
// a control is placed once Qt has finished adding it; a message is shown outside the
// configuration under way (a message box would wait inside it); a row goes once the click on
// its own button is over.
//
// The work runs on the GUI thread's event loop, after what already waits there, under
// GuardedCall(AWhere), and never once AContext has gone (the work, and what it holds, is then
// freed unrun). It is event-loop order, not time: the fake clock has no hand in it, and a
// nested wait (WaitProcessingMessages) runs it too. Work handed over from another thread goes
// through the owner's TGuiThreadQueue (foundation/GuiThreadQueue.h) instead.
#pragma once

#include "foundation/SafeCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

namespace korvel {

// AWhere names the place in reports and must outlive the call (a literal).
template <class F> void RunAfterThisCall(const char* AWhere, QObject* AContext, F&& AWork) {
    QMetaObject::invokeMethod(
        AContext,
        [AWhere, work = std::decay_t<F>(std::forward<F>(AWork))]() mutable {
            GuardedCall(AWhere, work);
        },
        Qt::QueuedConnection);
}

// The same on the application object: runs unless the program is ending.
template <class F> void RunAfterThisCall(const char* AWhere, F&& AWork) {
    RunAfterThisCall(AWhere, QCoreApplication::instance(), std::forward<F>(AWork));
}

} // namespace korvel
