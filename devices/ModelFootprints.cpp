#include "devices/ModelFootprints.h"

#include "dmx/DMX.Delegate.OSC.h"

#include <deque>
#include <utility>

namespace korvel {

namespace {

// Address and argument types of one method.
using TAddrTypes = std::pair<const char*, const char*>;

// Footprints made from address/type pairs, kept for the life of the program (the records
// point at them).
std::vector<POSCMethodFootprint> MakeList(std::initializer_list<TAddrTypes> AMethods) {
    static std::deque<TOSCMethodFootprint> store; // stable addresses
    std::vector<POSCMethodFootprint> r;
    for (const auto& [address, types] : AMethods) {
        TOSCMethodFootprint f;
        f.Address = QString::fromLatin1(address);
        f.ArgTypes = QString::fromLatin1(types);
        store.push_back(std::move(f));
        r.push_back(&store.back());
    }
    return r;
}

std::vector<POSCMethodFootprint> TramorCommon() {
    return MakeList({
        {"/out*/gain", "fFF"},
        {"/out*/gain/value", "f"},
        {"/out*/gain/mute", "T"},
        {"/out*/gain/fade", "f"},
        {"/out*/gain/inc", "f"},
        {"/out*/matrix/in*", "fFF"},
        {"/out*/matrix/in*/value", "f"},
        {"/out*/matrix/in*/mute", "T"},
        {"/out*/matrix/in*/fade", "f"},
        {"/out*/matrix/in*/inc", "f"},
        {"/out*/eq/*", "ifff"},
        {"/out*/xover", "iiiiff"},
        {"/out*/dynamic", "ffffffffffffFFFF"},
        {"/presets/getStatus", ""},
        {"/presets/setStatus", "i"},
        {"/presets/get", "iT"},
        {"/presets/edit/store", ""},
        {"/presets/edit/getNames", ""},
        {"/presets/edit/setName", "is"},
        {"/presets/edit/exec", "i"},
        {"/presets/live/store", "i"},
        {"/presets/live/push", ""},
        {"/presets/live/pop", ""},
        {"/in*/setName", "s"},
        {"/out*/setName", "s"},
        {"/in*/getName", ""},
        {"/out*/getName", ""},
        {"/ch/getNames", ""},
        {"/osc/fport", "i"},
        {"/osc/pause", "i"},
        {"/gpio/set*", "FF"},
        {"/gpio/get", ""},
        {"/osc/add", "i"},
        {"/osc/del", "i"},
    });
}

} // namespace

const std::vector<POSCMethodFootprint>& StandardFootprints() {
    static const std::vector<POSCMethodFootprint> list{&OSCFootprint_FPort};
    return list;
}

const std::vector<POSCMethodFootprint>& Pel5Footprints() {
    static const std::vector<POSCMethodFootprint> list = [] {
        std::vector<POSCMethodFootprint> r{&OSCFootprint_FPort};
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
    static const std::vector<POSCMethodFootprint> list = TramorCommon();
    return list;
}

const std::vector<POSCMethodFootprint>& TramorMXFootprints() {
    static const std::vector<POSCMethodFootprint> list = [] {
        std::vector<POSCMethodFootprint> r = TramorFootprints();
        const auto rs232 = MakeList({{"/rs232/out", "b"}});
        r.insert(r.end(), rs232.begin(), rs232.end());
        return r;
    }();
    return list;
}

const std::vector<POSCMethodFootprint>& FasmerFootprints() {
    static const std::vector<POSCMethodFootprint> list = MakeList({
        {"/osc/fport", "i"},
        {"/out*/gain", "fFF"},
        {"/out*/gain/mute", "T"},
        {"/out*/gain/value", "f"},
        {"/out*/gain/fade", "f"},
        {"/out*/gain/inc", "f"},
        {"/in*/gain", "fFF"},
        {"/in*/gain/mute", "T"},
        {"/in*/gain/value", "f"},
        {"/in*/gain/fade", "f"},
        {"/in*/gain/inc", "f"},
        {"/out*/matrix/in*", "fFF"},
        {"/out*/matrix/in*/mute", "T"},
        {"/out*/matrix/in*/value", "f"},
        {"/out*/matrix/in*/fade", "f"},
        {"/out*/matrix/in*/inc", "f"},
        {"/out*/eq/*", "ifff"},
        {"/in*/eq/*", "ifff"},
        {"/out*/xover", "iiiiff"},
        {"/out*/dynamic", "ffffffffffffFFFF"},
        {"/in*/delay", "f"},
        {"/out*/delay", "f"},
        {"/presets/getStatus", ""},
        {"/presets/setStatus", "i"},
        {"/presets/get", "iT"},
        {"/presets/edit/store", ""},
        {"/presets/edit/getNames", ""},
        {"/presets/edit/setName", "is"},
        {"/presets/edit/exec", "i"},
        {"/presets/live/store", "i"},
        {"/presets/live/push", ""},
        {"/presets/live/pop", ""},
        {"/in*/setName", "s"},
        {"/out*/setName", "s"},
    });
    return list;
}

} // namespace korvel
