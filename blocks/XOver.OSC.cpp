// "/out*/xover": a crossover's way 0 out as an OSC message, and received ones applied.
#include "blocks/XOver.Intf.h"

#include "blocks/XOver.Impl.h"

#include "foundation/SafeCall.h"

#include <QLoggingCategory>

namespace korvel {

// Declares the category that the refusal log lines below write to.
Q_DECLARE_LOGGING_CATEGORY(lcXOver)

namespace {

// Both setters skip an index the method lacks, so a footprint with fewer parameters leaves the
// rest unset instead of failing.
void SetInt(IOSCMethod* AMethod, int AIndex, int AValue) {
    if (IOSCParameter* p = AMethod->Parameter(AIndex)) p->SetAsInt(AValue);
}
void SetFloat(IOSCMethod* AMethod, int AIndex, float AValue) {
    if (IOSCParameter* p = AMethod->Parameter(AIndex)) p->SetAsFloat(AValue);
}

// Arguments of a received "iiiiff".
struct TXOverArgs {
    int HType = 0, LType = 0, HOrder = 0, LOrder = 0;
    float HFrec = 0, LFrec = 0;
};

// The count and the tag of each of the first six parameters are checked before any value is read,
// so on false AArgs is untouched; parameters beyond the sixth are ignored.
bool ReadArgs(IOSCMethod* AMethod, TXOverArgs& AArgs) {
    static constexpr char Tags[] = "iiiiff";
    if (AMethod->OSCParameterCount() < 6) return false;
    for (int i = 0; i < 6; ++i) {
        IOSCParameter* p = AMethod->Parameter(i);
        if (!p || p->ParamType() != (Tags[i] == 'i' ? opInteger : opFloat)) return false;
    }
    AArgs.HType = AMethod->Parameter(0)->AsInt();
    AArgs.LType = AMethod->Parameter(1)->AsInt();
    AArgs.HOrder = AMethod->Parameter(2)->AsInt();
    AArgs.LOrder = AMethod->Parameter(3)->AsInt();
    AArgs.HFrec = AMethod->Parameter(4)->AsFloat();
    AArgs.LFrec = AMethod->Parameter(5)->AsFloat();
    return true;
}

} // namespace

// Parameter 0 is the Live flag, so each value sits one index above its place in the received form;
// AChIndex 0 gives "/out1/xover".
_XOverToOSC XOverToOSC = [](IXOver* AXOver, int AChIndex, IntfPtr<IOSCMethod>& AMethod) {
    AMethod = CreateOSCMethod();
    AMethod->FromFootprint(XOverFootprintTx, {QString::number(AChIndex + 1)});
    const TVia via = AXOver->getVias(0, 0);
    if (IOSCParameter* live = AMethod->Parameter(0)) live->SetAsBool(true);
    SetInt(AMethod.get(), 1, static_cast<int>(via.HighPass.FTipo));
    SetInt(AMethod.get(), 2, static_cast<int>(via.LowPass.FTipo));
    SetInt(AMethod.get(), 3, via.HighPass.FN);
    SetInt(AMethod.get(), 4, via.LowPass.FN);
    SetFloat(AMethod.get(), 5, via.HighPass.FFc);
    SetFloat(AMethod.get(), 6, via.LowPass.FFc);
};

// The whole message is refused before any crossover is touched when its arguments are not six of
// the right tags or either type is outside 0 .. 8; orders and frequencies are passed on as
// received and left to the way's own refusal rule.
_OSCToXOver OSCToXOver = [](IOSCServer* AServer, IOSCMethod* AMethod, int AChannelCount,
                            const TXOverOfChannel& AXOverOfChannel) {
    if (!AMethod) return;
    // The server's transmission stays held until the function returns, on every path, including
    // both refusals.
    const TTxHold hold(AServer);
    TXOverArgs args;
    if (!ReadArgs(AMethod, args)) {
        OSCLogRefused(
            "crossover arguments",
            [&] {
                return QStringLiteral(
                           "Crossover message %1 dropped: its arguments are not \"iiiiff\"")
                    .arg(OSCLogText(AMethod->OSCMethodAddress()));
            },
            &lcXOver());
        return;
    }
    if (!IsXOverType(args.HType) || !IsXOverType(args.LType)) {
        OSCLogRefused(
            "crossover family",
            [&] {
                // One pass: a "%2" received stays as it is.
                return QStringLiteral(
                           "Crossover message %1 dropped: type %2 or %3 names no filter family")
                    .arg(OSCLogText(AMethod->OSCMethodAddress()), QString::number(args.HType),
                         QString::number(args.LType));
            },
            &lcXOver());
        return;
    }
    const std::vector<int> channels =
        ReceivedChannelNumbers(AMethod, XOverFootprintRx, 0, AChannelCount, 0);
    // The ways a packet changes are designed and announced once, at the packet's end (at the
    // end of this message when it comes from no packet).
    for (int c : channels) {
        // A channel with no crossover or with no ways is skipped, and the other channels are still
        // applied.
        IXOver* xover = AXOverOfChannel ? AXOverOfChannel(c - 1) : nullptr;
        if (!xover || xover->GetNVias() < 1) continue;
        // Only a TXOver takes the held path; any other IXOver gets a plain setVias.
        auto* block = dynamic_cast<TXOver*>(xover);
        const TReceivedChangeHold held(block, xover, AServer);
        TVia via = xover->getVias(0, 0);
        // Types go before orders because SetN does nothing on an XBypass cut: HType 8 with HOrder
        // 4 leaves the high-pass at order 0.
        via.HighPass.SetTipo(static_cast<TTipoXover>(args.HType));
        via.LowPass.SetTipo(static_cast<TTipoXover>(args.LType));
        via.HighPass.SetN(args.HOrder);
        via.LowPass.SetN(args.LOrder);
        via.HighPass.FFc = args.HFrec;
        via.LowPass.FFc = args.LFrec;
        if (block)
            block->setViasHeld(0, 0, via);
        else
            xover->setVias(0, 0, via);
    }
};

} // namespace korvel
