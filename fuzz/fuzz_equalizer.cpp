// Equalisers fed from hostile input. The first byte chooses the path: even, the rest is a
// received OSC packet applied through OSCToEQOut and OSCToEQIn (two outputs and two inputs,
// one section pool); odd, the rest is an XML document loaded into a block. Afterwards every
// band is a valid section, each block's sums equal a fresh recomputation, and the pool holds
// exactly the bands that are not a bypass.
#include "FuzzDeviceInput.h"

#include "blocks/EQU.Basic.h"
#include "blocks/EQU.Parametric.h"
#include "blocks/EQU.SOSPool.h"
#include "osc/OSC.Server.h"

#include <QBuffer>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

using namespace korvel;

namespace {

// Every equaliser made here draws its sections from the one pool passed in, so the pool's list of
// held bands for each equaliser is what Check compares against.
IntfPtr<IEqualizer> NewEQ(int ABands, ISOSPool* APool) {
    IntfPtr<IEqualizer> eq = CreateEQParametric(DefaultVQCreators(), {}, GetFrequencyGen());
    eq->SetNBands(ABands);
    dynamic_cast<TEqualizer*>(eq.get())->SetSOSPool(APool);
    return eq;
}

// Rebuilds the response by adding each band's own response, on the handler's frequency grid, into
// zeroed arrays, and requires the block's stored sums to match within 0.01 dB and 0.001 in phase.
void Check(IEqualizer* AEQ, TSOSPool* APool) {
    IntfPtr<IFrequencyHandler> grid = AEQ->GetFrequencyHandler();
    const int n = grid->ResponsePointCount();
    std::vector<float> db(static_cast<std::size_t>(n)), ph(static_cast<std::size_t>(n));
    std::set<int> used;
    for (int b = 0; b < AEQ->NBands(); ++b) {
        IntfPtr<ISOS> s = AEQ->getSOS(0, b);
        if (static_cast<int>(s->TipoFiltro()) >= FilterTypeCount) std::abort();
        if (!std::isfinite(s->frec()) || !std::isfinite(s->GdB()) || !std::isfinite(s->Q()))
            std::abort();
        // Bypass bands need no pool section; every other band index must be held by the pool.
        if (s->TipoFiltro() != FBypass) used.insert(b);
        s->AggregateResponse(
            std::span<const float>(grid->getResponseHwArray(), static_cast<std::size_t>(n)),
            db.data(), ph.data(), false);
    }
    for (int i = 0; i < n; ++i)
        if (std::abs(AEQ->getResponseDB(0, i) - db[i]) > 1e-2f ||
            std::abs(AEQ->getResponsePhase(0, i) - ph[i]) > 1e-3f)
            std::abort();
    const auto held = APool->Held(dynamic_cast<TEqualizer*>(AEQ));
    // The size comparison catches repeats that the set would hide: a held list of {1, 1} against
    // used {1} gives equal sets but sizes 2 and 1.
    if (std::set<int>(held.begin(), held.end()) != used || held.size() != used.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static initialiser sets up the quiet application once per process, not once per input.
    static const bool setup = [] {
        fuzz::QuietApplication("fuzz_equalizer");
        return true;
    }();
    (void)setup;
    // An empty input has no first byte to choose a path.
    if (size == 0) return 0;
    // Six sections are shared among all the equalisers of one input, so on the OSC path 8 + 3 + 5
    // + 0 = 16 bands compete for them.
    IntfPtr<ISOSPool> poolIntf = CreateSOSPool(6);
    auto* pool = dynamic_cast<TSOSPool*>(poolIntf.get());
    const QByteArray input(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    if ((data[0] & 1) == 0) {
        IntfPtr<IEqualizer> outs[2] = {NewEQ(8, pool), NewEQ(3, pool)};
        IntfPtr<IEqualizer> ins[2] = {NewEQ(5, pool), NewEQ(0, pool)};
        IntfPtr<TOSCServer> server = TIaAObject::Create<TOSCServer>();
        // Applying a received packet must send nothing, so any outgoing bytes abort.
        server->SetOSCOnSendBytes([](IOSCServer*, const QByteArray&, bool&) { std::abort(); });
        IntfPtr<IOSCMethodReceiverDefault> receiver = CreateOSCMethodReceiver();
        // Channel numbers outside 0 to 1 map to null.
        auto outOf = [&](int c) { return c >= 0 && c < 2 ? outs[c].get() : nullptr; };
        auto inOf = [&](int c) { return c >= 0 && c < 2 ? ins[c].get() : nullptr; };
        receiver->AddOSCMethod(EQFootprint_Out,
                               [&](IOSCServer* S, IOSCMethod* M) { OSCToEQOut(S, M, 2, outOf); });
        receiver->AddOSCMethod(EQFootprint_In,
                               [&](IOSCServer* S, IOSCMethod* M) { OSCToEQIn(S, M, 2, inOf); });
        server->AddReceiver(receiver.get());
        server->ReceiveOSCBytes(input);
        server->RemoveReceiver(receiver.get());
        // Sending must not be left blocked once the packet has been applied.
        if (!server->IsTxAllowed()) std::abort();
        for (auto& eq : outs)
            Check(eq.get(), pool);
        for (auto& eq : ins)
            Check(eq.get(), pool);
        return 0;
    }
    // QBuffer needs a byte array it can point at, so the const input is copied first.
    QByteArray text = input;
    QBuffer stream(&text);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    IntfPtr<IEqualizer> eq = NewEQ(4, pool);
    IntfPtr<IEqualizer> other = NewEQ(2, pool);
    // Two 3 dB peak bands make the second equaliser hold two pool sections before the load, so
    // checking it afterwards shows whether the load took or freed sections that are not its own.
    for (int b = 0; b < 2; ++b) {
        IntfPtr<ISOS> s = other->getSOS(0, b);
        s->SetTipoFiltro(FPeak);
        s->SetGdB(3.0f);
    }
    // Bit 1 of the first byte picks the older version; a first byte of 3 loads the XML as version
    // 1.0, and a first byte of 1 loads it as version 3.0.
    const TVersion version = (data[0] & 2) ? TVersion{1, 0} : TVersion{3, 0};
    dynamic_cast<TEqualizer*>(eq.get())->LoadFromXML(node.get(), version);
    Check(eq.get(), pool);
    Check(other.get(), pool);
    return 0;
}
