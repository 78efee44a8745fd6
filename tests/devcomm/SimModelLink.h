// The rig of the device-model tests: a model on loopback with a simulated device. It holds the
// simulated device, the model and a UDP link to the simulated device that the model's device
// takes as its hardware interface, and connects the model waiting until what the device
// reports is mirrored.
//
// A rig derives from it, makes what the model needs before the model (a fake clock, the
// simulated device's settings), then calls Attach with the model. A rig whose own members serve
// the model or the simulated device (a fake clock, a gateway on the simulated device, shortened
// timings) calls Release first in its destructor, so that the model goes while they are there.
#pragma once

#include "OSCDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace korvel::simtest {

template <class TModel, class TSim> class TSimModelLink {
public:
    template <class... TArgs>
    explicit TSimModelLink(TArgs&&... ASimArgs) : Sim(std::forward<TArgs>(ASimArgs)...) {}
    ~TSimModelLink() { Release(); }
    TSimModelLink(const TSimModelLink&) = delete;
    TSimModelLink& operator=(const TSimModelLink&) = delete;

    // Puts AModel on a link to the simulated device.
    void Attach(IntfPtr<TModel> AModel) {
        Model = std::move(AModel);
        Link = TIaAObject::Create<TSimLinkIntf>(Model->Device(), Sim.Port());
        Model->Device()->AddHwIntf(Link.get());
    }
    // Lets the link send without the pause between packets: the pause runs on the clock, which
    // a rig with the fake clock moves on only when its test says.
    void Unpaced() { Link->GetOSCServer()->SetOSCTxDelay(0); }
    // Lets the model go, then its link.
    void Release() {
        Model.reset();
        Link.reset();
    }
    // Connects the model and waits until AMirrored holds; a failure is reported with AWhy's
    // account of what was missing.
    bool ConnectAndMirror(const std::function<bool()>& AMirrored,
                          const std::function<std::string()>& AWhy = {}, int ATimeoutMs = 5000) {
        if (!Model->Device()->Connect()) {
            ADD_FAILURE() << "the device did not connect";
            return false;
        }
        if (PumpUntil(AMirrored, ATimeoutMs)) return true;
        ADD_FAILURE() << "not mirrored" << (AWhy ? ": " + AWhy() : std::string());
        return false;
    }
    TModel* operator->() const { return Model.get(); }

    TSim Sim;
    IntfPtr<TModel> Model;
    IntfPtr<TSimLinkIntf> Link;
};

} // namespace korvel::simtest
