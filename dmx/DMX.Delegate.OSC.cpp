/*
 * Implements the OSC delegate of a DMX interface: a fixed table of method footprints for the
 * device's vocabulary, the choice of feedback port, and a delegate that turns interface changes
 * into single outgoing messages and turns the device's reports into writes on the interface. Setup
 * happens in ControllerConstructed: the delegate resolves the interface and the method receiver
 * from the controller, then registers its report handlers and records each one in FHandlers.
 * ControllerDestroying unregisters them before it drops those weak pointers. Every outgoing path
 * ends in SendDMXMessage, and every incoming handler writes under TDelegateUpdatingGuard.
 */
#include "dmx/DMX.Delegate.OSC.h"

#include "osc/OSC.UDP.h"

#include "dmx/DMX.DelegateSupport.h"

#include <algorithm>

namespace korvel {

namespace {

// Address, names and descriptions are decoded as UTF-8 and the type tags as Latin-1. The
// descriptive fields default to empty, so bare entries such as "/Programming" carry only an
// address and a type string.
TOSCMethodFootprint Fp(const char* AAddress, const char* ATypes, const char* AName = "",
                       const char* ADescription = "", const char* AArgName = "",
                       const char* AArgDescription = "", const char* ANameName = "",
                       const char* ANameDescription = "") {
    TOSCMethodFootprint f;
    f.Address = QString::fromUtf8(AAddress);
    f.ArgTypes = QString::fromLatin1(ATypes);
    f.MethodName = QString::fromUtf8(AName);
    f.Description = QString::fromUtf8(ADescription);
    f.ArgNames = QString::fromUtf8(AArgName);
    f.ArgDescriptions = QString::fromUtf8(AArgDescription);
    f.ArgNameNames = QString::fromUtf8(ANameName);
    f.ArgNameDescriptions = QString::fromUtf8(ANameDescription);
    return f;
}

// Shared argument description of the two stop-and-go step entries below.
constexpr const char* ExecSG = "Execute command (If 1. If 0, it is ignored)";

} // namespace

// DMXOSCFootprint indexes this table by enum value, so the entries must follow
// TDMXOSCFootprintIndex one for one. Moving or inserting an entry here without doing the same in
// the enum shifts every later lookup, for example dfBlackOut would then return a neighbour. A list
// longer than DMX_OSC_FOOTPRINT_COUNT does not compile, but a shorter one leaves
// default-constructed footprints at the end.
const std::array<TOSCMethodFootprint, DMX_OSC_FOOTPRINT_COUNT> DMXOSCFootprints = {
    Fp("/dmx/set/ch/*", "f", "DMX Channel Value", "Set the value of a single DMX channel", "Value",
       "Value (0-255)", "Channel", "Channel (1-512)"),
    Fp("/dmx/ch/*", "f", "DMX Channel Value", "Set the value of a single DMX channel", "Value",
       "Value (0-255)", "Channel", "Channel (1-512)"),
    Fp("/dmx/set/clear", "f", "Clear", "Set all channels to zero", "Exec",
       "Set all zero (If 1. If 0, it is ignored)"),
    Fp("/dmx/set/set", "f", "Full", "Set all channels to full", "Exec",
       "Set all full (If 1. If 0, it is ignored)"),
    Fp("/Programming", ""),
    Fp("/dmx/set/black_out", "f", "Black Out", "Set blackout state", "BlackOut",
       "Blackout active (0-1)"),
    Fp("/dmx/play/show", "i", "Play Show", "Play a show", "ShowNum", "Show to execute"),
    Fp("/dmx/play/show_stpgo", "i", "Play Show S&G", "Play a show in stop & go mode.", "ShowNum",
       "Show to execute"),
    Fp("/dmx/play/scene", "i", "Play Scene", "Play a scene", "SceneNum", "Scene to execute"),
    Fp("/dmx/play/show/stop", "f", "Stop", "Stop show", "Exec",
       "Stop show (If 1. If 0, it is ignored)"),
    Fp("/dmx/play/show/next", "f", "Play Next Scene", "Next scene in S&G Mode", "Exec", ExecSG),
    Fp("/dmx/play/show/prev", "f", "Play Prev Scene", "Previous scene in S&G Mode", "Exec", ExecSG),
    Fp("/dmx/edit/clearMem", "f"),
    Fp("/dmx/edit/showsInfo", "b"),
    Fp("/dmx/edit/sceneInfo", "iiiiiiib"),
    Fp("/dmx/edit/showsInfo/get", ""),
    Fp("/dmx/edit/sceneInfo/get", "i"),
    Fp("/dmx/edit/showsInfo/set", "b"),
    Fp("/dmx/edit/sceneInfo/set", "iiiiiiib"),
    Fp("/dmx/edit/goLive", "f", "Live Mode",
       "Changes made to the scene while editing are reflected or not in DMX (live mode editing)",
       "Exec", "Toggles Live Mode (if 1. If 0 it is ignored)"),
    Fp("/dmx/edit/show", "i", "Edit Show", "Changes the editing show", "ShowNum", "Editing Show"),
    Fp("/dmx/edit/scene", "i", "Edit Scene", "Changes the editing scene", "SceneNum",
       "Editing Scene"),
    Fp("/dmx/edit/rec", "", "Rec", "Applies the changes while editing a scene / show"),
    Fp("/dmx/edit/addScene", "f", "Edit Add Scene", "Adds a new scene to the editing show", "Exec",
       "Adds a scene (if 1. If 0 it is ignored)"),
    Fp("/dmx/edit/delScene", "f", "Edit Del Scene", "Deletes current scene from the editing show",
       "Exec", "Deletes current scene (if 1. If 0 it is ignored)"),
    Fp("/dmx/edit/delShow", "f", "Edit Del Show", "Deletes current show", "Exec",
       "Deletes current show (if 1. If 0 it is ignored)"),
    Fp("/dmx/edit/next", "f", "Edit Next Scene",
       "Set current editing scene to the next in the current show.", "Exec",
       "Executes command (if 1. If 0 it is ignored)"),
    Fp("/dmx/edit/prev", "f", "Edit Prev Scene",
       "Set current editing scene to the previous in the current show.", "Exec",
       "Executes command (if 1. If 0 it is ignored)"),
    Fp("/dmx/set/fade", "f", "Edit Fade", "Set fade time of the current editing scene.", "Fade",
       "Fade time in ms"),
    Fp("/dmx/set/stand", "f", "Edit Stand", "Set stand time of the current editing scene.", "Stand",
       "Stand time in ms"),
    Fp("/dmx/play/show/speed", "f", "Play Speed", "Set overal show speed.", "Speed",
       "Overal speed in 1/x (1 is normal, 2 is double slow, 0.5 is double fast...)"),
    Fp("/dmx/set/ch", "b"),
    Fp("/dmx/set/ch/array/*", "64i"),
    Fp("/dmx/play/show/scene", "i"),
};

// The UDP link's local port is used only when the server really is a UDP one and that port is
// non-zero, which covers a link not yet bound. Any other server gets the fixed fallback.
int DMXOSCFeedbackPort(IOSCServer* AServer) {
    // The port the device must answer to is the one the link really listens on.
    IntfPtr<IOSCServer_UDP> udp;
    if (Supports<IOSCServer_UDP>(AServer, udp) && udp->LPort() != 0) return udp->LPort();
    return 8000;
}

// Only the controller and the server are kept here; the interface and the method receiver are
// resolved later, in ControllerConstructed.
TDMXOSCDelegate::TDMXOSCDelegate(IInterface* AController, IOSCServer* AOSCServer)
    : TIaAObject(AController), FOSCServer(AOSCServer) {}

// The link's peer callback captures this, so the listener is taken off again here.
// ControllerDestroying also removes it, and whichever of the two runs first does the removal.
TDMXOSCDelegate::~TDMXOSCDelegate() {
    if (auto udp = UDPServer()) udp->RemovePeerListener(this);
}

// Null when FOSCServer is null or is not a UDP server; every caller tests the result before using
// it.
IntfPtr<IOSCServer_UDP> TDMXOSCDelegate::UDPServer() const {
    IntfPtr<IOSCServer_UDP> udp;
    Supports<IOSCServer_UDP>(FOSCServer.get(), udp);
    return udp;
}

// The order matters: the base class first, then the two queries, then CreateOSCMethods. AddHandler
// registers nothing while FOSCMethodReceiver is still null, so the queries must come before the
// handlers.
void TDMXOSCDelegate::ControllerConstructed() {
    TIaAObject::ControllerConstructed();
    FDMXInterface = QueryWeak<IDMXInterface>(Controller());
    FOSCMethodReceiver = QueryWeak<IOSCMethodReceiverDefault>(Controller());
    CreateOSCMethods();
    // An interface can become active before its device's link knows where the device is (the
    // interface is made with the device, its address comes after): the link drops what is
    // sent meanwhile, so the device hears it once the link attaches.
    if (auto udp = UDPServer()) udp->AddPeerListener(this, [this] { PeerAttached(); });
}

// Undoes ControllerConstructed in reverse. The handlers go first, the peer listener next, and the
// weak pointers last, so no callback can reach a cleared member.
void TDMXOSCDelegate::ControllerDestroying() {
    // The handlers call into this object: take them off while the receiver is still there.
    if (FOSCMethodReceiver)
        for (const TOSCMethodFootprint* f : FHandlers)
            FOSCMethodReceiver->DeleteOSCMethod(*f);
    // The list is cleared even without a receiver, so a later RemoveHandler finds nothing and
    // calls nothing.
    FHandlers.clear();
    if (auto udp = UDPServer()) udp->RemovePeerListener(this);
    FOSCMethodReceiver = nullptr;
    FDMXInterface = nullptr;
    TIaAObject::ControllerDestroying();
}

// Stores the footprint's address, not a copy, so AFootprint must outlive the registration; the
// callers pass entries of the static DMXOSCFootprints table. Without a receiver the handler is
// neither registered nor recorded. Adding the same footprint twice records it twice.
void TDMXOSCDelegate::AddHandler(const TOSCMethodFootprint& AFootprint, TOSCCallBack ACallBack) {
    if (!FOSCMethodReceiver) return;
    FOSCMethodReceiver->AddOSCMethod(AFootprint, std::move(ACallBack));
    FHandlers.push_back(&AFootprint);
}

// Matches by address, so a footprint that is equal but lives elsewhere is not found. Only the
// first record is erased, and a footprint that was never recorded causes no receiver call.
void TDMXOSCDelegate::RemoveHandler(const TOSCMethodFootprint& AFootprint) {
    const auto it = std::find(FHandlers.begin(), FHandlers.end(), &AFootprint);
    if (it == FHandlers.end()) return;
    FHandlers.erase(it);
    if (FOSCMethodReceiver) FOSCMethodReceiver->DeleteOSCMethod(AFootprint);
}

// The two single-channel addresses share one handler but keep separate kinds. DoDMXMessage reads
// the name parameter against the footprint the message actually matched.
void TDMXOSCDelegate::CreateOSCMethods() {
    AddHandler(DMXOSCFootprint(dfSetChArray),
               [this](IOSCServer*, IOSCMethod* m) { DoDMXMessage(dmArray, m); });
    AddHandler(DMXOSCFootprint(dfSetCh),
               [this](IOSCServer*, IOSCMethod* m) { DoDMXMessage(dmSetCh, m); });
    AddHandler(DMXOSCFootprint(dfCh),
               [this](IOSCServer*, IOSCMethod* m) { DoDMXMessage(dmCh, m); });
    AddHandler(DMXOSCFootprint(dfSetChBlob),
               [this](IOSCServer*, IOSCMethod* m) { DoDMXMessage(dmBlob, m); });
    AddHandler(DMXOSCFootprint(dfBlackOut),
               [this](IOSCServer*, IOSCMethod* m) { DoBlackOutMessage(m); });
}

bool TDMXOSCDelegate::SendDMXMessage(const TOSCMethodFootprint& AFootprint,
                                     const std::function<void(IOSCMethod*)>& AFill,
                                     const QString& ANameParameter) {
    if (!FOSCServer) return false;
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint);
    m->SetLocalFeedback(false);
    if (!ANameParameter.isEmpty()) m->setNameParametersValueTx(0, ANameParameter);
    if (AFill) AFill(m.get());
    return FOSCServer->SendOSCBundle({m.get()}, 1);
}

