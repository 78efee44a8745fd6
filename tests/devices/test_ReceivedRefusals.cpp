// What the processor models write to the log about a datagram of messages they refuse: one
// datagram filled with copies of one refused message, fed to the model's server as its
// device's report, gives a few lines that count the refusals, not a line a refusal.
#include "devcomm/Device.h"
#include "devices/Fasmer26N.h"
#include "devices/Tramor.h"

#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/support/LogLines.h"
#include "tests/support/OSCBytes.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace korvel;
using namespace korvel::simtest;
using korvel::test::Be32;
using korvel::test::OscInt;
using korvel::test::OscMessage;
using korvel::test::OscString;

namespace {

// As many copies of AMessage as one UDP datagram holds (65,496 bytes), in one bundle.
QByteArray FullBundle(const QByteArray& AMessage) {
    constexpr int Max = 65496;
    QByteArray b = OscString("#bundle") + Be32(0) + Be32(1);
    while (b.size() + 4 + AMessage.size() <= Max)
        b += Be32(static_cast<quint32>(AMessage.size())) + AMessage;
    return b;
}

int CopiesIn(const QByteArray& AMessage) {
    return (65496 - 16) / (4 + static_cast<int>(AMessage.size()));
}

// A model whose device reports through an in-memory interface, in live mode (every kind of
// report counts then).
template <class TModel> struct TRig {
    explicit TRig(std::function<IntfPtr<TModel>()> AMake) {
        Model = AMake();
        Link = TIaAObject::Create<TMemoryIntf>(Model->Device());
        Model->Device()->AddHwIntf(Link.get());
        Model->Presets()->SetLiveMode(true);
        QCoreApplication::processEvents();
    }
    ~TRig() {
        Model.reset();
        Link.reset();
        QCoreApplication::processEvents();
    }
    TShortTimings Timings;
    IntfPtr<TModel> Model;
    IntfPtr<TMemoryIntf> Link;
};

struct TCase {
    const char* What;
    QByteArray Message;
};

const TCase Cases[] = {
    {"wildcards of three parts, a Boolean", OscMessage("/*/*/*", "T")},
    {"wildcards of two parts, a string", OscMessage("/*/*", "s", OscString("x"))},
    {"input names, no such input", OscMessage("/in*/setName", "s", OscString("Left"))},
    {"editing preset out of range", OscMessage("/presets/setStatus", "i", OscInt(-1))},
};

// Feeds each case's datagram to the model and checks what the log got: a few lines, and the
// number of refusals they tell adds up to what a line a refusal would have been.
template <class TModel>
void CheckModel(const char* AModel, std::function<IntfPtr<TModel>()> AMake) {
    for (const TCase& c : Cases) {
        SCOPED_TRACE(std::string(AModel) + ": " + c.What);
        TRig<TModel> rig(AMake);
        const QByteArray datagram = FullBundle(c.Message);
        const test::TLogLines log;
        rig.Link->Receive(datagram);
        QCoreApplication::processEvents();
        const QStringList lines = test::TLogLines::Lines();
        EXPECT_LE(lines.size(), 4) << lines.mid(0, 6).join(QLatin1Char('\n')).toStdString();
        // Each line tells how many more it stands for.
        int told = 0;
        static const QRegularExpression more(QStringLiteral("and (\\d+) more"));
        for (const QString& l : lines) {
            ++told;
            const auto m = more.match(l);
            if (m.hasMatch()) told += m.captured(1).toInt();
        }
        EXPECT_GE(told, CopiesIn(c.Message) - 1) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace

TEST(ReceivedRefusals, ADatagramOfRefusedMessagesGivesAFewLinesThatCountThem) {
    CheckModel<TTramor>("Tramor MX", [] { return TIaAObject::Create<TTramor>(); });
    CheckModel<TTramor8>("Tramor 8", [] { return TIaAObject::Create<TTramor8>(); });
    CheckModel<TFasmer26N>(
        "Fasmer26N", [] { return TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators()); });
}
