/*
 * Builds the OSC method lists that the device model records carry, each a vector of pointers to
 * footprint objects with static lifetime. Each public accessor fills a function-local static on
 * its first call and returns a reference to it after that, so every caller sees one shared list in
 * a fixed order. The Tramor and Fasmer lists share the ten "/presets" methods from
 * PresetsFootprints. Tramor MX is the Tramor list copied with one more entry at its end. Four
 * footprints are defined locally, with file-private linkage.
 */
#include "devices/ModelFootprints.h"

#include "blocks/Delays.Intf.h"
#include "blocks/Dynamics.Intf.h"
#include "blocks/EQU.Intf.h"
#include "blocks/Gains.OSC.h"
#include "blocks/Mixer.Intf.h"
#include "blocks/VQ.Channels.h"
#include "blocks/XOver.Intf.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "devices/Tramor.GPIs.h"
#include "dmx/DMX.Delegate.OSC.h"

namespace korvel {

namespace {

// The processors' methods that no block, bank or channel set declares itself.
const TOSCMethodFootprint FpPresetsGetStatus{"/presets/getStatus",
                                             "",
                                             "Presets: Get Status",
                                             "Asks for the presets' status",
                                             "",
                                             "",
                                             "",
                                             "",
                                             ""};
// Like FpOutGetName, this fills its last two fields; FpPresetsGetStatus leaves every field after
// its address, title and description empty.
const TOSCMethodFootprint FpInGetName{"/in*/getName",
                                      "",
                                      "Channels: Get Input Name",
                                      "Asks for the name of an input",
                                      "",
                                      "",
                                      "",
                                      "Channel",
                                      "Input Channel"};
const TOSCMethodFootprint FpOutGetName{"/out*/getName",
                                       "",
                                       "Channels: Get Output Name",
                                       "Asks for the name of an output",
                                       "",
                                       "",
                                       "",
                                       "Channel",
                                       "Output Channel"};
// The only local footprint with a type tag: "i" is one integer argument in OSC, and the fifth
// field names it.
const TOSCMethodFootprint FpOSCPause{"/osc/pause", "i", "OSC: Pause", "", "Pause", "", "", "", ""};

// The "/presets" methods, in the order both processors list them.
std::vector<POSCMethodFootprint> PresetsFootprints() {
    // Ten entries, returned by value so each caller appends its own copy. Their position differs
    // by list: indices 13 to 22 in the Tramor list and 22 to 31 in the Fasmer list.
    return {&FpPresetsGetStatus,           &OSCFootprint_PresetsSetStatus,
            &OSCFootprint_PresetsGet,      &OSCFootprint_PresetsEditStore,
            &OSCFootprint_PresetsGetNames, &OSCFootprint_PresetsSetName,
            &OSCFootprint_PresetsExec,     &OSCFootprint_PresetsLiveStore,
            &OSCFootprint_PresetsLivePush, &OSCFootprint_PresetsLivePop};
}

void Append(std::vector<POSCMethodFootprint>& AList,
            const std::vector<POSCMethodFootprint>& AMore) {
    // Appends in AMore's order after AList's existing entries; duplicates are kept, since nothing
    // checks for them.
    AList.insert(AList.end(), AMore.begin(), AMore.end());
}

std::vector<POSCMethodFootprint> TramorCommon() {
    // Thirteen block footprints, then the ten preset methods, then eleven more: 13 + 10 + 11 = 34
    // entries.
    std::vector<POSCMethodFootprint> r{
        &OSCFootprint_GainOut,     &OSCFootprint_GainOutValue, &OSCFootprint_GainOutMute,
        &OSCFootprint_GainOutFade, &OSCFootprint_GainOutInc,   &OSCFootprint_Mixer,
        &OSCFootprint_MixerValue,  &OSCFootprint_MixerMute,    &OSCFootprint_MixerFade,
        &OSCFootprint_MixerInc,    &EQFootprint_Out,           &XOverFootprintRx,
        &OSCFootprint_Dynamic};
    Append(r, PresetsFootprints());
    Append(r,
           {&TOSCHasChannels::InSetName, &TOSCHasChannels::OutSetName, &FpInGetName, &FpOutGetName,
            &TOSCHasChannels::GetNames, &OSCFootprint_FPort, &FpOSCPause, &TramorFootprint_GPIOSet,
            &TramorFootprint_GPIOGet, &OSCFootprint_Add, &OSCFootprint_Del});
    return r;
}

} // namespace

const std::vector<POSCMethodFootprint>& StandardFootprints() {
    // A one-entry list shared by the records of several models; being a function-local static, it
    // is built once, on the first call.
    static const std::vector<POSCMethodFootprint> list{&OSCFootprint_FPort};
    return list;
}

const std::vector<POSCMethodFootprint>& Pel5Footprints() {
    static const std::vector<POSCMethodFootprint> list = [] {
        std::vector<POSCMethodFootprint> r{&OSCFootprint_FPort};
        // Twenty-two DMX footprints follow FPort in this order, giving 23 entries. Each index is
        // turned into a footprint by DMXOSCFootprint and its address is stored.
        for (TDMXOSCFootprintIndex i :
             {dfSetCh,         dfBlackOut,    dfSetClear,  dfSetSet,   dfPlayShow,
              dfPlayShowStpGo, dfPlayScene,   dfShowStop,  dfShowNext, dfShowPrev,
              dfGoLive,        dfEditShow,    dfEditScene, dfEditRec,  dfEditAddScene,
              dfEditDelScene,  dfEditDelShow, dfEditNext,  dfEditPrev, dfSetFade,
              dfSetStand,      dfShowSpeed})
            r.push_back(&DMXOSCFootprint(i));
        return r;
    }();
    return list;
}

const std::vector<POSCMethodFootprint>& TramorFootprints() {
    // Built once from TramorCommon. TramorMXFootprints copies it, so this list is always the
    // prefix of the MX list.
    static const std::vector<POSCMethodFootprint> list = TramorCommon();
    return list;
}

const std::vector<POSCMethodFootprint>& TramorMXFootprints() {
    static const std::vector<POSCMethodFootprint> list = [] {
        std::vector<POSCMethodFootprint> r = TramorFootprints();
        // Appended at index 34 of the copied 34 Tramor entries, making 35; the Tramor list itself
        // is left unchanged.
        r.push_back(&TramorFootprint_RS232Out);
        return r;
    }();
    return list;
}

const std::vector<POSCMethodFootprint>& FasmerFootprints() {
    static const std::vector<POSCMethodFootprint> list = [] {
        // Twenty-two block footprints, including the input gain, input EQ and delay methods the
        // Tramor list lacks. Then come the ten presets and the two set-name methods: 22 + 10 + 2 =
        // 34. Unlike the Tramor list, FPort comes first here.
        std::vector<POSCMethodFootprint> r{
            &OSCFootprint_FPort,        &OSCFootprint_GainOut,     &OSCFootprint_GainOutMute,
            &OSCFootprint_GainOutValue, &OSCFootprint_GainOutFade, &OSCFootprint_GainOutInc,
            &OSCFootprint_GainIn,       &OSCFootprint_GainInMute,  &OSCFootprint_GainInValue,
            &OSCFootprint_GainInFade,   &OSCFootprint_GainInInc,   &OSCFootprint_Mixer,
            &OSCFootprint_MixerMute,    &OSCFootprint_MixerValue,  &OSCFootprint_MixerFade,
            &OSCFootprint_MixerInc,     &EQFootprint_Out,          &EQFootprint_In,
            &XOverFootprintRx,          &OSCFootprint_Dynamic,     &OSCFootprint_DelayIn,
            &OSCFootprint_DelayOut};
        Append(r, PresetsFootprints());
        Append(r, {&TOSCHasChannels::InSetName, &TOSCHasChannels::OutSetName});
        return r;
    }();
    return list;
}

} // namespace korvel
