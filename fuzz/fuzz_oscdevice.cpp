// The OSC device's reliable channel as a device's traffic reaches it through the OSC decoder
// of its interface's server: "/osc/flow" acknowledgements and renegotiation answers, password
// and option reports, anything else a peer may send, and "/osc/info" identification replies
// as the USB medium applies them, in any state of the connection (connecting, connected with
// bundles in flight, lost, disconnecting, restarting).
//
// Input: a flags byte (bit 0: the device answers each renegotiation at once; bit 1: it
// acknowledges each numbered bundle at once), then operations: an operation byte and, for
// those that carry one, a datagram as a 2-byte little-endian length and its bytes.
#include "FuzzDeviceInput.h"
#include "devcomm/OT.Media.USB.h"
#include "devcomm/OT.OSCDevice.h"
#include "osc/OSC.ServerList.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace korvel;
using korvel::fuzz::TInput;

namespace {

QByteArray OscInt(std::int32_t AValue) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(static_cast<std::uint32_t>(AValue) >> (24 - 8 * i));
    return b;
}

// "/osc/flow" ii F F as the device answers.
QByteArray FlowAnswer(std::int32_t AExpected) {
    return QByteArray("/osc/flow\0\0\0,iiFF\0\0\0", 20) + OscInt(0) + OscInt(AExpected);
}

std::int32_t ReadInt(const QByteArray& A, qsizetype AAt) {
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

private:
    bool Sent(const QByteArray& B) {
        static const QByteArray flow("/osc/flow\0\0\0", 12);
        static const QByteArray bundle("#bundle\0", 8);
        // A plain "/osc/flow" is a renegotiation; a bundle headed by one is numbered.
        if (B.startsWith(flow)) {
            if (AnswerRenegotiation) Receive(FlowAnswer(0));
        } else if (B.startsWith(bundle) && B.size() >= 44 && B.mid(20, 12) == flow) {
            if (AcknowledgeBundles) Receive(FlowAnswer(ReadInt(B, 40) + 1));
        }
        return true;
    }
};

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::QuietApplication("fuzz_oscdevice");
    // Every time of the layer at its shortest: an input runs in a few event-loop passes.
    OSCDeviceTiming.TimeOutTickMs = 0;
    OSCDeviceTiming.ResendMs = 0;
    OSCDeviceTiming.RenegotiateWaitMs = 0;
    OSCDeviceTiming.RenegotiateAttempts = 2;
    OSCDeviceTiming.SendSpacingMs = 0;
    OSCDeviceTiming.RebootWaitMs = 0;
    DeviceRestartPauseMs = 0;
    AskDeviceQuestion = [](const QString&) { return true; };
}

IntfPtr<IOSCMethod> Method(int AIndex) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(QStringLiteral("/fuzz/%1").arg(AIndex));
    m->OSCCreateParameter(opInteger)->SetAsInt(AIndex);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    TInput in{data, size};
    const std::uint8_t flags = in.Byte();
    {
        TDevInfo info;
        info.DevType = 7;
        info.Name = QStringLiteral("Fuzz");
        info.VAppCurrent = QStringLiteral("1.2.3");
        auto receiver = CreateOSCMethodReceiver();
        IntfPtr<IDevice> dev = CreateOSCDevice(nullptr, info, CreateMsgServer(), {}, receiver);
        auto osc = dev.As<IOSCDevice>();
        auto intf = TIaAObject::Create<TFuzzIntf>(dev.get());
        intf->AnswerRenegotiation = flags & 1;
        intf->AcknowledgeBundles = flags & 2;
        dev->AddHwIntf(intf.get());
        intf->Server()->SetOSCTxDelay(0);

        // Reliable bundles are acknowledged once each, in the order they were sent.
        int sentReliable = 0;
        int nextAcknowledged = 0;
        for (int ops = 0; !in.Empty() && ops < 64; ++ops) {
            const std::uint8_t op = in.Byte();
            switch (op % 11) {
            case 0:
            case 1:
                intf->Receive(in.Datagram());
                break;
            case 2: {
                TOSCMethodArray ms;
                const int n = 1 + in.Byte() % 3;
                for (int k = 0; k < n; ++k)
                    ms.push_back(Method(sentReliable));
                const int index = sentReliable++;
                osc->SendReliableMethods(ms, [&nextAcknowledged, index](const TOSCMethodArray&) {
                    if (index < nextAcknowledged) std::abort(); // twice, or out of turn
                    nextAcknowledged = index + 1;
                });
                break;
            }
            case 3:
                osc->SendMethods({Method(-1)});
                break;
            case 4: // time passes: the time-out steps run
                for (int i = 0; i < 1 + in.Byte() % 8; ++i)
                    QCoreApplication::processEvents();
                break;
            case 5:
                dev->Connect();
                break;
            case 6:
                dev->Disconnect();
                break;
            case 7:
                osc->Renegotiate();
                break;
            case 8: { // an identification reply, as the USB medium hears and applies it
                const QByteArray text = in.Datagram();
                const QByteArray message = QByteArray("/osc/info\0\0\0,s\0\0", 16) + text +
                                           QByteArray(4 - text.size() % 4, '\0');
                intf->Receive(message);
                if (auto strings = ParseUSBInfoReply(QString::fromLatin1(text)))
                    dev->RefreshFromNetwork(*strings);
                break;
            }
            case 9:
                if (auto* g = dynamic_cast<IDeviceGoodbye*>(dev->GetDeviceObject())) {
                    g->SendGoodbye();
                    QCoreApplication::processEvents();
                    g->LetGo();
                }
                break;
            default:
                if (in.Byte() & 1)
                    dev->Restart();
                else
                    intf->Reachable = !intf->Reachable;
                break;
            }
            // A device that is not connected keeps nothing in flight.
            if (!dev->IsConnected() && osc->IsSendingReliableData()) std::abort();
        }
        dev.reset(); // no wait on the way out
        osc.reset();
        intf.reset();
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
