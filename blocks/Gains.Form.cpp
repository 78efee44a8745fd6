/*
 * Builds the gain editor's strips and keeps them matched to the gain block found in the form's
 * instance. DoSetInstanceOwner looks up the block, registers handlers on the instance's message
 * server and rebuilds. The handlers and Rebuild create or free channel strips, refresh their
 * values and lay them out again through PlaceStrips. Operator edits reach StripChanged through
 * each strip's OnChange, and ApplyStripToGain writes them to the matching gain. FGains holds the
 * channel strips in index order, so FGains[i] edits channel i. The master strip is kept apart in
 * FMaster.
 */
#include "blocks/Gains.Form.h"

#include "blocks/Gains.LinearGain.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace korvel {

TFormGain::TFormGain(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormGain"));
    resize(456, 379);
    // The full layout gets a vertical box: the strip area, fixed at 280 high, on top, and a
    // stretch below that takes any extra height.
    auto* full = new QVBoxLayout(FullLayout());
    full->setContentsMargins(0, 0, 0, 0);
    FMainLayout = new QWidget(FullLayout());
    FMainLayout->setObjectName(QStringLiteral("MainLayout"));
    FMainLayout->setFixedHeight(280);
    full->addWidget(FMainLayout);
    full->addStretch();
    // Strips sit left to right in this row, and the trailing stretch keeps them packed to the
    // left.
    FStripsLayout = new QHBoxLayout(FMainLayout);
    FStripsLayout->setContentsMargins(0, 0, 0, 0);
    FStripsLayout->setSpacing(0);
    FStripsLayout->addStretch();
    FMaster = MakeStrip(-1);
}

TFormGain::~TFormGain() {
    // Cleared before the base destructor unregisters the handlers, so StripChanged and the isMine
    // checks do nothing in between.
    FGainsOwner = nullptr;
}

IGainComponent* TFormGain::Strip(int AIndex) const {
    if (AIndex < 0 || AIndex >= StripCount()) return nullptr;
    return FGains[static_cast<std::size_t>(AIndex)];
}

QWidget* TFormGain::GetChannelControl(int, int AIndex) {
    // -1 selects the master strip; an out-of-range index gives null through Strip.
    IGainComponent* s = AIndex == -1 ? FMaster : Strip(AIndex);
    return s ? s->Client() : nullptr;
}

IGainComponent* TFormGain::MakeStrip(int AIndex) {
    IGainComponent* s = CreateGainComponent(FMainLayout);
    s->SetUnits(QStringLiteral("dB"));
    s->SetOnChange([this](IGainComponent* AStrip) { StripChanged(AStrip); });
    if (AIndex == -1) {
        s->SetInvertEnabled(false);
        s->SetChName(QStringLiteral("MASTER"));
        s->Control()->setObjectName(QStringLiteral("MASTER"));
    } else {
        // Channel strips are appended, so callers must create them in index order for FGains[i] to
        // be channel i; names are 1-based, so index 0 is "Channel 1".
        FGains.push_back(s);
        s->SetChName(QStringLiteral("Channel %1").arg(AIndex + 1));
        s->Control()->setObjectName(QStringLiteral("Channel %1").arg(AIndex + 1));
    }
    EnableStrip(s);
    PlaceStrips();
    return s;
}

void TFormGain::PlaceStrips() {
    // Master first, then the channels by index.
    while (FStripsLayout->count() > 0)
        delete FStripsLayout->takeAt(0);
    // A hidden master adds no width, while channel strips always count. For example, a visible
    // master and two channels, each 60 wide, give 180, so the form becomes 181 wide.
    int width = 0;
    if (FMaster) {
        FStripsLayout->addWidget(FMaster->Control());
        if (!FMaster->Control()->isHidden()) width += FMaster->Control()->width();
    }
    for (IGainComponent* s : FGains) {
        FStripsLayout->addWidget(s->Control());
        width += s->Control()->width();
    }
    FStripsLayout->addStretch();
    // The form is as wide as its strips, plus one.
    resize(width + 1, height());
}

void TFormGain::EnableStrip(IGainComponent* AStrip) {
    // The strip and its client both follow the lock, on top of the full layout that already holds
    // them.
    AStrip->Control()->setEnabled(!BlockLocked());
    AStrip->Client()->setEnabled(!BlockLocked());
}

void TFormGain::StripChanged(IGainComponent* AStrip) {
    // Without a block, edits go nowhere; this is the case with no instance, or during destruction.
    if (!FGainsOwner) return;
    IntfPtr<IGain> gain;
    if (AStrip == FMaster) {
        gain = FGainsOwner->Master();
    } else {
        const auto it = std::find(FGains.begin(), FGains.end(), AStrip);
        if (it == FGains.end()) return;
        const int index = static_cast<int>(it - FGains.begin());
        // A strip whose channel the block no longer has is ignored, since getChannels raises
        // outside 0 .. NChannels - 1.
        if (index >= FGainsOwner->NChannels()) return;
        gain = FGainsOwner->getChannels(index);
    }
    ApplyStripToGain(AStrip, gain.get());
}

