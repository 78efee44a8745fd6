// The default receiver: an ordered list of method templates, each with an optional callback,
// and a callback for the templates without their own.
#pragma once

#include "osc/Intf.OSC.h"

#include <vector>

namespace korvel {

struct TOSCMethodCallback {
    IntfPtr<IOSCMethod> Method;
    TOSCCallBack Callback; // may be empty
};

class TOSCMethodReceiverDefault : public TIaAObject, public virtual IOSCMethodReceiverDefault {
    KORVEL_INTERFACES(TIaAObject, IOSCMethodReceiver, IOSCMethodReceiverDefault)
public:
    TOSCMethodReceiverDefault() = default;

    IntfPtr<IOSCMethod> getOSCMethod(int Index) override;
    int OSCMethodCount() override { return static_cast<int>(FMethodsList.size()); }
    void OSCMethodCallBack(IOSCServer* AServer, IOSCMethod* AMethod, int Index) override;
    TOSCCallBack OnCallBack() override { return FOnCallBack; }
    void SetOnCallBack(TOSCCallBack Value) override { FOnCallBack = std::move(Value); }
    // Ignored when a listed template is already compatible with the new one.
    void AddOSCMethod(IOSCMethod* AMethod, TOSCCallBack ACallBack) override;
    void AddOSCMethod(const TOSCMethodFootprint& AFootprint, TOSCCallBack ACallBack) override;
    // Removes every listed template compatible with the given one.
    void DeleteOSCMethod(IOSCMethod* AMethod) override;
    void DeleteOSCMethod(const TOSCMethodFootprint& AFootprint) override;

protected:
    void BeforeDestruction() override;

private:
    std::vector<TOSCMethodCallback> FMethodsList;
    TOSCCallBack FOnCallBack;
};

} // namespace korvel
