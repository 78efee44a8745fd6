/*
 * Edits way 0 of channel 0 of a crossover block through two rows of edits and lists, one for the
 * low-pass cut and one for the high-pass cut, above a TXOverGraph chart. DoSetInstanceOwner
 * attaches the chart, registers message handlers and fills the widgets. ShowVia copies the block's
 * way into the widgets with FComboBoxChangedByCode set, so the list signals it triggers do not
 * write back. Apply goes the other way: it parses all four edits before calling setVias, then
 * shows what the block kept. The block's maximum-filters message only starts a timer, and the
 * dialog opens when that timer times out.
 */
#include "blocks/XOver.Form.h"

#include "blocks/XOver.Chart.h"
#include "foundation/ScopeExit.h"
#include "ui/CopyPasteComponent.h"
#include "ui/MakeWidgets.h"
#include "ui/OperatorDialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace korvel {

namespace {

// What the form tells the operator.
void ShowMessage(QWidget* AParent, const QString& AText) {
    TellOperator({.Kind = TDialogKind::Information,
                  .Caption = AParent->windowTitle(),
                  .Text = AText,
                  .Parent = AParent,
                  .Name = QStringLiteral("XOverMessage")});
}

// Items follow the tags in order and carry the tag as data, which Apply reads back as the cut
// type; item 0 is the bypass, matching FamilyIndex.
QComboBox* MakeTypes(QWidget* AParent, const char* AName, std::initializer_list<int> ATags) {
    auto* c = new QComboBox(AParent);
    c->setObjectName(QString::fromLatin1(AName));
    const char* texts[] = {"Bypass", "Butterworth", "Linkwith-Riley", "Bessel"};
    int i = 0;
    for (int tag : ATags)
        c->addItem(QString::fromLatin1(texts[i++]), tag);
    c->setFixedWidth(120);
    return c;
}

// The text as an integer, or the conversion error.
int ToInt(const QLineEdit* AEdit) {
    bool ok = false;
    // Surrounding blanks are trimmed, so " 12 " gives 12, while "12.5" or an empty text throws.
    const int v = AEdit->text().trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(AEdit->text()));
    return v;
}

} // namespace

