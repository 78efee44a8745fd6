// The device layer's times, in milliseconds, read through Timing<TDeviceTiming>()
// (foundation/Timing.h); tests shorten them.
#pragma once

#include "foundation/Timing.h"

namespace korvel {

struct TDeviceTiming {
    // The OSC device's reliability layer and firmware update.
    int TimeOutTickMs = 100;        // period of the time-out timer
    int ResendMs = 1000;            // a transmitted head waits this long for its answer
    int MaxTrials = 5;              // transmissions before the device is declared lost
    int RenegotiateWaitMs = 1000;   // wait for an answer to each renegotiation attempt
    int RenegotiateAttempts = 6;    //
    int SendSpacingMs = 1;          // the send timer between plain sends
    int RebootWaitMs = 120000;      // the update's wait for the rebooted device to reappear
    int UpdateBundlesInFlight = 16; // firmware records queued ahead of the acknowledgements
    // The pause of Restart between the disconnection and the device's reboot.
    int RestartPauseMs = 2000;
    // The longest wait for the device's acknowledgement of a change of editing preset; 0 for
    // as long as the reliability layer takes to give the device up.
    int PresetsSetStatusTimeOutMs = 0;
    // The pauses of a preset bank in which device answers arrive, in percent of the device's
    // times.
    int PresetPauseScalePercent = 100;
    // How long a new USB chip has to answer "/osc/info" before it is taken for a widget, and
    // how often the question is repeated meanwhile (a device may still be starting up).
    int USBProbeTimeoutMs = 1500;
    int USBProbeRepeatMs = 500;

    // How long the reliability layer takes at most to give a silent device up.
    int LossBoundMs() const { return (MaxTrials + 1) * ResendMs + TimeOutTickMs * 2; }
};

} // namespace korvel
