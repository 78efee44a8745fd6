/*
 * Edits the bands of one parametric equaliser: a chart, plus a side column with a band list, a
 * type list, frequency, gain and Q edits, and copy/paste. A band picked on the chart or in the
 * list goes through BandChange, which selects it in the other control and shows its values. Apply
 * checks the edits and writes them to the channel 0 section in one update. FBandChanging stops the
 * list and the chart from re-entering BandChange, and FUpdatingFilter blocks Apply while
 * ShowBandValues fills the controls. Handlers on the owner's message server rebuild the list,
 * refresh the shown band and report a refused section.
 */
#include "blocks/EQU.Parametric.Form.h"

#include "foundation/FMXClipboard.h"
#include "foundation/FlagGuard.h"
#include "foundation/ScopeExit.h"
#include "ui/CopyPasteComponent.h"
#include "ui/MakeWidgets.h"
#include "ui/OperatorDialogs.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

namespace korvel {

namespace {

// What the form tells the operator.
void ShowMessage(QWidget* AParent, const QString& AText) {
    // An information dialog captioned with the form's own title.
    TellOperator({.Kind = TDialogKind::Information,
                  .Caption = AParent->windowTitle(),
                  .Text = AText,
                  .Parent = AParent,
                  .Name = QStringLiteral("EQParametricMessage")});
}

const QString NotValid = QStringLiteral("The parameters introduced are not valid");

// The two-decimal text of a value.
QString Fixed(float AValue) {
    // For example, 1000 becomes "1000.00".
    return QString::number(static_cast<double>(AValue), 'f', 2);
}

} // namespace

TFormEQParametric::TFormEQParametric(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormEQParametric"));
    setWindowTitle(QStringLiteral("Parametric Equalizer"));
    resize(820, 420);
    auto* row = new QHBoxLayout(FullLayout());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    FChart = new TEQGraphParam(FullLayout());
    // A band picked on the chart takes its index from the chart, not from the list.
    FChart->OnSelectBand = [this](QObject*) { BandChange(true); };
    row->addWidget(FChart, 1);

    auto* side = new QWidget(FullLayout());
    side->setObjectName(QStringLiteral("SideLayout"));
    side->setFixedWidth(150);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(5, 5, 5, 5);
    column->addWidget(MakeLabel(side, {}, QStringLiteral("Band")));
    BandCB = new QComboBox(side);
    BandCB->setObjectName(QStringLiteral("BandCB"));
    column->addWidget(BandCB);

    BandOptionsLayout = new QWidget(side);
    BandOptionsLayout->setObjectName(QStringLiteral("BandOptionsLayout"));
    auto* options = new QVBoxLayout(BandOptionsLayout);
    options->setContentsMargins(0, 0, 0, 0);
    options->addWidget(MakeLabel(BandOptionsLayout, {}, QStringLiteral("Type")));
    BandTypeCB = new QComboBox(BandOptionsLayout);
    BandTypeCB->setObjectName(QStringLiteral("BandTypeCB"));
    BandTypeCB->addItems({QStringLiteral("Bypass"), QStringLiteral("Peak"),
                          QStringLiteral("Low Pass"), QStringLiteral("High Pass"),
                          QStringLiteral("Low Shelving"), QStringLiteral("High Shelving"),
                          QStringLiteral("Band Pass"), QStringLiteral("Notch"),
                          QStringLiteral("All Pass")});
    options->addWidget(BandTypeCB);
    options->addWidget(MakeLabel(BandOptionsLayout, {}, QStringLiteral("Frequency")));
    FreqEdit = MakeEdit(BandOptionsLayout, "FreqEdit", {}, {.Align = Qt::AlignRight});
    options->addWidget(FreqEdit);
    options->addWidget(MakeLabel(BandOptionsLayout, {}, QStringLiteral("Gain")));
    GainEdit = MakeEdit(BandOptionsLayout, "GainEdit", {}, {.Align = Qt::AlignRight});
    options->addWidget(GainEdit);
    options->addWidget(MakeLabel(BandOptionsLayout, {}, QStringLiteral("Q Factor")));
    QEdit = MakeEdit(BandOptionsLayout, "QEdit", {}, {.Align = Qt::AlignRight});
    options->addWidget(QEdit);
    // The options stay disabled until BandChange selects a band.
    BandOptionsLayout->setEnabled(false);
    column->addWidget(BandOptionsLayout);
    column->addStretch(1);

    CopyPaste = new TCopyPasteComponent(side);
    CopyPaste->setObjectName(QStringLiteral("CopyPaste"));
    CopyPaste->setFixedHeight(95);
    CopyPaste->OnCopy = [this](QObject*) { Copy(); };
    CopyPaste->OnPaste = [this](QObject*) { Paste(); };
    column->addWidget(CopyPaste);
    row->addWidget(side);

    // The refusal notice is deferred to a 1 ms timeout, so the dialog opens after the message
    // handler has returned. The timer stops itself, so each start shows one dialog.
    MaximumFiltersReachedTimer = new QTimer(this);
    MaximumFiltersReachedTimer->setObjectName(QStringLiteral("MaximumFiltersReachedTimer"));
    MaximumFiltersReachedTimer->setInterval(1);
    connect(MaximumFiltersReachedTimer, &QTimer::timeout, this, [this] {
        GuardedCall("TFormEQParametric.MaximumFiltersReached", [&] {
            // The chart's press state is cleared first, so a drag in progress does not carry on
            // after the dialog.
            FChart->ReleaseMouse();
            MaximumFiltersReachedTimer->stop();
            ShowMessage(this, QStringLiteral("Maximum filters reached!"));
            // Shows the section's values again after the refusal put it back to bypass.
            ShowBandValues();
        });
    });

    // This also fires when the code changes the index; BandChange's FBandChanging check makes
    // those calls return at once.
    connect(BandCB, &QComboBox::currentIndexChanged, this, [this](int) {
        GuardedCall("TFormEQParametric.BandChange", [&] { BandChange(false); });
    });
    // Only a type the operator picks is applied.
    connect(BandTypeCB, &QComboBox::activated, this,
            [this](int) { GuardedCall("TFormEQParametric.Apply", [&] { Apply(true); }); });
    // Pressing Enter applies the typed values and keeps the section's current type. Losing focus
    // discards the typed text through eventFilter.
    for (QLineEdit* e : {FreqEdit, GainEdit, QEdit}) {
        connect(e, &QLineEdit::returnPressed, this,
                [this] { GuardedCall("TFormEQParametric.Apply", [&] { Apply(false); }); });
        e->installEventFilter(this);
    }
}

TFormEQParametric::~TFormEQParametric() {
    GuardedCall("TFormEQParametric.Destroy", [&] {
        // The chart drops its owner, and with it its message registrations, before the form's
        // equaliser reference is released.
        FChart->SetInstOwner(nullptr);
        FEQ.reset();
    });
}

QImage TFormEQParametric::GetIcon() {
    // A blank, fully transparent 32 x 32 image.
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    return icon;
}

bool TFormEQParametric::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // Leaving an edit discards what was typed and not applied.
    if (AEvent->type() == QEvent::FocusOut)
        GuardedCall("TFormEQParametric.EditExit", [&] { ShowBandValues(); });
    // The base result is returned, so the focus event still reaches the edit.
    return TFormInstOwned::eventFilter(AWatched, AEvent);
}

