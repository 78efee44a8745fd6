/*
 * Builds the dynamics editor: the transfer chart and four stage toggles on the left, ratio,
 * threshold and time knobs with edit boxes on the right, and copy/paste controls. Controls write
 * straight to the block's setters. The block's messages, or the control's own handler, then call
 * RefreshForm, which reads every value back into the buttons, knobs and edits. FUpdating is held
 * through that refresh, so the knob changes it makes are not written back. DoSetInstanceOwner
 * picks the block, hands the instance to the chart and registers the refresh handlers.
 */
#include "blocks/Dynamics.Form.h"

#include "blocks/Dynamics.Chart.h"
#include "foundation/FMXClipboard.h"
#include "foundation/FlagGuard.h"
#include "ui/CopyPasteComponent.h"
#include "ui/FMX.Knob.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel {

namespace {

// Stored as each edit's "Tag" property by the knob builder; EditApply switches on it to choose the
// setter.
enum TEditTag { etThreshold = 0, etRelease = 1, etAttack = 2, etGateNoise = 3, etCompression = 4 };

// Two decimals in the user's number format, without group separators.
QString Shown(double AValue) {
    // Without group separators, 1234.5 shows as one number, "1234.50" in an English locale, which
    // EditApply parses back with the default locale.
    QLocale l;
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    return l.toString(AValue, 'f', 2);
}

} // namespace

TFormLimiterCompressor::TFormLimiterCompressor(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormLimiterCompressor"));
    setWindowTitle(QStringLiteral("Limiter / Compressor"));
    resize(640, 380);
    // BuildControls must come first: it creates ChartLayout, which holds the chart, and every
    // control that RefreshForm touches.
    BuildControls();
    FChart = new TDyanmicChart(ChartLayout);
    ChartLayout->layout()->addWidget(FChart);
    RefreshForm();
}

TFormLimiterCompressor::~TFormLimiterCompressor() = default;

