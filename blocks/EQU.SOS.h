// TSOS: one biquad section. It keeps its settings and notifies its listeners; its coefficients
// come from one of the twenty designs of the DSP layer (blocks/dsp/Biquad.h, which also gives
// the sign convention of a1 and a2 and the inputs that give a bypass), its response from the
// response arithmetic (blocks/dsp/Response.h) on the eight workers.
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
    // Recomputes the coefficients from the fields (DesignBiquad).
    void CalcCoefficients();

private:
    void BeforeChange();
    void AfterChange();
    template <class T> void Change(T& AField, T AValue);

    // Design intermediates, as the last design that computed them left them.
    float omega = 0, sinW = 0, cosW = 0, alpha = 0, G = 1, A = 1;

    float FFSample = TBiquadSettings{}.FSample;
    TFilterType FTipoFiltro = TBiquadSettings{}.Type;
    float FGdB = TBiquadSettings{}.GdB;
    float FQ = TBiquadSettings{}.Q;
    float FFrec = TBiquadSettings{}.Frec;
    float FB0 = 1.0f, FB1 = 0.0f, FB2 = 0.0f, FA1 = 0.0f, FA2 = 0.0f;
    TSOSNotifyEvent FOnChange;
    TSOSNotifyEvent FOnBeforeChange;
    int FUpdating = 0;
};

} // namespace korvel