// With no parameter 0, as for a footprint whose type string is empty, the value is dropped but the
// message is still sent.
bool TDMXOSCDelegate::SendFloat(const TOSCMethodFootprint& AFootprint, float AValue) {
    return SendDMXMessage(AFootprint, [AValue](IOSCMethod* m) {
        if (IOSCParameter* p = m->Parameter(0)) p->SetAsFloat(AValue);
    });
}

bool TDMXOSCDelegate::SendInt(const TOSCMethodFootprint& AFootprint, int AValue) {
    return SendDMXMessage(AFootprint, [AValue](IOSCMethod* m) {
        if (IOSCParameter* p = m->Parameter(0)) p->SetAsInt(AValue);
    });
}

// The Value argument is used only for the all-channels case. For a single channel the byte is
// reread from the interface, so what goes out is always the interface's current state.
// DMX_INDEX_ARRAY changes are not forwarded.
void TDMXOSCDelegate::ChangedDMX(int Index, int Value) {
    if (!FDMXInterface) return;
    if (Index == DMX_INDEX_ARRAY) return;
    if (Index == DMX_INDEX_ALL) {
        // Only the low byte decides: Value 0x100 has a low byte of 0 and sends "/dmx/set/clear",
        // while 0x1FF sends "/dmx/set/set".
        SendFloat(DMXOSCFootprint((Value & 0xFF) != 0 ? dfSetSet : dfSetClear), 1.0f);
        return;
    }
    // Only the channels and the master have an address on the device.
    if (Index != DMX_INDEX_MASTER && (Index < 0 || Index >= DMX_CHANNELS)) return;
    // The device applies master and blackout itself: the stored byte goes out as it is.
    const float v = FDMXInterface->getDMXCh(Index);
    // Device channels are 1-based and the master is -1. Index 0 is sent as "1", index 511 as
    // "512", and DMX_INDEX_MASTER as "-1".
    const QString channel = QString::number(Index == DMX_INDEX_MASTER ? -1 : Index + 1);
    SendDMXMessage(
        DMXOSCFootprint(dfCh),
        [v](IOSCMethod* m) {
            if (IOSCParameter* p = m->Parameter(0)) p->SetAsFloat(v);
        },
        channel);
}

