// A wall controller model connected over loopback to a simulated controller, and readers of
// what the device heard.
#pragma once

#include "OrbinSimDevice.h"

#include "devices/Orbin1.h"
#include "osc/OSC.Utils.h"
#include "tests/devcomm/SimModelLink.h"

#include <gtest/gtest.h>

namespace korvel::simtest {

template <class TModel> class TOrbinLink : public TSimModelLink<TModel, TOrbinSimDevice> {
public:
    using TSimModelLink<TModel, TOrbinSimDevice>::Sim;
    using TSimModelLink<TModel, TOrbinSimDevice>::Model;

    TOrbinLink() { this->Attach(TIaAObject::Create<TModel>()); }
    ~TOrbinLink() { this->Release(); }
    // Connects and waits until the device's whole configuration is mirrored.
    bool Connect() {
        return this->ConnectAndMirror(
            [&] {
                return Model->QuillexZone() == QLatin1String(Sim.State.Text("/targetZone/set")) &&
                       Model->Submaster() ==
                           static_cast<std::uint32_t>(Sim.State.Int("/targetDMXSubmaster/set")) &&
                       StateMirrored(8) && Sim.State.Listeners > 0;
            },
            {}, 3000);
    }
    bool StateMirrored(int AState) const {
        const auto ints = Sim.State.State(AState);
        const TStatesChannels t = Model->StateChannels();
        for (int o = 0; o < 8; ++o)
            for (int i = 0; i < 8; ++i)
                if (t[static_cast<std::size_t>(OrbinStateIndex(AState - 1, o, i))] !=
                    (((ints[static_cast<std::size_t>(o)] >> i) & 1) != 0))
                    return false;
        return true;
    }
    std::size_t Mark() const { return Sim.Osc.Packets.size(); }
    // The datagrams after AFrom that carry the configuration (they hold "/targetCh/set").
    std::vector<std::vector<IntfPtr<IOSCMethod>>> Configurations(std::size_t AFrom) const {
        std::vector<std::vector<IntfPtr<IOSCMethod>>> r;
        for (std::size_t i = AFrom; i < Sim.Osc.Packets.size(); ++i) {
            auto methods = DecodePacket(Sim.Osc.Packets[i]);
            for (const auto& m : methods)
                if (m->OSCMethodAddress() == QLatin1String("/targetCh/set")) {
                    r.push_back(methods);
                    break;
                }
        }
        return r;
    }
    // Waits until ACount configurations arrived after AFrom, and a little more for any extra.
    std::vector<std::vector<IntfPtr<IOSCMethod>>> WaitConfigurations(std::size_t AFrom,
                                                                     std::size_t ACount = 1) {
        PumpUntil([&] { return Configurations(AFrom).size() >= ACount; }, 2000);
        PumpFor(40);
        return Configurations(AFrom);
    }

    TShortTimings Timings;
};

} // namespace korvel::simtest
