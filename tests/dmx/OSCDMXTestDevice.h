// Test fixtures for the OSC DMX delegates: the device object that owns an interface and its
// OSC delegate (as the device models do), an in-memory OSC server that records every packet
// it sends, and builders of the OSC bytes a device sends and expects.
#pragma once

#include "dmx/DMX.Delegate.OSC.h"
#include "osc/Intf.OSC.h"

#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <vector>

namespace korvel::test {

// --- OSC bytes built independently of the codec under test ---------------------------------

inline QByteArray OscString(const QByteArray& AText) {
    QByteArray r = AText;
    r.append('\0');
    while (r.size() % 4)
        r.append('\0');
    return r;
}

inline QByteArray Be32(quint32 AValue) {
    QByteArray r(4, '\0');
    qToBigEndian(AValue, r.data());
    return r;
}

inline QByteArray OscInt(qint32 AValue) {
    return Be32(static_cast<quint32>(AValue));
}

inline QByteArray OscFloat(float AValue) {
    quint32 u;
    std::memcpy(&u, &AValue, 4);
    return Be32(u);
}

inline QByteArray OscBlob(const QByteArray& AData) {
    QByteArray r = Be32(static_cast<quint32>(AData.size())) + AData;
    while (r.size() % 4)
        r.append('\0');
    return r;
}

// One message: address, type tags without the comma, and the encoded arguments.
inline QByteArray OscMessage(const QByteArray& AAddress, const QByteArray& ATags,
                             const QByteArray& AArgs = {}) {
    return OscString(AAddress) + OscString("," + ATags) + AArgs;
}

// A bundle of one message with time tag 1, as the delegates send everything.
inline QByteArray OscBundle1(const QByteArray& AMessage) {
    return OscString("#bundle") + Be32(0) + Be32(1) + Be32(static_cast<quint32>(AMessage.size())) +
           AMessage;
}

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
