/*
 * Implements the USB widget output. TEntekServer holds the universe, master and blackout, and it
 * rebuilds and writes a whole frame after every effective change unless an update bracket is open.
 * TDMXUSBEntekDelegate forwards each interface change to the server and writes it straight back
 * onto the interface under TDelegateUpdatingGuard. The interface is looked up on every call
 * through FindDelegatedInterface rather than kept.
 */
#include "dmx/DMX.Delegate.USBEntek.h"

#include "foundation/ScopeExit.h"

#include <algorithm>

namespace korvel {

namespace {
// Out-of-range values are clamped, not masked: 300 becomes 255 and -5 becomes 0.
std::uint8_t ToByte(int Value) {
    return static_cast<std::uint8_t>(std::clamp(Value, 0, 255));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TEntekServer

TEntekServer::TEntekServer(IntfPtr<IDMXWidgetPort> APort) : FDevice(std::move(APort)) {
    // Failures are recorded rather than thrown, so the server is still built without a device or
    // with a refused baud rate. In the no-device case every later WriteFrame records the failure
    // again.
    QString error;
    if (!FDevice)
        FFailures.Failed(QStringLiteral("USB DMX widget: no device"));
    else if (!FDevice->SetBaudRate(WIDGET_BAUD_RATE, error))
        FFailures.Failed(QStringLiteral("USB DMX widget %1: cannot set %2 baud: %3")
                             .arg(FDevice->PortName())
                             .arg(WIDGET_BAUD_RATE)
                             .arg(error));
}

// An EndUpdate without a matching BeginUpdate is ignored, so the counter never goes below 0. Only
// the closing of the outermost bracket writes a frame.
void TEntekServer::EndUpdate() {
    if (FUpdating <= 0) return;
    if (--FUpdating == 0) WriteFrame();
}

std::uint8_t TEntekServer::getChannel(int Index) const {
    if (Index == DMX_INDEX_MASTER) return FMaster;
    if (Index >= 0 && Index < DMX_CHANNELS) return FChannels[static_cast<std::size_t>(Index)];
    return 0;
}

// Setting a value a channel already holds writes no frame, and neither does an index outside the
// universe.
void TEntekServer::setChannel(int Index, int Value) {
    if (Index == DMX_INDEX_MASTER) {
        SetMaster(ToByte(Value));
        return;
    }
    if (Index < 0 || Index >= DMX_CHANNELS) return;
    auto& ch = FChannels[static_cast<std::size_t>(Index)];
    const std::uint8_t v = ToByte(Value);
    if (ch == v) return;
    ch = v;
    WriteFrame();
}

void TEntekServer::SetMaster(std::uint8_t Value) {
    if (Value == FMaster) return;
    FMaster = Value;
    WriteFrame();
}

void TEntekServer::SetBlackOut(bool Value) {
    if (Value == FBlackOut) return;
    FBlackOut = Value;
    WriteFrame();
}

// Inside a bracket nothing is built or written. The frame is always rebuilt from the current
// channels, master and blackout. Only a successful write is counted, and Succeeded clears the
// failing state, so the next failure reaches the exception reporter again.
void TEntekServer::WriteFrame() {
    if (FUpdating > 0) return;
    BuildWidgetDMXFrame(FFrame, FChannels.data(), FMaster, FBlackOut);
    if (!FDevice) {
        FFailures.Failed(QStringLiteral("USB DMX widget: no device"));
        return;
    }
    QString error;
    if (!FDevice->WriteData(FFrame.data(), FFrame.size(), error)) {
        FFailures.Failed(QStringLiteral("USB DMX widget %1: frame not written: %2")
                             .arg(FDevice->PortName(), error));
        return;
    }
    ++FFramesWritten;
    FFailures.Succeeded();
}

// ---------------------------------------------------------------------------------------------
// TDMXUSBEntekDelegate

TDMXUSBEntekDelegate::TDMXUSBEntekDelegate(IInterface* AController, IntfPtr<IDMXWidgetPort> APort)
    : TIaAObject(AController), FServer(std::make_unique<TEntekServer>(std::move(APort))) {}

// The guard covers the echo writes on the interface as well, so they are seen as reports from the
// delegate.
void TDMXUSBEntekDelegate::ChangedDMX(int Index, int Value) {
    IDMXInterface* intf = Interface();
    TDelegateUpdatingGuard updating(intf);
    if (Index == DMX_INDEX_ARRAY) return;
    if (Index == DMX_INDEX_ALL) {
        const std::uint8_t v = (Value & 0xFF) != 0 ? 255 : 0;
        // EndUpdate runs however the loop ends, even if an interface write throws. A counter left
        // raised would hold back every later frame.
        const TScopeExit update("TDMXUSBEntekDelegate.ChangedDMX",
                                [server = FServer.get()] { server->EndUpdate(); });
        // The 512 setChannel calls inside the bracket produce a single frame when it closes.
        FServer->BeginUpdate();
        for (int ch = 0; ch < DMX_CHANNELS; ++ch) {
            FServer->setChannel(ch, v);
            if (intf) intf->setDMXCh(ch, v);
        }
        return;
    }
    // The master and out-of-range indexes go to the server as they are, and the server ignores the
    // out-of-range ones. The interface receives the unclamped Value.
    FServer->setChannel(Index, Value);
    if (intf) intf->setDMXCh(Index, Value);
}

// Activation copies the server's state (blackout, master, then channels) onto the interface.
// Deactivation leaves both as they are.
void TDMXUSBEntekDelegate::ChangedActive() {
    IDMXInterface* intf = Interface();
    if (!intf || !intf->Active()) return; // the widget keeps its last frame
    TDelegateUpdatingGuard updating(intf);
    intf->SetBlackOut(FServer->BlackOut());
    intf->SetDMXMaster(FServer->Master());
    intf->SetDMX(QByteArray(reinterpret_cast<const char*>(FServer->Channels()), DMX_CHANNELS));
}

void TDMXUSBEntekDelegate::ChangedBlackOut() {
    if (IDMXInterface* intf = Interface()) FServer->SetBlackOut(intf->BlackOut());
}

std::function<IntfPtr<IDMXInterfaceDelegate>(IInterface*, IntfPtr<IDMXWidgetPort>)>
    CreateDMXUSBEntekDelegate = [](IInterface* AController, IntfPtr<IDMXWidgetPort> APort) {
        return IntfPtr<IDMXInterfaceDelegate>(
            TIaAObject::Create<TDMXUSBEntekDelegate>(AController, std::move(APort)));
    };

} // namespace korvel