void TFormLimiterCompressor::BuildControls() {
    // The root row holds the left column, with the chart over the toggle grid, which takes the
    // stretch. Beside it is the right grid: four knob panels in two rows, with the copy/paste
    // control below them.
    auto* root = new QHBoxLayout(FullLayout());
    root->setContentsMargins(6, 6, 6, 6);

    auto* left = new QVBoxLayout();
    auto* right = new QGridLayout();
    CopyPasteLayout = new QWidget(FullLayout());
    CopyPasteLayout->setObjectName(QStringLiteral("CopyPasteLayout"));
    new QHBoxLayout(CopyPasteLayout);
    CopyPasteLayout->layout()->setContentsMargins(0, 0, 0, 0);
    CopyPasteComponent = new TCopyPasteComponent(CopyPasteLayout);
    CopyPasteComponent->setObjectName(QStringLiteral("CopyPasteComponent"));
    CopyPasteComponent->setFixedSize(70, 56);
    CopyPasteLayout->layout()->addWidget(CopyPasteComponent);
    CopyPasteComponent->OnCopy = [this](QObject*) {
        GuardedCall("TFormLimiterCompressor.CopyPasteComponentCopy", [&] { CopyBlock(); });
    };
    CopyPasteComponent->OnPaste = [this](QObject*) {
        GuardedCall("TFormLimiterCompressor.CopyPasteComponentPaste", [&] { PasteBlock(); });
    };
    right->addWidget(CopyPasteLayout, 2, 1, Qt::AlignRight | Qt::AlignBottom);
    ChartLayout = new QWidget(FullLayout());
    ChartLayout->setObjectName(QStringLiteral("ChartLayout"));
    // As small as the chart it holds allows: the chart keeps the room its labels need.
    new QVBoxLayout(ChartLayout);
    ChartLayout->layout()->setContentsMargins(0, 0, 0, 0);
    left->addWidget(ChartLayout, 1);
    // Two rows of two: the four buttons keep their captions whole under the chart.
    auto* buttons = new QGridLayout();
    int placed = 0;
    auto button = [&](const char* AName, const char* ACaption) {
        auto* b = new QPushButton(QString::fromLatin1(ACaption), FullLayout());
        b->setObjectName(QString::fromLatin1(AName));
        b->setCheckable(true);
        // Filled row by row: buttons 0 and 1 go in row 0, buttons 2 and 3 in row 1.
        buttons->addWidget(b, placed / 2, placed % 2);
        ++placed;
        return b;
    };
    GateNoise_EnableButton = button("GateNoise_EnableButton", "Enable Gate Noise");
    Compressor_EnableButton = button("Compressor_EnableButton", "Enable Compressor");
    Limiter_EnableButton = button("Limiter_EnableButton", "Enable Limiter");
    // Last, so that the others keep their rows when it is hidden.
    Lineal_EnableButton = button("Lineal_EnableButton", "Enable Lineal");
    left->addLayout(buttons);
    root->addLayout(left, 1);

    auto panel = [&](const char* AName, int ARow, int ACol) {
        auto* p = new QWidget(FullLayout());
        p->setObjectName(QString::fromLatin1(AName));
        auto* g = new QGridLayout(p);
        g->setContentsMargins(2, 2, 2, 2);
        right->addWidget(p, ARow, ACol);
        return p;
    };
    // Puts caption, knob and edit in rows 0..2 of the panel's grid column. Knob changes go to
    // KnobChanged, and this form's eventFilter watches the edit for Enter and loss of focus.
    auto knob = [&](QWidget* AParent, int ACol, const char* AName, const char* ACaption,
                    double AMin, double AMax, const char* AEditName, int ATag, QLineEdit*& AEdit) {
        auto* g = static_cast<QGridLayout*>(AParent->layout());
        auto* caption = new QLabel(QString::fromLatin1(ACaption), AParent);
        caption->setAlignment(Qt::AlignHCenter);
        auto* k = new TKnob(AParent);
        k->setObjectName(QString::fromLatin1(AName));
        k->setFixedSize(64, 64);
        // A three-quarter turn with the gap at the bottom.
        k->SetAngleMin(45);
        k->SetAngleMax(315);
        k->SetAngleOffset(90);
        k->SetDataMax(AMax);
        k->SetDataMin(AMin);
        k->SetOnChangeValueData([this](QObject* s) { KnobChanged(s); });
        AEdit = new QLineEdit(AParent);
        AEdit->setObjectName(QString::fromLatin1(AEditName));
        AEdit->setProperty("Tag", ATag);
        AEdit->setAlignment(Qt::AlignRight);
        AEdit->setFixedWidth(70);
        AEdit->installEventFilter(this);
        g->addWidget(caption, 0, ACol, Qt::AlignHCenter);
        g->addWidget(k, 1, ACol, Qt::AlignHCenter);
        g->addWidget(AEdit, 2, ACol, Qt::AlignHCenter);
        return k;
    };
    GateNoisePanel = panel("GateNoisePanel", 0, 0);
    // Knob ranges: gate and compression ratios 1..10, threshold -40..10 dB, attack 2..500 ms,
    // release 1..5000 ms.
    GateNoiseRatioAD = knob(GateNoisePanel, 0, "GateNoiseRatioAD", "Gate Ratio", 1, 10,
                            "GateNoiseEdit", etGateNoise, GateNoiseEdit);
    CompressionPanel = panel("CompressionPanel", 0, 1);
    CompressionRatioAD = knob(CompressionPanel, 0, "CompressionRatioAD", "Compression", 1, 10,
                              "CompressionEdit", etCompression, CompressionEdit);
    ThresholdPanel = panel("ThresholdPanel", 1, 0);
    ThresholdAD = knob(ThresholdPanel, 0, "ThresholdAD", "Threshold (dB)", -40, 10, "ThresholdEdit",
                       etThreshold, ThresholdEdit);
    TimesPanel = panel("TimesPanel", 1, 1);
    AttackAD =
        knob(TimesPanel, 0, "AttackAD", "Attack (ms)", 2, 500, "AttackEdit", etAttack, AttackEdit);
    ReleaseAD = knob(TimesPanel, 1, "ReleaseAD", "Release (ms)", 1, 5000, "ReleaseEdit", etRelease,
                     ReleaseEdit);
    // The empty fourth row takes the spare height, so panels and copy/paste stay at the top.
    right->setRowStretch(3, 1);
    root->addLayout(right);

    // Never shown; GetIcon returns its picture.
    IconImage = new QLabel(FullLayout());
    IconImage->setObjectName(QStringLiteral("IconImage"));
    IconImage->hide();

    // Connects a toggle to a setter given as a member pointer. A click writes the button's state
    // unless a refresh is running; then RefreshForm rereads the block, so the button shows what
    // the block holds. setChecked does not emit clicked, so the refresh does not retrigger this.
    auto enable = [this](QPushButton* AButton, void (ILimiterCompressor::*ASetter)(bool)) {
        connect(AButton, &QPushButton::clicked, this, [this, AButton, ASetter] {
            GuardedCall("TFormLimiterCompressor.EnableButtonClick", [&] {
                if (FBlock && !FUpdating) (FBlock.get()->*ASetter)(AButton->isChecked());
                RefreshForm();
            });
        });
    };
    enable(GateNoise_EnableButton, &ILimiterCompressor::SetGateNoise_Enabled);
    enable(Compressor_EnableButton, &ILimiterCompressor::SetComp_Enabled);
    enable(Limiter_EnableButton, &ILimiterCompressor::SetLimiter_Enabled);
    enable(Lineal_EnableButton, &ILimiterCompressor::SetLineal_Enabled);
}

