/*
 * TXOver keeps a crossover's ways for two channels, checks and stores new ways, and charges their
 * filter sections to a shared section pool. It designs each way into sections and caches their
 * summed response per way. setVias normally redesigns and notifies at once. While changes are held
 * and the call comes through setViasHeld, it only marks the way stale and records it, and
 * EndHeldChanges later designs the stale ways and sends the collected notifications. The response
 * getters redesign a stale way before reading, and the block also saves and loads its ways as XML.
 */
#include "blocks/XOver.Impl.h"

#include "devcomm/Intf.OT.Presets.h"
#include "foundation/FlagGuard.h"
#include "osc/Intf.OSC.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace korvel {

Q_LOGGING_CATEGORY(lcXOver, "korvel.xover")

namespace {

// Both cuts are bypassed, at 10000 and 100 Hz, the same values the form's edits start with.
TVia NewVia() {
    TVia v;
    v.LowPass = {0, 10000.0f, XBypass};
    v.HighPass = {0, 100.0f, XBypass};
    return v;
}

// Orders above 8 are capped in setVias; with 8, MaxWaySections is 2 * ((8 + 1) / 2) = 8, the count
// ReleasePoolEntries frees.
constexpr int MaxOrder = 8;
// The most sections one way can hold: two cuts of the highest order.
constexpr int MaxWaySections = 2 * ((MaxOrder + 1) / 2);

} // namespace

TXOver::TXOver(const TCreateRec& ANHCreators, IFrequencyGenerator* AFrequencyGen)
    : FServer(ANHCreators.CreateMsgServer()) {
    FInstance = ANHCreators.CreateInstance(this, FServer.get()).get();
    // The form and the block part are created only when the record provides creators for them.
    if (ANHCreators.CreateForm)
        FForm = ANHCreators.CreateForm(this, BoundFormClass<TXOver>()).get();
    if (ANHCreators.CreateBlock) FBlock = ANHCreators.CreateBlock(this).get();
    FFreqGen = AFrequencyGen;
    if (FFreqGen) FFreqGen->AddHandler(FFreqHandler, FFSample);
    FInstance->SetInstanceTypeName(QStringLiteral("XOver"));
    FInstance->SetInstanceDescription(QStringLiteral("XOver multi channel and multi way."));
    FClipBoardFormat = RegisterClipboardFormat(QStringLiteral("CF_XOver"));
}

TXOver::~TXOver() = default;

void TXOver::BeforeDestruction() {
    // The pool keys its entries by this block: they go back before the block goes.
    ReleasePoolEntries();
    FSOSPool = nullptr;
    // Unregistering happens only when both a generator and a handler exist, and the handler is
    // cleared first.
    if (FFreqGen && FFreqHandler) {
        FFreqHandler = nullptr;
        FFreqGen->RemoveHandler(FFSample);
    }
    TIaAObject::BeforeDestruction();
}

float TXOver::getResponseDB(int Via, int Index) {
    // An unknown way or point reads as 0, and a way left stale by held changes is redesigned
    // before its value is read.
    if (Via < 0 || Via >= static_cast<int>(FResponseDB.size())) return 0.0f;
    FreshenWay(Via);
    const auto& r = FResponseDB[static_cast<std::size_t>(Via)];
    if (Index < 0 || Index >= static_cast<int>(r.size())) return 0.0f;
    return r[static_cast<std::size_t>(Index)];
}

float TXOver::getResponsePhase(int Via, int Index) {
    if (Via < 0 || Via >= static_cast<int>(FResponsePhase.size())) return 0.0f;
    FreshenWay(Via);
    const auto& r = FResponsePhase[static_cast<std::size_t>(Via)];
    if (Index < 0 || Index >= static_cast<int>(r.size())) return 0.0f;
    return r[static_cast<std::size_t>(Index)];
}

void TXOver::FreshenWay(int AIndex) {
    const auto w = static_cast<std::size_t>(AIndex);
    // Only setVias under held changes marks ways stale; every other way is current already.
    if (AIndex >= 0 && w < FStaleWays.size() && FStaleWays[w]) DesignWay(AIndex, nullptr);
}

