/*
 * Implements an equalizer with two channels of second-order sections and a gain per channel,
 * keeping per channel a sum of the sections' responses on the grid of the frequency handler for
 * the block's rate. SOSBeforeChange takes a section's curve out of the sum and releases its pool
 * entry; SOSChange takes a new entry or reverts the section to bypass, adds the curve back and
 * notifies. While changes are held and ApplyBand runs, sections only mark their channel stale and
 * band changed, and EndHeldChanges rebuilds the sums and notifies once.
 */
#include "blocks/EQU.Basic.h"

#include "foundation/FMXClipboard.h"
#include "foundation/FlagGuard.h"
#include "osc/Intf.OSC.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvel {

namespace {

// The first parameter, when there is one, is taken as pointing at a TVersion; an empty list gives
// null.
const TVersion* VersionOf(const TXMLParams& AParams) {
    return AParams.empty() ? nullptr : static_cast<const TVersion*>(AParams[0]);
}

} // namespace

TEqualizer::TEqualizer(const TCreateRec& ANHCreators, _CreateGain AGainCreator,
                       IFrequencyGenerator* AFrequencyGen)
    : FCreators(ANHCreators), FFreqGen(AFrequencyGen) {
    // The handler is added before AllocateResponses, which sizes both channels' sums from its
    // point count.
    if (FFreqGen) FFreqGen->AddHandler(FFreqHandler, FFSample);
    AllocateResponses();
    if (FCreators.CreateMsgServer) FServer = FCreators.CreateMsgServer();
    if (FCreators.CreateInstance) FInstance = FCreators.CreateInstance(this, FServer.get()).get();
    if (FInstance) {
        FInstance->SetInstanceTypeName(QStringLiteral("EQ"));
        FInstance->SetInstanceDescription(QStringLiteral("Equalizer"));
    }
    if (FCreators.CreateBlock) FBlock = FCreators.CreateBlock(this).get();
    if (FBlock) {
        FBlock->SetNInputs(1);
        FBlock->SetNOutputs(1);
    }
    // Without a gain creator both gains stay null; the change callback goes only on gains that
    // exist.
    for (IntfPtr<IGain>& gain : FGain) {
        if (AGainCreator) gain = AGainCreator();
        if (!gain) continue;
        gain->SetCanInvert(false);
        gain->SetOnChanged([this](IGain* AGain) { GainChanged(AGain); });
    }
}

void TEqualizer::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    FClipBoardFormat = RegisterClipboardFormat(QStringLiteral("CF_Equalizer"));
}

void TEqualizer::BeforeDestruction() {
    GuardedCall("TEqualizer.BeforeDestruction", [&] {
        for (IntfPtr<IGain>& gain : FGain)
            if (gain) gain->SetOnChanged({});
        // Channel 1 goes first: ReleaseBand keeps a pool entry while the other channel still uses
        // that index, so dropping channel 0 last releases each shared entry once.
        for (int c = 1; c >= 0; --c)
            DropBands(c, 0);
        if (FFreqGen) FFreqGen->RemoveHandler(FFSample);
    });
    FFreqHandler.reset();
    FSOSPool.reset();
    TIaAObject::BeforeDestruction();
    FForm = nullptr;
    FInstance = nullptr;
    FBlock = nullptr;
}

HResult TEqualizer::QueryOwnInterface(const TGUID& iid, void** obj) {
    IInterface* target = nullptr;
    if (iid == IInstBlock::IID)
        target = FBlock;
    else if (iid == IInstForm::IID)
        target = FForm;
    else if (iid == IInstance::IID)
        target = FInstance;
    else
        return TIaAObject::QueryOwnInterface(iid, obj);
    // The three part interfaces are answered by the part itself; a part that is null or no
    // TIaAObject gives E_NOINTERFACE.
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    if (auto* part = dynamic_cast<TIaAObject*>(target)) return part->QueryOwnInterface(iid, obj);
    return E_NOINTERFACE;
}