void TFormGain::DoSetInstanceOwner(IInstance* AOwner) {
    FGainsOwner = nullptr;
    IntfPtr<IGains> gains = FindPart<IGains>(AOwner);
    // Null when the instance has no gain part; Rebuild then frees every channel strip.
    FGainsOwner = gains.get();
    // The base stores the instance and applies its lock, which reaches the strips through
    // UpdateBlockLocked.
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    if (!AOwner) return;
    IntfPtr<IMsgServer> server = AOwner->MsgServer();
    if (!server) return;
    // The server may carry other blocks' messages, so a handler acts only when the first parameter
    // is this form's block.
    auto isMine = [this](TMsgParams AParams) {
        return FGainsOwner && !AParams.empty() && AParams[0] &&
               *static_cast<IGains* const*>(AParams[0]) == FGainsOwner;
    };
    // Registered under MsgOwner, so the base removes these handlers together with its own when the
    // instance changes or the form is destroyed.
    server->RegisterMsgHandler(
        msgGainsHasMasterChanged,
        [this, isMine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (!isMine(AParams)) return;
            FMaster->Control()->setVisible(FGainsOwner->HasMaster());
            PlaceStrips();
        },
        MsgOwner(), nullptr);
    server->RegisterMsgHandler(
        msgGainChanged,
        [this, isMine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // The parameters are the block, the gain and the channel index; a message with fewer
            // than three is skipped.
            if (!isMine(AParams) || AParams.size() < 3) return;
            IGain* gain = *static_cast<IGain* const*>(AParams[1]);
            const int index = *static_cast<const int*>(AParams[2]);
            if (!gain) return;
            // The master has no INVERT, so only its level and mute are copied; an index with no
            // strip is skipped.
            if (index == -1) {
                FMaster->SetValue(gain->ValueDB());
                FMaster->SetMute(gain->Mute());
            } else if (IGainComponent* s = Strip(index)) {
                s->SetValue(gain->ValueDB());
                s->SetMute(gain->Mute());
                s->SetInvert(gain->Invert());
            }
        },
        MsgOwner(), nullptr);
    server->RegisterMsgHandler(
        msgGainsNChannelsChanged,
        [this, isMine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // Strips beyond the count go, the missing ones come, each placed by its index.
            if (isMine(AParams)) Rebuild();
        },
        MsgOwner(), nullptr);
    // Any instance update rebuilds, whatever its parameters.
    server->RegisterMsgHandler(
        msgInstUpdated, [this](IMsgServer*, const TGUID&, void*, TMsgParams) { Rebuild(); },
        MsgOwner(), nullptr);
    Rebuild();
}

void TFormGain::FreeStripsBeyond(int ACount) {
    // A negative count acts as zero. Strips are removed from the end: going from four strips to a
    // count of 2 removes "Channel 4", then "Channel 3".
    while (StripCount() > std::max(ACount, 0)) {
        IGainComponent* s = FGains.back();
        FGains.pop_back();
        // The strip is detached from StripChanged before its widget is deleted. It leaves FGains
        // first, so the vector never holds a deleted strip.
        s->SetOnChange(nullptr);
        delete s->Control();
    }
    PlaceStrips();
}

void TFormGain::Rebuild() {
    // Without a block, n is 0: every channel strip goes and the master stays. With three strips
    // and six channels, indexes 3 to 5 are made ("Channel 4" to "Channel 6").
    const int n = FGainsOwner ? FGainsOwner->NChannels() : 0;
    FreeStripsBeyond(n);
    for (int i = StripCount(); i < n; ++i)
        MakeStrip(i);
    RefreshValues();
}

void TFormGain::RefreshValues() {
    if (!FGainsOwner) return;
    FMaster->Control()->setVisible(FGainsOwner->HasMaster());
    if (FGainsOwner->HasMaster()) {
        IntfPtr<IGain> m = FGainsOwner->Master();
        FMaster->SetValue(m->ValueDB());
        FMaster->SetMute(m->Mute());
        FMaster->SetInvert(m->Invert());
    }
    // Bounded by both counts, so a strip without a channel, or a channel without a strip, is left
    // alone.
    for (int i = 0; i < StripCount() && i < FGainsOwner->NChannels(); ++i) {
        IntfPtr<IGain> g = FGainsOwner->getChannels(i);
        IGainComponent* s = FGains[static_cast<std::size_t>(i)];
        s->SetValue(g->ValueDB());
        s->SetMute(g->Mute());
        s->SetInvert(g->Invert());
    }
    PlaceStrips();
}

void TFormGain::UpdateBlockLocked() {
    TFormInstOwned::UpdateBlockLocked();
    // The master and every channel strip follow the lock too; a strip made later gets the same
    // state through EnableStrip in MakeStrip.
    EnableStrip(FMaster);
    for (IGainComponent* s : FGains)
        EnableStrip(s);
}

} // namespace korvel