void TXOver::EndHeldChanges(IOSCServer* AServer) {
    // What the block announces now is what was received: nothing goes back.
    const TTxHold hold(AServer);
    // Every stale way is designed before any notification, so listeners read current responses.
    for (int w = 0; w < static_cast<int>(FStaleWays.size()); ++w)
        FreshenWay(w);
    // Taken out first: a listener may change ways again.
    const std::vector<std::pair<int, int>> changed = std::exchange(FHeldChanges, {});
    const bool refused = std::exchange(FHeldRefusal, false);
    IXOver* self = this;
    bool channels[2] = {false, false};
    // Pairs are unique because setVias records each way once, and each channel with a change gets
    // a single msgFreqResponseChanged below.
    for (auto [ch, index] : changed) {
        // A way the count took away meanwhile is gone with its messages.
        if (index >= GetNVias()) continue;
        Notify(msgXOverViaChanged, {&self, &ch, &index});
        channels[ch] = true;
    }
    for (int ch = 0; ch < 2; ++ch)
        if (channels[ch]) Notify(msgFreqResponseChanged, {&self, &ch});
    if (!changed.empty()) MarkModified();
    // Several refusals in one batch give one message.
    if (refused) Notify(msgXOverMaxFilters, {&self});
}

void TXOver::setViasHeld(int Ch, int Index, const TVia& Valor) {
    // FSettingHeld marks this call, so setVias defers only ways that arrive this way while changes
    // are held.
    const TFlagGuard held(FSettingHeld);
    setVias(Ch, Index, Valor);
}

void TXOver::Notify(const TGUID& AType, std::initializer_list<void*> AParams) {
    FServer->NotifyMsg(TMsgOwner(this), AType, AParams);
}

void TXOver::MarkModified() {
    if (FInstance) FInstance->SetModified(true);
}

void TXOver::SetNVias(int Value) {
    if (Value < 0 || Value > XOverMaxVias)
        throw EXOver(QStringLiteral("A crossover has 0 to %1 ways; %2 were asked for")
                         .arg(XOverMaxVias)
                         .arg(Value));
    // Setting the current count sends no message and marks nothing modified.
    if (Value == GetNVias()) return;
    const int points = FFreqHandler ? FFreqHandler->getResponsePointCount() : 0;
    // Every channel's list is resized alike: shrinking drops the trailing ways, and growing
    // appends bypassed defaults.
    for (auto& ways : FVias)
        ways.resize(static_cast<std::size_t>(Value), NewVia());
    FResponseDB.resize(static_cast<std::size_t>(Value));
    FResponsePhase.resize(static_cast<std::size_t>(Value));
    // Each way's response arrays, old ones included, take the handler's current point count, and
    // new points read 0 until the way is designed.
    for (std::size_t w = 0; w < FResponseDB.size(); ++w) {
        FResponseDB[w].resize(static_cast<std::size_t>(points), 0.0f);
        FResponsePhase[w].resize(static_cast<std::size_t>(points), 0.0f);
    }
    IXOver* self = this;
    Notify(msgXOverNViasChanged, {&self});
    MarkModified();
}

void TXOver::CheckWay(int Ch, int Index) const {
    // Only channels 0 and 1 are accepted; the index is checked against channel 0, since SetNVias
    // resizes every channel list together.
    if (Ch < 0 || Ch > 1 || Index < 0 || Index >= static_cast<int>(FVias[0].size()))
        throw EXOver(
            QStringLiteral("The crossover has no way %1 on channel %2").arg(Index).arg(Ch));
}

TVia TXOver::getVias(int Ch, int Index) {
    CheckWay(Ch, Index);
    return FVias[Ch][static_cast<std::size_t>(Index)];
}

// An empty text means the way may be stored. The low-pass cut is checked first, and its first
// problem is the one returned. A frequency of 0 passes, to be replaced by the stored one in
// setVias, while a NaN or negative frequency does not.
QString TXOver::RefusalReason(const TVia& AVia) {
    for (const TXOverCorte* cut : {&AVia.LowPass, &AVia.HighPass}) {
        const char* name = cut == &AVia.LowPass ? "low-pass" : "high-pass";
        if (!IsXOverType(cut->FTipo))
            return QStringLiteral("the %1 type %2 names no filter family")
                .arg(QLatin1StringView(name))
                .arg(static_cast<int>(cut->FTipo));
        if (cut->FN < 0)
            return QStringLiteral("the %1 order %2 is negative")
                .arg(QLatin1StringView(name))
                .arg(cut->FN);
        if (!std::isfinite(cut->FFc) || cut->FFc < 0.0f)
            return QStringLiteral("the %1 frequency %2 is no frequency")
                .arg(QLatin1StringView(name))
                .arg(cut->FFc);
    }
    return {};
}