float TEqualizer::getResponseDB(int AChannel, int AIndex) {
    // The sums are brought up to date before reading; neither AChannel (0 or 1) nor AIndex (below
    // the handler's point count) is checked here.
    FreshenSums(AChannel);
    return FResponseDB[static_cast<std::size_t>(AChannel)][static_cast<std::size_t>(AIndex)];
}

float TEqualizer::getResponsePhase(int AChannel, int AIndex) {
    FreshenSums(AChannel);
    return FResponsePhase[static_cast<std::size_t>(AChannel)][static_cast<std::size_t>(AIndex)];
}

IntfPtr<IGain> TEqualizer::getGain(int Channel) {
    return FGain[static_cast<std::size_t>(Channel)];
}

IntfPtr<ISOS> TEqualizer::getSOS(int Channel, int Index) {
    return FBands[static_cast<std::size_t>(Channel)][static_cast<std::size_t>(Index)];
}

void TEqualizer::AllocateResponses() {
    // With no handler the sums are empty and every Aggregate returns early.
    const int n = FFreqHandler ? FFreqHandler->ResponsePointCount() : 0;
    for (int c = 0; c < 2; ++c) {
        FResponseDB[c].assign(static_cast<std::size_t>(n), 0.0f);
        FResponsePhase[c].assign(static_cast<std::size_t>(n), 0.0f);
    }
}

void TEqualizer::Aggregate(ISOS* ASOS, int AChannel, bool ADelete) {
    if (!FFreqHandler) return;
    ++FResponseWork;
    // Callers pass true before a section changes or goes, and false after it changes or when the
    // sums are rebuilt from zero.
    ASOS->AggregateResponse(
        std::span<const float>(FFreqHandler->getResponseHwArray(),
                               static_cast<std::size_t>(FFreqHandler->ResponsePointCount())),
        FResponseDB[AChannel].data(), FResponsePhase[AChannel].data(), ADelete);
}

void TEqualizer::RecomputeSums(int AChannel) {
    const auto c = static_cast<std::size_t>(AChannel);
    // Every non-bypass section is added to zeroed arrays, so the result does not depend on earlier
    // deltas.
    FStale[c] = false;
    std::fill(FResponseDB[c].begin(), FResponseDB[c].end(), 0.0f);
    std::fill(FResponsePhase[c].begin(), FResponsePhase[c].end(), 0.0f);
    // A bypass adds nothing.
    for (const IntfPtr<ISOS>& sos : FBands[c])
        if (sos->TipoFiltro() != FBypass) Aggregate(sos.get(), AChannel, false);
}

void TEqualizer::EndHeldChanges(IOSCServer* AServer) {
    // What the block announces now is what was received: nothing goes back.
    const TTxHold hold(AServer);
    for (int c = 0; c < 2; ++c)
        FreshenSums(c);
    // Taken out first: a listener may change bands again.
    std::array<std::vector<bool>, 2> changed;
    changed.swap(FHeldChanges);
    const bool refused = std::exchange(FHeldRefusal, false);
    bool any = false;
    for (int c = 0; c < 2; ++c) {
        bool channel = false;
        const auto& list = changed[static_cast<std::size_t>(c)];
        for (int band = 0; band < static_cast<int>(list.size()); ++band) {
            if (!list[static_cast<std::size_t>(band)]) continue;
            // A band the count took away meanwhile is gone with its messages.
            if (band >= static_cast<int>(FBands[c].size())) break;
            ISOS* sos = FBands[c][static_cast<std::size_t>(band)].get();
            int channelIndex = c;
            Notify(msgEqualizerSOSChanged, {&sos, &channelIndex, &band});
            channel = true;
        }
        // One response notice per channel, however many of its bands changed.
        if (channel) ResponseChanged(c);
        any = any || channel;
    }
    if (any) SetModified();
    // A refusal under the hold is reported once, after the band notices.
    if (refused) Notify(msgEqualizerMaxFilters);
}

