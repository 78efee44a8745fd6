// TOSCPreseteable: the preset bank of a device driven over OSC. Reached through
// CreateOSCPreseteable.
//
// The bank turns its own preset messages into the "/presets" methods of the device that
// aggregates it (preset numbers are 1-based on the wire, 0-based in the bank), and adds
// templates to that device's method receiver so that the device's reports (editing preset,
// executing preset, names, start-up preset) update the bank. A report is applied with sending
// blocked on the server it came from and is never sent back.
//
// A change of editing preset goes to the device reliably and the handler waits, processing
// messages, until the device acknowledges it, disconnects or lets the time-out pass; a time-out
// raises EOSCPresetsTimeOut. A second change asked for during that wait is sent once the first
// is through, so the device ends on the bank's editing preset.
//
// Reports that name a preset outside 1 to N are ignored with a log line.
//
// The editing-preset reports of one received packet settle once, at the packet's end: the last
// one counts and its preset is loaded, and the device is asked for the preset's contents
// ("/presets/get") once for the packet (or after the answer of a fetch still waiting); its answer
// replaces what is here. One naming the preset already edited loads nothing here but still asks for
// the contents (the device may have loaded that preset again, so what was edited here may be gone
// there). A report of the device's blocks that follows in the same packet (SettleReportedPreset)
// has the reported preset loaded first, so it lands on the preset it follows; that happens at most
// once per packet, later ones wait for the packet's end. Nothing waits while a packet is
// dispatched.
//
// The device answers "/presets/get" with reports of its blocks, which its model hands on through
// SettleReportedPreset first. Nothing on the wire tells which request an answer is for, so the
// bank counts on the device answering its requests in order, each answer within a retrieve's pause
// of its first report (the answer's time): the first report after an answer's time begins the
// answer to the oldest request not answered yet. A fetch waits for its answer from its sending
// until such a report has come after it and the answer's time has passed, or, when no report
// comes, until that pause and one resend interval of the device have passed (it is then given
// up). The answer to a given-up fetch may still come, late, until the reliability layer's bound
// for any answer has passed since it went.
//
// A report of an answer is taken only while the preset that was current here when its fetch went
// still is: a late answer to the fetch of another preset is left out (SettleReportedPreset
// answers false, and the model does not apply the report). Meanwhile no other fetch goes for a
// report: one report or many ask once more when the answer is in, so a stream of reports makes the
// bank send one fetch at a time. A retrieve asks once no answer to an earlier fetch may still come
// (it waits, processing messages, until that answer is in or can no longer come), so the answer it
// waits for is its own; its preset is read when its answer began within its wait and its time has
// passed.
//
// GUI thread only.
#pragma once

#include "devcomm/OT.Preseteable.h"
#include "foundation/Clock.h"
#include "osc/Intf.OSC.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace korvel {

class IOSCDevice;

class EOSCPresetsTimeOut : public Exception {
public:
    using Exception::Exception;
};

// The bank's OSC vocabulary.
extern const TOSCMethodFootprint OSCFootprint_PresetsSetStatus;  // "/presets/setStatus" i
extern const TOSCMethodFootprint OSCFootprint_PresetsGet;        // "/presets/get" iT
extern const TOSCMethodFootprint OSCFootprint_PresetsEditStore;  // "/presets/edit/store"
extern const TOSCMethodFootprint OSCFootprint_PresetsGetNames;   // "/presets/edit/getNames"
extern const TOSCMethodFootprint OSCFootprint_PresetsSetName;    // "/presets/edit/setName" is
extern const TOSCMethodFootprint OSCFootprint_PresetsExec;       // "/presets/edit/exec" i
extern const TOSCMethodFootprint OSCFootprint_PresetsExecGet;    // "/presets/edit/exec/get"
extern const TOSCMethodFootprint OSCFootprint_PresetsLiveStore;  // "/presets/live/store" i
extern const TOSCMethodFootprint OSCFootprint_PresetsLivePush;   // "/presets/live/push"
extern const TOSCMethodFootprint OSCFootprint_PresetsLivePop;    // "/presets/live/pop"
extern const TOSCMethodFootprint OSCFootprint_PresetsOnStartSet; // "/presets/onstart/set" i
extern const TOSCMethodFootprint OSCFootprint_PresetsOnStartGet; // "/presets/onstart/get"

// SettleReportedPreset of ABank when it is a bank over OSC (the device models call it before a
// report of their blocks): false when the report is a late answer that is left out.
bool SettleReportedPreset(IPreseteable* ABank);

// The bank's on-start value on the wire (v + 1 for a preset, -1 and -2 as they are) and back.
int OnStartPresetToWire(int AValue);
int OnStartPresetFromWire(int AValue);

class TOSCPreseteable : public TPreseteable, public TReceivedChanges {
public:
    TOSCPreseteable(IInterface* AController, int ANPresets, IntfPtr<IMsgServer> AMsgServer);
    ~TOSCPreseteable() override;

