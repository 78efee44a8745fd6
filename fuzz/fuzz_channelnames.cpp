// Channel names as a device sends them: bytes through the OSC decoder to the handlers of
// "/in*/setName" and "/out*/setName" of a channel set of 4 inputs and 6 outputs, some not
// created. A name may only land on a created channel, nothing may be sent back, and the
// server's transmission must be allowed again after every packet.
#include "tests/blocks/ChannelTestSupport.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

struct TFixture {
    std::unique_ptr<QGuiApplication> App;
    std::unique_ptr<TChanneledDevice> Dev;
    TFixture() {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "fuzz_channelnames";
            static char* argv[] = {name, nullptr};
            App = std::make_unique<QGuiApplication>(argc, argv);
        }
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        Dev = std::make_unique<TChanneledDevice>(4, 6, true, false);
        IntfPtr<IChannel> ch;
        for (int i : {0, 2, 3})
            Dev->Set->CreateChannel(nullptr, i, ch, false, ctInput);
        for (int i : {0, 1, 4})
            Dev->Set->CreateChannel(nullptr, i, ch, false, ctOutput);
        THasChannels::NamesPause = nullptr;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture f;
    f.Dev->Device->Server->ReceiveOSCBytes(data, size);
    if (!f.Dev->Device->Server->IsTxAllowed()) std::abort();
    if (!f.Dev->Device->Sent.isEmpty()) std::abort();
    // A name from the device is kept without C0 controls and DEL, at most 64 characters.
    auto fits = [](IChannel* ACh) {
        const QString name = ACh->ChName();
        if (name.size() > OSCReceivedNameMax) return false;
        for (const QChar c : name)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        return true;
    };
    for (int i : {0, 2, 3})
        if (!fits(f.Dev->Set->getInputs(i).get())) std::abort();
    for (int i : {0, 1, 4})
        if (!fits(f.Dev->Set->getOutputs(i).get())) std::abort();
    for (int i : {1})
        if (f.Dev->Set->getInputs(i)) std::abort();
    for (int i : {2, 3, 5})
        if (f.Dev->Set->getOutputs(i)) std::abort();
    return 0;
}
