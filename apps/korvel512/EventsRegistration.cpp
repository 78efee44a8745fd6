#include "apps/korvel512/Events.LaunchShow.h"
#include "apps/korvel512/Events.Media.h"
#include "apps/korvel512/Events.UDP.h"
#include "apps/korvel512/EventsLauncher.h"

namespace korvel {

void RegisterSchedulerEventTypes() {
    TEventsLauncher::RegisterEventType(TEventLaunchShow::Class());
    TEventsLauncher::RegisterEventType(TEventMedia::Class());
    TEventsLauncher::RegisterEventType(TEventUDP::Class());
}

} // namespace korvel
