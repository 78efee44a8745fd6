// Gain and mixer input from hostile bytes. The first byte picks the way in:
// - 0 to 8: the rest is one OSC message, decoded and handed to one of the six gain or three
//   mixer receive routines (any address, so name parameters of any shape, and any arguments);
//   afterwards transmission is allowed again, every level is a finite factor of at least 0
//   and nothing is inverted that cannot be;
// - 9 to 12: the rest is an XML document loaded into a gain block and a mixer, as current or
//   older data; a load either succeeds within the size cap or is refused and changes nothing
//   (the block saves the same document as before).
#include "blocks/Gains.h"
#include "blocks/Mixer.h"
#include "osc/OSC.ServerList.h"

#include <QBuffer>
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace korvel;

namespace {

void Check(bool AOk) {
    if (!AOk) std::abort();
}

void CheckGain(IGain* AGain) {
    Check(std::isfinite(AGain->Value()) && AGain->Value() >= 0.0f);
    Check(AGain->CanInvert() || !AGain->Invert());
}

void CheckGains(TGains* AGains) {
    Check(AGains->NChannels() >= 0 && AGains->NChannels() <= MaxStoredChannels);
    CheckGain(AGains->Master().get());
    for (int i = 0; i < AGains->NChannels(); ++i)
        CheckGain(AGains->getChannels(i).get());
}

void CheckMixer(TMixer* AMixer) {
    Check(AMixer->NInputs() <= MaxStoredChannels && AMixer->NOutputs() <= MaxStoredChannels);
    CheckGain(AMixer->Master().get());
    for (int o = 0; o < AMixer->NOutputs(); ++o)
        for (int i = 0; i < AMixer->NInputs(); ++i)
            CheckGain(AMixer->getOutputChannels(o, i).get());
}

// What the block would save: equal texts, equal state.
QByteArray Saved(IXMLPersist* ABlock) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Block"));
    ABlock->SaveToXML(node.get());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    node->SaveToStream(out);
    return out.data();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qInstallMessageHandler(Quiet), true);
    (void)quiet;
    if (size < 1) return 0;
    const int way = data[0] % 13;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));

    auto gains = TIaAObject::Create<TGains>(DefaultVQCreators());
    gains->SetNChannels(4);
    gains->SetHasMaster(true);
    auto mixer = TIaAObject::Create<TMixer>(DefaultVQCreators(), [] { return CreateGain(); });
    mixer->SetNInputs(3);
    mixer->SetNOutputs(2);
    mixer->SetHasMaster(true);

    if (way <= 8) {
        IntfPtr<IOSCMethod> method = CreateOSCMethod();
        if (!method->FromOSCBytes(rest, false)) return 0;
        auto list = TIaAObject::Create<TOSCServerList>();
        IOSCServerList* l = list.get();
        IntfPtr<IOSCServer> server = CreateOSCServer([l] { return l; });
        const _OSCToGains gainRoutines[] = {OSCToGainOut, OSCToGainValueOut, OSCToGainMuteOut,
                                            OSCToGainIn,  OSCToGainValueIn,  OSCToGainMuteIn};
        const _OSCToMixer mixerRoutines[] = {OSCToMixer, OSCToMixerValue, OSCToMixerMute};
        if (way < 6)
            gainRoutines[way](server.get(), gains.get(), method.get());
        else
            mixerRoutines[way - 6](server.get(), mixer.get(), method.get());
        Check(server->IsTxAllowed());
        CheckGains(gains.get());
        CheckMixer(mixer.get());
        return 0;
    }

    QByteArray text = rest;
    QBuffer stream(&text);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    TVersion version =
        VersionStrToArray(way % 2 == 0 ? QStringLiteral("1.0.0.0") : QStringLiteral("2.1.0.0"));
    const TXMLParams params{&version};
    IXMLPersist* block =
        way <= 10 ? static_cast<IXMLPersist*>(gains.get()) : static_cast<IXMLPersist*>(mixer.get());
    const QByteArray before = Saved(block);
    try {
        block->LoadFromXML(node.get(), params);
    } catch (const Exception&) {
        Check(Saved(block) == before);
    }
    CheckGains(gains.get());
    CheckMixer(mixer.get());
    return 0;
}
