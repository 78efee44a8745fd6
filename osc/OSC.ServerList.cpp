/*
 * Implements the process-wide OSC list. Its index getters check bounds, and servers and receivers
 * are registered once each as raw pointers. Sent methods are recorded newest first, capped at
 * MaxLastMethodsSent. The list itself is made on first use by GetOSCServerList and dropped by
 * FinalizeOSCServerList; after that the getter returns null until InitializeOSCServerList clears
 * the flag.
 */
#include "osc/OSC.ServerList.h"

#include "foundation/SafeCall.h"

#include <algorithm>

namespace korvel {

IOSCServer* TOSCServerList::getOSCServer(int Index) {
    if (Index < 0 || Index >= OSCServerCount()) return nullptr;
    return FOSCServers[static_cast<std::size_t>(Index)];
}

IntfPtr<IOSCMethod> TOSCServerList::getOSCLastMethodsSent(int Index) {
    if (Index < 0 || Index >= OSCLastMethodsSentCount()) return {};
    return FOSCLastMethodsSent[static_cast<std::size_t>(Index)];
}

void TOSCServerList::OSCSentMethod(IOSCMethod* AMethod, IOSCServer* AServer) {
    if (!AMethod || AMethod->OSCMethodName().isEmpty()) return;
    // "/osc/passSet" carries a device password in clear: it is never kept nor shown.
    if (AMethod->OSCMethodAddressView() == "/osc/passSet") return;
    // The oldest entry at the back goes before the push, so the record never exceeds
    // MaxLastMethodsSent: with 6 held, a seventh send evicts the earliest of them.
    if (FOSCLastMethodsSent.size() >= MaxLastMethodsSent) FOSCLastMethodsSent.pop_back();
    // The record holds a counted reference, so the method stays alive after the sender lets go of
    // it.
    FOSCLastMethodsSent.push_front(IntfPtr<IOSCMethod>(AMethod));
    // Only recorded sends reach the event; unnamed methods and the skipped address never do.
    if (FOnMethodSent) FOnMethodSent(AServer, AMethod);
}

IOSCMethodHandler* TOSCServerList::GetOSCReceiver(int Index) {
    if (Index < 0 || Index >= OSCReceiverCount()) return nullptr;
    return FOSCReceivers[static_cast<std::size_t>(Index)];
}

// Null and a server already present are ignored, so registering twice still leaves one entry.
void TOSCServerList::AddServer(IOSCServer* AServer) {
    if (AServer && std::find(FOSCServers.begin(), FOSCServers.end(), AServer) == FOSCServers.end())
        FOSCServers.push_back(AServer);
}

void TOSCServerList::RemoveServer(IOSCServer* AServer) {
    // Removes every match; a pointer that was never added leaves the list unchanged.
    std::erase(FOSCServers, AServer);
}

void TOSCServerList::RemoveServer(int Index) {
    if (Index < 0 || Index >= OSCServerCount()) return;
    FOSCServers.erase(FOSCServers.begin() + Index);
}

void TOSCServerList::AddReceiver(IOSCMethodHandler* AReceiver) {
    if (AReceiver &&
        std::find(FOSCReceivers.begin(), FOSCReceivers.end(), AReceiver) == FOSCReceivers.end())
        FOSCReceivers.push_back(AReceiver);
}

void TOSCServerList::RemoveReceiver(IOSCMethodHandler* AReceiver) {
    std::erase(FOSCReceivers, AReceiver);
}

void TOSCServerList::BeforeDestruction() {
    // The counted method references are released and the raw entries dropped before the base
    // teardown runs.
    FOSCLastMethodsSent.clear();
    FOSCServers.clear();
    FOSCReceivers.clear();
    TIaAObject::BeforeDestruction();
}

// ---------------------------------------------------------------------------------------------
// The process-wide list

namespace {
IntfPtr<IOSCServerList> gServerList;
bool gFinalized = false;
} // namespace

std::function<IOSCServerList*()> GetOSCServerList = []() -> IOSCServerList* {
    // Creates the list on the first call only while not finalized, so a call during shutdown
    // returns null instead of building a new list.
    if (!gServerList && !gFinalized) gServerList = TIaAObject::Create<TOSCServerList>();
    return gServerList.get();
};

void InitializeOSCServerList() {
    gFinalized = false;
    GetOSCServerList();
}

void FinalizeOSCServerList() {
    gFinalized = true;
    gServerList.reset();
}

} // namespace korvel