void TXOver::setVias(int Ch, int Index, const TVia& Valor) {
    CheckWay(Ch, Index);
    if (const QString why = RefusalReason(Valor); !why.isEmpty()) {
        // Received ways come this way too: told once a kind per received packet.
        OSCLogRefused(
            "crossover way values",
            [&] {
                return QStringLiteral("Crossover way %1 of channel %2 left as it was: %3")
                    .arg(Index)
                    .arg(Ch)
                    .arg(why);
            },
            &lcXOver());
        return;
    }
    TVia via = Valor;
    for (TXOverCorte* cut : {&via.LowPass, &via.HighPass})
        if (cut->FTipo != XBypass) cut->FN = std::min(cut->FN, MaxOrder);
    TVia& stored = FVias[Ch][static_cast<std::size_t>(Index)];
    // The way is compared after capping but before zeros are replaced, so an equal way sends
    // nothing.
    if (via == stored) return;
    const TXOverCorte* old[2] = {&stored.LowPass, &stored.HighPass};
    TXOverCorte* cuts[2] = {&via.LowPass, &via.HighPass};
    for (int k = 0; k < 2; ++k) {
        if (cuts[k]->FTipo == XBypass) continue;
        // A 0 order or frequency keeps the stored one: with a stored N of 4, a received
        // Butterworth cut with N 0 stores N 4.
        if (cuts[k]->FN == 0) cuts[k]->FN = old[k]->FN;
        if (cuts[k]->FFc == 0.0f) cuts[k]->FFc = old[k]->FFc;
    }
    IXOver* self = this;
    if (FSOSPool) {
        // Entries are keyed by a section's place within a way, so the ways of this block
        // share them.
        const int need = via.SectionCount();
        const int have = stored.SectionCount();
        // The way's own sections count as free: with 2 free, 4 held and 8 needed, 2 + 4 - 8 = -2,
        // so the way is refused and nothing changes.
        if (FSOSPool->GetFreeSOS() + have - need < 0) {
            if (ChangesHeld() && FSettingHeld)
                FHeldRefusal = true;
            else
                Notify(msgXOverMaxFilters, {&self});
            return;
        }
        // Entries are keyed by section index, so releasing all held entries and then acquiring the
        // needed count leaves entries 0 to need - 1 for this block.
        for (int i = 0; i < have; ++i)
            FSOSPool->ReleaseSOS(this, i);
        for (int i = 0; i < need; ++i)
            FSOSPool->AquireSOS(this, i);
    }
    stored = via;
    // When held, the way is marked stale and recorded once, and its design and messages are left
    // to EndHeldChanges.
    if (ChangesHeld() && FSettingHeld) {
        const auto w = static_cast<std::size_t>(Index);
        if (FStaleWays.size() <= w) FStaleWays.resize(w + 1);
        FStaleWays[w] = true;
        if (std::find(FHeldChanges.begin(), FHeldChanges.end(), std::pair(Ch, Index)) ==
            FHeldChanges.end())
            FHeldChanges.emplace_back(Ch, Index);
        return;
    }
    DesignWay(Index, nullptr);
    int ch = Ch, index = Index;
    Notify(msgXOverViaChanged, {&self, &ch, &index});
    Notify(msgFreqResponseChanged, {&self, &ch});
    MarkModified();
}

// The design comes from channel 0's way, whichever channel changed, and the way's cached response
// is recomputed from zero.
void TXOver::DesignWay(int AIndex, ISOSArray* ASections) {
    if (AIndex < 0 || AIndex >= GetNVias()) return;
    const auto w = static_cast<std::size_t>(AIndex);
    if (w < FStaleWays.size()) FStaleWays[w] = false;
    ++FDesignWork;
    const TVia via = FVias[0][w];
    std::vector<float>& db = FResponseDB[w];
    std::vector<float>& ph = FResponsePhase[w];
    std::fill(db.begin(), db.end(), 0.0f);
    std::fill(ph.begin(), ph.end(), 0.0f);
    std::vector<TXOverSection> design;
    // If designing throws, the design stays empty and the sections are created with no settings
    // applied.
    GuardedCall("TXOver.DesignWay", [&] { design = DesignVia(via, FFSample); });
    ISOSArray sections;
    sections.reserve(static_cast<std::size_t>(via.SectionCount()));
    for (int i = 0; i < via.SectionCount(); ++i) {
        IntfPtr<ISOS> s = CreateSOS();
        if (static_cast<std::size_t>(i) < design.size())
            ApplySection(s.get(), design[static_cast<std::size_t>(i)]);
        sections.push_back(std::move(s));
    }
    // Each section's response over the grid is added into the way's arrays; with no handler or no
    // points, the arrays stay 0.
    if (FFreqHandler && !db.empty()) {
        const std::span<const float> hw(FFreqHandler->getResponseHwArray(), db.size());
        for (const IntfPtr<ISOS>& s : sections)
            s->AggregateResponse(hw, db.data(), ph.data(), false);
    }
    // The sections reach the caller only when asked for; otherwise they end with this call.
    if (ASections) *ASections = std::move(sections);
}

void TXOver::getViaSOS(int Index, ISOSArray& ASections) {
    CheckWay(0, Index);
    DesignWay(Index, &ASections);
}

