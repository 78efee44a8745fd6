// The equaliser interface unit: the twenty biquad designs, the section (ISOS) every equaliser
// and crossover is built of, and the program's frequency-grid generator.
#pragma once

#include "blocks/VQ.Intf.h"

#include <cstdint>
#include <functional>
#include <span>

namespace korvel {

// The ordinal is what a section's XML stores.
enum TFilterType : std::uint8_t {
    FBypass = 0,
    FPeak = 1,
    FLowPass = 2,
    FHighPass = 3,
    FLowShelving = 4,
    FHighShelving = 5,
    FBandPass = 6,
    FNotch = 7,
    FAllPass = 8,
    FLowPass1stOrder = 9,
    FHighPass1stOrder = 10,
    FLowShelving1stOrder = 11,
    FHighShelving1stOrder = 12,
    FAllPass1stOrder = 13,
    FPeakAddapt = 14,
    FZolderPeak = 15,
    FPasoBajoQ = 16,
    FPasoAltoQ = 17,
    FPasoBajo6dB = 18,
    FPasoAlto6dB = 19,
};
inline constexpr int FilterTypeCount = 20;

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

} // namespace korvel
