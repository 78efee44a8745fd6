// The USB DMX widget output: TEntekServer keeps a universe with master and blackout and
// writes one widget frame to the serial link whenever something changes (the widget repeats
// the last frame on its DMX output by itself); TDMXUSBEntekDelegate is the delegate of the
// DMX interface that a plugged-in widget gets. A widget sends no answer, so every change is
// reported straight back to the console.
#pragma once

#include "dmx/DMX.DelegateSupport.h"
#include "dmx/DMX.WidgetFrame.h"
#include "dmx/DMX.WidgetPort.h"

#include <memory>

namespace korvel {

class TEntekServer {
public:
    // Sets the link to the widget's rate (a refusal is reported).
    explicit TEntekServer(IntfPtr<IDMXWidgetPort> APort);
    TEntekServer(const TEntekServer&) = delete;
    TEntekServer& operator=(const TEntekServer&) = delete;

    // Nest; frames are held back inside, and the EndUpdate that closes the outermost one
    // writes one frame.
    void BeginUpdate() { ++FUpdating; }
    void EndUpdate();

    // -1 is the master; other indexes outside 0..511 read 0 and are not written.
    std::uint8_t getChannel(int Index) const;
    void setChannel(int Index, int Value);
    std::uint8_t Master() const { return FMaster; }
    void SetMaster(std::uint8_t Value);
    bool BlackOut() const { return FBlackOut; }
    void SetBlackOut(bool Value);
    const std::uint8_t* Channels() const { return FChannels.data(); }

    // Frames written, and the failures (device gone, write rejected).
    int FramesWritten() const { return FFramesWritten; }
    TOutputFailures& Failures() { return FFailures; }

private:
    void WriteFrame();

    IntfPtr<IDMXWidgetPort> FDevice;
    std::array<std::uint8_t, 512> FChannels{};
    std::uint8_t FMaster = 255;
    bool FBlackOut = false;
    int FUpdating = 0;
    int FFramesWritten = 0;
    TWidgetFrameBytes FFrame{};
    TOutputFailures FFailures{"USB DMX widget"};
};

class TDMXUSBEntekDelegate : public TIaAObject, public virtual IDMXInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXInterfaceDelegate)
public:
    TDMXUSBEntekDelegate(IInterface* AController, IntfPtr<IDMXWidgetPort> APort);

    void ChangedDMX(int Index, int Value) override;
    void ChangedActive() override;
    void ChangedBlackOut() override;

    TEntekServer& Server() { return *FServer; }

private:
    IDMXInterface* Interface() { return FindDelegatedInterface(this); }

    std::unique_ptr<TEntekServer> FServer;
};

// The delegate of a widget's DMX interface; AController is the device object that owns it.
extern std::function<IntfPtr<IDMXInterfaceDelegate>(IInterface* AController,
                                                    IntfPtr<IDMXWidgetPort> APort)>
    CreateDMXUSBEntekDelegate;

} // namespace korvel
