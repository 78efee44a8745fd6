// The dynamics block's outside input, picked by the first byte: 0 a stored block in the
// current form, 1 in the older point form, anything else "/out*/dynamic" bytes to a server of
// three channels. Whatever arrives, the block must hold finite values and no lineal range it
// does not have; what arrives over OSC goes through the setters, so there the values must lie
// within their limits with the enabled thresholds in order, nothing may be sent back, and the
// server's transmission must be allowed again. A stored block is kept as it was stored.
#include "blocks/Dynamics.Impl.h"
#include "fuzz/FuzzBlockInput.h"

#include <QApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace korvel;

namespace {

struct TFixture {
    std::unique_ptr<QApplication> App;
    std::unique_ptr<blocktest::TOSCLoop> Loop;
    IntfPtr<ILimiterCompressor> Blocks[3];
    TFixture() {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "fuzz_dynamics";
            static char* argv[] = {name, nullptr};
            App = std::make_unique<QApplication>(argc, argv);
        }
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        SetExceptionReporter([](const QString&, const QString&) {});
        Loop = std::make_unique<blocktest::TOSCLoop>();
        Loop->On(OSCFootprint_Dynamic, [this](IOSCServer* s, IOSCMethod* m) {
            OSCToDynamic(s, m, 3, [this](int i) { return Blocks[i].get(); });
        });
    }
    void Reset() {
        Loop->Sent.clear();
        for (int i = 0; i < 3; ++i) {
            Blocks[i] = CreateLimiterCompressor(i == 1, DefaultVQCreators());
            // A device model sends every change; nothing may go out while applying.
            IntfPtr<IMsgServer> ms = FindPart<IInstance>(Blocks[i])->MsgServer();
            ILimiterCompressor* b = Blocks[i].get();
            ms->RegisterMsgHandler(
                msgDynamicChanged,
                [this, b, i](IMsgServer*, const TGUID&, void*, TMsgParams) {
                    IntfPtr<IOSCMethod> m = CreateOSCMethod();
                    DynamicToOSC(b, i, m.get());
                    Loop->TrySend(m.get());
                },
                TMsgOwner(this), nullptr);
        }
    }
};

void Check(ILimiterCompressor* b, bool ALimited) {
    const float values[] = {b->TAttack(),         b->TRelease(),        b->Gain(),
                            b->Lim_Threshold(),   b->Comp_Ratio(),      b->Comp_Threshold(),
                            b->GateNoise_Ratio(), b->Lineal_Threshold()};
    for (float v : values)
        if (!std::isfinite(v)) std::abort();
    if (b->Lineal_Enabled() && !b->Lineal_Allow()) std::abort();
    if (!ALimited) return;
    if (b->TAttack() < 2 || b->TRelease() < 1) std::abort();
    if (b->Comp_Ratio() < 1 || b->Comp_Ratio() > 10) std::abort();
    if (b->GateNoise_Ratio() < 1 || b->GateNoise_Ratio() > 10) std::abort();
    if (b->Limiter_Enabled() && (b->Lim_Threshold() < -80 || b->Lim_Threshold() > 5.2f))
        std::abort();
    if (b->Comp_Enabled() && b->Limiter_Enabled() && b->Comp_Threshold() >= b->Lim_Threshold())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture f;
    f.Reset();
    fuzz::TBlockInputPaths paths{{2, 0, 0, 1}, {1, 9, 13, 2}, f.Loop.get(), {}, {}};
    for (auto& b : f.Blocks)
        paths.Blocks.push_back(FindPart<IXMLPersist>(b).get());
    fuzz::RunBlockInput(data, size, paths);
    // Only the OSC path (a first byte above 1) goes through the setters.
    for (auto& b : f.Blocks)
        Check(b.get(), size > 0 && data[0] > 1);
    return 0;
}
