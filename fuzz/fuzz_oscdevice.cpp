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
#include "FuzzOSCIntf.h"
#include "devcomm/OT.Media.USB.h"
#include "devcomm/OT.OSCDevice.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace korvel;
using korvel::fuzz::TInput;

namespace {

using korvel::fuzz::TFuzzIntf;

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::QuietApplication("fuzz_oscdevice");
    fuzz::ShortestDeviceTimings();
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
