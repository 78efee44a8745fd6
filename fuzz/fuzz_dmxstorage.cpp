// The memory backup and restore of a scene-memory device, with hostile answers: the storage
// delegate sends its requests over a loopback link to a simulated device, and each answer
// comes back through the OSC decoder. The input says, request by request, what comes back:
//   byte 0   bit 0: restore (else backup); bit 1: the full memory of the scene-memory node
//            (100 shows, 100 scenes: 52500 bytes), else 3 shows and 4 scenes;
//            bits 2..4: how the device behaves when it answers (its modes, 0 = as it should)
//   byte 1   seed of the memory's pattern
//   then one record per datagram the delegate sends (once the records run out, the device
//   answers as it should):
//     k % 4 == 0  the device answers
//     k % 4 == 1  u16 (little-endian) length L, L bytes: these come back instead of an answer
//     k % 4 == 2  nothing comes back (the operator interrupts the wait from the progress
//                 window)
//     k % 4 == 3  the device answers, then u16 L and L bytes come back as well
// Whatever comes back: a backup either ends with the whole memory in the stream (exactly the
// device's when only its own answers came) or raises and writes nothing; a restore either
// ends with the device holding the file (when only its answers came) or raises; no transfer
// stays open, and datagrams after the end find no transfer to change.
#include "dmx/DMX.Storage.OSC.h"
#include "foundation/ProgressManager.h"
#include "foundation/SafeCall.h"
#include "tests/dmx/SimulatedMemoryDevice.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <functional>

using namespace korvel;
using namespace korvel::test;

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void Setup() {
    static int argc = 1;
    static char name[] = "fuzz_dmxstorage";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = nullptr;
    if (app) return;
    qInstallMessageHandler(Quiet);
    app = new QCoreApplication(argc, argv);
    // A manager that the operator of this program, OperatorInterrupts(), can interrupt.
    class TInterruptible final : public TProgressManager {
    public:
        bool OperatorCanInterrupt() const override { return true; }
    };
    BindProgressManager(
        [] { return IntfPtr<TProgressManager>(TIaAObject::Create<TInterruptible>()); });
}

// The operator cancels from the progress window (one without a window here).
void OperatorInterrupts() {
    if (auto* m = dynamic_cast<TProgressManager*>(GetProgressManager().get()))
        m->RequestInterrupt();
}

// Runs a transfer: true when it ended well; a failure always says why.
bool Transfer(const std::function<void()>& ARun) {
    try {
        ARun();
    } catch (const Exception& e) {
        if (e.Message().isEmpty()) std::abort();
        return false;
    }
    return true;
}

class TReader {
public:
    TReader(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
    bool AtEnd() const { return FAt >= FSize; }
    std::uint8_t Byte() { return AtEnd() ? 0 : FData[FAt++]; }
    QByteArray Bytes() {
        const std::size_t wanted = std::size_t(Byte()) | (std::size_t(Byte()) << 8);
        const std::size_t n = std::min(wanted, FSize - std::min(FAt, FSize));
        QByteArray r(reinterpret_cast<const char*>(FData + FAt), qsizetype(n));
        FAt += n;
        return r;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FAt = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    if (size < 2) return 0;
    TReader in(data, size);
    const std::uint8_t flags = in.Byte();
    const int seed = in.Byte();
    const bool restore = flags & 1;
    const int shows = (flags & 2) ? 100 : 3;
    const int scenes = (flags & 2) ? 100 : 4;
    const auto mode = static_cast<TSimulatedMemoryDevice::TMode>(((flags >> 2) & 7) % 7);

    TOSCWire wire;
    TSimulatedMemoryDevice device(wire, shows, scenes);
    device.Synchronous = true;
    device.Mode = mode;
    device.FillPattern(seed);
    bool onlyAnswers = mode == TSimulatedMemoryDevice::mdNormal ||
                       mode == TSimulatedMemoryDevice::mdOneBasedScenes ||
                       mode == TSimulatedMemoryDevice::mdStrayReply;
    // The link: each datagram of the delegate reaches the device, or the input's bytes come
    // back in place of (or after) its answer. The device answers at once, so a transfer that
    // still waits when the event loop next runs waits for nothing: the operator interrupts it.
    QObject operatorContext;
    int sentCount = 0;
    const auto toDevice = wire.OnSent;
    wire.OnSent = [&](const QByteArray& ASent) {
        const QByteArray sent(ASent.constData(), ASent.size());
        const int at = ++sentCount;
        const std::uint8_t k = in.AtEnd() ? 0 : in.Byte() % 4;
        if (k == 0 || k == 3) toDevice(sent);
        if (k == 1 || k == 3) {
            onlyAnswers = false;
            wire.Receive(in.Bytes());
        }
        if (k == 2) onlyAnswers = false;
        QTimer::singleShot(0, &operatorContext, [&sentCount, at] {
            if (sentCount == at) OperatorInterrupts();
        });
    };

    auto model = TIaAObject::Create<TOSCDMXTestDevice>(
        wire.Server.get(), true, [&](IInterface* c, IOSCServer* s) {
            return IntfPtr<IDMXInterfaceDelegate>(CreateDMXStorageDelegateOSC(c, s, scenes, shows));
        });
    auto* storage = QueryWeak<IDMXStorageInterface>(model->Interface());
    auto* delegate = dynamic_cast<TDMXStorageDelegateOSC*>(model->Delegate());
    if (!storage || !delegate) std::abort();

    if (!restore) {
        const QByteArray memory = device.Memory();
        QBuffer stream;
        stream.open(QIODevice::WriteOnly);
        const bool ok = Transfer([&] { storage->SaveCuesToStream(stream); });
        if (!ok && !stream.data().isEmpty()) std::abort(); // a part of a memory was written
        if (ok && stream.data().size() != DMXBackupSize(shows, scenes)) std::abort();
        if (ok && onlyAnswers && stream.data() != memory) std::abort();
        if (onlyAnswers && !ok && mode == TSimulatedMemoryDevice::mdNormal) std::abort();
    } else {
        // The file: another memory of the same size.
        device.FillPattern(seed + 1);
        QByteArray file = device.Memory();
        device.FillPattern(seed);
        QBuffer stream(&file);
        stream.open(QIODevice::ReadOnly);
        const bool ok = Transfer([&] { storage->LoadCuesFromStream(stream); });
        if (ok && onlyAnswers && device.Memory() != file) std::abort();
        if (onlyAnswers && !ok && mode == TSimulatedMemoryDevice::mdNormal) std::abort();
    }
    if (delegate->Transferring() || storage->DelegateUpdating() || IsProgressRunning())
        std::abort();
    // What is left of the input comes after the end: it reaches no transfer.
    while (!in.AtEnd())
        wire.Receive(in.Bytes());
    if (delegate->Transferring()) std::abort();
    return 0;
}