void TEqualizer::Notify(const TGUID& AType, std::initializer_list<void*> AMore) {
    if (!FServer) return;
    IEqualizer* self = this;
    // Listeners get the block first and then the extra pointers in the order given; all point at
    // the caller's locals.
    std::vector<void*> params{&self};
    params.insert(params.end(), AMore.begin(), AMore.end());
    FServer->NotifyMsg(TMsgOwner(this), AType, TMsgParams(params.data(), params.size()));
}

void TEqualizer::ResponseChanged(int AChannel) {
    Notify(msgFreqResponseChanged, {&AChannel});
}

void TEqualizer::SetModified() {
    if (FInstance) FInstance->SetModified(true);
}

void TEqualizer::SetNBands(int Value) {
    if (Value == FNBands) return;
    if (Value < 0 || Value > MaxEqualizerBands) {
        qWarning().noquote() << "Equalizer: band count" << Value << "refused (0 to"
                             << MaxEqualizerBands << ")";
        return;
    }
    // The count is stored before rebuilding because RebuildBands and SpreadFrequencies read
    // FNBands.
    FNBands = Value;
    bool dropped = RebuildBands(0);
    // Channel 1 is rebuilt only in dual mode; outside it the list stays as SetStereoMode left it.
    if (FMode == smDual) dropped = RebuildBands(1) || dropped;
    Notify(msgEqualizerNBandsChanged);
    // The curves of the bands that went are gone from the sums.
    if (dropped) ResponseChanged(-1);
    SetModified();
}

void TEqualizer::SetStereoMode(TStereoMode Value) {
    if (Value == FMode) return;
    FMode = Value;
    // Channel 1 has sections of its own only in dual mode: outside it they hold no pool entry
    // and count in no sums.
    if (FMode == smDual)
        RebuildBands(1);
    else if (DropBands(1, 0))
        ResponseChanged(1);
    Notify(msgEqualizerStereoModeChanged);
    SetModified();
}

void TEqualizer::SetHasGains(bool Value) {
    if (Value == FHasGains) return;
    FHasGains = Value;
    Notify(msgEqualizerHasGainsChanged);
    SetModified();
}

bool TEqualizer::DropBands(int AChannel, int AFrom) {
    bool dropped = false;
    std::vector<IntfPtr<ISOS>>& list = FBands[static_cast<std::size_t>(AChannel)];
    // Curves are taken out only when a grid exists and the channel's sum is current; a stale sum
    // is later rebuilt without the dropped sections anyway.
    const bool hw = FFreqHandler && FFreqHandler->ResponsePointCount() > 0;
    // Example: five sections and AFrom 3 remove index 4, then 3; working from the end keeps the
    // lower indexes valid during the erase.
    for (int i = static_cast<int>(list.size()) - 1; i >= AFrom; --i) {
        ISOS* sos = list[static_cast<std::size_t>(i)].get();
        // Callbacks are detached first so the section no longer calls into the block once it
        // leaves the list.
        sos->SetOnChange({});
        sos->SetOnBeforeChange({});
        if (hw && !FStale[static_cast<std::size_t>(AChannel)]) Aggregate(sos, AChannel, true);
        // Gone from the list first, so that the other channel alone decides the entry.
        IntfPtr<ISOS> keep = list[static_cast<std::size_t>(i)];
        list.erase(list.begin() + i);
        // Only a non-bypass section holds a pool entry, so only it is released and counted as
        // dropped.
        if (keep->TipoFiltro() != FBypass) {
            ReleaseBand(AChannel, i);
            dropped = true;
        }
    }
    return dropped;
}

bool TEqualizer::RebuildBands(int AChannel) {
    std::vector<IntfPtr<ISOS>>& list = FBands[static_cast<std::size_t>(AChannel)];
    // DropBands runs only when the list is longer than FNBands.
    const bool dropped = static_cast<int>(list.size()) > FNBands && DropBands(AChannel, FNBands);
    while (static_cast<int>(list.size()) < FNBands) {
        IntfPtr<ISOS> sos = CreateSOS();
        sos->SetQ(0.707f);
        // A new section is designed at the block's rate, on the block's grid.
        sos->SetFSample(FFSample);
        list.push_back(sos);
    }
    if (AChannel == 0 || FMode == smDual) SpreadFrequencies(AChannel);
    // Callbacks are set on every section, old ones included, not only on those just created.
    for (const IntfPtr<ISOS>& sos : list) {
        sos->SetOnChange([this](ISOS* s) { SOSChange(s); });
        sos->SetOnBeforeChange([this](ISOS* s) { SOSBeforeChange(s); });
    }
    return dropped;
}