// Activation announces the console as a listener. Deactivation sends the OSC delete footprint with
// 0.
void TDMXOSCDelegate::ChangedActive() {
    if (!FDMXInterface) return;
    if (FDMXInterface->Active())
        SendListen();
    else
        SendInt(OSCFootprint_Del, 0);
}

// Both send results are ignored. If the link drops them before it is attached, PeerAttached sends
// the pair again.
void TDMXOSCDelegate::SendListen() {
    SendInt(OSCFootprint_FPort, DMXOSCFeedbackPort(FOSCServer.get()));
    SendInt(OSCFootprint_Add, 0);
}

// Skipped while the interface's DelegateUpdating flag is set, which is the state in which the
// report handlers write to it. It is also skipped while the interface is inactive.
void TDMXOSCDelegate::PeerAttached() {
    if (FDMXInterface && FDMXInterface->Active() && !FDMXInterface->DelegateUpdating())
        SendListen();
}

// Blackout travels as a float, 1.0 for on and 0.0 for off.
void TDMXOSCDelegate::ChangedBlackOut() {
    if (!FDMXInterface) return;
    SendFloat(DMXOSCFootprint(dfBlackOut), FDMXInterface->BlackOut() ? 1.0f : 0.0f);
}

// The guard holds DelegateUpdating for the whole handler, so every setDMXCh below counts as a
// device report. A null interface or method is ignored.
void TDMXOSCDelegate::DoDMXMessage(TDMXMessageKind AKind, IOSCMethod* AMethod) {
    if (!FDMXInterface || !AMethod) return;
    TDelegateUpdatingGuard updating(FDMXInterface);
    switch (AKind) {
    case dmCh:
    case dmSetCh: {
        IOSCParameter* p = AMethod->Parameter(0);
        if (!p) return;
        bool ok = false;
        // The name parameter is the channel taken from the address. For example, "12" gives n = 12
        // and channel index 11, and "-1" gives the master. "0", "513" and non-numeric text all
        // fail the check below.
        const int n =
            AMethod->getNameParametersRx(DMXOSCFootprint(AKind == dmCh ? dfCh : dfSetCh), 0)
                .toInt(&ok);
        // Channels 1..512 and the master (-1); anything else would reach the master, the
        // whole universe or memory past it.
        if (!ok || !(n == -1 || (n >= 1 && n <= DMX_CHANNELS))) return;
        // Only the low byte is kept: 255 stays 255, 256 becomes 0 and 300 becomes 44.
        const int v = p->AsInt() & 0xFF;
        FDMXInterface->setDMXCh(n == -1 ? DMX_INDEX_MASTER : n - 1, v);
        return;
    }
    // Each int parameter packs four consecutive channels, most significant byte first. Starting at
    // n = 1, the word 0x0A0B0C0D sets channels 0 to 3 to 10, 11, 12 and 13, and the next parameter
    // continues at channel 4. The flag is set before the name parameter is checked, so even a
    // rejected array message turns blob reports off.
    case dmArray: {
        FHasMultiArrays = true;
        bool ok = false;
        const int n = AMethod->getNameParametersRx(DMXOSCFootprint(dfSetChArray), 0).toInt(&ok);
        if (!ok || n < 1 || n > DMX_CHANNELS) return;
        int c = n - 1;
        for (int i = 0, count = AMethod->OSCParameterCount(); i < count && c < DMX_CHANNELS; ++i) {
            IOSCParameter* p = AMethod->Parameter(i);
            if (!p) break;
            // The unsigned cast makes the shifts logical, so a negative int still yields its top
            // byte, for example 0xFF, as a channel value.
            const auto word = static_cast<std::uint32_t>(p->AsInt());
            // Stops at the end of the universe within a word. With n = 511, c starts at 510: the
            // first two bytes land on channels 510 and 511, and the other two are dropped.
            for (int b = 0; b < 4; ++b, ++c)
                if (c < DMX_CHANNELS)
                    FDMXInterface->setDMXCh(c, static_cast<int>((word >> (24 - 8 * b)) & 0xFF));
        }
        return;
    }
    case dmBlob: {
        // FHasMultiArrays is never cleared, so after the first array message every blob report is
        // ignored for the rest of the delegate's life.
        if (FHasMultiArrays) return;
        IOSCParameter* p = AMethod->Parameter(0);
        if (!p || p->ParamType() != opBlob) return;
        // A short blob sets only the channels it carries; the interface leaves the rest.
        const QByteArray blob = p->AsBlob();
        // A blob longer than the universe is cut to its first 512 bytes.
        FDMXInterface->SetDMX(blob.left(DMX_CHANNELS));
        return;
    }
    }
}

// Any non-zero integer value turns blackout on. The guard is taken only once a parameter is
// present.
void TDMXOSCDelegate::DoBlackOutMessage(IOSCMethod* AMethod) {
    if (!FDMXInterface || !AMethod) return;
    IOSCParameter* p = AMethod->Parameter(0);
    if (!p) return;
    TDelegateUpdatingGuard updating(FDMXInterface);
    FDMXInterface->SetBlackOut(p->AsInt() != 0);
}

// The factory is a non-const std::function, so it can be reassigned to build another delegate
// type.
std::function<IntfPtr<IDMXInterfaceDelegate>(IInterface*, IOSCServer*)> CreateDMXOSCDelegate =
    [](IInterface* AController, IOSCServer* AOSCServer) {
        return IntfPtr<IDMXInterfaceDelegate>(
            TIaAObject::Create<TDMXOSCDelegate>(AController, AOSCServer));
    };

} // namespace korvel
