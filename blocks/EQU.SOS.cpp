#include "blocks/EQU.SOS.h"

#include "blocks/Math.VectorState.h"
#include "foundation/SafeCall.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

constexpr double TwoPi = 6.283185307179586;

IntfPtr<IXMLAttribute> NeedAttribute(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode ? ANode->Attribute(AName) : IntfPtr<IXMLAttribute>();
    if (!a) throw Exception(QStringLiteral("Malformed section data: \"%1\" is missing").arg(AName));
    return a;
}

// The usual form of a design: b0 + b1 z^-1 + b2 z^-2 over 1 + a1c z^-1 + a2c z^-2.
struct TDesign {
    double b0 = 1, b1 = 0, b2 = 0, a1c = 0, a2c = 0;
};

// The exact inverse of a boost: numerator and denominator change places, scaled by b0.
TDesign Inverse(const TDesign& d) {
    TDesign r;
    r.b0 = 1.0 / d.b0;
    r.b1 = d.a1c / d.b0;
    r.b2 = d.a2c / d.b0;
    r.a1c = d.b1 / d.b0;
    r.a2c = d.b2 / d.b0;
    return r;
}

bool Finite(float v) {
    return std::isfinite(v);
}

// The equivalent Q of a first-order cut grows without bound near a quarter of the sample rate
// (and changes sign there). The design does not use it, but files, the wire and the editor
// carry it: it is kept finite, the largest float of its sign where it overflows; where it is
// not a number (a design that falls back to a bypass) the section keeps the Q it had, or the
// default one.
float FiniteEquivalentQ(double AQ, float AOld) {
    if (std::isnan(AQ)) return std::isfinite(AOld) ? AOld : 0.707f;
    constexpr double Largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(AQ, -Largest, Largest));
}

} // namespace

bool FilterTypeUsesQ(TFilterType AType) {
    switch (AType) {
    case FPeak:
    case FLowPass:
    case FHighPass:
    case FLowShelving:
    case FHighShelving:
    case FBandPass:
    case FNotch:
    case FAllPass:
    case FPeakAddapt:
    case FZolderPeak:
    case FPasoBajoQ:
    case FPasoAltoQ:
        return true;
    default:
        return false;
    }
}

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
    if (FUpdating <= 0) return;
    if (--FUpdating == 0) AfterChange();
}

