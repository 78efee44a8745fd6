/*
 * The mixer editor's widgets: TFormMixer mirrors an IMixer as one TMultiGainsComponent row per
 * output, each holding one gain strip per input, inside a TVertScrollBox that flows the rows like
 * lines of text, with the master strip in a fixed column on the left. Setting the instance owner
 * finds the mixer, registers message handlers on the owner's message server and rebuilds; from
 * then on those handlers refresh values, names, master visibility or the whole set of rows.
 * Operator edits take the reverse path: a strip's callback looks up its row and input index, and
 * CrossPointChanged or MasterChanged write the strip into the matching IGain. Rows and strips are
 * always found by pointer search, so a callback from one already removed does nothing.
 */
#include "blocks/Mixer.Form.h"

#include "blocks/Gains.LinearGain.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvel {

// ---------------------------------------------------------------------------------------------
// TMultiGainsComponent

TMultiGainsComponent::TMultiGainsComponent(QWidget* AOwner) : QWidget(AOwner) {
    // Header above, strip area below it taking the rest of the height, with 10 pixels kept free
    // above and below.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 10, 0, 10);
    v->setSpacing(0);
    FHeader = new QToolButton(this);
    FHeader->setObjectName(QStringLiteral("Header"));
    FHeader->setCheckable(true);
    FHeader->setChecked(true);
    FHeader->setArrowType(Qt::DownArrow);
    FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    v->addWidget(FHeader);
    FParentLayout = new QWidget(this);
    FParentLayout->setObjectName(QStringLiteral("ParentLayout"));
    v->addWidget(FParentLayout, 1);
    // The row is checked before this connection is made, so the lambda first runs on a later
    // toggle; unchecking hides the strip area and turns the arrow to point right.
    connect(FHeader, &QToolButton::toggled, this, [this](bool AOn) {
        FHeader->setArrowType(AOn ? Qt::DownArrow : Qt::RightArrow);
        FParentLayout->setVisible(AOn);
    });
    // With no strips yet, this gives the 60-pixel minimum width.
    UpdateSize();
}

// Clears each strip's callbacks first, because both lambdas capture this row and must not be
// reached while it is being destroyed.
TMultiGainsComponent::~TMultiGainsComponent() {
    for (IGainComponent* s : FGains) {
        s->SetOnChange(nullptr);
        s->SetOnChNameChange(nullptr);
    }
}

bool TMultiGainsComponent::IsExpanded() const {
    return FHeader->isChecked();
}

void TMultiGainsComponent::SetExpanded(bool AValue) {
    FHeader->setChecked(AValue);
}

// Linear search; -1 for a strip not in the row, which makes both strip callbacks fire nothing.
int TMultiGainsComponent::IndexOf(IGainComponent* AStrip) const {
    const auto it = std::find(FGains.begin(), FGains.end(), AStrip);
    return it == FGains.end() ? -1 : static_cast<int>(it - FGains.begin());
}

// nullptr out of range; the per-strip accessors below rely on this to ignore bad indexes.
IGainComponent* TMultiGainsComponent::Strip(int AIndex) const {
    if (AIndex < 0 || AIndex >= static_cast<int>(FGains.size())) return nullptr;
    return FGains[static_cast<std::size_t>(AIndex)];
}

void TMultiGainsComponent::SetNChannels(int ANChannels) {
    // A negative count is taken as zero, which empties the row.
    ANChannels = std::max(ANChannels, 0);
    // Strips beyond the count are freed, not only forgotten: none may fire with an index
    // the row no longer has.
    while (static_cast<int>(FGains.size()) > ANChannels) {
        IGainComponent* s = FGains.back();
        FGains.pop_back();
        s->SetOnChange(nullptr);
        s->SetOnChNameChange(nullptr);
        delete s->Control();
    }
    // New strips go to the right of the kept ones: with two kept strips 50 pixels wide, the third
    // is placed at x = 100.
    int x = 0;
    for (IGainComponent* s : FGains)
        x += s->Control()->width();
    for (int i = static_cast<int>(FGains.size()); i < ANChannels; ++i) {
        IGainComponent* s = CreateGainComponent(FParentLayout);
        QWidget* w = s->Control();
        w->move(x, 0);
        x += w->width();
        // The index is looked up when the strip fires rather than captured here, so a strip that
        // has left FGains reports nothing.
        s->SetOnChange([this](IGainComponent* AStrip) {
            const int index = IndexOf(AStrip);
            if (index >= 0 && FOnGainChange) FOnGainChange(this, index);
        });
        s->SetOnChNameChange([this](IGainComponent* AStrip) {
            const int index = IndexOf(AStrip);
            if (index >= 0 && FOnChInputNameChange) FOnChInputNameChange(this, index);
        });
        // 1-based default names; TFormMixer::RefreshNames later replaces them with input pin names
        // when the pins have names.
        s->SetChName(QStringLiteral("Input %1").arg(i + 1));
        w->setObjectName(QStringLiteral("Input %1").arg(i + 1));
        s->SetUnits(QStringLiteral("dB"));
        w->show();
        FGains.push_back(s);
    }
    // Set after the loop, so NChannels matches the number of strips.
    FNChannels = ANChannels;
    UpdateSize();
}

