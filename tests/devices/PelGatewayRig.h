// A gateway model (Pel-Serial or Pel-GPIO) wired over loopback OSC to the simulated gateway of
// the device-layer tests, whose wire side is liblo's.
#pragma once

#include "devices/ModelForms.h"
#include "devices/PelSerial.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/devcomm/OSCSimDevice.h"
#include "tests/devcomm/SimModelLink.h"
#include "tests/devcomm/SimPelGateway.h"

namespace korvel::test {

// A command list of one command to 192.168.1.10:APort carrying AText.
inline TWelkan8Cmds OneCommand(const QByteArray& AText, std::uint16_t APort = 5000) {
    TWelkan8Cmd c;
    c.Init(0, 0xC0A8010A, APort);
    c.SetData(AText);
    return {c};
}

template <class TModel>
class TGatewayRig : public simtest::TSimModelLink<TModel, simtest::TOSCSimDevice> {
public:
    using simtest::TSimModelLink<TModel, simtest::TOSCSimDevice>::Sim;
    using simtest::TSimModelLink<TModel, simtest::TOSCSimDevice>::Model;
    static constexpr bool IsSerial = std::is_same_v<TModel, TOT_PelSerial>;
    // A password that a log line, a sent-method record or a widget must never show.
    static constexpr std::int32_t SecretPassword = 739154;

    TGatewayRig()
        : Gw(IsSerial ? simtest::TSimGatewayKind::PelSerial : simtest::TSimGatewayKind::PelGPIO) {
        Gw.Password = SecretPassword;
        Gw.Attach(Sim);
        BindModelForms();
        this->Attach(TIaAObject::Create<TModel>());
    }
    ~TGatewayRig() { this->Release(); }

    // Connects and waits until the last of the device's reports is applied. The settings the
    // model mirrors may equal its own from the start, so the wait is for the last report itself
    // (the reports come one datagram each, handed over one a pass).
    bool ConnectAndMirror() {
        bool lastHeard = false;
        auto spy = CreateOSCMethodReceiver();
        const TOSCMethodFootprint last{IsSerial ? QStringLiteral("/artnet/subnet")
                                                : QStringLiteral("/onStart/data"),
                                       IsSerial ? QStringLiteral("i") : QStringLiteral("b"),
                                       {},
                                       {},
                                       {},
                                       {},
                                       {},
                                       {},
                                       {}};
        spy->AddOSCMethod(last, [&](IOSCServer*, IOSCMethod*) { lastHeard = true; });
        auto server = this->Link->GetOSCServer();
        server->AddReceiver(spy.get());
        const bool done = simtest::TSimModelLink<TModel, simtest::TOSCSimDevice>::ConnectAndMirror(
            [&] {
                if (Gw.Listeners == 0 || !lastHeard) return false;
                if constexpr (IsSerial)
                    return Model->DMXSubnet() == static_cast<std::uint32_t>(Gw.Subnet) &&
                           Model->DMXUniverse() == static_cast<std::uint32_t>(Gw.Universe);
                else
                    return TCommandsExecutor::cmdsToBytes(Model->Commander()->Commands(
                               Model->CommandSetCount() - 1)) == Gw.Sets.back();
            },
            {}, 6000);
        server->RemoveReceiver(spy.get());
        simtest::PumpFor(30);
        return done;
    }
    // What the gateway heard from now on.
    void Forget() { Gw.Heard.clear(); }
    // Waits until the gateway heard at least ACount messages, then a little longer for any
    // that should not come.
    QStringList HeardAfter(int ACount = 1) {
        simtest::PumpUntil([&] { return Gw.Heard.size() >= ACount; }, 2000);
        simtest::PumpFor(40);
        return Gw.Heard;
    }
    void Report(const QByteArray& ADatagram) {
        Sim.Report(ADatagram);
        simtest::PumpFor(40);
    }

    simtest::TShortTimings Timings;
    simtest::TSimPelGateway Gw;
};

} // namespace korvel::test
