// The OSC interface of the device-layer fuzz targets: the device's OSC server hands its bytes
// to the harness, which can answer "/osc/flow" renegotiations and acknowledge numbered bundles
// at once; the harness's bytes come in through the server's decoder.
#pragma once

#include "devcomm/Device.h"
#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.Media.h"
#include "devcomm/OT.OSCDevice.h"
#include "osc/OSC.ServerList.h"

#include <QByteArray>

#include <cstdint>

namespace korvel::fuzz {

// Every time of the device layer at its shortest: an input runs in a few event-loop passes.
inline void ShortestDeviceTimings() {
    TDeviceTiming timing = Timing<TDeviceTiming>();
    timing.TimeOutTickMs = 0;
    timing.ResendMs = 0;
    timing.RenegotiateWaitMs = 0;
    timing.RenegotiateAttempts = 2;
    timing.SendSpacingMs = 0;
    timing.RebootWaitMs = 0;
    timing.RestartPauseMs = 0;
    SetTiming(timing);
}

inline QByteArray OscInt(std::int32_t AValue) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(static_cast<std::uint32_t>(AValue) >> (24 - 8 * i));
    return b;
}

// "/osc/flow" ii F F as the device answers.
inline QByteArray FlowAnswer(std::int32_t AExpected) {
    return QByteArray("/osc/flow\0\0\0,iiFF\0\0\0", 20) + OscInt(0) + OscInt(AExpected);
}

inline std::int32_t ReadInt(const QByteArray& A, qsizetype AAt) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<std::uint8_t>(A[AAt + i]);
    return static_cast<std::int32_t>(v);
}

// The device's interface: its OSC server's bytes go to the harness, the harness's bytes come
// in through the server's decoder.
class TFuzzIntf : public TOTIntf {
public:
    explicit TFuzzIntf(IDevice* AOwner) : TOTIntf(AOwner) {
        List = TIaAObject::Create<TOSCServerList>();
        IOSCServerList* list = List.get();
        FOSCServer = CreateOSCServer([list] { return list; });
        FOSCServer->SetOSCOnSendBytes(
            [this](IOSCServer*, const QByteArray& b, bool& ok) { ok = Sent(b); });
        SetReceivedStrings(true);
    }
    void Receive(const QByteArray& ABytes) { FOSCServer->ReceiveOSCBytes(ABytes); }
    IOSCServer* Server() { return FOSCServer.get(); }

    IntfPtr<TOSCServerList> List;
    bool AnswerRenegotiation = false;
    bool AcknowledgeBundles = false;
    bool Reachable = true;

protected:
    bool DoCanReachDevice() override { return Reachable; }
    void BeforeDestruction() override {
        if (FOSCServer) FOSCServer->SetOSCOnSendBytes({});
        TOTIntf::BeforeDestruction();
    }
    // Sees every datagram the server sends, before the answers.
    virtual void Watch(const QByteArray&) {}

private:
    bool Sent(const QByteArray& B) {
        static const QByteArray flow("/osc/flow\0\0\0", 12);
        static const QByteArray bundle("#bundle\0", 8);
        Watch(B);
        // A plain "/osc/flow" is a renegotiation; a bundle headed by one is numbered.
        if (B.startsWith(flow)) {
            if (AnswerRenegotiation) Receive(FlowAnswer(0));
        } else if (B.startsWith(bundle) && B.size() >= 44 && B.mid(20, 12) == flow) {
            if (AcknowledgeBundles) Receive(FlowAnswer(ReadInt(B, 40) + 1));
        }
        return true;
    }
};

} // namespace korvel::fuzz