void TEqualizer::SpreadFrequencies(int AChannel) {
    if (FNBands <= 0) return;
    std::vector<IntfPtr<ISOS>>& list = FBands[static_cast<std::size_t>(AChannel)];
    // Frequencies are spaced evenly in log10: band k (from 0) gets log10(20) + (k + 1) * step, so
    // the last band always lands on log10(20) plus the full constant, whatever the count. Only
    // sections in bypass are retuned; a working filter keeps its frequency.
    const float step = static_cast<float>(2.8750612633917 / FNBands);
    float exponent = static_cast<float>(std::log10(20.0)) + step;
    for (const IntfPtr<ISOS>& sos : list) {
        if (sos->TipoFiltro() == FBypass)
            sos->Setfrec(static_cast<float>(std::round(std::pow(10.0, exponent))));
        exponent = exponent + step;
    }
}

bool TEqualizer::FindSOS(ISOS* ASOS, int& AChannel, int& ABand) const {
    for (int c = 0; c < 2; ++c) {
        const auto& list = FBands[static_cast<std::size_t>(c)];
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == ASOS) {
                AChannel = c;
                ABand = static_cast<int>(i);
                return true;
            }
    }
    return false;
}

void TEqualizer::ReleaseBand(int AChannel, int AIndex) {
    if (!FSOSPool) return;
    // Pool entries are per band index and shared by the two channels. Example: dropping channel 0
    // band 2 while channel 1 band 2 is a working filter keeps the entry.
    const auto& other = FBands[static_cast<std::size_t>(1 - AChannel)];
    if (AIndex < static_cast<int>(other.size()) &&
        other[static_cast<std::size_t>(AIndex)]->TipoFiltro() != FBypass)
        return;
    FSOSPool->ReleaseSOS(this, AIndex);
}

void TEqualizer::SOSBeforeChange(ISOS* ASOS) {
    // Skipped while sample rates are pushed or a refused section is reverted: those paths set the
    // sums themselves.
    if (FChangingFSample || FRestoringFilter) return;
    int channel = 0, band = 0;
    if (!FindSOS(ASOS, channel, band)) return;
    // The entry is given up before the change; SOSChange takes one again for the new type.
    if (ASOS->TipoFiltro() != FBypass) ReleaseBand(channel, band);
    // Under a hold the channel's sums are made again at its end, once.
    if (ChangesHeld() && FApplying) {
        FStale[static_cast<std::size_t>(channel)] = true;
        return;
    }
    // A stale sum is rebuilt whole later, so nothing is taken out of it now.
    if (FStale[static_cast<std::size_t>(channel)]) return;
    Aggregate(ASOS, channel, true);
}

void TEqualizer::SOSChange(ISOS* ASOS) {
    if (FRestoringFilter || FChangingFSample) return;
    int channel = 0, band = 0;
    if (!FindSOS(ASOS, channel, band)) return;
    const bool accepted =
        !FSOSPool || ASOS->TipoFiltro() == FBypass || FSOSPool->AquireSOS(this, band);
    if (!accepted) {
        {
            // The guard makes the revert's own before- and after-change calls return at once; the
            // old curve is already out of the sum, and bypass adds nothing.
            TFlagGuard restoring(FRestoringFilter);
            ASOS->SetTipoFiltro(FBypass);
        }
        if (ChangesHeld() && FApplying)
            FHeldRefusal = true;
        else
            Notify(msgEqualizerMaxFilters);
        return;
    }
    if (ChangesHeld() && FApplying) {
        FStale[static_cast<std::size_t>(channel)] = true;
        auto& held = FHeldChanges[static_cast<std::size_t>(channel)];
        // The per-band list grows on demand: band 5 on an empty list resizes it to six entries.
        if (static_cast<int>(held.size()) <= band) held.resize(static_cast<std::size_t>(band) + 1);
        held[static_cast<std::size_t>(band)] = true;
        return;
    }
    if (!FStale[static_cast<std::size_t>(channel)]) Aggregate(ASOS, channel, false);
    Notify(msgEqualizerSOSChanged, {&ASOS, &channel, &band});
    ResponseChanged(channel);
    SetModified();
}

