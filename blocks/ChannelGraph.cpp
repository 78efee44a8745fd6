/*
 * Draws each channel of one direction of the owning instance as a line on a log-frequency chart:
 * the sum of its blocks' gains and responses in dB. Each line has a check box that shows or hides
 * it. Setting the owner or the direction rebuilds one series and one box per channel and redraws
 * them all. ChannelChanged redraws one channel, or all of them for -1, and SelectChannel thickens
 * the chosen line. Redraws nest inside the chart's BeginUpdate and EndUpdate, so the chart
 * repaints once per outermost redraw.
 */
#include "blocks/ChannelGraph.h"

#include "blocks/Globals.Intf.h"
#include "devcomm/Intf.OT.Presets.h"
#include "foundation/ScopeExit.h"

#include <QChartView>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLogValueAxis>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QValueAxis>

#include <numbers>

namespace korvel {

// The fixed-width box group sits on the left and the chart takes all spare width through stretch
// 1. The group's layout starts with only a stretch, so boxes that Rebuild inserts at position 0
// stay packed at the top.
TChannelGraph::TChannelGraph(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("ChannelGraph"));
    resize(640, 480);
    auto* row = new QHBoxLayout(FullLayout());
    row->setContentsMargins(0, 0, 0, 0);

    CheckBoxesGB = new QGroupBox(QStringLiteral("Channels"), FullLayout());
    CheckBoxesGB->setObjectName(QStringLiteral("CheckBoxesGB"));
    CheckBoxesGB->setFixedWidth(116);
    auto* boxes = new QVBoxLayout(CheckBoxesGB);
    boxes->setContentsMargins(5, 5, 5, 5);
    boxes->addStretch();
    row->addSpacing(5);
    row->addWidget(CheckBoxesGB);
    row->addSpacing(5);

    FChart = new TChart();
    FChart->legend()->hide();
    FChart->setTitle(QString());
    FChart->setBackgroundRoundness(0);
    FChart->setAnimationOptions(QChart::NoAnimation);
    FAxisX = new QLogValueAxis(FChart);
    FAxisX->setBase(10);
    // Series attach only to this axis and the dB axis, so a redraw drops points outside 20..20000
    // and -40..24, each range widened by 1.
    FAxisX->setRange(20, 20000);
    FAxisX->setLabelFormat(QStringLiteral("%g"));
    FAxisY = new QValueAxis(FChart);
    FAxisY->setRange(-40, 24);
    FAxisPhase = new QValueAxis(FChart);
    FAxisPhase->setRange(-std::numbers::pi, std::numbers::pi);
    FAxisPhase->setVisible(false);
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    FChart->addAxis(FAxisY, Qt::AlignLeft);
    FChart->addAxis(FAxisPhase, Qt::AlignRight);

    ChannelChart = new QChartView(FChart, FullLayout());
    ChannelChart->setObjectName(QStringLiteral("ChannelChart"));
    ChannelChart->setContentsMargins(5, 5, 5, 5);
    ChannelChart->setRubberBand(QChartView::NoRubberBand);
    row->addWidget(ChannelChart, 1);
}

TChannelGraph::~TChannelGraph() = default;

// Answers IChannelGraph itself and leaves every other interface, and a null obj, to the base form.
HResult TChannelGraph::QueryInterface(const TGUID& iid, void** obj) {
    if (obj && iid == IChannelGraph::IID) {
        *obj = static_cast<IChannelGraph*>(this);
        return S_OK;
    }
    return TFormInstOwned::QueryInterface(iid, obj);
}

// A host graph painter, when the hook is set and yields one, picks the colour. Otherwise the index
// cycles through eight fixed colours and a negative index takes the first: index 10 gives 10 % 8 =
// 2, the third colour.
QColor TChannelGraph::SeriesColor(int AIndex) {
    if (GetGraphPainter)
        if (IntfPtr<IGraphPainter> painter = GetGraphPainter())
            return painter->GetSeriesColor(AIndex, 0, -1);
    static const QColor own[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e),
                                 QColor(0x2c, 0xa0, 0x2c), QColor(0xd6, 0x27, 0x28),
                                 QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                 QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};
    return own[static_cast<std::size_t>(AIndex < 0 ? 0 : AIndex) % std::size(own)];
}

