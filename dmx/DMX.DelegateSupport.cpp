/*
 * Implements the interface lookup, a linear scan over the DMX output's registered interfaces, and
 * the failure counter's reporting.
 */
#include "dmx/DMX.DelegateSupport.h"

#include "dmx/DMXOutput.h"
#include "foundation/SafeCall.h"

namespace korvel {

IDMXInterface* FindDelegatedInterface(IDMXInterfaceDelegate* ADelegate) {
    TDMXOutput* out = GetDMXOutput();
    if (!out || !ADelegate) return nullptr;
    for (int i = 0; i < out->DMXInterfaceCount(); ++i) {
        auto* intf = QueryWeak<IDMXInterface>(out->getNamedInterface(i));
        if (intf && intf->DMXInterfaceDelegate() == ADelegate) return intf;
    }
    return nullptr;
}

// Both reports run inside GuardedCall. That is how the exception thrown for the first failure of a
// run, and any exception from OnSendError, stay within this noexcept method.
void TOutputFailures::Failed(const QString& AMessage) noexcept {
    ++FFailureCount;
    const bool first = !FFailing;
    FFailing = true;
    GuardedCall(FWhere, [&] {
        FLastError = AMessage;
        if (OnSendError) OnSendError(AMessage);
    });
    if (first) GuardedCall(FWhere, [&] { throw Exception(AMessage); });
}

} // namespace korvel
