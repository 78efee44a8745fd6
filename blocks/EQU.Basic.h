// TEqualizer: N biquad bands for one or two channels (channel 1 has its own bands only in
// dual mode), with the summed response of each channel's bands over the grid of the block's
// sample rate. The sums are kept current one section at a time: a section's response is
// subtracted before it changes and added after. A device's section pool may refuse a section
// that is not a bypass: it then goes back to bypass and the block sends
// msgEqualizerMaxFilters.
//
// Invariant, after any edit, band count, stereo mode, rate or load: each channel's sums equal
// the sums of its sections' responses, and the pool holds exactly the band indexes at which
// some channel has a section that is not a bypass.
//
// Bands from a file or a peer are checked before they are applied: a type outside 0 .. 19 or
// a value that is not finite leaves the band as it was (logged).
//
// GUI thread only.
#pragma once

#include "blocks/EQU.Intf.h"
#include "osc/Intf.OSC.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvel {

class TEqualizer : public TIaAObject,
                   public virtual IEqualizer,
                   public virtual ISOSContainer,
                   public virtual IXMLEdit,
                   public TReceivedChanges {
    KORVEL_INTERFACES(TIaAObject, IEqualizer, IFreqResponse, IFreqChanger, ISOSContainer, IXMLEdit,
                      IXMLPersist)
public:
    TEqualizer(const TCreateRec& ANHCreators, _CreateGain AGainCreator,
               IFrequencyGenerator* AFrequencyGen);

    // IInstance, IInstBlock and IInstForm are answered by the parts made from the creators.
    HResult QueryOwnInterface(const TGUID& iid, void** obj) override;

    // IFreqChanger: an equaliser adds no level of its own.
    float GetGainDB(int) override { return 0.0f; }
    // IFreqResponse
    IntfPtr<IFrequencyHandler> GetFrequencyHandler() override { return FFreqHandler; }
    float getResponseDB(int AChannel, int AIndex) override;
    float getResponsePhase(int AChannel, int AIndex) override;
    // IEqualizer
    int NBands() override { return FNBands; }
    void SetNBands(int Value) override;
    TStereoMode StereoMode() override { return FMode; }
    void SetStereoMode(TStereoMode Value) override;
    IntfPtr<IGain> getGain(int Channel) override;
    bool Bypass() override { return FIsBypass; }
    void SetBypass(bool Value) override { FIsBypass = Value; }
    bool HasGains() override { return FHasGains; }
    void SetHasGains(bool Value) override;
    IntfPtr<ISOS> getSOS(int Channel, int Index) override;
    float GetFSample() override { return FFSample; }
    void SetFSample(float Value) override;
    // ISOSContainer
    IntfPtr<ISOSPool> SOSPool() override { return FSOSPool; }
    void SetSOSPool(ISOSPool* AValue) override;
    // IXMLEdit
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;
    void LoadFromXML(IXMLNode* ANode, const TVersion& AVersion);
    TClipboardFormat ClipboardFormat() override { return FClipBoardFormat; }
    TClipboardFormat RegisterClipboardFormat(const QString& AName) override;

    IInstance* Instance() const { return FInstance; }
    IInstForm* Form() const { return FForm; }
    IInstBlock* Block() const { return FBlock; }
    IMsgServer* MsgServer() const { return FServer.get(); }
    // Applies the values of ASource (type, frequency, gain, Q) to band AIndex of channel 0 in
    // one update, when they are a valid band: a type outside 0 .. 19 or a value that is not
    // finite is refused (logged; the band is left as it was). A frequency at or below 0, like
    // 0, keeps the band's frequency. False when refused or when there is no such band.
    // Values equal to the band's change nothing (no update, no message).
    bool ApplyBand(int AIndex, int AType, float AFrec, float AGdB, float AQ, const QString& AFrom);
    // Band changes held together (the bands of a received packet, under a
    // TReceivedChangeHold): while a hold is open each band ApplyBand changes still takes its
    // values, its design and its pool entry at once (any other change goes as it always does),
    // but the sums of the channels it is in, the section messages, the response messages and
    // the modified mark wait for the hold's end. That end recomputes each changed channel's
    // sums once and announces each changed band once (in band order, then the channel's
    // response once, then a refusal of the pool once), with sending held on the server the
    // bands came from. Reading a response meanwhile brings its sums up to date first.
    // How many section responses were worked into the sums so far (for the tests).
    std::uint64_t ResponseWork() const { return FResponseWork; }

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    void EndHeldChanges(IOSCServer* AServer) override;

    IInstForm* FForm = nullptr;     // parts of this aggregate, not counted
    IInstance* FInstance = nullptr; // not counted
    IInstBlock* FBlock = nullptr;   // not counted

private:
    using TResponse = std::vector<float>;

    // True when sections that were not a bypass were dropped.
    bool RebuildBands(int AChannel);
    void SpreadFrequencies(int AChannel);
    // Detaches, subtracts and releases the sections of AChannel from index AFrom on; true
    // when one of them was not a bypass.
    bool DropBands(int AChannel, int AFrom);
    bool FindSOS(ISOS* ASOS, int& AChannel, int& ABand) const;
    void SOSBeforeChange(ISOS* ASOS);
    void SOSChange(ISOS* ASOS);
    void GainChanged(IGain* AGain);
    // Gives back AIndex's pool entry unless another channel still has a section there that is
    // not a bypass.
    void ReleaseBand(int AChannel, int AIndex);
    void AllocateResponses();
    // Adds (or with ADelete subtracts) ASOS's response to AChannel's sums.
    void Aggregate(ISOS* ASOS, int AChannel, bool ADelete);
    // AChannel's sums from nothing: every section of the channel once.
    void RecomputeSums(int AChannel);
    void FreshenSums(int AChannel) {
        if (FStale[static_cast<std::size_t>(AChannel)]) RecomputeSums(AChannel);
    }
    void Notify(const TGUID& AType, std::initializer_list<void*> AMore = {});
    void ResponseChanged(int AChannel);
    void SetModified();

    TCreateRec FCreators;
    bool FIsBypass = false;
    std::array<IntfPtr<IGain>, 2> FGain;
    bool FHasGains = false;
    int FNBands = 0;
    std::array<std::vector<IntfPtr<ISOS>>, 2> FBands;
    TStereoMode FMode = smMono;
    float FFSample = 48000.0f;
    bool FChangingFSample = false;
    bool FRestoringFilter = false;
    TClipboardFormat FClipBoardFormat = 0;
    IntfPtr<IFrequencyGenerator> FFreqGen;
    IntfPtr<IFrequencyHandler> FFreqHandler;
    IntfPtr<ISOSPool> FSOSPool;
    std::array<TResponse, 2> FResponseDB;
    std::array<TResponse, 2> FResponsePhase;
    IntfPtr<IMsgServer> FServer;
    bool FApplying = false;                        // a band ApplyBand changes
    std::array<bool, 2> FStale{};                  // sums behind the sections (held changes)
    std::array<std::vector<bool>, 2> FHeldChanges; // bands changed under the hold
    bool FHeldRefusal = false;
    std::uint64_t FResponseWork = 0;
};

} // namespace korvel