void TMultiGainsComponent::UpdateSize() {
    // As wide as all its strips.
    int width = 0;
    for (IGainComponent* s : FGains)
        width += s->Control()->width();
    // Fixed 200 pixels high; three strips 50 wide give 150 x 200, an empty row gives 60 x 200.
    setFixedSize(std::max(width, 60), 200);
}

void TMultiGainsComponent::SetChName(const QString& AValue) {
    if (AValue == FChName) return;
    FChName = AValue;
    FHeader->setText(AValue);
}

// An index outside the row reads as 0 or false, and the setters below ignore it.
float TMultiGainsComponent::Value(int AIndex) const {
    IGainComponent* s = Strip(AIndex);
    return s ? s->Value() : 0.0f;
}
void TMultiGainsComponent::SetValue(int AIndex, float AValue) {
    if (IGainComponent* s = Strip(AIndex)) s->SetValue(AValue);
}
bool TMultiGainsComponent::Mute(int AIndex) const {
    IGainComponent* s = Strip(AIndex);
    return s && s->Mute();
}
void TMultiGainsComponent::SetMute(int AIndex, bool AValue) {
    if (IGainComponent* s = Strip(AIndex)) s->SetMute(AValue);
}
bool TMultiGainsComponent::Invert(int AIndex) const {
    IGainComponent* s = Strip(AIndex);
    return s && s->Invert();
}
void TMultiGainsComponent::SetInvert(int AIndex, bool AValue) {
    if (IGainComponent* s = Strip(AIndex)) s->SetInvert(AValue);
}

// ---------------------------------------------------------------------------------------------
// TVertScrollBox

TVertScrollBox::TVertScrollBox(QWidget* AParent) : QScrollArea(AParent) {
    // The scroll area does not resize the content (widgetResizable is false); Realign sizes it to
    // the items' extent, which is what brings up the scroll bars.
    FContent = new QWidget;
    FContent->setObjectName(QStringLiteral("Content"));
    // Adding, removing or re-laying out a child of the content triggers a new flow.
    FContent->installEventFilter(this);
    setWidget(FContent);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TVertScrollBox::SetItemWidth(float AValue) {
    FItemWidth = AValue;
    Realign();
}
void TVertScrollBox::SetItemHeight(float AValue) {
    FItemHeight = AValue;
    Realign();
}
void TVertScrollBox::SetOrientation(int AValue) {
    FOrientation = AValue;
    Realign();
}

void TVertScrollBox::resizeEvent(QResizeEvent* AEvent) {
    QScrollArea::resizeEvent(AEvent);
    Realign();
}

bool TVertScrollBox::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == FContent &&
        (AEvent->type() == QEvent::ChildAdded || AEvent->type() == QEvent::ChildRemoved ||
         AEvent->type() == QEvent::LayoutRequest))
        Realign();
    // The event is never consumed here; the base class still sees it.
    return QScrollArea::eventFilter(AWatched, AEvent);
}

