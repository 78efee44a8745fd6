/*
 * Turns a crossover way's two cuts into section designs and writes one design into a filter
 * section. DesignVia sizes the result from the way's section count, gives the low-pass cut the
 * leading entries and the high-pass cut the rest. A cut whose type has no family for its side
 * leaves its entries default-constructed.
 */
#include "blocks/XOver.Design.h"

#include <optional>

namespace korvel {

namespace {

// The family of a cut of the given side; none for custom, bypass, the other side's types and
// ordinals of no family.
std::optional<TXOverFamily> FamilyOf(TTipoXover ATipo, bool ALow) {
    // Types are matched per side, so a high-pass type handed in as a low cut gives no family.
    if (ATipo == (ALow ? XButtL : XButtH)) return TXOverFamily::Butterworth;
    if (ATipo == (ALow ? XLRL : XLRH)) return TXOverFamily::LinkwitzRiley;
    if (ATipo == (ALow ? XBesselL : XBesselH)) return TXOverFamily::Bessel;
    return std::nullopt;
}

void DesignCut(const TXOverCorte& ACut, float AFs, bool ALow, std::span<TXOverSection> ASections) {
    if (const auto family = FamilyOf(ACut.FTipo, ALow))
        DesignXOverCut(*family, ACut.FN, ACut.FFc, AFs, ALow, ASections);
}

} // namespace

std::vector<TXOverSection> DesignVia(const TVia& AVia, float AFs) {
    std::vector<TXOverSection> sections(static_cast<std::size_t>(AVia.SectionCount()));
    const auto low = static_cast<std::size_t>(AVia.LowPass.SectionCount());
    std::span<TXOverSection> all(sections);
    DesignCut(AVia.LowPass, AFs, true, all.first(low));
    DesignCut(AVia.HighPass, AFs, false, all.subspan(low));
    return sections;
}

void ApplySection(ISOS* ASection, const TXOverSection& ADesign) {
    if (!ASection) return;
    TSOSUpdate update(ASection);
    ASection->SetTipoFiltro(ADesign.Type);
    ASection->Setfrec(ADesign.Frec);
    ASection->SetGdB(ADesign.GdB);
    ASection->SetQ(ADesign.Q);
}

} // namespace korvel
