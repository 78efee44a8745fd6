// The equaliser interface unit: the section (ISOS) every equaliser and crossover is built of
// (its twenty designs, TFilterType, are in blocks/dsp/Biquad.h), and the program's
// frequency-grid generator.
#pragma once

#include "blocks/VQ.Intf.h"
#include "blocks/dsp/Biquad.h"
#include "osc/Intf.OSC.h"

#include <cstdint>
#include <functional>
#include <span>

namespace korvel {

class ISOS;
using TSOSNotifyEvent = std::function<void(ISOS* Sender)>;

// One second-order section. Its coefficients describe
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2],
// so a1 and a2 are the negatives of the usual denominator coefficients.
class ISOS : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{8E3F5A21-4C7B-4B90-9D16-A2F0C35E7B48}");
    virtual float FSample() = 0;
    virtual void SetFSample(float AValue) = 0;
    virtual TFilterType TipoFiltro() = 0;
    virtual void SetTipoFiltro(TFilterType AValue) = 0;
    virtual float GdB() = 0;
    virtual void SetGdB(float AValue) = 0;
    virtual float Q() = 0;
    virtual void SetQ(float AValue) = 0;
    virtual float frec() = 0;
    virtual void Setfrec(float AValue) = 0;
    virtual float b0() = 0;
    virtual float b1() = 0;
    virtual float b2() = 0;
    virtual float a1() = 0;
    virtual float a2() = 0;
    virtual TSOSNotifyEvent OnChange() = 0;
    virtual void SetOnChange(TSOSNotifyEvent AValue) = 0;
    virtual TSOSNotifyEvent OnBeforeChange() = 0;
    virtual void SetOnBeforeChange(TSOSNotifyEvent AValue) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void Assign(ISOS* fromSOS) = 0;
    // Adds (or, with DeleteResponse, subtracts) this section's response in dB and radians at
    // each grid point of Hw to ResponseDB and ResponsePhase (each at least Hw.size() long).
    virtual void AggregateResponse(std::span<const float> Hw, float* ResponseDB,
                                   float* ResponsePhase, bool DeleteResponse) = 0;
    virtual void SaveToXML(IXMLNode* ANode) = 0;
    virtual void LoadFromXML(IXMLNode* ANode, const TVersion& AVersion) = 0;
};

// One update of a section for the life of a scope: its notices run once, when the scope ends
// (also on an exception, which the end does not let out of the destructor).
class TSOSUpdate {
public:
    explicit TSOSUpdate(ISOS* ASOS) : FSOS(ASOS) { FSOS->BeginUpdate(); }
    ~TSOSUpdate() {
        GuardedCall("TSOSUpdate.EndUpdate", [this] { FSOS->EndUpdate(); });
    }
    TSOSUpdate(const TSOSUpdate&) = delete;
    TSOSUpdate& operator=(const TSOSUpdate&) = delete;

private:
    ISOS* FSOS;
};

// Hands out the grids, one per sample rate, with use counts.
class IFrequencyGenerator : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{B61C0F3E-7A52-4E8D-8F27-93D4A1E6C05B}");
    virtual void AddHandler(IntfPtr<IFrequencyHandler>& AHandler, float FSampleFreq) = 0;
    virtual void RemoveHandler(float FSampleFreq) = 0;
};

using _GetFrequencyGen = std::function<IFrequencyGenerator*()>;
// The program's one generator.
extern _GetFrequencyGen GetFrequencyGen;

// A new section: bypass at 48000 Hz, 1000 Hz, 0 dB, Q 0.707.
using _CreateSOS = std::function<IntfPtr<ISOS>()>;
extern _CreateSOS CreateSOS;

// ---------------------------------------------------------------------------------------------
// Equalisers and the section pool

// Messages of the equalisers (group 3). The first parameter is always the block's
// IEqualizer*.
// No further parameters.
inline constexpr TGUID msgEqualizerHasGainsChanged =
    TGUID::parse("{00000003-0000-0001-0000-000000000000}");
// No further parameters.
inline constexpr TGUID msgEqualizerStereoModeChanged =
    TGUID::parse("{00000003-0000-0002-0000-000000000000}");
// Then the IGain* and the channel index (int).
inline constexpr TGUID msgEqualizerGainChanged =
    TGUID::parse("{00000003-0000-0004-0000-000000000000}");
// A section changed and was accepted: then the ISOS*, the channel index and the band index
// (ints).
inline constexpr TGUID msgEqualizerSOSChanged =
    TGUID::parse("{00000003-0000-0005-0000-000000000000}");
// No further parameters.
inline constexpr TGUID msgEqualizerNBandsChanged =
    TGUID::parse("{00000003-0000-0006-0000-000000000000}");