void TXOver::ReleasePoolEntries() {
    if (!FSOSPool) return;
    // All MaxWaySections keys are released, however many this block holds.
    for (int i = 0; i < MaxWaySections; ++i)
        FSOSPool->ReleaseSOS(this, i);
}

void TXOver::SetSOSPool(ISOSPool* AValue) {
    // Setting the same pool changes nothing; otherwise this block's entries go back to the old
    // pool first.
    if (AValue == FSOSPool.get()) return;
    ReleasePoolEntries();
    FSOSPool = IntfPtr<ISOSPool>(AValue);
}

TClipboardFormat TXOver::RegisterClipboardFormat(const QString& AName) {
    TClipboard* c = Clipboard();
    // Without a clipboard, the format is 0.
    FClipBoardFormat = c ? c->RegisterFormat(AName) : 0;
    return FClipBoardFormat;
}

void TXOver::SaveToXML(IXMLNode* ANode) {
    ANode->AddAttribute(QStringLiteral("NVias"))->SetAsInt(GetNVias());
    ANode->AddAttribute(QStringLiteral("NFiltrosVia"))->SetAsInt(FNFiltrosVia);
    IntfPtr<IXMLNode> vias = ANode->AddChild(QStringLiteral("Vias"));
    // Only channel 0's ways are written.
    for (int i = 0; i < GetNVias(); ++i)
        FVias[0][static_cast<std::size_t>(i)].SaveToXML(
            vias->AddChild(QStringLiteral("Via%1").arg(i)).get());
}

void TXOver::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    const TVersion version = XMLLoadVersion(AParams);
    // Data older than this version names its attributes and nodes differently: NumWays,
    // NumFiltersPerWay and Channels/channel0/wayN.
    const bool older = IsVersionLower(version, QStringLiteral("2.0.0.1"));
    const QString countName = older ? QStringLiteral("NumWays") : QStringLiteral("NVias");
    const QString perWayName =
        older ? QStringLiteral("NumFiltersPerWay") : QStringLiteral("NFiltrosVia");
    IntfPtr<IXMLAttribute> countAttr = ANode ? ANode->Attribute(countName) : nullptr;
    if (!countAttr)
        throw EXOver(QStringLiteral("Malformed crossover data: \"%1\" is missing").arg(countName));
    const int count = countAttr->AsInt();
    if (count < 0 || count > XOverMaxVias)
        throw EXOver(QStringLiteral("The crossover data holds %1 ways; a crossover has 0 to %2")
                         .arg(count)
                         .arg(XOverMaxVias));
    IntfPtr<IXMLAttribute> perWay = ANode->Attribute(perWayName);
    // Every way is read before anything changes.
    IntfPtr<IXMLNode> list;
    if (older) {
        IntfPtr<IXMLNode> channels = ANode->Child(QStringLiteral("Channels"));
        list = channels ? channels->Child(QStringLiteral("channel0")) : nullptr;
    } else {
        list = ANode->Child(QStringLiteral("Vias"));
    }
    // A missing way node throws before SetNVias, so malformed data leaves the block as it was.
    std::vector<TVia> ways(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QString name = (older ? QStringLiteral("way%1") : QStringLiteral("Via%1")).arg(i);
        IntfPtr<IXMLNode> node = list ? list->Child(name) : nullptr;
        if (!node)
            throw EXOver(QStringLiteral("Malformed crossover data: \"%1\" is missing").arg(name));
        ways[static_cast<std::size_t>(i)].LoadFromXML(node.get(), older);
    }
    SetNVias(count);
    // The per-way attribute is optional.
    if (perWay) SetNFiltrosVia(perWay->AsInt());
    for (int i = 0; i < count; ++i) {
        // Each way goes through setVias, so it may still be refused, capped or keep stored values;
        // the explicit DesignWay also designs any way that setVias found unchanged.
        setVias(0, i, ways[static_cast<std::size_t>(i)]);
        DesignWay(i, nullptr);
    }
}

_CreateXOver CreateXOver = [](const TCreateRec& ANHCreators, IFrequencyGenerator* AFreqGen) {
    return IntfPtr<IXOver>(TIaAObject::Create<TXOver>(ANHCreators, AFreqGen));
};

void InitializeXOver() {
    RegisterXMLConstructor(XMLClassOf<TXOver>(), [](IXMLNode*, IntfPtr<IInterface>& AObject) {
        // The XML node is not read here; the block is created with the default creators and the
        // generator that GetFrequencyGen returns.
        IntfPtr<IXOver> x = CreateXOver(DefaultVQCreators(), GetFrequencyGen());
        AObject = IntfPtr<IInterface>(static_cast<IInterface*>(x.get()));
    });
}

} // namespace korvel
