// A crossover from hostile input. The first byte picks the door:
//   0: an OSC packet through the decoder to "/out*/xover" of three crossovers;
//   1: a stored block in the current XML form; 2: the same in the form before 2.0.0.1.
// Whatever arrives, every way stays within its limits (a count of 0 to the maximum, orders
// 0 to 8, types that name a family, frequencies that are numbers and not negative), the
// server may send again afterwards, and a block that loaded saves a document that loads back
// to the same ways.
#include "blocks/XOver.Impl.h"
#include "osc/OSC.ServerList.h"

#include <QBuffer>
#include <QGuiApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace korvel;

namespace {

IntfPtr<TXOver> NewXOver(int AWays) {
    IntfPtr<IXOver> x = CreateXOver(DefaultVQCreators(), GetFrequencyGen());
    IntfPtr<TXOver> impl(dynamic_cast<TXOver*>(x.get()));
    impl->SetNVias(AWays);
    return impl;
}

void CheckCut(const TXOverCorte& ACut) {
    if (!IsXOverType(ACut.FTipo)) std::abort();
    if (ACut.FN < 0 || ACut.FN > 8) std::abort();
    if (ACut.FTipo == XBypass && ACut.FN != 0) std::abort();
    if (!std::isfinite(ACut.FFc) || ACut.FFc < 0) std::abort();
}

void CheckWays(TXOver* X) {
    if (X->GetNVias() < 0 || X->GetNVias() > XOverMaxVias) std::abort();
    for (int ch = 0; ch < 2; ++ch)
        for (int w = 0; w < X->GetNVias(); ++w) {
            const TVia v = X->getVias(ch, w);
            CheckCut(v.LowPass);
            CheckCut(v.HighPass);
            for (int i = 0; i < 500; ++i)
                if (std::isnan(X->getResponseDB(w, i))) std::abort();
        }
}

struct TFixture {
    std::unique_ptr<QGuiApplication> App;
    IntfPtr<IOSCServerList> List = TIaAObject::Create<TOSCServerList>();
    IntfPtr<IOSCServer> Server;
    IntfPtr<IOSCMethodReceiverDefault> Receiver;
    std::vector<IntfPtr<TXOver>> XOvers;

    TFixture() {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "fuzz_xover";
            static char* argv[] = {name, nullptr};
            App = std::make_unique<QGuiApplication>(argc, argv);
        }
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        IOSCServerList* list = List.get();
        Server = CreateOSCServer([list] { return list; });
        Server->SetOnOSCReceiveError([](IOSCServer*, const QString&) {});
        Receiver = CreateOSCMethodReceiver();
        for (int i = 0; i < 3; ++i)
            XOvers.push_back(NewXOver(i == 2 ? 0 : 1));
        Receiver->AddOSCMethod(XOverFootprintRx, [this](IOSCServer* S, IOSCMethod* M) {
            OSCToXOver(S, M, 4, [this](int c) -> IXOver* {
                return c >= 0 && c < 3 ? XOvers[static_cast<std::size_t>(c)].get() : nullptr;
            });
        });
        Server->AddReceiver(Receiver.get());
    }
};

void LoadDocument(const std::uint8_t* AData, std::size_t ASize, bool AOlder) {
    QByteArray input(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    QBuffer stream(&input);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        return;
    }
    const TVersion version = AOlder ? TVersion{2, 0, 0, 0} : TVersion{2, 0, 0, 1};
    const TXMLParams params{const_cast<TVersion*>(&version)};
    IntfPtr<TXOver> x = NewXOver(1);
    x->setVias(0, 0, TVia{{2, 1000, XButtL}, {0, 100, XBypass}});
    const TVia before = x->getVias(0, 0);
    try {
        x->LoadFromXML(node.get(), params);
    } catch (const Exception&) {
        // Refused documents change nothing.
        if (x->GetNVias() != 1 || !(x->getVias(0, 0) == before)) std::abort();
        return;
    }
    CheckWays(x.get());
    IntfPtr<IXMLNode> again = CreateXMLNode(nullptr);
    again->SetNodeName(QStringLiteral("Object"));
    x->SaveToXML(again.get());
    IntfPtr<TXOver> copy = NewXOver(0);
    const TVersion current{2, 0, 0, 1};
    copy->LoadFromXML(again.get(), {const_cast<TVersion*>(&current)});
    if (copy->GetNVias() != x->GetNVias()) std::abort();
    for (int w = 0; w < x->GetNVias(); ++w)
        if (!(copy->getVias(0, w) == x->getVias(0, w))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture f;
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0:
        f.Server->ReceiveOSCBytes(data + 1, size - 1);
        if (!f.Server->IsTxAllowed()) std::abort();
        for (auto& x : f.XOvers)
            CheckWays(x.get());
        break;
    case 1:
        LoadDocument(data + 1, size - 1, false);
        break;
    case 2:
        LoadDocument(data + 1, size - 1, true);
        break;
    }
    return 0;
}