// The section pool refused a section, which went back to bypass. No further parameters.
inline constexpr TGUID msgEqualizerMaxFilters =
    TGUID::parse("{00000003-0000-0007-0000-000000000000}");

class ISOSPool;

// A block whose sections count in a device's section pool.
class ISOSContainer : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{4E2B7C90-1D3F-4A65-8B0E-6C9F2A7D13B4}");
    virtual IntfPtr<ISOSPool> SOSPool() = 0;
    virtual void SetSOSPool(ISOSPool* AValue) = 0;
};

// The DSP sections of one device: every section that is not a bypass holds one entry, keyed
// by its container and its band (or section) index. The channel is not part of the key: band
// k of both channels of a dual equaliser is one entry.
class ISOSPool : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{9A1F3E62-7B4C-4D08-A5E1-3C8D6F2B0A97}");
    virtual int GetNSOS() = 0;
    virtual int GetUsedSOS() = 0;
    virtual int GetFreeSOS() = 0;
    // Nothing when the container does not hold the index.
    virtual void ReleaseSOS(ISOSContainer* AContainer, int AIndex) = 0;
    // True when the container holds the index already or a free entry was taken for it.
    virtual bool AquireSOS(ISOSContainer* AContainer, int AIndex) = 0;
    int NSOS() { return GetNSOS(); }
};

class IEqualizer : public virtual IFreqResponse {
public:
    static constexpr TGUID IID = TGUID::parse("{A38919C4-4A6A-4B12-BFBC-C42A563B834F}");
    virtual int NBands() = 0;
    virtual void SetNBands(int Value) = 0;
    virtual TStereoMode StereoMode() = 0;
    virtual void SetStereoMode(TStereoMode Value) = 0;
    virtual IntfPtr<IGain> getGain(int Channel) = 0;
    virtual bool Bypass() = 0;
    virtual void SetBypass(bool Value) = 0;
    virtual bool HasGains() = 0;
    virtual void SetHasGains(bool Value) = 0;
    virtual IntfPtr<ISOS> getSOS(int Channel, int Index) = 0;
    virtual float GetFSample() = 0;
    virtual void SetFSample(float Value) = 0;
};

// The most bands a block takes (a file or peer asking for more is refused).
inline constexpr int MaxEqualizerBands = 256;

// A new section pool of ACapacity entries.
using _CreateSOSPool = std::function<IntfPtr<ISOSPool>(int ACapacity)>;
extern _CreateSOSPool CreateSOSPool;

// The gain unit's creator of one gain.
using _CreateGain = std::function<IntfPtr<IGain>()>;
// The gain creator the registered equaliser classes are made with; the gain unit binds it.
// Unbound, those blocks have no gains.
extern _CreateGain EqualizerGainCreator;

using _CreateEQParametric = std::function<IntfPtr<IEqualizer>(
    const TCreateRec& ANHCreators, _CreateGain AGainCreator, IFrequencyGenerator* AFrequencyGen)>;
extern _CreateEQParametric CreateEQParametric;

// Band AIndex of channel AChIndex as the method to send ("Tifff": Live true, type, frequency,
// gain, Q); AContext is not used.
using _EQBandToOSC = std::function<void(void* AContext, ISOS* ASOS, int AIndex, int AChIndex,
                                        IntfPtr<IOSCMethod>& AMethod)>;
extern _EQBandToOSC EQBandToOSCOut;
extern _EQBandToOSC EQBandToOSCIn;
// "/out<ch>/eq/init" true.
extern std::function<void(int AChIndex, IntfPtr<IOSCMethod>& AMethod)> EQInitToOSC;

// The equaliser of channel index AChIndex (nullptr when there is none).
using TEQOfChannel = std::function<IEqualizer*(int AChIndex)>;
// Apply a received "ifff" band message to the equalisers of the channels it names, with the
// server's transmission off.
using _OSCToEQ = std::function<void(IOSCServer* AServer, IOSCMethod* AMethod, int ANChannels,
                                    const TEQOfChannel& AEQOfChannel)>;
extern _OSCToEQ OSCToEQOut;
extern _OSCToEQ OSCToEQIn;

extern const TOSCMethodFootprint EQFootprint_Out;     // "/out*/eq/*" ifff (received)
extern const TOSCMethodFootprint EQFootprint_In;      // "/in*/eq/*" ifff (received)
extern const TOSCMethodFootprint EQFootprint_OutInit; // "/out*/eq/init" T
extern const TOSCMethodFootprint EQFootprint_OutTx;   // "/out*/eq/*" Tifff (sent)
extern const TOSCMethodFootprint EQFootprint_InTx;    // "/in*/eq/*" Tifff (sent)

} // namespace korvel