    // A change of editing preset is waiting for the device.
    bool ChangingMode() const { return FChangingMode; }
    // A report of the device's blocks is about to be applied: an editing preset the same packet
    // reported before it is loaded now (once per packet; later ones wait for its end). False when
    // the report belongs to the answer to a fetch of another preset than the one here now.
    bool SettleReportedPreset();

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    void EndHeldChanges(IOSCServer* AServer) override;

    void RequestOnStartPreset() override;
    void RequestPresetNames() override;
    void RequestExecutingPreset() override;
    bool AwaitPresetContents() override;

private:
    // The owner of the bank's message handlers.
    struct TMsgReceiverObject {
        char Unused = 0;
    };

    IntfPtr<IOSCDevice> OSCDevice();
    IntfPtr<IOSCMethod> NewMethod(const TOSCMethodFootprint& AFootprint);
    void Send(IntfPtr<IOSCMethod> AMethod);
    // "/presets/get" (the whole preset, live), for a retrieve or not: false when it could not go.
    bool SendFetch(bool AForRetrieve = false);
    // A report asks for the device's contents: now, or once the fetch waiting is answered.
    void FetchForReport();
    // A retrieve asks for the device's contents once no earlier answer may come.
    void FetchForRetrieve();
    // A fetch waits for its answer, or its answer is coming in (see above).
    bool FetchOutstanding() const;
    // That, or the late answer to a fetch given up may still come.
    bool AnswerMayCome() const;
    // A report of the device's blocks: true when it is taken.
    bool TakeBlockReport();
    // Forgets the fetches whose answers are in or can no longer come.
    void ForgetSettledFetches();
    void ScheduleFetchTimer();
    void FetchTimerTick();
    // The time the device has to send its whole answer, the longest a fetch waits, and how long
    // after its sending the answer to a given-up fetch may still come.
    static int FetchAnswerMs();
    static int FetchBoundMs();
    static int FetchLateMs();
    void RegisterHandlers();
    void AddTemplates();

    // msgPresetLiveEditChanged: "/presets/setStatus" reliably, and the wait.
    void msg_changedMode();
    // How a change of editing preset ended: the device took it, the device could not take it
    // (not connected, or not taking reliable bundles: loading, closing, restarting), or no
    // acknowledgement came in time.
    enum class TEditPresetSent { Taken, NotTaken, TimedOut };
    // Sends the editing preset and waits.
    TEditPresetSent SendEditPresetAndWait(IOSCDevice* ADevice, int APreset);

    // Device reports, with sending blocked on AServer.
    void ReportSetStatus(IOSCServer* AServer, IOSCMethod* AMethod);
    void ReportExec(IOSCServer* AServer, IOSCMethod* AMethod);
    void ReportSetName(IOSCServer* AServer, IOSCMethod* AMethod);
    void ReportOnStart(IOSCServer* AServer, IOSCMethod* AMethod);
    // The reported 1-based preset as a 0-based index; -1 (with a log line) outside 1 to N.
    int ReportedPreset(IOSCMethod* AMethod, const char* AAddress);
    template <class F> void ApplyReport(IOSCServer* AServer, F&& AApply);
    // Loads the editing preset the packet reported last, unless it is the one edited already;
    // true when the packet reported one, whose contents are then asked for.
    bool ApplyReportedPreset(IOSCServer* AServer);

    std::unique_ptr<TMsgReceiverObject> FMsgReceiverObject;
    IntfPtr<IOSCMethodReceiverDefault> FReceiver;
    // Reports being applied: nothing the bank announces meanwhile goes to the device.
    int FApplyingReport = 0;
    bool FChangingMode = false;
    // The editing preset the device was last told of or reported; -1 unknown.
    int FDeviceEditPreset = -1;
    // The packet being received: the editing preset it reported last and not yet applied (-1
    // none), the server it came from, whether a reported preset was settled (its contents are
    // asked for at the end), and whether one was settled ahead of the end already.
    int FReportedEditPreset = -1;
    IntfPtr<IOSCServer> FReportServer;
    bool FReportedPresetLoaded = false;
    bool FSettledAhead = false;
    // The fetches whose answers are still to come or coming in, oldest first: when each went, the
    // preset current here then (live, or the editing preset), and when its answer began (-1: not
    // yet).
    struct TFetch {
        int Serial = 0;
        std::int64_t SentMs = 0;
        bool Live = false;
        int Edit = 0;
        std::int64_t AnsweredMs = -1;
    };
    std::deque<TFetch> FFetches;
    // Whether a report asked again meanwhile, whether a fetch is being sent now, the fetches'
    // numbering, and the fetch of the retrieve under way (0: none went) with when it went and
    // when its answer began.
    bool FFetchAgain = false;
    bool FSendingFetch = false;
    int FFetchSerial = 0;
    int FRetrieveSerial = 0;
    std::int64_t FRetrieveSentMs = 0;
    std::int64_t FRetrieveAnsweredMs = -1;
    std::unique_ptr<TTimer> FFetchTimer;
    // Told when the bank goes: template callbacks that outlive it do nothing.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

} // namespace korvel
