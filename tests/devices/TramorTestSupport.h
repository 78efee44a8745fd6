// A Tramor model whose device talks through an in-memory interface: what the model sends is
// kept (decoded), and what the device reports is fed in as bytes.
#pragma once

#include "devcomm/Device.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "devices/Tramor.h"
#include "osc/OSC.Server.h"
#include "osc/OSC.Utils.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/devcomm/OSCSimDevice.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace korvel::simtest {

// One sent message: its address and its arguments as text (T/F for Booleans).
struct TSentMsg {
    QString Address;
    QStringList Args;
    friend bool operator==(const TSentMsg&, const TSentMsg&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const TSentMsg& s) {
    return os << s.Address.toStdString() << " " << s.Args.join(QLatin1Char(' ')).toStdString();
}

inline TSentMsg DescribeMethod(IOSCMethod* m) {
    TSentMsg s{m->OSCMethodAddress(), {}};
    for (int i = 0; i < m->OSCParameterCount(); ++i) {
        IOSCParameter* p = m->Parameter(i);
        s.Args << (p->ParamType() == opTrue    ? QStringLiteral("T")
                   : p->ParamType() == opFalse ? QStringLiteral("F")
                                               : p->Value());
    }
    return s;
}

template <class TModel> class TTramorRig {
public:
    // Without AMemoryLink the test adds the model's interface itself.
    explicit TTramorRig(bool AMemoryLink = true) {
        Timings.Change([](TDeviceTiming& t) { t.PresetPauseScalePercent = 0; });
        Model = TIaAObject::Create<TModel>();
        if (!AMemoryLink) return;
        Link = TIaAObject::Create<TMemoryIntf>(Model->Device());
        Model->Device()->AddHwIntf(Link.get());
    }
    ~TTramorRig() {
        Model.reset();
        Link.reset();
    }
    // Lets the server's paced sends go out.
    void Settle() {
        if (!Link) return;
        auto* server = dynamic_cast<TOSCServer*>(Link->Server());
        PumpUntil([&] { return !server || server->PendingTxCount() == 0; }, 10000);
    }
    std::size_t Mark() {
        Settle();
        return Link->Sent.size();
    }
    // The plain messages sent since AFrom, in order (numbered bundles left out).
    std::vector<TSentMsg> Sent(std::size_t AFrom) {
        Settle();
        std::vector<TSentMsg> r;
        for (std::size_t i = AFrom; i < Link->Sent.size(); ++i) {
            const QByteArray& b = Link->Sent[i];
            if (b.startsWith(QByteArray("#bundle", 8))) continue;
            for (auto& m : DecodePacket(b))
                r.push_back(DescribeMethod(m.get()));
        }
        return r;
    }
    // A report of the device.
    void Report(const QByteArray& ABytes) {
        Link->Receive(ABytes);
        QCoreApplication::processEvents();
    }
    // From now on the device answers the reliability layer ("/osc/flow"), so it connects.
    void AnswerFlows() {
        Link->OnSent = [this](const QByteArray& ABytes) {
            auto ms = DecodePacket(ABytes);
            if (ms.empty() || ms[0]->OSCMethodAddress() != QLatin1String("/osc/flow") ||
                ms[0]->OSCParameterCount() < 4)
                return;
            const int current = ms[0]->Parameter(0)->AsInt();
            if (ms[0]->Parameter(2)->AsBool())
                FExpects = current + 1;
            else if (current == FExpects)
                ++FExpects;
            if (!ms[0]->Parameter(3)->AsBool()) return;
            const int expects = FExpects;
            QTimer::singleShot(0, FContext.get(), [this, expects] {
                if (Link) Link->Receive(SimFlowMessage(0, expects));
            });
        };
    }

    TTramorPreset* Preset() { return Model->Preset(); }
    IPreseteable* Bank() { return Model->Presets(); }
    TDevice* Device() { return dynamic_cast<TDevice*>(Model->Device()->GetDeviceObject()); }

    TShortTimings Timings;
    IntfPtr<TModel> Model;
    IntfPtr<TMemoryIntf> Link;

private:
    std::unique_ptr<QObject> FContext = std::make_unique<QObject>();
    int FExpects = 0;
};

} // namespace korvel::simtest
