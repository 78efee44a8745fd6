// TXOver: the crossover block. Each way of a channel has a low-pass and a high-pass cut; the
// block designs a way's cuts into biquad sections at 48000 Hz, keeps each way's summed
// response over the grid, and counts a way's sections against the device's section pool.
//
// A way change is refused, with a log line and nothing changed, when a cut's order is
// negative, its type names no family, or its frequency is negative or not a number.
#pragma once

#include <cstdint>
#include <utility>

#include "blocks/XOver.Design.h"
#include "blocks/XOver.Intf.h"
#include "osc/Intf.OSC.h"

#include <vector>

namespace korvel {

class TXOver : public TIaAObject,
               public virtual IXOver,
               public virtual ISOSContainer,
               public virtual IXMLEdit,
               public TReceivedChanges {
    KORVEL_INTERFACES(TIaAObject, IXOver, IFreqResponse, IFreqChanger, ISOSContainer, IXMLEdit,
                      IXMLPersist)
public:
    TXOver(const TCreateRec& ANHCreators, IFrequencyGenerator* AFrequencyGen);
    ~TXOver() override;

    // IFreqChanger / IFreqResponse
    float GetGainDB(int) override { return 0.0f; }
    IntfPtr<IFrequencyHandler> GetFrequencyHandler() override { return FFreqHandler; }
    float getResponseDB(int Via, int Index) override;
    float getResponsePhase(int Via, int Index) override;

    // IXOver
    TStereoMode StereoMode() override { return FStereoMode; }
    void SetStereoMode(TStereoMode Value) override { FStereoMode = Value; }
    int GetNVias() override { return static_cast<int>(FVias[0].size()); }
    // Raises EXOver for a count outside 0 .. XOverMaxVias.
    void SetNVias(int Value) override;
    int NFiltrosVia() override { return FNFiltrosVia; }
    void SetNFiltrosVia(int Value) override { FNFiltrosVia = Value; }
    // Raises EXOver for a channel other than 0 and 1 or a way that does not exist.
    TVia getVias(int Ch, int Index) override;
    // Refused, with msgXOverMaxFilters, when the section pool cannot hold the way's sections.
    void setVias(int Ch, int Index, const TVia& Valor) override;
    void getViaSOS(int Index, ISOSArray& ASections) override;

    // ISOSContainer: the device's section pool. A new pool is only stored: the ways take their
    // entries as they change. The entries held in the old one are given back.
    IntfPtr<ISOSPool> SOSPool() override { return FSOSPool; }
    void SetSOSPool(ISOSPool* AValue) override;

    // IXMLEdit
    void SaveToXML(IXMLNode* ANode) override;
    // All or nothing: a document with a missing node, or more ways than XOverMaxVias, raises
    // EXOver before anything changes.
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;
    TClipboardFormat ClipboardFormat() override { return FClipBoardFormat; }
    TClipboardFormat RegisterClipboardFormat(const QString& AName) override;

    float FSample() const { return FFSample; }
    IInstance* Instance() const { return FInstance; }
    IInstForm* Form() const { return FForm; }
    IMsgServer* MsgServer() const { return FServer.get(); }
    // Way changes held together (the ways of a received packet, under a TReceivedChangeHold):
    // while a hold is open a way set through setViasHeld still takes its values and its pool
    // entries at once (a way set otherwise goes as it always does), but its design, its
    // response and the messages of the change wait for the hold's end, which designs each
    // changed way once and announces each changed way once (then each channel's response
    // once, then a refusal of the pool once), with sending held on the server the ways came
    // from. Reading a response meanwhile designs its way first.
    void setViasHeld(int Ch, int Index, const TVia& Valor);
    // How many ways were designed into their responses so far (for the tests).
    std::uint64_t DesignWork() const { return FDesignWork; }

protected:
    void BeforeDestruction() override;
    void EndHeldChanges(IOSCServer* AServer) override;

private:
    void CheckWay(int Ch, int Index) const;
    // Designs way AIndex of channel 0 into its response, and into ASections when given.
    void DesignWay(int AIndex, ISOSArray* ASections);
    // Why a way cannot be taken (a log line), or empty.
    static QString RefusalReason(const TVia& AVia);
    void Notify(const TGUID& AType, std::initializer_list<void*> AParams);
    void MarkModified();
    void ReleasePoolEntries();

    IntfPtr<IMsgServer> FServer;
    IInstance* FInstance = nullptr; // parts of this block
    IInstForm* FForm = nullptr;
    IInstBlock* FBlock = nullptr;
    IntfPtr<IFrequencyGenerator> FFreqGen;
    IntfPtr<IFrequencyHandler> FFreqHandler;
    float FFSample = XOverFSample;
    int FNFiltrosVia = 0;
    TStereoMode FStereoMode = smMono;
    IntfPtr<ISOSPool> FSOSPool;
    std::vector<TVia> FVias[2];
    TClipboardFormat FClipBoardFormat = 0;
    std::vector<std::vector<float>> FResponseDB;
    std::vector<std::vector<float>> FResponsePhase;
    bool FSettingHeld = false;                     // a way setViasHeld sets
    std::vector<bool> FStaleWays;                  // designs behind their ways (held changes)
    std::vector<std::pair<int, int>> FHeldChanges; // (channel, way) changed under the hold
    bool FHeldRefusal = false;
    std::uint64_t FDesignWork = 0;
    void FreshenWay(int AIndex);
};

// Registers TXOver's class creator (CreateXOver with the default creators and the program's
// frequency generator).
void InitializeXOver();

} // namespace korvel
