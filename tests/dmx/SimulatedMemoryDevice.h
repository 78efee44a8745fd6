// A simulated scene-memory device on the far side of the in-memory OSC wire: it keeps shows
// and scenes, answers the memory transfer requests (from the event loop, as a network peer
// would), and can be made silent, repetitive, confused or malformed.
#pragma once

#include "dmx/DMX.Storage.OSC.h"
#include "tests/dmx/OSCDMXTestDevice.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <utility>

namespace korvel::test {

class TSimulatedMemoryDevice {
public:
    // mdSilentScenes answers the show list only; mdStrayReply follows each scene answer at
    // once (in the same delivery) with a second one carrying other data; mdOneBasedScenes
    // numbers its scene answers from 1.
    enum TMode {
        mdNormal,
        mdSilent,
        mdSilentScenes,
        mdStrayReply,
        mdOneBasedScenes,
        mdShortShows,
        mdShortScene
    };

    TSimulatedMemoryDevice(TOSCWire& AWire, int AShows, int AScenes)
        : ShowsInfo(AShows, '\0'), Scenes(static_cast<std::size_t>(AScenes)), FWire(AWire) {
        FServer = CreateOSCServer([] { return static_cast<IOSCServerList*>(nullptr); });
        FServer->SetOSCOnSendBytes([this](IOSCServer*, const QByteArray& b, bool& ok) {
            const QByteArray copy(b.constData(), b.size());
            ok = true;
            if (FHeld) {
                FHeld->append(copy);
                return;
            }
            const int delay = std::exchange(FDelayMs, 0);
            if (Synchronous && delay == 0) {
                FWire.Receive(copy);
                return;
            }
            QTimer::singleShot(delay, FContext.get(), [this, copy] { FWire.Receive(copy); });
        });
        FReceiver = CreateOSCMethodReceiver();
        for (std::size_t i = 0; i < DMXOSCFootprints.size(); ++i)
            FReceiver->AddOSCMethod(DMXOSCFootprints[i], [this, i](IOSCServer*, IOSCMethod* m) {
                Handle(static_cast<TDMXOSCFootprintIndex>(i), m);
            });
        FServer->AddReceiver(FReceiver.get());
        FWire.OnSent = [this](const QByteArray& b) { FServer->ReceiveOSCBytes(b); };
    }
    ~TSimulatedMemoryDevice() {
        FWire.OnSent = {};
        FServer->RemoveReceiver(FReceiver.get());
        FServer->SetOSCOnSendBytes({});
    }

    // Fills the memory with a pattern that differs in every field and scene.
    void FillPattern(int ASeed) {
        for (int i = 0; i < ShowsInfo.size(); ++i)
            ShowsInfo[i] = static_cast<char>(ASeed + i * 3);
        for (std::size_t i = 0; i < Scenes.size(); ++i) {
            TSceneInfo& s = Scenes[i];
            const auto k = static_cast<std::uint32_t>(ASeed + static_cast<int>(i));
            s.Used = static_cast<std::uint8_t>(k & 1);
            s.Prev = static_cast<std::uint8_t>(k + 1);
            s.Next = static_cast<std::uint8_t>(k + 2);
            s.Show = static_cast<std::uint8_t>(k % 7);
            s.Duration = 0x80000000u + k * 1000u;
            s.Fade_duration = k * 37u;
            for (std::size_t c = 0; c < s.Data.size(); ++c)
                s.Data[c] = static_cast<std::uint8_t>(k * 13 + c);
        }
    }
    QByteArray Memory() const { return FormatDMXBackup({ShowsInfo, Scenes}); }

    TMode Mode = mdNormal;
    // Answers at once, inside the request's send, instead of from the event loop.
    bool Synchronous = false;
    QByteArray ShowsInfo;
    std::vector<TSceneInfo> Scenes;
    QStringList Received; // addresses, in order
    std::function<void(int AScene)> OnSceneRequest;
    // Told of every request as it arrives, before it is answered (or not).
    std::function<void(const QString& AAddress)> OnRequest;
    // The answer to scene SlowScene's request (a get or a set) comes SlowMs late, as from a
    // device that erases a page of its memory first.
    int SlowScene = -1;
    int SlowMs = 0;

private:
    void Reply(TDMXOSCFootprintIndex AIndex, const std::function<void(IOSCMethod*)>& AFill) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        m->FromFootprint(DMXOSCFootprint(AIndex));
        AFill(m.get());
        FServer->SendOSCMethod(m.get());
    }
    void ReplyScene(int ANumber, const TSceneInfo& s) {
        Reply(dfSceneInfo, [&](IOSCMethod* m) {
            const int v[7] = {
                ANumber, s.Used, s.Prev, s.Next, s.Show, int(s.Duration), int(s.Fade_duration)};
            for (int k = 0; k < 7; ++k)
                m->Parameter(k)->SetAsInt(v[k]);
            QByteArray data(reinterpret_cast<const char*>(s.Data.data()), DMX_CHANNELS);
            if (Mode == mdShortScene) data.truncate(100);
            m->Parameter(7)->SetAsBlob(data);
        });
    }
    bool InRange(int i) const { return i >= 0 && i < static_cast<int>(Scenes.size()); }