void TSOS::Assign(ISOS* fromSOS) {
    if (!fromSOS) return;
    BeginUpdate();
    struct TEnd {
        TSOS* S;
        ~TEnd() {
            GuardedCall("TSOS.Assign", [this] { S->EndUpdate(); });
        }
    } end{this};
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
    struct TEnd {
        TSOS* S;
        ~TEnd() {
            GuardedCall("TSOS.LoadFromXML", [this] { S->AfterChange(); });
        }
    } end{this};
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

void TSOS::SetBypass() {
    FB0 = 1.0f;
    FB1 = FB2 = FA1 = FA2 = 0.0f;
}

bool TSOS::DesignIsMeaningful() const {
    if (!Finite(FFSample) || FFSample <= 0.0f) return false;
    if (!Finite(FFrec) || FFrec <= 0.0f || FFrec >= FFSample / 2.0f) return false;
    if (!Finite(FGdB)) return false;
    if (FilterTypeUsesQ(FTipoFiltro) && (!Finite(FQ) || FQ <= 0.0f)) return false;
    return true;
}

void TSOS::CalcCoefficients() {
    ClearUpperVectorState();
    FRefused = FTipoFiltro != FBypass && !DesignIsMeaningful();
    if (FTipoFiltro == FBypass || FRefused) {
        SetBypass();
        return;
    }
    // The design runs in double precision; the fields keep the intermediates rounded.
    const double w = TwoPi * static_cast<double>(FFrec) / static_cast<double>(FFSample);
    const double sw = std::sin(w), cw = std::cos(w);
    double al = sw / (2.0 * FQ);
    const double g = std::pow(10.0, FGdB / 20.0);
    double a = std::pow(10.0, FGdB / 40.0);
    omega = static_cast<float>(w);
    sinW = static_cast<float>(sw);
    cosW = static_cast<float>(cw);
    alpha = static_cast<float>(al);
    G = static_cast<float>(g);
    A = static_cast<float>(a);

    const double c = cw;
    const double Qd = FQ;
    TDesign d;
    bool bypass = false;

    auto peak = [&] {
        const double a0 = 1 + al / a;
        d.b0 = (1 + al * a) / a0;
        d.b1 = -2 * c / a0;
        d.b2 = (1 - al * a) / a0;
        d.a1c = -2 * c / a0;
        d.a2c = (1 - al / a) / a0;
    };
    auto firstOrderP = [&](double w) {
        const double K = std::tan(w / 2);
        return (1 - K) / (1 + K);
    };
    auto firstOrderShelf = [&](bool high) {
        const double p = firstOrderP(w);
        const double V = std::pow(10.0, std::fabs(static_cast<double>(FGdB)) / 20.0);
        const double H0 = V - 1;
        const double cc = high ? (1 + p) / 2 : (1 - p) / 2;
        d.b0 = 1 + H0 * cc;
        d.b1 = high ? -H0 * cc - p : H0 * cc - p;
        d.b2 = 0;
        d.a1c = -p;
        d.a2c = 0;
        if (FGdB < 0) d = Inverse(d);
    };

    switch (FTipoFiltro) {
    case FPeak:
        if (FGdB == 0.0f)
            bypass = true;
        else
            peak();
        break;
    case FLowPass:
    case FPasoBajoQ: {
        const double a0 = 1 + al;
        d.b0 = d.b2 = ((1 - c) / 2) / a0;
        d.b1 = (1 - c) / a0;
        d.a1c = -2 * c / a0;
        d.a2c = (1 - al) / a0;
        break;
    }
    case FHighPass:
    case FPasoAltoQ: {
        const double a0 = 1 + al;
        d.b0 = d.b2 = ((1 + c) / 2) / a0;
        d.b1 = -(1 + c) / a0;
        d.a1c = -2 * c / a0;
        d.a2c = (1 - al) / a0;
        break;
    }
    case FLowShelving:
    case FHighShelving: {
        if (FGdB == 0.0f) {
            bypass = true;
            break;
        }
        const double beta = (std::sqrt(a) / Qd) * sw;
        if (FTipoFiltro == FLowShelving) {
            const double a0 = (a + 1) + (a - 1) * c + beta;
            d.b0 = a * ((a + 1) - (a - 1) * c + beta) / a0;
            d.b1 = 2 * a * ((a - 1) - (a + 1) * c) / a0;
            d.b2 = a * ((a + 1) - (a - 1) * c - beta) / a0;
            d.a1c = -2 * ((a - 1) + (a + 1) * c) / a0;
            d.a2c = ((a + 1) + (a - 1) * c - beta) / a0;
        } else {
            const double a0 = (a + 1) - (a - 1) * c + beta;
            d.b0 = a * ((a + 1) + (a - 1) * c + beta) / a0;
            d.b1 = -2 * a * ((a - 1) + (a + 1) * c) / a0;
            d.b2 = a * ((a + 1) + (a - 1) * c - beta) / a0;
            d.a1c = 2 * ((a - 1) - (a + 1) * c) / a0;
            d.a2c = ((a + 1) - (a - 1) * c - beta) / a0;
        }
        break;
    }
    case FBandPass: {
        const double a0 = 1 + al;
        d.b0 = al / a0;
        d.b1 = 0;
        d.b2 = -al / a0;
        d.a1c = -2 * c / a0;
        d.a2c = (1 - al) / a0;
        break;
    }
    case FNotch: {
        const double a0 = 1 + al;
        d.b0 = d.b2 = 1 / a0;
        d.b1 = d.a1c = -2 * c / a0;
        d.a2c = (1 - al) / a0;
        break;
    }
    case FAllPass: {
        const double a0 = 1 + al;
        d.b0 = d.a2c = (1 - al) / a0;
        d.b1 = d.a1c = -2 * c / a0;
        d.b2 = 1;
        break;
    }
    case FLowPass1stOrder: {
        const double p = firstOrderP(w);
        d.b0 = d.b1 = (1 - p) / 2;
        d.b2 = 0;
        d.a1c = -p;
        d.a2c = 0;
        break;
    }
    case FHighPass1stOrder: {
        const double p = firstOrderP(w);
        d.b0 = (1 + p) / 2;
        d.b1 = -(1 + p) / 2;
        d.b2 = 0;
        d.a1c = -p;
        d.a2c = 0;
        break;
    }
    case FLowShelving1stOrder:
    case FHighShelving1stOrder:
        if (FGdB == 0.0f)
            bypass = true;
        else
            firstOrderShelf(FTipoFiltro == FHighShelving1stOrder);
        break;
    case FAllPass1stOrder: {
        const double C = 1 / std::tan(w / 2);
        const double r = (1 - C) / (1 + C);
        d.b0 = r;
        d.b1 = 1;
        d.b2 = 0;
        d.a1c = r;
        d.a2c = 0;
        break;
    }
    case FPeakAddapt: {
        if (FGdB == 0.0f) {
            bypass = true;
            break;
        }
        const double q = sw * Qd / w;
        if (g > 2)
            a = g / std::sqrt(g * g - 2);
        else if (g >= 0.5)
            a = std::sqrt(g);
        else
            a = g / std::sqrt(1 - 2 * g * g);
        al = sw / (2 * q);
        A = static_cast<float>(a);
        alpha = static_cast<float>(al);
        peak();
        break;
    }
    case FZolderPeak: {
        if (FGdB == 0.0f) {
            bypass = true;
            break;
        }
        const double K = std::tan(w / 2);
        const double V = std::pow(10.0, std::fabs(static_cast<double>(FGdB)) / 20.0);
        const double dd = 1 + K / Qd + K * K;
        d.b0 = (1 + V * K / Qd + K * K) / dd;
        d.b1 = 2 * (K * K - 1) / dd;
        d.b2 = (1 - V * K / Qd + K * K) / dd;
        d.a1c = 2 * (K * K - 1) / dd;
        d.a2c = (1 - K / Qd + K * K) / dd;
        if (FGdB < 0) d = Inverse(d);
        break;
    }
    case FPasoBajo6dB:
    case FPasoAlto6dB: {
        const double p = firstOrderP(w);
        d.b2 = 0;
        d.a1c = -p;
        d.a2c = 0;
        // These designs keep their type and set their own gain and equivalent Q, with no
        // notice.
        FGdB = 0.0f;
        double q = 0;
        if (FTipoFiltro == FPasoBajo6dB) {
            d.b0 = d.b1 = (1 - p) / 2;
            const double cc = std::sqrt(1 + p / (2 * d.b0));
            q = cc / ((1 / d.b0 - 1) - cc * cc);
        } else {
            d.b0 = (1 + p) / 2;
            d.b1 = -(1 + p) / 2;
            const double cc = std::sqrt(2 * d.b0 / (2 * d.b0 - p));
            const double t = cc / (2 * d.b0) - (cc * cc + 1) / (2 * cc);
            q = 1 / (2 * t);
        }
        FQ = FiniteEquivalentQ(q, FQ);
        break;
    }
    default:
        bypass = true;
        break;
    }

    if (bypass) {
        SetBypass();
        return;
    }
    const float b0 = static_cast<float>(d.b0), b1 = static_cast<float>(d.b1),
                b2 = static_cast<float>(d.b2), a1c = static_cast<float>(d.a1c),
                a2c = static_cast<float>(d.a2c);
    const bool finite = Finite(b0) && Finite(b1) && Finite(b2) && Finite(a1c) && Finite(a2c);
    // Poles strictly inside the unit circle (the stability triangle of the stored values).
    const bool stable = finite && std::fabs(a2c) < 1.0f && std::fabs(a1c) < 1.0f + a2c;
    if (!stable) {
        FRefused = true;
        SetBypass();
        return;
    }
    FB0 = b0;
    FB1 = b1;
    FB2 = b2;
    FA1 = -a1c;
    FA2 = -a2c;
}

bool SOSDesignHolds(TFilterType AType, float AFSample, float AFrec, float AGdB, float AQ) {
    IntfPtr<TSOS> s = TIaAObject::Create<TSOS>();
    s->BeginUpdate();
    s->SetFSample(AFSample);
    s->SetTipoFiltro(AType);
    s->Setfrec(AFrec);
    s->SetGdB(AGdB);
    s->SetQ(AQ);
    s->EndUpdate();
    return !s->DesignRefused();
}

_CreateSOS CreateSOS = [] { return IntfPtr<ISOS>(TIaAObject::Create<TSOS>()); };

} // namespace korvel
