// Event handler types shared by the controls and forms.
#pragma once

#include <functional>

class QObject;

namespace korvel {

// A plain notification: who changed.
using TNotifyEvent = std::function<void(QObject* Sender)>;

} // namespace korvel