TFormXOver::TFormXOver(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormXOver"));
    setWindowTitle(QStringLiteral("XOver"));
    resize(640, 400);
    auto* column = new QVBoxLayout(FullLayout());
    column->setContentsMargins(6, 6, 6, 6);

    auto* controls = new QWidget(FullLayout());
    controls->setObjectName(QStringLiteral("CutsLayout"));
    auto* grid = new QGridLayout(controls);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->addWidget(
        MakeLabel(controls, "LowPassLabel", QStringLiteral("Low Pass Cut"), {.Bold = true}), 0, 0,
        1, 3);
    grid->addWidget(
        MakeLabel(controls, "HighPassLabel", QStringLiteral("High Pass Cut"), {.Bold = true}), 0, 4,
        1, 3);
    grid->addWidget(MakeLabel(controls, "LP_fc_Label", QStringLiteral("fc")), 1, 0);
    grid->addWidget(MakeLabel(controls, "LP_N_Label", QStringLiteral("N")), 1, 1);
    grid->addWidget(MakeLabel(controls, "LP_Type_Label", QStringLiteral("Type")), 1, 2);
    grid->addWidget(MakeLabel(controls, "HP_fc_Label", QStringLiteral("fc")), 1, 4);
    grid->addWidget(MakeLabel(controls, "HP_N_Label", QStringLiteral("N")), 1, 5);
    grid->addWidget(MakeLabel(controls, "HP_Type_Label", QStringLiteral("Type")), 1, 6);
    LP_fc_Edit = MakeEdit(controls, "LP_fc_Edit", QStringLiteral("10000"), {.FixedWidth = 64});
    LP_N_Edit = MakeEdit(controls, "LP_N_Edit", QStringLiteral("0"), {.FixedWidth = 64});
    LP_Type_CB = MakeTypes(controls, "LP_Type_CB", {XBypass, XButtL, XLRL, XBesselL});
    HP_fc_Edit = MakeEdit(controls, "HP_fc_Edit", QStringLiteral("100"), {.FixedWidth = 64});
    HP_N_Edit = MakeEdit(controls, "HP_N_Edit", QStringLiteral("0"), {.FixedWidth = 64});
    HP_Type_CB = MakeTypes(controls, "HP_Type_CB", {XBypass, XButtH, XLRH, XBesselH});
    grid->addWidget(LP_fc_Edit, 2, 0);
    grid->addWidget(LP_N_Edit, 2, 1);
    grid->addWidget(LP_Type_CB, 2, 2);
    // Column 3 is an empty gap between the two cuts, and the stretch of column 7 pushes the
    // copy-paste control, which spans rows 0 to 2, to the right edge.
    grid->setColumnMinimumWidth(3, 24);
    grid->addWidget(HP_fc_Edit, 2, 4);
    grid->addWidget(HP_N_Edit, 2, 5);
    grid->addWidget(HP_Type_CB, 2, 6);
    CopyPaste = new TCopyPasteComponent(controls);
    CopyPaste->setObjectName(QStringLiteral("CopyPaste"));
    CopyPaste->setFixedSize(70, 56);
    CopyPaste->OnCopy = [this](QObject*) { CopyBlock(); };
    CopyPaste->OnPaste = [this](QObject*) { PasteBlock(); };
    grid->addWidget(CopyPaste, 0, 8, 3, 1);
    grid->setColumnStretch(7, 1);
    column->addWidget(controls);

    FChart = new TXOverGraph(FullLayout());
    column->addWidget(FChart, 1);

    IconImage = new QLabel(FullLayout());
    IconImage->setObjectName(QStringLiteral("IconImage"));
    IconImage->hide();

    MaximumFiltersReachedTimer = new QTimer(this);
    MaximumFiltersReachedTimer->setObjectName(QStringLiteral("MaximumFiltersReachedTimer"));
    // The interval is 1 ms, and the message handler only starts the timer, so the dialog opens
    // after the notifying call has returned to the event loop.
    MaximumFiltersReachedTimer->setInterval(1);

    // Pressing Return in any of the four edits applies all four values.
    for (QLineEdit* e : {LP_fc_Edit, LP_N_Edit, HP_fc_Edit, HP_N_Edit})
        connect(e, &QLineEdit::returnPressed, this,
                [this] { GuardedCall("TFormXOver.Apply", [this] { Apply(); }); });
    for (QComboBox* c : {LP_Type_CB, HP_Type_CB})
        connect(c, &QComboBox::currentIndexChanged, this,
                [this] { GuardedCall("TFormXOver.TypeChanged", [this] { TypeChanged(); }); });
    connect(MaximumFiltersReachedTimer, &QTimer::timeout, this, [this] {
        GuardedCall("TFormXOver.MaximumFiltersReached", [this] { MaximumFiltersReached(); });
    });
}

TFormXOver::~TFormXOver() {
    // The chart is detached from the instance while the form still exists.
    if (FChart) FChart->SetInstOwner(nullptr);
}

int TFormXOver::FamilyIndex(TTipoXover AType) {
    if (AType == XBypass) return 0;
    // The ordinal is halved, plus one for the bypass item, so ordinals 2 and 3 both give item 2.
    return static_cast<int>(AType) / 2 + 1;
}

IXOver* TFormXOver::XOver() const {
    return FChart ? FChart->XOver() : nullptr;
}

void TFormXOver::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // The flag is cleared while reattaching, so TypeChanged applies nothing until the new owner's
    // way is shown at the end.
    FInitialized = false;
    FChart->SetInstOwner(AOwner);
    IntfPtr<IXMLEdit> edit = AOwner ? FindPart<IXMLEdit>(AOwner) : IntfPtr<IXMLEdit>();
    // The format is 0 when there is no owner or the owner has no XML edit part.
    CopyPaste->SetClipboardFormat(edit ? edit->ClipboardFormat() : 0);
    if (!AOwner) return;
    IntfPtr<IMsgServer> server = AOwner->MsgServer();
    if (!server) return;
    // Any way change reshows the widgets, though they only display way 0.
    server->RegisterMsgHandler(
        msgXOverViaChanged, [this](IMsgServer*, const TGUID&, void*, TMsgParams) { ShowVia(); },
        MsgOwner(), nullptr);
    server->RegisterMsgHandler(
        msgInstUpdated,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
            ShowVia();
            FInitialized = true;
        },
        MsgOwner(), nullptr);
    server->RegisterMsgHandler(
        msgXOverMaxFilters,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
            // Starting a running QTimer restarts it, so a burst of messages gives one dialog.
            MaximumFiltersReachedTimer->start();
        },
        MsgOwner(), nullptr);
    ShowVia();
    FInitialized = true;
}

