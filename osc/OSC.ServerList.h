// The process-wide list of OSC endpoints: the global send switch, the process-wide
// receivers and the six most recently sent named methods.
#pragma once

#include "osc/Intf.OSC.h"

#include <deque>

namespace korvel {

// Holds the registered servers and receivers, the global send switch and the recent-send record.
// Index getters return null, or an empty reference for the record, when the index is out of range.
class TOSCServerList : public TIaAObject, public virtual IOSCServerList {
    KORVEL_INTERFACES(TIaAObject, IOSCServerList)
public:
    static constexpr int MaxLastMethodsSent = 6;

    TOSCServerList() = default;

    int OSCServerCount() override { return static_cast<int>(FOSCServers.size()); }
    IOSCServer* getOSCServer(int Index) override;
    int OSCLastMethodsSentCount() override { return static_cast<int>(FOSCLastMethodsSent.size()); }
    IntfPtr<IOSCMethod> getOSCLastMethodsSent(int Index) override;
    // Starts true, so sending is allowed until someone switches it off.
    bool OSCAllowTx() override { return FOSCAllowTx; }
    void SetOSCAllowTx(bool Value) override { FOSCAllowTx = Value; }
    TOSCMethodEvent OSCOnMethodSent() override { return FOnMethodSent; }
    // Called after each recorded send, with the sending server and the method.
    void SetOSCOnMethodSent(TOSCMethodEvent Value) override { FOnMethodSent = std::move(Value); }
    void OSCSentMethod(IOSCMethod* AMethod, IOSCServer* AServer) override;
    int OSCReceiverCount() override { return static_cast<int>(FOSCReceivers.size()); }
    IOSCMethodHandler* GetOSCReceiver(int Index) override;
    void AddServer(IOSCServer* AServer) override;
    void RemoveServer(IOSCServer* AServer) override;
    void RemoveServer(int Index) override;
    void AddReceiver(IOSCMethodHandler* AReceiver) override;
    void RemoveReceiver(IOSCMethodHandler* AReceiver) override;

protected:
    void BeforeDestruction() override;

private:
    // Raw pointers: a server must be removed before it is freed, or the list keeps a dangling
    // entry.
    std::vector<IOSCServer*> FOSCServers;          // not counted
    std::vector<IOSCMethodHandler*> FOSCReceivers; // not counted
    bool FOSCAllowTx = true;
    TOSCMethodEvent FOnMethodSent;
    // Index 0 in getOSCLastMethodsSent is the latest send.
    std::deque<IntfPtr<IOSCMethod>> FOSCLastMethodsSent; // newest first
};

} // namespace korvel
