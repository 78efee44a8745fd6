// The delegate of a DMX interface that belongs to a device spoken to over OSC: every change
// of the interface goes out as one OSC message (a bundle of one, time tag 1), and the device's
// DMX reports come back onto the interface under its DelegateUpdating flag, so they reach the
// console through OnDMXChanged and are never sent back.
//
// Also the DMX OSC vocabulary: the footprints the DMX engine sends and accepts, in the order
// the device models list them.
#pragma once

#include "dmx/Intf.DMX.h"
#include "osc/Intf.OSC.h"

#include <array>
#include <functional>
#include <vector>

namespace korvel {

class IOSCServer_UDP;

enum TDMXOSCFootprintIndex {
    dfSetCh,         // "/dmx/set/ch/*"
    dfCh,            // "/dmx/ch/*"
    dfSetClear,      // "/dmx/set/clear"
    dfSetSet,        // "/dmx/set/set"
    dfProgramming,   // "/Programming"
    dfBlackOut,      // "/dmx/set/black_out"
    dfPlayShow,      // "/dmx/play/show"
    dfPlayShowStpGo, // "/dmx/play/show_stpgo"
    dfPlayScene,     // "/dmx/play/scene"
    dfShowStop,      // "/dmx/play/show/stop"
    dfShowNext,      // "/dmx/play/show/next"
    dfShowPrev,      // "/dmx/play/show/prev"
    dfClearMem,      // "/dmx/edit/clearMem"
    dfShowsInfo,     // "/dmx/edit/showsInfo"
    dfSceneInfo,     // "/dmx/edit/sceneInfo"
    dfShowsInfoGet,  // "/dmx/edit/showsInfo/get"
    dfSceneInfoGet,  // "/dmx/edit/sceneInfo/get"
    dfShowsInfoSet,  // "/dmx/edit/showsInfo/set"
    dfSceneInfoSet,  // "/dmx/edit/sceneInfo/set"
    dfGoLive,        // "/dmx/edit/goLive"
    dfEditShow,      // "/dmx/edit/show"
    dfEditScene,     // "/dmx/edit/scene"
    dfEditRec,       // "/dmx/edit/rec"
    dfEditAddScene,  // "/dmx/edit/addScene"
    dfEditDelScene,  // "/dmx/edit/delScene"
    dfEditDelShow,   // "/dmx/edit/delShow"
    dfEditNext,      // "/dmx/edit/next"
    dfEditPrev,      // "/dmx/edit/prev"
    dfSetFade,       // "/dmx/set/fade"
    dfSetStand,      // "/dmx/set/stand"
    dfShowSpeed,     // "/dmx/play/show/speed"
    dfSetChBlob,     // "/dmx/set/ch"
    dfSetChArray,    // "/dmx/set/ch/array/*"
    dfPlayShowScene, // "/dmx/play/show/scene"
    DMX_OSC_FOOTPRINT_COUNT
};

// The DMX footprints in their declared order (indexed by TDMXOSCFootprintIndex).
extern const std::array<TOSCMethodFootprint, DMX_OSC_FOOTPRINT_COUNT> DMXOSCFootprints;
inline const TOSCMethodFootprint& DMXOSCFootprint(TDMXOSCFootprintIndex AIndex) {
    return DMXOSCFootprints[static_cast<std::size_t>(AIndex)];
}

// The port announced to the device in "/osc/fport" on activation: the port its reports are to
// be sent to: the local port of a UDP link, else the device's standard feedback port 8000.
int DMXOSCFeedbackPort(IOSCServer* AServer);

class TDMXOSCDelegate : public TIaAObject, public virtual IDMXInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXInterfaceDelegate)
public:
    // AController is the device object: by the end of its construction it answers
    // IDMXInterface and IOSCMethodReceiverDefault.
    TDMXOSCDelegate(IInterface* AController, IOSCServer* AOSCServer);
    ~TDMXOSCDelegate() override;

    void ChangedDMX(int Index, int Value) override;
    void ChangedActive() override;
    void ChangedBlackOut() override;

    bool HasMultiArrays() const { return FHasMultiArrays; }

protected:
    enum TDMXMessageKind { dmArray, dmSetCh, dmCh, dmBlob };

    // Handlers of the device's DMX reports.
    virtual void DoDMXMessage(TDMXMessageKind AKind, IOSCMethod* AMethod);
    virtual void DoBlackOutMessage(IOSCMethod* AMethod);
    // Registers the handlers with the controller's method receiver.
    virtual void CreateOSCMethods();

    void ControllerConstructed() override;
    void ControllerDestroying() override;

    // Builds one message from the footprint (LocalFeedback off, the name parameter filled
    // when given), lets AFill set its arguments and sends it as a bundle of one message with
    // time tag 1. The send result is returned but the device protocol does not retry.
    bool SendDMXMessage(const TOSCMethodFootprint& AFootprint,
                        const std::function<void(IOSCMethod*)>& AFill,
                        const QString& ANameParameter = {});
    bool SendFloat(const TOSCMethodFootprint& AFootprint, float AValue);
    bool SendInt(const TOSCMethodFootprint& AFootprint, int AValue);
    // "/osc/fport" with the port the device must answer to, then "/osc/add" 0: the device takes
    // the console as a listener.
    void SendListen();
    // The OSC link has just attached to the device's address.
    void PeerAttached();
    // The link's server as a UDP one (null when it is not).
    IntfPtr<IOSCServer_UDP> UDPServer() const;
    // Registers a handler and remembers it, so the delegate can take it off again.
    void AddHandler(const TOSCMethodFootprint& AFootprint, TOSCCallBack ACallBack);
    void RemoveHandler(const TOSCMethodFootprint& AFootprint);

    IDMXInterface* FDMXInterface = nullptr; // part of the same aggregate: not counted
    IntfPtr<IOSCServer> FOSCServer;
    IOSCMethodReceiverDefault* FOSCMethodReceiver = nullptr; // the controller's: not counted
    bool FHasMultiArrays = false;

private:
    std::vector<const TOSCMethodFootprint*> FHandlers;
};

// The delegate of an OSC device's DMX interface, aggregated into AController.
extern std::function<IntfPtr<IDMXInterfaceDelegate>(IInterface* AController,
                                                    IOSCServer* AOSCServer)>
    CreateDMXOSCDelegate;

} // namespace korvel