void TFormEQParametric::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    FChart->SetInstOwner(AOwner);
    FEQ = AOwner ? FindPart<IEqualizer>(AOwner) : IntfPtr<IEqualizer>();
    IntfPtr<IXMLEdit> edit = AOwner ? FindPart<IXMLEdit>(AOwner) : IntfPtr<IXMLEdit>();
    // With no XML edit part, clipboard format 0 is used.
    CopyPaste->SetClipboardFormat(edit ? edit->ClipboardFormat() : 0);
    // The base registers its own handlers on the same server after this; all of them go
    // together when the owner changes.
    IntfPtr<IMsgServer> server = AOwner ? AOwner->MsgServer() : IntfPtr<IMsgServer>();
    if (server) {
        server->RegisterMsgHandler(
            msgEqualizerNBandsChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) { RebuildBandList(); }, MsgOwner(),
            nullptr);
        server->RegisterMsgHandler(
            msgEqualizerSOSChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                // Parameters are the equaliser, the section, the channel and the band. Only the
                // band is compared, so a change to that band on any channel refreshes the
                // controls.
                if (AParams.size() < 4) return;
                if (*static_cast<int*>(AParams[3]) == BandCB->currentIndex()) ShowBandValues();
            },
            MsgOwner(), nullptr);
        server->RegisterMsgHandler(
            msgInstUpdated,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) { RebuildBandList(); }, MsgOwner(),
            nullptr);
        server->RegisterMsgHandler(
            msgEqualizerMaxFilters,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                // Only starts the timer; the dialog comes from its timeout.
                MaximumFiltersReachedTimer->start();
            },
            MsgOwner(), nullptr);
    }
    RebuildBandList();
}