void TFormXOver::ShowVia() {
    IXOver* x = XOver();
    // Without a block or a way, the widgets keep their last values.
    if (!x || x->GetNVias() < 1) return;
    FComboBoxChangedByCode = true;
    // The scope exit clears the flag even if a setter throws.
    const TScopeExit clear("TFormXOver.ShowVia", [this] { FComboBoxChangedByCode = false; });
    const TVia via = x->getVias(0, 0);
    auto show = [](const TXOverCorte& ACut, QLineEdit* AFc, QLineEdit* AN, QComboBox* AType) {
        // Whole hertz, rounded half away from zero as the block's users read it.
        AFc->setText(QString::number(std::round(static_cast<double>(ACut.FFc)), 'f', 0));
        AN->setText(QString::number(ACut.FN));
        const int index = FamilyIndex(ACut.FTipo);
        // A type whose item index lies past the list, such as a custom cut, leaves nothing
        // selected (-1), which Apply reads as "keep the stored type".
        AType->setCurrentIndex(index < AType->count() ? index : -1);
    };
    show(via.HighPass, HP_fc_Edit, HP_N_Edit, HP_Type_CB);
    show(via.LowPass, LP_fc_Edit, LP_N_Edit, LP_Type_CB);
}

void TFormXOver::TypeChanged() {
    // Changes made by ShowVia, or made before the owner's way is first shown, are not applied.
    if (!FInitialized || FComboBoxChangedByCode) return;
    Apply();
}

void TFormXOver::Apply() {
    IXOver* x = XOver();
    if (!x || x->GetNVias() < 1) return;
    TVia via = x->getVias(0, 0);
    int values[4];
    // All four edits are parsed before anything changes, so one bad text shows its error and
    // leaves the block's way untouched.
    try {
        values[0] = ToInt(LP_fc_Edit);
        values[1] = ToInt(LP_N_Edit);
        values[2] = ToInt(HP_fc_Edit);
        values[3] = ToInt(HP_N_Edit);
    } catch (const Exception& e) {
        ShowMessage(this, e.Message());
        return;
    }
    auto take = [](TXOverCorte& ACut, QComboBox* AType, int AFc, int AN) {
        // Nothing selected (a custom cut): the stored type stays.
        if (AType->currentIndex() >= 0)
            ACut.SetTipo(static_cast<TTipoXover>(AType->currentData().toInt()));
        ACut.FFc = static_cast<float>(AFc);
        ACut.SetN(AN);
    };
    take(via.LowPass, LP_Type_CB, values[0], values[1]);
    take(via.HighPass, HP_Type_CB, values[2], values[3]);
    // TXOver::setVias may refuse the way, cap a non-bypass order at 8, or keep the stored order or
    // frequency where 0 was entered; for example, an entered order of 12 shows as 8 afterwards.
    x->setVias(0, 0, via);
    // A way the block did not take shows what it kept.
    ShowVia();
}

void TFormXOver::CopyBlock() {
    // The block's XML and a picture of the chart, in one bracket.
    CopyObjectAndPictureToClipboard(InstOwner(), FChart->grab().toImage());
}

void TFormXOver::PasteBlock() {
    if (InstOwner()) PasteObjectFromClipboard(InstOwner());
}

void TFormXOver::MaximumFiltersReached() {
    // The timer is stopped first, so the message appears once per start of the timer.
    MaximumFiltersReachedTimer->stop();
    ShowMessage(this, QStringLiteral("Maximum filters reached!"));
    // This reshows the way, which the block left as it was when it refused.
    ShowVia();
}

} // namespace korvel
