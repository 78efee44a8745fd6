// The crossover interface unit: the cut families, a way's two cuts, the crossover block's
// interface and messages, its OSC footprints, and the routine variables through which the
// block is created and travels over OSC.
#pragma once

#include "blocks/EQU.Intf.h"
#include "osc/Intf.OSC.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace korvel {

// A cut's family and side; the ordinal is what files and OSC carry.
enum TTipoXover : std::uint8_t {
    XButtL = 0,
    XButtH = 1,
    XLRL = 2,
    XLRH = 3,
    XBesselL = 4,
    XBesselH = 5,
    XCustomL = 6, // sections reserved, not designed
    XCustomH = 7,
    XBypass = 8, // no cut
};
inline constexpr int XOverTypeCount = 9;
// What a cut read from outside holds when its type names no family: the block refuses it.
inline constexpr TTipoXover XOverInvalidType = static_cast<TTipoXover>(0xFF);
// Whether an ordinal read from outside names a family.
inline constexpr bool IsXOverType(int AValue) {
    return AValue >= 0 && AValue < XOverTypeCount;
}

// One cut: order, cut frequency and family.
struct TXOverCorte {
    std::int32_t FN = 0;
    float FFc = 0.0f;
    TTipoXover FTipo = XBypass;

    // No effect while the type is XBypass.
    void SetN(std::int32_t AValue) {
        if (FTipo != XBypass) FN = AValue;
    }
    // XBypass also sets the order to 0.
    void SetTipo(TTipoXover AValue) {
        FTipo = AValue;
        if (AValue == XBypass) FN = 0;
    }
    // Sections of the cut: the order halved, rounded up (none for a negative order).
    int SectionCount() const { return FN > 0 ? FN / 2 + FN % 2 : 0; }
    friend bool operator==(const TXOverCorte&, const TXOverCorte&) = default;
};

// One way: its low-pass and high-pass cut.
struct TVia {
    TXOverCorte LowPass;
    TXOverCorte HighPass;

    int SectionCount() const { return LowPass.SectionCount() + HighPass.SectionCount(); }
    friend bool operator==(const TVia&, const TVia&) = default;
    // Children "LPF" and "HPF", each with "Type", "Order" and "Frec".
    void SaveToXML(IXMLNode* ANode) const;
    // Reads "Frec" as decimal text when ADecimalText (documents older than 2.0.0.1). Raises
    // EXOver for a missing cut node.
    void LoadFromXML(IXMLNode* ANode, bool ADecimalText);
};

using ISOSArray = std::vector<IntfPtr<ISOS>>;

class IXOver : public virtual IFreqResponse {
public:
    static constexpr TGUID IID = TGUID::parse("{6EAF3B1C-8A78-4C2B-9313-EAF94A9299FF}");
    virtual TStereoMode StereoMode() = 0;
    virtual void SetStereoMode(TStereoMode Value) = 0;
    virtual int GetNVias() = 0;
    virtual void SetNVias(int Value) = 0;
    virtual int NFiltrosVia() = 0;
    virtual void SetNFiltrosVia(int Value) = 0;
    virtual TVia getVias(int Ch, int Index) = 0;
    virtual void setVias(int Ch, int Index, const TVia& Valor) = 0;
    // Way Index of channel 0 designed into new sections the caller owns.
    virtual void getViaSOS(int Index, ISOSArray& ASections) = 0;

    int NVias() { return GetNVias(); }
};

// Messages of the crossover (first parameter the block's IXOver*).
// (IXOver*, int channel, int way index)
inline constexpr TGUID msgXOverViaChanged = TGUID::parse("{00000004-0000-0001-0000-000000000000}");
// (IXOver*)
inline constexpr TGUID msgXOverNViasChanged =
    TGUID::parse("{00000004-0000-0002-0000-000000000000}");
// (IXOver*): a way change the section pool could not hold.
inline constexpr TGUID msgXOverMaxFilters = TGUID::parse("{00000004-0000-0003-0000-000000000000}");

// "/out*/xover" as received ("iiiiff") and as sent ("Tiiiiff").
extern const TOSCMethodFootprint XOverFootprintRx;
extern const TOSCMethodFootprint XOverFootprintTx;

// The most ways a file, the clipboard or a device model may give a block: far above any model.
inline constexpr int XOverMaxVias = 64;

class EXOver : public Exception {
public:
    using Exception::Exception;
};

using _CreateXOver =
    std::function<IntfPtr<IXOver>(const TCreateRec& ANHCreators, IFrequencyGenerator* AFreqGen)>;
extern _CreateXOver CreateXOver;

// Way 0 of channel 0 of AXOver as "/out<AChIndex + 1>/xover" ("Tiiiiff", Live true) in
// AMethod, made anew.
using _XOverToOSC = std::function<void(IXOver* AXOver, int AChIndex, IntfPtr<IOSCMethod>& AMethod)>;
extern _XOverToOSC XOverToOSC;

// Applies a received "/out*/xover" ("iiiiff") to way 0 of the crossovers of the channels it
// names (1 .. AChannelCount), with the server's transmission held meanwhile.
using TXOverOfChannel = std::function<IXOver*(int AChIndex)>;
using _OSCToXOver = std::function<void(IOSCServer* AServer, IOSCMethod* AMethod, int AChannelCount,
                                       const TXOverOfChannel& AXOverOfChannel)>;
extern _OSCToXOver OSCToXOver;

} // namespace korvel