// Returns null outside the current series, including the -1 that FChIndex holds before any
// selection, so callers may pass indexes unchecked.
TLineSeries* TChannelGraph::Series(int AIndex) const {
    if (AIndex < 0 || AIndex >= SeriesCount()) return nullptr;
    return FResponseDB[static_cast<std::size_t>(AIndex)];
}

QCheckBox* TChannelGraph::CheckBox(int AIndex) const {
    if (AIndex < 0 || AIndex >= static_cast<int>(FCheckBoxes.size())) return nullptr;
    return FCheckBoxes[static_cast<std::size_t>(AIndex)];
}

IntfPtr<IHasChannels> TChannelGraph::Channels() {
    return InstOwner() ? FindPart<IHasChannels>(InstOwner()) : IntfPtr<IHasChannels>();
}

IntfPtr<IChannel> TChannelGraph::ChannelAt(int AIndex) {
    IntfPtr<IHasChannels> set = Channels();
    if (!set) return {};
    if (FDirection == ctInput) return set->getInputs(AIndex);
    if (FDirection == ctOutput) return set->getOutputs(AIndex);
    return {};
}

// Rebuild runs even for a null owner, which clears the old series and boxes. Only with an owner
// are the lines drawn and the rename handler registered under MsgOwner().
void TChannelGraph::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    Rebuild();
    if (!AOwner) return;
    RedrawAll();
    if (IntfPtr<IMsgServer> server = AOwner->MsgServer())
        server->RegisterMsgHandler(
            msgChannelNameChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (AParams.empty() || !AParams[0]) return;
                IChannel* ch = *static_cast<IChannel* const*>(AParams[0]);
                // Renames in the other direction, or of another instance's channels, are ignored.
                // CheckBox gives null for an index beyond the boxes, so such a rename changes
                // nothing.
                if (!ch || ch->ChType() != FDirection || ch->InstOwner() != InstOwner()) return;
                if (QCheckBox* box = CheckBox(ch->ChIndex())) box->setText(ch->ChName());
            },
            MsgOwner(), nullptr);
}

// Old series and boxes are deleted rather than reused, so a changed channel count is picked up.
// Without a channel set the graph stays empty.
void TChannelGraph::Rebuild() {
    for (TLineSeries* s : FResponseDB) {
        FChart->removeSeries(s);
        delete s;
    }
    FResponseDB.clear();
    for (QCheckBox* b : FCheckBoxes)
        delete b;
    FCheckBoxes.clear();
    IntfPtr<IHasChannels> set = Channels();
    if (!set) return;
    int n = 0;
    if (FDirection == ctInput) n = set->NInputs();
    if (FDirection == ctOutput) n = set->NOutputs();
    FResponseDB.resize(static_cast<std::size_t>(n));
    FCheckBoxes.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto* s = new TLineSeries();
        s->setColor(SeriesColor(0));
        FChart->addSeries(s);
        s->attachAxis(FAxisX);
        s->attachAxis(FAxisY);
        FResponseDB[static_cast<std::size_t>(i)] = s;
    }
    auto* layout = static_cast<QVBoxLayout*>(CheckBoxesGB->layout());
    // Boxes are made from the last channel down and each goes in at the top, so they end in
    // channel order. With 3 channels, box 2 goes in first, then box 1 above it, then box 0 above
    // both.
    for (int i = n - 1; i >= 0; --i) {
        auto* box = new QCheckBox(QStringLiteral("Output %1").arg(i + 1), CheckBoxesGB);
        box->setObjectName(QStringLiteral("ChannelCheckBox%1").arg(i));
        box->setProperty("Tag", i);
        box->setChecked(true);
        box->setFixedHeight(19);
        // A swatch of the curve's colour beside a caption in the text colour of the place
        // the chart is in: a dark curve colour would not read on a dark panel.
        QPixmap swatch(12, 12);
        swatch.fill(SeriesColor(i));
        {
            QPainter p(&swatch);
            p.setPen(QColor(0x20, 0x20, 0x20));
            p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
        }
        box->setIcon(QIcon(swatch));
        box->setIconSize(swatch.size());
        connect(box, &QCheckBox::toggled, this, [this, i](bool AOn) {
            if (TLineSeries* s = Series(i)) s->setVisible(AOn);
        });
        layout->insertWidget(0, box);
        FCheckBoxes[static_cast<std::size_t>(i)] = box;
    }
}