void TEqualizer::SetFSample(float Value) {
    if (Value == FFSample) return;
    // A grid of no rate would fill the sums with what is not a number.
    if (!std::isfinite(Value) || Value <= 0.0f) {
        qWarning().noquote() << "Equalizer: sample rate" << Value << "refused";
        return;
    }
    if (FFreqGen) {
        // The old handler is removed under the old rate before FFSample changes.
        FFreqGen->RemoveHandler(FFSample);
        FFreqHandler.reset();
    }
    FFSample = Value;
    if (FFreqGen) FFreqGen->AddHandler(FFreqHandler, FFSample);
    AllocateResponses();
    {
        // Sections are retuned with their callbacks muted, so no per-section delta lands on the
        // new arrays.
        TFlagGuard changing(FChangingFSample);
        for (const auto& list : FBands)
            for (const IntfPtr<ISOS>& sos : list)
                sos->SetFSample(FFSample);
    }
    // Each section once, on the new grid (a section that kept its rate counts too).
    for (int c = 0; c < 2; ++c)
        RecomputeSums(c);
    ResponseChanged(-1);
}

void TEqualizer::SetSOSPool(ISOSPool* AValue) {
    if (AValue == FSOSPool.get()) return;
    // Band indexes 0 to FNBands - 1 go back to the old pool, one call per index regardless of
    // channel or type.
    if (FSOSPool)
        for (int i = 0; i < FNBands; ++i)
            FSOSPool->ReleaseSOS(this, i);
    FSOSPool = IntfPtr<ISOSPool>(AValue);
    if (!FSOSPool) return;
    // The new pool takes what the block holds; a band it has no room for goes back to bypass.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < static_cast<int>(FBands[c].size()); ++i) {
            ISOS* sos = FBands[c][static_cast<std::size_t>(i)].get();
            if (sos->TipoFiltro() == FBypass || FSOSPool->AquireSOS(this, i)) continue;
            // The curve comes out before the revert, since the revert runs under FRestoringFilter
            // and so skips that step itself.
            if (!FStale[static_cast<std::size_t>(c)]) Aggregate(sos, c, true);
            {
                TFlagGuard restoring(FRestoringFilter);
                sos->SetTipoFiltro(FBypass);
            }
            // One refusal notice per band turned back.
            Notify(msgEqualizerMaxFilters);
        }
}

void TEqualizer::GainChanged(IGain* AGain) {
    // -1 is sent when AGain is neither channel's gain.
    int channel = -1;
    for (int c = 0; c < 2; ++c)
        if (FGain[c].get() == AGain) channel = c;
    Notify(msgEqualizerGainChanged, {&AGain, &channel});
    ResponseChanged(channel);
    SetModified();
}

TClipboardFormat TEqualizer::RegisterClipboardFormat(const QString& AName) {
    TClipboard* c = Clipboard();
    FClipBoardFormat = c ? c->RegisterFormat(AName) : 0;
    return FClipBoardFormat;
}

