// A loopback for the blocks' OSC handlers: a server that records what it sends, a receiver
// that hands the messages of one footprint to a handler, and received bytes made from a
// method.
#pragma once

#include "osc/Intf.OSC.h"
#include "osc/OSC.ServerList.h"

#include <QList>

#include <functional>

namespace korvel::blocktest {

struct TOSCLoop {
    IntfPtr<TOSCServerList> List = TIaAObject::Create<TOSCServerList>();
    IntfPtr<IOSCServer> Server;
    IntfPtr<IOSCMethodReceiverDefault> Receiver = CreateOSCMethodReceiver();
    QList<QByteArray> Sent;

    TOSCLoop() {
        IOSCServerList* list = List.get();
        Server = CreateOSCServer([list] { return list; });
        Server->SetOSCOnSendBytes([this](IOSCServer*, const QByteArray& b, bool& ok) {
            Sent << b;
            ok = true;
        });
        Server->AddReceiver(Receiver.get());
    }
    ~TOSCLoop() { Server->RemoveReceiver(Receiver.get()); }
    void On(const TOSCMethodFootprint& AFootprint, TOSCCallBack AHandler) {
        Receiver->AddOSCMethod(AFootprint, std::move(AHandler));
    }
    // A message of AFootprint for the name parameter AName, its arguments set by AFill.
    static IntfPtr<IOSCMethod> Message(const TOSCMethodFootprint& AFootprint, const QString& AName,
                                       const std::function<void(IOSCMethod*)>& AFill) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        m->FromFootprint(AFootprint, QStringList{AName});
        if (AFill) AFill(m.get());
        return m;
    }
    void Receive(IOSCMethod* AMethod) { Server->ReceiveOSCBytes(AMethod->AsOSCBytes()); }
    // Sends AMethod through the server, as a device model does on a change.
    bool TrySend(IOSCMethod* AMethod) { return Server->SendOSCMethod(AMethod); }
};

} // namespace korvel::blocktest
