// The delay block's outside input, picked by the first byte: 0 a stored block of the current
// form, 1 of the form before 2.0.0.20, anything else "/in*/delay" or "/out*/delay" bytes to a
// server with a block of each. Whatever arrives, a stored block is either refused (and left as
// it was) or loaded with a positive rate, ordered limits, a bounded channel count and delays
// within the limits; received delays stay within the limits, nothing is sent back, and the
// server's transmission is allowed again.
#include "blocks/Delays.Impl.h"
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
    IntfPtr<IDelay> In, Out;
    TFixture() {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "fuzz_delays";
            static char* argv[] = {name, nullptr};
            App = std::make_unique<QApplication>(argc, argv);
        }
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        SetExceptionReporter([](const QString&, const QString&) {});
        Loop = std::make_unique<blocktest::TOSCLoop>();
        Loop->On(OSCFootprint_DelayIn,
                 [this](IOSCServer* s, IOSCMethod* m) { OSCToDelayIn(s, In.get(), m); });
        Loop->On(OSCFootprint_DelayOut,
                 [this](IOSCServer* s, IOSCMethod* m) { OSCToDelayOut(s, Out.get(), m); });
    }
    void Reset() {
        Loop->Sent.clear();
        In = CreateDelay(DefaultVQCreators(), 8191, 0);
        Out = CreateDelay(DefaultVQCreators(), 700, 1);
        In->SetChannels(4);
        Out->SetChannels(8);
        for (IDelay* d : {In.get(), Out.get()}) {
            IntfPtr<IMsgServer> ms = FindPart<IInstance>(d)->MsgServer();
            ms->RegisterMsgHandler(
                msgDelayChanged,
                [this, d](IMsgServer*, const TGUID&, void*, TMsgParams p) {
                    IntfPtr<IOSCMethod> m = CreateOSCMethod();
                    DelayToOSCOut(d, *static_cast<int*>(p[1]), m.get());
                    Loop->TrySend(m.get());
                },
                TMsgOwner(this), nullptr);
        }
    }
};

void Check(IDelay* d) {
    if (!std::isfinite(d->GetFSample()) || d->GetFSample() <= 0) std::abort();
    if (d->DelayMin() > d->DelayMax()) std::abort();
    if (d->GetChannels() > TDelay::MaxDelayChannels) std::abort();
    for (int i = 0; i < d->GetChannels(); ++i) {
        const int v = d->getDelaysSamples(i);
        if (v < d->DelayMin() || v > d->DelayMax()) std::abort();
        (void)d->getDelaysMs(i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture f;
    f.Reset();
    IDelay* blocks[2] = {f.In.get(), f.Out.get()};
    const int channels[2] = {f.In->GetChannels(), f.Out->GetChannels()};
    fuzz::TBlockInputPaths paths{{2, 0, 0, 20}, {2, 0, 0, 19}, f.Loop.get(), {}, {}};
    for (IDelay* d : blocks)
        paths.Blocks.push_back(FindPart<IXMLPersist>(d).get());
    paths.Refused = [&](std::size_t i) {
        if (blocks[i]->GetChannels() != channels[i]) std::abort();
    };
    fuzz::RunBlockInput(data, size, paths);
    Check(f.In.get());
    Check(f.Out.get());
    return 0;
}
