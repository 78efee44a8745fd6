// TSOS: one biquad section. Its coefficients come from one of twenty designs; see EQU.Intf.h
// for the sign convention of a1 and a2.
//
// Inputs that make a design meaningless (a sample rate of 0 or less, a frequency of 0 or less
// or at or above half the sample rate, a Q of 0 or less for a design that uses Q, a non-finite
// value) give the bypass coefficients, and so does any design whose coefficients come out
// non-finite or with a pole on or outside the unit circle: a block's running sums never see
// a NaN or an unstable section.
#pragma once

#include "blocks/EQU.Intf.h"
#include "blocks/EQU.SOS.Response.h"

namespace korvel {

class TSOS : public TIaAObject, public virtual ISOS {
    KORVEL_INTERFACES(TIaAObject, ISOS)
public:
    TSOS();

    float FSample() override { return FFSample; }
    void SetFSample(float AValue) override;
    TFilterType TipoFiltro() override { return FTipoFiltro; }
    void SetTipoFiltro(TFilterType AValue) override;
    float GdB() override { return FGdB; }
    void SetGdB(float AValue) override;
    float Q() override { return FQ; }
    void SetQ(float AValue) override;
    float frec() override { return FFrec; }
    void Setfrec(float AValue) override;
    float b0() override { return FB0; }
    float b1() override { return FB1; }
    float b2() override { return FB2; }
    float a1() override { return FA1; }
    float a2() override { return FA2; }
    TSOSNotifyEvent OnChange() override { return FOnChange; }
    void SetOnChange(TSOSNotifyEvent AValue) override { FOnChange = std::move(AValue); }
    TSOSNotifyEvent OnBeforeChange() override { return FOnBeforeChange; }
    void SetOnBeforeChange(TSOSNotifyEvent AValue) override { FOnBeforeChange = std::move(AValue); }
    void BeginUpdate() override;
    void EndUpdate() override;
    void Assign(ISOS* fromSOS) override;
    void AggregateResponse(std::span<const float> Hw, float* ResponseDB, float* ResponsePhase,
                           bool DeleteResponse) override;
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TVersion& AVersion) override;

    TSOSCoefficients Coefficients() const { return TSOSCoefficients{FB0, FB1, FB2, FA1, FA2}; }
    // Recomputes the coefficients from the fields.
    void CalcCoefficients();
    // Whether the last design fell back to a bypass because its inputs or its result were of
    // no use (not the bypass that a design itself gives, as a peak of 0 dB).
    bool DesignRefused() const { return FRefused; }

private:
    void BeforeChange();
    void AfterChange();
    template <class T> void Change(T& AField, T AValue);
    void SetBypass();
    bool DesignIsMeaningful() const;

    // Design intermediates.
    float omega = 0, sinW = 0, cosW = 0, alpha = 0, G = 1, A = 1;

    float FFSample = 48000.0f;
    TFilterType FTipoFiltro = FBypass;
    float FGdB = 0.0f;
    float FQ = 0.707f;
    float FFrec = 1000.0f;
    float FB0 = 1.0f, FB1 = 0.0f, FB2 = 0.0f, FA1 = 0.0f, FA2 = 0.0f;
    TSOSNotifyEvent FOnChange;
    TSOSNotifyEvent FOnBeforeChange;
    int FUpdating = 0;
    bool FRefused = false;
};

// Whether the filter type uses Q in its design.
bool FilterTypeUsesQ(TFilterType AType);

// Whether a section of these settings gets its type's own coefficients rather than the bypass
// that stands in for a design of no meaning or of a pole on or outside the unit circle.
bool SOSDesignHolds(TFilterType AType, float AFSample, float AFrec, float AGdB, float AQ);

} // namespace korvel