// Captions come from the live preset's channels, not from the instance's channel set that Rebuild
// counts. Without a preseteable part, a live preset or a channel set nothing changes, and a
// missing channel keeps its box's text.
void TChannelGraph::UpdateCaptions() {
    IntfPtr<IPreseteable> presets =
        InstOwner() ? FindPart<IPreseteable>(InstOwner()) : IntfPtr<IPreseteable>();
    if (!presets) return;
    IntfPtr<IPreset> live = presets->PresetLive();
    IntfPtr<IHasChannels> set = live ? FindPart<IHasChannels>(live.get()) : nullptr;
    if (!set) return;
    for (int i = 0; i < static_cast<int>(FCheckBoxes.size()); ++i) {
        IntfPtr<IChannel> ch = FDirection == ctInput ? set->getInputs(i) : set->getOutputs(i);
        if (ch) FCheckBoxes[static_cast<std::size_t>(i)]->setText(ch->ChName());
    }
}

void TChannelGraph::RedrawAll() {
    UpdateCaptions();
    FChart->BeginUpdate();
    // This outer update nests with each RedrawChannel's own, so the chart repaints once at the end
    // instead of once per channel. The scope guard ends the update on every way out.
    const TScopeExit end("TChannelGraph.RedrawAll", [chart = FChart] { chart->EndUpdate(); });
    for (int i = 0; i < SeriesCount(); ++i)
        RedrawChannel(i);
}

void TChannelGraph::RedrawChannel(int AIndex) {
    TLineSeries* series = Series(AIndex);
    IntfPtr<IChannel> channel = ChannelAt(AIndex);
    if (!series || !channel) return;
    const QColor color = SeriesColor(AIndex);
    FChart->BeginUpdate();
    const TScopeExit end("TChannelGraph.RedrawChannel", [chart = FChart] { chart->EndUpdate(); });
    TSeriesFill fill(series->Range());
    // The channel's gain: every block's level in dB, asked for this channel's index.
    const int count = channel->ChannelBlocksCount();
    std::vector<IntfPtr<IFreqResponse>> responses;
    responses.reserve(static_cast<std::size_t>(count));
    double gain = 0;
    IntfPtr<IFrequencyHandler> grid;
    for (int b = 0; b < count; ++b) {
        IntfPtr<IInstance> block = channel->getChannelBlocks(b);
        if (!block) continue;
        if (IntfPtr<IFreqChanger> changer = FindPart<IFreqChanger>(block))
            gain += changer->GetGainDB(AIndex);
        if (IntfPtr<IFreqResponse> response = FindPart<IFreqResponse>(block)) {
            // All responses are summed on the grid of the first block that has one; point j of
            // every other response is added at that grid's frequency j.
            if (!grid) grid = response->GetFrequencyHandler();
            responses.push_back(std::move(response));
        }
    }
    // Without any response block the series is emptied, whatever the gain.
    if (grid) {
        const int n = grid->getResponsePointCount();
        const float* freq = grid->getResponseFrecArray();
        fill.Reserve(n);
        for (int j = 0; j < n; ++j) {
            double value = gain;
            // Each block's response of its channel 0.
            for (const auto& r : responses)
                value += r->getResponseDB(0, j);
            // Example: a gain of 6 dB plus responses of -3 and -10 gives -7, which is kept. A sum
            // of -45 lies below -41 and is dropped.
            fill.AddXY(freq[j], value);
        }
    }
    series->setColor(color);
    series->Fill(fill);
}

// Reselecting the current index does nothing. Otherwise the old line returns to width 1, the new
// one goes to 3, and only the new channel is redrawn.
void TChannelGraph::SelectChannel(int Index) {
    if (Index == FChIndex) return;
    if (TLineSeries* old = Series(FChIndex)) {
        QPen pen = old->pen();
        pen.setWidth(1);
        old->setPen(pen);
    }
    FChIndex = Index;
    if (TLineSeries* s = Series(FChIndex)) {
        QPen pen = s->pen();
        pen.setWidth(3);
        s->setPen(pen);
    }
    RedrawChannel(FChIndex);
}

void TChannelGraph::SelectDirection(TChannelType ADirection) {
    if (ADirection == FDirection) return;
    FDirection = ADirection;
    Rebuild();
    RedrawAll();
}

void TChannelGraph::ChannelChanged(int Index) {
    if (Index == -1)
        RedrawAll();
    else
        RedrawChannel(Index);
}

} // namespace korvel