void TFormLimiterCompressor::DoSetInstanceOwner(IInstance* AOwner) {
    // The base class is set first. The chart gets the instance only when it has an
    // ILimiterCompressor part; otherwise the chart is cleared.
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    FBlock = FindPart<ILimiterCompressor>(AOwner);
    FChart->SetInstOwner(FBlock ? AOwner : nullptr);
    IntfPtr<IXMLEdit> edit = FindPart<IXMLEdit>(AOwner);
    // Without an IXMLEdit part, the clipboard format is 0.
    CopyPasteComponent->SetClipboardFormat(edit ? edit->ClipboardFormat() : 0);
    if (AOwner) {
        if (IntfPtr<IMsgServer> server = AOwner->MsgServer()) {
            // Refreshes on any such message from the server, whichever block it names, unless a
            // refresh is already running.
            auto refresh = [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                if (!FUpdating) RefreshForm();
            };
            server->RegisterMsgHandler(msgDynamicChanged, refresh, MsgOwner(), nullptr);
            server->RegisterMsgHandler(msgInstUpdated, refresh, MsgOwner(), nullptr);
        }
    }
    RefreshForm();
}

void TFormLimiterCompressor::RefreshForm() {
    // FUpdating is held for the whole refresh: setting knob values raises their change callbacks,
    // and KnobChanged then returns instead of writing back to the block.
    TFlagGuard updating(FUpdating);
    ILimiterCompressor* b = FBlock.get();
    GateNoise_EnableButton->setChecked(b && b->GateNoise_Enabled());
    Compressor_EnableButton->setChecked(b && b->Comp_Enabled());
    Limiter_EnableButton->setChecked(b && b->Limiter_Enabled());
    Lineal_EnableButton->setChecked(b && b->Lineal_Enabled());
    // The lineal toggle shows only when the block allows that stage. The threshold panel follows
    // the limiter, and the times panel is always enabled.
    Lineal_EnableButton->setVisible(b && b->Lineal_Allow());
    GateNoisePanel->setEnabled(b && b->GateNoise_Enabled());
    CompressionPanel->setEnabled(b && b->Comp_Enabled());
    ThresholdPanel->setEnabled(b && b->Limiter_Enabled());
    // Without a block, toggles are cleared and panels disabled, but knobs and edits keep their
    // last values.
    if (!b) return;
    GateNoiseRatioAD->SetDataValue(b->GateNoise_Ratio());
    CompressionRatioAD->SetDataValue(b->Comp_Ratio());
    ThresholdAD->SetDataValue(b->Lim_Threshold());
    AttackAD->SetDataValue(b->TAttack());
    ReleaseAD->SetDataValue(b->TRelease());
    // Edits are rewritten from the block too, which discards any unapplied typing.
    GateNoiseEdit->setText(Shown(b->GateNoise_Ratio()));
    CompressionEdit->setText(Shown(b->Comp_Ratio()));
    ThresholdEdit->setText(Shown(b->Lim_Threshold()));
    AttackEdit->setText(Shown(b->TAttack()));
    ReleaseEdit->setText(Shown(b->TRelease()));
}