    void Handle(TDMXOSCFootprintIndex AIndex, IOSCMethod* m) {
        Received << m->OSCMethodAddress();
        if (OnRequest) OnRequest(m->OSCMethodAddress());
        if (Mode == mdSilent) return;
        switch (AIndex) {
        case dfShowsInfoGet:
            Reply(dfShowsInfo, [&](IOSCMethod* r) {
                r->Parameter(0)->SetAsBlob(Mode == mdShortShows ? ShowsInfo.left(1) : ShowsInfo);
            });
            break;
        case dfSceneInfoGet: {
            const int i = m->Parameter(0)->AsInt();
            if (OnSceneRequest) OnSceneRequest(i);
            if (!InRange(i) || Mode == mdSilentScenes) break;
            if (Mode == mdStrayReply) {
                // Both answers go out in one delivery: the second one comes when no request
                // is outstanding any more.
                QList<QByteArray> held;
                FHeld = &held;
                ReplyScene(i, Scenes[std::size_t(i)]);
                TSceneInfo stray = Scenes[std::size_t(i)];
                stray.Data.fill(0xEE);
                ReplyScene(i, stray);
                FHeld = nullptr;
                const auto deliver = [this, held] {
                    for (const QByteArray& b : held)
                        FWire.Receive(b);
                };
                if (Synchronous)
                    deliver();
                else
                    QTimer::singleShot(0, FContext.get(), deliver);
                break;
            }
            if (i == SlowScene) FDelayMs = SlowMs;
            ReplyScene(Mode == mdOneBasedScenes ? i + 1 : i, Scenes[std::size_t(i)]);
            break;
        }
        case dfShowsInfoSet: {
            const QByteArray b = m->Parameter(0)->AsBlob();
            ShowsInfo.replace(0, std::min(b.size(), ShowsInfo.size()), b.left(ShowsInfo.size()));
            Reply(dfShowsInfo, [&](IOSCMethod* r) { r->Parameter(0)->SetAsBlob(ShowsInfo); });
            break;
        }
        case dfSceneInfoSet: {
            const int i = m->Parameter(0)->AsInt();
            if (!InRange(i)) break;
            TSceneInfo& s = Scenes[std::size_t(i)];
            s.Used = std::uint8_t(m->Parameter(1)->AsInt());
            s.Prev = std::uint8_t(m->Parameter(2)->AsInt());
            s.Next = std::uint8_t(m->Parameter(3)->AsInt());
            s.Show = std::uint8_t(m->Parameter(4)->AsInt());
            s.Duration = std::uint32_t(m->Parameter(5)->AsInt());
            s.Fade_duration = std::uint32_t(m->Parameter(6)->AsInt());
            const QByteArray d = m->Parameter(7)->AsBlob();
            std::memcpy(s.Data.data(), d.constData(), std::min<std::size_t>(d.size(), 512));
            if (i == SlowScene) FDelayMs = SlowMs;
            ReplyScene(Mode == mdOneBasedScenes ? i + 1 : i, s);
            break;
        }
        case dfClearMem:
            ShowsInfo.fill('\0');
            for (TSceneInfo& s : Scenes)
                s = TSceneInfo{};
            break;
        default:
            break;
        }
    }

    TOSCWire& FWire;
    IntfPtr<IOSCServer> FServer;
    IntfPtr<IOSCMethodReceiverDefault> FReceiver;
    QList<QByteArray>* FHeld = nullptr; // answers gathered for one delivery
    int FDelayMs = 0;                   // the next answer comes this late
    std::unique_ptr<QObject> FContext = std::make_unique<QObject>();
};

} // namespace korvel::test
