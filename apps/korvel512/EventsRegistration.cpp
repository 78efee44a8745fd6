/*
 * Registers the launch-show, media and UDP event classes with the events launcher in one call,
 * made from main at start-up.
 */
#include "apps/korvel512/Events.LaunchShow.h"
#include "apps/korvel512/Events.Media.h"
#include "apps/korvel512/Events.UDP.h"
#include "apps/korvel512/EventsLauncher.h"

namespace korvel {

void RegisterSchedulerEventTypes() {
    TEventsLauncher::RegisterEventTypes(
        {&TEventLaunchShow::Class(), &TEventMedia::Class(), &TEventUDP::Class()});
}

} // namespace korvel