void TFormLimiterCompressor::KnobChanged(QObject* ASender) {
    if (FUpdating || !FBlock) return;
    GuardedCall("TFormLimiterCompressor.KnobChange", [&] {
        // The sender is matched by identity against each knob, and its value is passed as a float
        // to the matching setter.
        auto* k = static_cast<TKnob*>(ASender);
        const float v = static_cast<float>(k->DataValue());
        if (k == GateNoiseRatioAD) FBlock->SetGateNoise_Ratio(v);
        if (k == CompressionRatioAD) FBlock->SetComp_Ratio(v);
        if (k == AttackAD) FBlock->SetTAttack(v);
        if (k == ReleaseAD) FBlock->SetTRelease(v);
        if (k == ThresholdAD) FBlock->SetLim_Threshold(v);
    });
}

void TFormLimiterCompressor::EditApply(QLineEdit* AEdit) {
    bool ok = false;
    // The text is trimmed and parsed in the user's locale. Text that does not parse, or a missing
    // block, sets nothing, and the refresh below puts the block's value back: typing "abc" and
    // pressing Enter shows the previous value again.
    const double v = QLocale().toDouble(AEdit->text().trimmed(), &ok);
    if (ok && FBlock) {
        const float f = static_cast<float>(v);
        switch (AEdit->property("Tag").toInt()) {
        case etThreshold:
            FBlock->SetLim_Threshold(f);
            break;
        case etRelease:
            FBlock->SetTRelease(f);
            break;
        case etAttack:
            FBlock->SetTAttack(f);
            break;
        case etGateNoise:
            FBlock->SetGateNoise_Ratio(f);
            break;
        case etCompression:
            FBlock->SetComp_Ratio(f);
            break;
        default:
            break;
        }
    }
    RefreshForm();
}

bool TFormLimiterCompressor::eventFilter(QObject* AWatched, QEvent* AEvent) {
    auto* edit = qobject_cast<QLineEdit*>(AWatched);
    // Return or Enter applies the edit on key release. Leaving the edit only refreshes, which
    // reverts unapplied text. Every event still goes on to the base filter.
    if (edit && AEvent->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            GuardedCall("TFormLimiterCompressor.EditKeyUp", [&] { EditApply(edit); });
    } else if (edit && AEvent->type() == QEvent::FocusOut) {
        GuardedCall("TFormLimiterCompressor.EditExit", [&] { RefreshForm(); });
    }
    return TFormInstOwned::eventFilter(AWatched, AEvent);
}

void TFormLimiterCompressor::CopyBlock() {
    // The block's XML and a picture of the chart, in one bracket.
    CopyObjectAndPictureToClipboard(InstOwner(), FChart->grab().toImage());
}

void TFormLimiterCompressor::PasteBlock() {
    // Without an owner instance, nothing is pasted.
    if (IInstance* owner = InstOwner()) PasteObjectFromClipboard(owner);
}

QImage TFormLimiterCompressor::GetIcon() {
    // If no picture was ever set, the result is a null image.
    return IconImage->pixmap().toImage();
}

} // namespace korvel
