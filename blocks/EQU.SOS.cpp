/*
 * Keeps the settings of one biquad section, recomputes its coefficients through DesignBiquad when
 * a setting changes, and notifies listeners before and after each change. Setters go through
 * Change, which brackets the assignment with BeforeChange and AfterChange. BeginUpdate and
 * EndUpdate nest: a batch fires the before-notice once at the first Begin, and one recomputation
 * and one change notice at the last End. Settings are saved and loaded as XML attributes. The
 * response is handed to the worker pool with the current coefficients.
 */
#include "blocks/EQU.SOS.h"

#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"

namespace korvel {

namespace {

IntfPtr<IXMLAttribute> NeedAttribute(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode ? ANode->Attribute(AName) : IntfPtr<IXMLAttribute>();
    // A missing node or attribute aborts loading with an exception that names the attribute.
    if (!a) throw Exception(QStringLiteral("Malformed section data: \"%1\" is missing").arg(AName));
    return a;
}

} // namespace

TSOS::TSOS() {
    CalcCoefficients();
}

void TSOS::BeforeChange() {
    if (FUpdating == 0 && FOnBeforeChange) FOnBeforeChange(this);
}

void TSOS::AfterChange() {
    if (FUpdating != 0) return;
    CalcCoefficients();
    if (FOnChange) FOnChange(this);
}

template <class T> void TSOS::Change(T& AField, T AValue) {
    BeforeChange();
    AField = AValue;
    AfterChange();
}

void TSOS::SetFSample(float AValue) {
    if (AValue != FFSample) Change(FFSample, AValue);
}

void TSOS::SetTipoFiltro(TFilterType AValue) {
    if (AValue != FTipoFiltro) Change(FTipoFiltro, AValue);
}

void TSOS::SetGdB(float AValue) {
    if (AValue != FGdB) Change(FGdB, AValue);
}

void TSOS::SetQ(float AValue) {
    // A zero Q, like a zero frequency below, is ignored, so the section keeps its previous value.
    if (AValue != FQ && AValue != 0.0f) Change(FQ, AValue);
}

void TSOS::Setfrec(float AValue) {
    if (AValue != FFrec && AValue != 0.0f) Change(FFrec, AValue);
}

void TSOS::BeginUpdate() {
    if (FUpdating == 0) BeforeChange();
    ++FUpdating;
}

void TSOS::EndUpdate() {
    // An unmatched EndUpdate is ignored instead of driving the counter below zero.
    if (FUpdating <= 0) return;
    if (--FUpdating == 0) AfterChange();
}

void TSOS::Assign(ISOS* fromSOS) {
    if (!fromSOS) return;
    // The fields are written directly, so no setter fires for each field. The sample rate is left
    // as it was.
    const TSOSUpdate update(this);
    FTipoFiltro = fromSOS->TipoFiltro();
    FGdB = fromSOS->GdB();
    FQ = fromSOS->Q();
    FFrec = fromSOS->frec();
}

void TSOS::AggregateResponse(std::span<const float> Hw, float* ResponseDB, float* ResponsePhase,
                             bool DeleteResponse) {
    AggregateSOSResponse(Coefficients(), Hw, ResponseDB, ResponsePhase, DeleteResponse);
}

void TSOS::SaveToXML(IXMLNode* ANode) {
    ANode->AddAttribute(QStringLiteral("Type"))->SetAsInt(static_cast<int>(FTipoFiltro));
    ANode->AddAttribute(QStringLiteral("F"))->SetAsFloat(FFrec);
    ANode->AddAttribute(QStringLiteral("GdB"))->SetAsFloat(FGdB);
    ANode->AddAttribute(QStringLiteral("Q"))->SetAsFloat(FQ);
}

void TSOS::LoadFromXML(IXMLNode* ANode, const TVersion& AVersion) {
    BeforeChange();
    // AfterChange is tied to scope exit, so it still recomputes and notifies when a missing
    // attribute throws partway through.
    const TScopeExit end("TSOS.LoadFromXML", [this] { AfterChange(); });
    const int type = NeedAttribute(ANode, QStringLiteral("Type"))->AsInt();
    // An ordinal no design has reads as a bypass.
    FTipoFiltro = (type >= 0 && type < FilterTypeCount) ? static_cast<TFilterType>(type) : FBypass;
    const bool decimalText = IsVersionLower(AVersion, QStringLiteral("2.0.0.1"));
    auto read = [&](const QString& AName) {
        IntfPtr<IXMLAttribute> a = NeedAttribute(ANode, AName);
        return static_cast<float>(decimalText ? a->AsFloatDirect() : a->AsFloat());
    };
    FFrec = read(QStringLiteral("F"));
    FGdB = read(QStringLiteral("GdB"));
    FQ = read(QStringLiteral("Q"));
}

void TSOS::CalcCoefficients() {
    // The design can alter gain and Q, and these are written back, so the getters may return
    // values other than the ones that were set.
    const TBiquadDesign d = DesignBiquad(TBiquadSettings{FTipoFiltro, FFSample, FFrec, FGdB, FQ});
    if (d.Intermediates) {
        omega = d.Intermediates->omega;
        sinW = d.Intermediates->sinW;
        cosW = d.Intermediates->cosW;
        alpha = d.Intermediates->alpha;
        G = d.Intermediates->G;
        A = d.Intermediates->A;
    }
    // The first-order cuts set their own gain and equivalent Q, with no notice.
    FGdB = d.GdB;
    FQ = d.Q;
    FB0 = d.Coefficients.b0;
    FB1 = d.Coefficients.b1;
    FB2 = d.Coefficients.b2;
    FA1 = d.Coefficients.a1;
    FA2 = d.Coefficients.a2;
}

_CreateSOS CreateSOS = [] { return IntfPtr<ISOS>(TIaAObject::Create<TSOS>()); };

} // namespace korvel
