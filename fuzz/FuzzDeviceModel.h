// The common part of the device-model fuzz targets: a model with its device connected through
// a fuzz OSC interface that answers renegotiations and acknowledges numbered bundles, and a run
// of up to 64 operations read from the input. Each operation byte, taken modulo the target's
// count, picks: a datagram in through the server's decoder, a few event-loop passes, a
// connection or a disconnection, or one of the model's own operations. The target checks the
// model's shape after every operation.
#pragma once

#include "FuzzDeviceInput.h"
#include "FuzzOSCIntf.h"
#include "blocks/VQ.Channels.h"
#include "devcomm/DeviceTiming.h"

#include <QCoreApplication>

#include <cstdint>
#include <utility>

namespace korvel::fuzz {

// Once per process: the silent application and the shortest device timings. True on the first
// call, so that a target can add its own set-up.
inline bool StartDeviceTarget(const char* AName) {
    static bool done = false;
    if (done) return false;
    done = true;
    QuietApplication(AName);
    ShortestDeviceTimings();
    return true;
}

// No pauses on every connection of a processor: the preset bank's and the channel names'.
inline void NoConnectionPauses() {
    TDeviceTiming timing = Timing<TDeviceTiming>();
    timing.PresetPauseScalePercent = 0;
    SetTiming(timing);
    THasChannels::NamesPause = nullptr;
}

enum class TDeviceOp { Datagram, Pump, Connect, Disconnect, Own };

// How a target reads its operation byte (op % Count): the first Datagrams values receive a
// datagram, the next pumps the event loop 1-4 times; then either one value that connects or
// disconnects by bit 0 of the next byte (ConnectByByte) or two values, connect then disconnect;
// the values left are the model's own operations, numbered from 0.
struct TDeviceOps {
    int Count;
    int Datagrams;
    bool ConnectByByte;
    int FirstOwn() const { return Datagrams + (ConnectByByte ? 2 : 3); }
};

inline constexpr int MaxDeviceOps = 64;

template <class TModel, class TIntf = TFuzzIntf> class TDeviceHarness {
public:
    explicit TDeviceHarness(IntfPtr<TModel> AModel)
        : Model(std::move(AModel)), Dev(Model->Device()), Intf(TIaAObject::Create<TIntf>(Dev)) {
        Intf->AnswerRenegotiation = true;
        Intf->AcknowledgeBundles = true;
        Dev->AddHwIntf(Intf.get());
        Intf->Server()->SetOSCTxDelay(0);
        Dev->Connect();
    }
    ~TDeviceHarness() {
        Dev->Disconnect();
        Intf.reset();
        Model.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    TDeviceHarness(const TDeviceHarness&) = delete;
    TDeviceHarness& operator=(const TDeviceHarness&) = delete;

    // AOwn(int) runs the model's own operation of that number; ACheck(TDeviceOp) follows every
    // operation.
    template <class TOwn, class TCheck>
    void Run(TInput& AIn, const TDeviceOps& AOps, TOwn&& AOwn, TCheck&& ACheck) {
        for (int ops = 0; !AIn.Empty() && ops < MaxDeviceOps; ++ops) {
            const int op = AIn.Byte() % AOps.Count;
            TDeviceOp kind = TDeviceOp::Own;
            if (op < AOps.Datagrams) {
                Intf->Receive(AIn.Datagram());
                kind = TDeviceOp::Datagram;
            } else if (op == AOps.Datagrams) {
                for (int i = 0; i < 1 + AIn.Byte() % 4; ++i)
                    QCoreApplication::processEvents();
                kind = TDeviceOp::Pump;
            } else if (op < AOps.FirstOwn()) {
                const bool connect =
                    AOps.ConnectByByte ? (AIn.Byte() & 1) != 0 : op == AOps.Datagrams + 1;
                if (connect)
                    Dev->Connect();
                else
                    Dev->Disconnect();
                kind = connect ? TDeviceOp::Connect : TDeviceOp::Disconnect;
            } else {
                AOwn(op - AOps.FirstOwn());
            }
            ACheck(kind);
        }
    }

    IntfPtr<TModel> Model;
    IDevice* Dev;
    IntfPtr<TIntf> Intf;
};

} // namespace korvel::fuzz
