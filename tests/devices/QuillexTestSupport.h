// A Quillex model connected over loopback to a simulated Quillex device.
#pragma once

#include "devices/QXReceiver.h"
#include "tests/devcomm/QuillexSimDevice.h"
#include "tests/devcomm/SimModelLink.h"

#include <gtest/gtest.h>

namespace korvel::simtest {

template <class TModel> class TQuillexLink : public TSimModelLink<TModel, TQuillexSimDevice> {
public:
    using TSimModelLink<TModel, TQuillexSimDevice>::Sim;
    using TSimModelLink<TModel, TQuillexSimDevice>::Model;

    explicit TQuillexLink(TQXSimKind AKind) : TSimModelLink<TModel, TQuillexSimDevice>(AKind) {
        this->Attach(TIaAObject::Create<TModel>());
    }
    ~TQuillexLink() { this->Release(); }
    // Connects and waits until the device's report and the priority answer are mirrored.
    bool Connect() {
        const bool mirrored = this->ConnectAndMirror(
            [&] { return Sim.State.PriorityQueries > 0 && Model->Priority() == 2; },
            [&] {
                return std::to_string(Sim.State.PriorityQueries) + " questions, priority " +
                       std::to_string(Model->Priority());
            },
            3000);
        // The answer to the priority question is on its way.
        PumpFor(60);
        return mirrored;
    }
    // The wire bytes of the messages the device heard (bundles opened), from AFrom on.
    std::vector<QByteArray> Heard(std::size_t AFrom = 0) const {
        std::vector<QByteArray> r;
        for (std::size_t i = AFrom; i < Sim.Osc.Plain.size(); ++i)
            r.push_back(Sim.Osc.Plain[i]->AsOSCBytes());
        return r;
    }
    std::size_t Mark() const { return Sim.Osc.Plain.size(); }
    // The messages of the Quillex vocabulary the device heard after AFrom (the device layer's
    // own questions left out).
    int QuillexSince(std::size_t AFrom) const {
        int n = 0;
        for (const QByteArray& m : Heard(AFrom))
            n += m.startsWith("/qx/") || m.startsWith("/priority/") || m.startsWith("/welkan8/");
        return n;
    }
    // Waits until the device heard AMessage after AFrom.
    bool HeardNow(const QByteArray& AMessage, std::size_t AFrom) {
        return PumpUntil(
            [&] {
                for (const QByteArray& m : Heard(AFrom))
                    if (m == AMessage) return true;
                return false;
            },
            2000);
    }

    TShortTimings Timings;
};

} // namespace korvel::simtest