void TFormEQParametric::RebuildBandList() {
    const int n = FEQ ? FEQ->NBands() : 0;
    // The list is refilled only when the band count differs, under FBandChanging so that clearing
    // and adding items does not run BandChange.
    if (n != BandCB->count()) {
        TFlagGuard changing(FBandChanging);
        BandCB->clear();
        for (int i = 1; i <= n; ++i)
            BandCB->addItem(QString::number(i));
    }
    // The selection is always cleared, so BandChange sees -1, clears the chart's selection and
    // disables the options.
    BandCB->setCurrentIndex(-1);
    BandChange(false);
}

int TFormEQParametric::SelectedBand() const {
    const int band = BandCB->currentIndex();
    // Gives -1 when there is no equaliser or the list index is past the current band count.
    return FEQ && band >= 0 && band < FEQ->NBands() ? band : -1;
}

void TFormEQParametric::BandChange(bool AFromChart) {
    // Setting the list's index below raises currentIndexChanged; that nested call returns here.
    if (FBandChanging) return;
    TFlagGuard changing(FBandChanging);
    const int band = AFromChart ? FChart->SelectedBand() : BandCB->currentIndex();
    FChart->SetSelectedBand(band);
    if (band < 0) {
        BandCB->setCurrentIndex(-1);
        BandOptionsLayout->setEnabled(false);
        return;
    }
    BandCB->setCurrentIndex(band);
    BandOptionsLayout->setEnabled(true);
    ShowBandValues();
}

void TFormEQParametric::ShowBandValues() {
    const int band = SelectedBand();
    if (band < 0) return;
    // A counter rather than a flag, so nested fills stay blocked; TScopeExit lowers it even when a
    // call throws.
    ++FUpdatingFilter;
    const TScopeExit end("TFormEQParametric.ShowBandValues", [this] { --FUpdatingFilter; });
    // Shows only the channel 0 section of the band.
    IntfPtr<ISOS> sos = FEQ->getSOS(0, band);
    const int type = static_cast<int>(sos->TipoFiltro());
    // The list holds the first nine types; another shows no item.
    BandTypeCB->setCurrentIndex(type < BandTypeCB->count() ? type : -1);
    FreqEdit->setText(Fixed(sos->frec()));
    QEdit->setText(Fixed(sos->Q()));
    GainEdit->setText(Fixed(sos->GdB()));
}

void TFormEQParametric::Apply(bool ATypePicked) {
    // While the controls are being filled, nothing is applied.
    if (FUpdatingFilter > 0) return;
    const int band = SelectedBand();
    if (band < 0) return;
    IntfPtr<ISOS> sos = FEQ->getSOS(0, band);
    // Parsing uses the default locale, so the decimal separator follows the user's settings.
    const QLocale locale;
    bool okG = false, okF = false, okQ = false;
    const double g = locale.toDouble(GainEdit->text().trimmed(), &okG);
    const double f = locale.toDouble(FreqEdit->text().trimmed(), &okF);
    const double q = locale.toDouble(QEdit->text().trimmed(), &okQ);
    // At 48000 Hz the limit is under 24000 Hz, so the 20000 Hz bound decides. At 32000 Hz the
    // frequency must stay under 16000 Hz.
    const double nyquist = static_cast<double>(FEQ->GetFSample()) / 2.0;
    const bool valid = okG && okF && okQ && std::isfinite(g) && std::isfinite(f) &&
                       std::isfinite(q) && f >= 20.0 && f <= 20000.0 && f < nyquist && g >= -40.0 &&
                       g <= 20.0 && q >= 0.01 && q <= 10.0;
    // On invalid input the operator is told, and the edits go back to the section's values.
    if (!valid) {
        ShowMessage(this, NotValid);
        ShowBandValues();
        return;
    }
    const int picked = BandTypeCB->currentIndex();
    // A type from the list is used only when the operator picked one. Pressing Enter keeps the
    // section's type.
    const TFilterType type = ATypePicked && picked >= 0 && picked < FilterTypeCount
                                 ? static_cast<TFilterType>(picked)
                                 : sos->TipoFiltro();
    {
        // The braces end the update, and so send its single notice, before the values are shown
        // again.
        TSOSUpdate update(sos.get());
        sos->SetTipoFiltro(type);
        sos->Setfrec(static_cast<float>(f));
        sos->SetQ(static_cast<float>(q));
        sos->SetGdB(static_cast<float>(g));
    }
    // Shows what the section now holds, which may be bypass if the pool refused the change.
    ShowBandValues();
}

void TFormEQParametric::Copy() {
    // The block's XML and a picture of the chart, in one bracket.
    CopyObjectAndPictureToClipboard(InstOwner(), FChart->grab().toImage());
}

void TFormEQParametric::Paste() {
    // Without an owner there is nothing to paste into.
    if (!InstOwner()) return;
    PasteObjectFromClipboard(InstOwner());
}

} // namespace korvel
