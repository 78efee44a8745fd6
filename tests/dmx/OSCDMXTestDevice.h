// Test fixtures for the OSC DMX delegates: the device object that owns an interface and its
// OSC delegate (as the device models do), an in-memory OSC server that records every packet
// it sends (the OSC bytes a device sends and expects are built with tests/support/OSCBytes.h).
#pragma once

#include "dmx/DMX.Delegate.OSC.h"
#include "osc/Intf.OSC.h"
#include "tests/support/OSCBytes.h"

#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <vector>

namespace korvel::test {

// --- The in-memory transport -----------------------------------------------------------------

struct TOSCWire {
    IntfPtr<IOSCServer> Server;
    std::vector<QByteArray> Sent;
    // Called after each packet is recorded (a simulated device answers from here).
    std::function<void(const QByteArray&)> OnSent;
    // When set, packets from the device go here instead of to Server (a device of the wire
    // that answers over a real network).
    std::function<void(const QByteArray&)> OnReceive;

    TOSCWire() {
        Server = CreateOSCServer([] { return static_cast<IOSCServerList*>(nullptr); });
        Server->SetOSCOnSendBytes([this](IOSCServer*, const QByteArray& b, bool& ok) {
            Sent.push_back(QByteArray(b.constData(), b.size()));
            ok = true;
            if (OnSent) OnSent(Sent.back());
        });
    }
    ~TOSCWire() { Server->SetOSCOnSendBytes({}); }
    // A packet from the device.
    void Receive(const QByteArray& ABytes) {
        if (OnReceive)
            OnReceive(ABytes);
        else
            Server->ReceiveOSCBytes(ABytes);
    }
};

// --- The device object ------------------------------------------------------------------------

// Owns its DMX interface and delegate as parts of one aggregate, and a method receiver
// registered with the OSC server. Storage devices get a storage interface and the storage
// delegate.
class TOSCDMXTestDevice : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    using TMakeDelegate =
        std::function<IntfPtr<IDMXInterfaceDelegate>(IInterface* AController, IOSCServer* AServer)>;

    TOSCDMXTestDevice(IOSCServer* AServer, bool AStorage = false, TMakeDelegate AMake = {})
        : FServer(AServer) {
        FReceiver = CreateOSCMethodReceiver();
        FServer->AddReceiver(FReceiver.get());
        IntfPtr<IDMXInterfaceDelegate> d =
            AMake ? AMake(this, AServer) : CreateDMXOSCDelegate(this, AServer);
        FDelegate = d.get();
        if (AStorage)
            FInterface = IntfPtr<IDMXInterface>(CreateDMXStorageInterface(FDelegate)).get();
        else
            FInterface = CreateDMXInterface(FDelegate).get();
    }

    HResult QueryInterface(const TGUID& iid, void** obj) override {
        if (iid == IOSCMethodReceiverDefault::IID || iid == IOSCMethodReceiver::IID)
            return FReceiver->QueryInterface(iid, obj);
        if ((iid == IDMXInterface::IID || iid == IDMXStorageInterface::IID ||
             iid == IDMXNamedInterface::IID) &&
            FInterface && !FAsking) {
            // The interface asks its controller for what it lacks: ask it only once.
            FAsking = true;
            const HResult r = FInterface->QueryInterface(iid, obj);
            FAsking = false;
            return r;
        }
        return TIaAObject::QueryInterface(iid, obj);
    }

    QString GetName() override { return FName; }
    void SetName(const QString& Value) override { FName = Value; }
    QString GetHardwareID() override { return QStringLiteral("osc-test-device"); }

    IDMXInterface* Interface() { return FInterface; }
    IDMXInterfaceDelegate* Delegate() { return FDelegate; }

protected:
    void BeforeDestruction() override {
        TIaAObject::BeforeDestruction();
        FServer->RemoveReceiver(FReceiver.get());
    }

private:
    IOSCServer* FServer;
    IntfPtr<IOSCMethodReceiverDefault> FReceiver;
    IDMXInterfaceDelegate* FDelegate = nullptr; // parts of this aggregate
    IDMXInterface* FInterface = nullptr;
    QString FName = QStringLiteral("OSC node");
    bool FAsking = false;
};

} // namespace korvel::test