bool TEqualizer::ApplyBand(int AIndex, int AType, float AFrec, float AGdB, float AQ,
                           const QString& AFrom) {
    // Only channel 0 is addressed; an index outside it fails without a log entry.
    if (AIndex < 0 || AIndex >= static_cast<int>(FBands[0].size())) return false;
    if (AType < 0 || AType >= FilterTypeCount || !std::isfinite(AFrec) || !std::isfinite(AGdB) ||
        !std::isfinite(AQ)) {
        OSCLogRefused("equaliser band values", [&] {
            return QStringLiteral("Equalizer: band %1 from %2 refused: type %3 frequency %4 "
                                  "gain %5 Q %6")
                .arg(AIndex + 1)
                .arg(OSCLogText(AFrom))
                .arg(AType)
                .arg(AFrec)
                .arg(AGdB)
                .arg(AQ);
        });
        return false;
    }
    // A frequency at or below 0 is no frequency: like 0, it leaves the band's own.
    if (AFrec <= 0.0f) AFrec = 0.0f;
    ISOS* sos = FBands[0][static_cast<std::size_t>(AIndex)].get();
    // The setters keep the band's own frequency and Q for a 0: so does the comparison.
    if (static_cast<TFilterType>(AType) == sos->TipoFiltro() &&
        (AFrec == 0.0f || AFrec == sos->frec()) && AGdB == sos->GdB() &&
        (AQ == 0.0f || AQ == sos->Q()))
        return true;
    // FApplying sends the section's callbacks down the held path while changes are held;
    // TSOSUpdate wraps the four setters.
    const TFlagGuard applying(FApplying);
    TSOSUpdate update(sos);
    sos->SetTipoFiltro(static_cast<TFilterType>(AType));
    sos->Setfrec(AFrec);
    sos->SetGdB(AGdB);
    sos->SetQ(AQ);
    return true;
}

void TEqualizer::SaveToXML(IXMLNode* ANode) {
    if (!ANode) return;
    // Only channel 0 is written, as SOS0, SOS1 and onward.
    ANode->AddAttribute(QStringLiteral("NBands"))->SetAsInt(FNBands);
    IntfPtr<IXMLNode> soss = ANode->AddChild(QStringLiteral("SOSs"));
    for (int i = 0; i < static_cast<int>(FBands[0].size()); ++i) {
        IntfPtr<IXMLNode> node = soss->AddChild(QStringLiteral("SOS%1").arg(i));
        FBands[0][static_cast<std::size_t>(i)]->SaveToXML(node.get());
    }
}

void TEqualizer::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    const TVersion* version = VersionOf(AParams);
    // With no version parameter a default TVersion is used.
    LoadFromXML(ANode, version ? *version : TVersion{});
}

void TEqualizer::LoadFromXML(IXMLNode* ANode, const TVersion& AVersion) {
    if (!ANode) return;
    // The count is applied first so FBands[0] has the stored size; a count SetNBands refuses
    // leaves the current one.
    if (IntfPtr<IXMLAttribute> n = ANode->Attribute(QStringLiteral("NBands")))
        SetNBands(n->AsInt());
    IntfPtr<IXMLNode> soss = ANode->Child(QStringLiteral("SOSs"));
    if (!soss) return;
    for (int i = 0; i < static_cast<int>(FBands[0].size()); ++i) {
        IntfPtr<IXMLNode> node = soss->Child(QStringLiteral("SOS%1").arg(i));
        // A band the file does not hold stays as it was.
        if (!node) continue;
        // Read into a section of its own first: a band that does not read whole is not
        // applied in part. It is read at the block's rate: the first-order cuts write their
        // Q back from the design, and that must be the design the band gets here.
        IntfPtr<ISOS> read = CreateSOS();
        read->SetFSample(FFSample);
        int type = -1;
        const bool ok = GuardedCall("TEqualizer.LoadFromXML", [&] {
            IntfPtr<IXMLAttribute> t = node->Attribute(QStringLiteral("Type"));
            if (!t) throw Exception(QStringLiteral("Malformed section data: \"Type\" is missing"));
            type = t->AsInt();
            read->LoadFromXML(node.get(), AVersion);
        });
        if (!ok) continue;
        // ApplyBand also refuses a type outside 0..FilterTypeCount - 1 and keeps the band's own
        // frequency or Q for a 0.
        ApplyBand(i, type, read->frec(), read->GdB(), read->Q(), QStringLiteral("file"));
    }
}

} // namespace korvel