void TVertScrollBox::Realign() {
    // setGeometry and resize below can send events that reach eventFilter; the flag stops those
    // from starting a nested Realign.
    if (FRealigning || !FContent) return;
    FRealigning = true;
    QList<QWidget*> items;
    for (QObject* o : FContent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Hidden children and windows take no place in the flow.
        if (w && !w->isHidden() && !w->isWindow()) items.append(w);
    }
    // Items keep their order: by their place, lines first.
    std::stable_sort(items.begin(), items.end(), [this](QWidget* a, QWidget* b) {
        return FOrientation == 0 ? std::pair(a->y(), a->x()) < std::pair(b->y(), b->x())
                                 : std::pair(a->x(), a->y()) < std::pair(b->x(), b->y());
    });
    const QMargins m = contentsMargins();
    // Room for a line is the viewport less the margins.
    const int availW = viewport()->width() - m.left() - m.right();
    const int availH = viewport()->height() - m.top() - m.bottom();
    int x = 0, y = 0, lineEnd = 0, right = 0, bottom = 0;
    for (QWidget* w : items) {
        int iw = w->width(), ih = w->height();
        // ItemWidth and ItemHeight only cap an item's size when positive, rounded to whole pixels;
        // they never enlarge it.
        if (FItemWidth > 0) iw = std::min(iw, static_cast<int>(std::lround(FItemWidth)));
        if (FItemHeight > 0) ih = std::min(ih, static_cast<int>(std::lround(FItemHeight)));
        if (FOrientation == 0) {
            // Wraps only when the line already has an item, so an item wider than the view still
            // gets its own line. With 500 pixels and items 200 wide: x = 0, then 200, then 400 +
            // 200 > 500 starts a new line.
            if (x > 0 && x + iw > availW) {
                x = 0;
                // lineEnd is the far edge of the tallest item in the line so far, so the next line
                // clears all of them.
                y = lineEnd;
            }
            w->setGeometry(x, y, iw, ih);
            x += iw;
            lineEnd = std::max(lineEnd, y + ih);
        } else {
            if (y > 0 && y + ih > availH) {
                y = 0;
                x = lineEnd;
            }
            w->setGeometry(x, y, iw, ih);
            y += ih;
            lineEnd = std::max(lineEnd, x + iw);
        }
        right = std::max(right, w->x() + iw);
        bottom = std::max(bottom, w->y() + ih);
    }
    // At least 1 x 1, even when there are no items.
    FContent->resize(std::max(right, 1), std::max(bottom, 1));
    FRealigning = false;
}

// ---------------------------------------------------------------------------------------------
// TFormMixer

TFormMixer::TFormMixer(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormMixer"));
    resize(667, 400);
    // Both sides keep 20 pixels free at the top.
    auto* h = new QHBoxLayout(FullLayout());
    h->setContentsMargins(0, 20, 0, 0);
    h->setSpacing(0);
    FMasterLayout = new QWidget(FullLayout());
    FMasterLayout->setObjectName(QStringLiteral("MasterLayout"));
    // The master column is fixed at 105 pixels; the channel box takes the remaining width (stretch
    // 1).
    FMasterLayout->setFixedWidth(105);
    auto* mv = new QVBoxLayout(FMasterLayout);
    mv->setContentsMargins(0, 0, 0, 0);
    h->addWidget(FMasterLayout);
    FChannelsLayout = new TVertScrollBox(FullLayout());
    FChannelsLayout->setObjectName(QStringLiteral("ChannelsLayout"));
    FChannelsLayout->setProperty("styleLookup", QStringLiteral("scrollboxstyle"));
    h->addWidget(FChannelsLayout, 1);

    FMaster = CreateGainComponent(FMasterLayout);
    FMaster->Control()->setObjectName(QStringLiteral("MASTER"));
    FMaster->SetChName(QStringLiteral("MASTER"));
    FMaster->SetUnits(QStringLiteral("dB"));
    // The master cannot invert: its strip does not offer it.
    FMaster->SetInvertEnabled(false);
    // Operator changes to the master strip go straight to the mixer's master gain.
    FMaster->SetOnChange([this](IGainComponent*) { MasterChanged(); });
    mv->addWidget(FMaster->Control(), 0, Qt::AlignHCenter);
    mv->addStretch();
}

TFormMixer::~TFormMixer() {
    // isMine tests FMixer, so any handler that runs during teardown ignores every message.
    FMixer = nullptr;
    FMaster->SetOnChange(nullptr);
}

TMultiGainsComponent* TFormMixer::Row(int AIndex) const {
    if (AIndex < 0 || AIndex >= RowCount()) return nullptr;
    return FChannels[static_cast<std::size_t>(AIndex)];
}

QWidget* TFormMixer::GetChannelControl(int AType, int AIndex) {
    // Only outputs have a control: the strip area of that output's row.
    if (AType != ctOutput) return nullptr;
    TMultiGainsComponent* row = Row(AIndex);
    return row ? row->ParentLayout() : nullptr;
}

QImage TFormMixer::GetIcon() {
    // A blank, fully transparent 50 x 50 image.
    QImage icon(50, 50, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    return icon;
}

void TFormMixer::DoSetInstanceOwner(IInstance* AOwner) {
    IntfPtr<IMixer> mixer = FindPart<IMixer>(AOwner);
    // A plain pointer to the owner's IMixer part; nullptr when there is no such part, and then
    // every handler below ignores messages.
    FMixer = mixer.get();
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    if (!AOwner) return;
    IntfPtr<IMsgServer> server = AOwner->MsgServer();
    if (!server) return;
    // The first parameter points at the sending mixer's IMixer*; messages from any other mixer are
    // ignored.
    auto isMine = [this](TMsgParams AParams) {
        return FMixer && !AParams.empty() && AParams[0] &&
               *static_cast<IMixer* const*>(AParams[0]) == FMixer;
    };
    server->RegisterMsgHandler(
        msgMixerHasMasterChanged,
        [this, isMine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (isMine(AParams)) FMasterLayout->setVisible(FMixer->HasMaster());
        },
        MsgOwner(), nullptr);
    server->RegisterMsgHandler(
        msgMixerGainChanged,
        [this, isMine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // Needs all four parameters: mixer, gain, output index, input index.
            if (!isMine(AParams) || AParams.size() < 4) return;
            IGain* gain = *static_cast<IGain* const*>(AParams[1]);
            const int o = *static_cast<const int*>(AParams[2]);
            const int i = *static_cast<const int*>(AParams[3]);
            if (!gain) return;
            // Both indexes -1 mean the master; its strip gets no INVERT because it does not offer
            // one.
            if (o != -1 && i != -1) {
                if (TMultiGainsComponent* row = Row(o)) {
                    row->SetValue(i, gain->ValueDB());
                    row->SetMute(i, gain->Mute());
                    row->SetInvert(i, gain->Invert());
                }
            } else {
                FMaster->SetValue(gain->ValueDB());
                FMaster->SetMute(gain->Mute());
            }
        },
        MsgOwner(), nullptr);
    // A resize at any time rebuilds the rows: none may edit a cross-point the matrix lost.
    server->RegisterMsgHandler(
        msgMixerSizeChanged,
        [this, isMine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // The rows are rebuilt from the mixer's current size.
            if (isMine(AParams)) Rebuild();
        },
        MsgOwner(), nullptr);
    server->RegisterMsgHandler(
        msgPinNameChanged, [this](IMsgServer*, const TGUID&, void*, TMsgParams) { RefreshNames(); },
        MsgOwner(), nullptr);
    server->RegisterMsgHandler(
        msgInstUpdated, [this](IMsgServer*, const TGUID&, void*, TMsgParams) { Rebuild(); },
        MsgOwner(), nullptr);
    // First fill, once the handlers are in place.
    Rebuild();
}

void TFormMixer::Rebuild() {
    if (!FMixer) {
        // Without a mixer the form shows no rows.
        MakeRows(0, 0);
        return;
    }
    FMasterLayout->setVisible(FMixer->HasMaster());
    // The master strip is filled even while hidden, so it is current when HasMaster turns on.
    FMaster->SetValue(FMixer->Master()->ValueDB());
    FMaster->SetMute(FMixer->Master()->Mute());
    // Rows and strips must exist before values and names are written into them.
    MakeRows(FMixer->NOutputs(), FMixer->NInputs());
    RefreshValues();
    RefreshNames();
}

void TFormMixer::MakeRows(int AOutputs, int AInputs) {
    // Surplus rows are removed from the end, so outputs keep their rows.
    while (RowCount() > AOutputs) {
        TMultiGainsComponent* row = FChannels.back();
        FChannels.pop_back();
        delete row;
    }
    for (int k = RowCount(); k < AOutputs; ++k) {
        auto* row = new TMultiGainsComponent(FChannelsLayout->Content());
        row->setObjectName(QStringLiteral("Output %1").arg(k + 1));
        row->SetChName(QStringLiteral("Output %1").arg(k + 1));
        row->SetOnGainChange([this, row](QObject*, int AInput) { CrossPointChanged(row, AInput); });
        row->SetOnChInputNameChange(
            [this, row](QObject*, int AInput) { InputNameChanged(row, AInput); });
        // Each new row starts below every row placed so far, so the flow's position sort puts it
        // after them.
        row->move(0, k * 10000); // rows keep their order in the flow
        // New rows follow the current lock state.
        row->setEnabled(!BlockLocked());
        row->show();
        FChannels.push_back(row);
    }
    for (TMultiGainsComponent* row : FChannels)
        row->SetNChannels(AInputs);
    if (!FChannels.empty()) {
        // Every row has the same number of strips, so the first row's size serves as the item size
        // for all of them.
        FChannelsLayout->SetItemWidth(static_cast<float>(FChannels.front()->width()));
        FChannelsLayout->SetItemHeight(static_cast<float>(FChannels.front()->height()));
    }
    FChannelsLayout->Realign();
}

void TFormMixer::RefreshValues() {
    if (!FMixer) return;
    // Bounded by both the form's and the mixer's sizes, since getOutputChannels raises outside the
    // matrix.
    for (int o = 0; o < RowCount() && o < FMixer->NOutputs(); ++o)
        for (int i = 0;
             i < FChannels[static_cast<std::size_t>(o)]->NChannels() && i < FMixer->NInputs();
             ++i) {
            IntfPtr<IGain> g = FMixer->getOutputChannels(o, i);
            TMultiGainsComponent* row = FChannels[static_cast<std::size_t>(o)];
            row->SetValue(i, g->ValueDB());
            row->SetMute(i, g->Mute());
            row->SetInvert(i, g->Invert());
        }
}

void TFormMixer::RefreshNames() {
    IntfPtr<IInstBlock> block = FindPart<IInstBlock>(InstOwner());
    if (!block) return;
    for (int o = 0; o < RowCount(); ++o) {
        TMultiGainsComponent* row = FChannels[static_cast<std::size_t>(o)];
        IntfPtr<IPin> out = block->getOutputs(o);
        const QString name = out ? out->PinName() : QString();
        // Output o takes its title from output pin o; an empty name or a missing pin gives "Output
        // n".
        row->SetChName(name.isEmpty() ? QStringLiteral("Output %1").arg(o + 1) : name);
        for (int i = 0; i < row->NChannels(); ++i) {
            IntfPtr<IPin> in = block->getInputs(i);
            const QString inName = in ? in->PinName() : QString();
            // Every row's strip i is named after the same input pin i, so all rows show the same
            // input names.
            row->Strip(i)->SetChName(inName.isEmpty() ? QStringLiteral("Input %1").arg(i + 1)
                                                      : inName);
        }
    }
}

void TFormMixer::CrossPointChanged(TMultiGainsComponent* ARow, int AInput) {
    if (!FMixer) return;
    // The row is found by pointer; a row removed since its callback was made changes nothing.
    const auto it = std::find(FChannels.begin(), FChannels.end(), ARow);
    if (it == FChannels.end()) return;
    const int o = static_cast<int>(it - FChannels.begin());
    // Checked against the mixer's own size before getOutputChannels, which raises outside the
    // matrix.
    if (o >= FMixer->NOutputs() || AInput < 0 || AInput >= FMixer->NInputs()) return;
    ApplyStripToGain(ARow->Strip(AInput), FMixer->getOutputChannels(o, AInput).get());
}

void TFormMixer::MasterChanged() {
    if (!FMixer) return;
    ApplyStripToGain(FMaster, FMixer->Master().get(), false);
}

void TFormMixer::InputNameChanged(TMultiGainsComponent* ARow, int AInput) {
    IntfPtr<IInstBlock> block = FindPart<IInstBlock>(InstOwner());
    IGainComponent* strip = ARow ? ARow->Strip(AInput) : nullptr;
    if (!block || !strip) return;
    // Renaming one strip renames the block's input pin; the other rows show the new name once
    // RefreshNames runs.
    if (IntfPtr<IPin> pin = block->getInputs(AInput)) pin->SetPinName(strip->ChName());
}

void TFormMixer::UpdateBlockLocked() {
    // The base class goes first so BlockLocked reports the new state.
    TFormInstOwned::UpdateBlockLocked();
    for (TMultiGainsComponent* row : FChannels) {
        row->setEnabled(!BlockLocked());
        // The strip area is disabled as well as the row, and the master strip follows the same
        // lock.
        row->ParentLayout()->setEnabled(!BlockLocked());
    }
    FMaster->Control()->setEnabled(!BlockLocked());
}

} // namespace korvel
