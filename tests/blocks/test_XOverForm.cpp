// The crossover editor and chart on the offscreen platform, driven as an operator would:
// widgets found by their names, text typed, Enter pressed, items chosen.
#include "BlockTestSupport.h"

#include "blocks/BlockForms.h"
#include "blocks/EQU.SOSPool.h"
#include "blocks/XOver.Chart.h"
#include "blocks/XOver.Form.h"
#include "blocks/XOver.Impl.h"
#include "ui/CopyPasteComponent.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QComboBox>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// A crossover with its editor open, and the messages the editor showed.
struct TEditor {
    IntfPtr<TXOver> X;
    TFormXOver* Form = nullptr;
    korvel::test::TRecordingDialogs Dialogs;

    explicit TEditor(int AWays = 1) {
        BindBlockForms();
        IntfPtr<IXOver> x = CreateXOver(DefaultVQCreators(), GetFrequencyGen());
        X = IntfPtr<TXOver>(dynamic_cast<TXOver*>(x.get()));
        X->SetNVias(AWays);
        Form = dynamic_cast<TFormXOver*>(X->Form()->Form());
        Form->show();
    }

    template <class W> W* Find(const char* AName) const {
        return korvel::test::Find<W>(Form, AName);
    }
    void Type(const char* AEdit, const QString& AText, bool AEnter = true) const {
        auto* e = Find<QLineEdit>(AEdit);
        if (AEnter)
            korvel::test::TypeEnter(e, AText);
        else
            korvel::test::Type(e, AText);
    }
    void Choose(const char* AList, const QString& AText) const {
        auto* c = Find<QComboBox>(AList);
        c->setCurrentIndex(c->findText(AText));
    }
    QString Text(const char* AEdit) const { return Find<QLineEdit>(AEdit)->text(); }
    QList<QPointF> Curve(int AWay) const { return Form->Chart()->ResponseDB(AWay)->points(); }
};

} // namespace

TEST(XOverForm, ListsHoldTheFamiliesWithTheirTags) {
    TEditor ed;
    EXPECT_EQ(ed.Form->Chart()->InstOwner(), ed.X->Instance());
    const int lpTags[] = {XBypass, XButtL, XLRL, XBesselL};
    const int hpTags[] = {XBypass, XButtH, XLRH, XBesselH};
    const char* texts[] = {"Bypass", "Butterworth", "Linkwith-Riley", "Bessel"};
    auto* lp = ed.Find<QComboBox>("LP_Type_CB");
    auto* hp = ed.Find<QComboBox>("HP_Type_CB");
    ASSERT_EQ(lp->count(), 4);
    ASSERT_EQ(hp->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lp->itemText(i), QString::fromLatin1(texts[i]));
        EXPECT_EQ(hp->itemText(i), QString::fromLatin1(texts[i]));
        EXPECT_EQ(lp->itemData(i).toInt(), lpTags[i]);
        EXPECT_EQ(hp->itemData(i).toInt(), hpTags[i]);
    }
    EXPECT_EQ(ed.Text("LP_fc_Edit"), "10000");
    EXPECT_EQ(ed.Text("HP_fc_Edit"), "100");
    EXPECT_EQ(ed.Text("LP_N_Edit"), "0");
    EXPECT_EQ(lp->currentIndex(), 0);
    EXPECT_TRUE(ed.Form->findChild<QWidget*>(QStringLiteral("IconImage"))->isHidden());
    EXPECT_EQ(ed.Find<QTimer>("MaximumFiltersReachedTimer")->interval(), 1);
    EXPECT_FALSE(ed.Find<QTimer>("MaximumFiltersReachedTimer")->isActive());
}

// Order 3 and 120 Hz typed, then "Linkwith-Riley" chosen for the high-pass: the block stores
// order 3 (its design uses 4), and only way 0's curve is drawn again.
TEST(XOverForm, ChoosingAFamilyAppliesTheCutAndRedrawsThatWayOnly) {
    TEditor ed(2);
    ed.X->setVias(0, 1, TVia{{4, 3000, XLRL}, {0, 100, XBypass}});
    const QList<QPointF> way1 = ed.Curve(1);
    const QList<QPointF> way0 = ed.Curve(0);
    TMsgLog log(ed.X->MsgServer(), {msgXOverViaChanged});
    ed.Type("HP_N_Edit", QStringLiteral("3"), false);
    ed.Type("HP_fc_Edit", QStringLiteral("120"), false);
    ed.Choose("HP_Type_CB", QStringLiteral("Linkwith-Riley"));
    EXPECT_EQ(log.Count(msgXOverViaChanged), 1);
    EXPECT_EQ(ed.X->getVias(0, 0).HighPass, (TXOverCorte{3, 120, XLRH}));
    ISOSArray sections;
    ed.X->getViaSOS(0, sections);
    EXPECT_EQ(sections.size(), 2u);
    EXPECT_EQ(ed.Curve(1), way1);
    EXPECT_NE(ed.Curve(0), way0);
    // 6 dB down at the cut.
    for (const QPointF& p : ed.Curve(0))
        if (p.x() > 119 && p.x() < 121) EXPECT_NEAR(p.y(), -6.0, 0.5);

    // Enter in an edit applies too; a bypass family zeroes the order.
    ed.Type("LP_N_Edit", QStringLiteral("4"), false);
    ed.Choose("LP_Type_CB", QStringLiteral("Bessel"));
    ed.Type("LP_fc_Edit", QStringLiteral("2500"));
    EXPECT_EQ(ed.X->getVias(0, 0).LowPass, (TXOverCorte{4, 2500, XBesselL}));
    ed.Choose("LP_Type_CB", QStringLiteral("Bypass"));
    EXPECT_EQ(ed.X->getVias(0, 0).LowPass.FN, 0);
    EXPECT_EQ(ed.Text("LP_N_Edit"), "0");
}

// Text that is not an integer is reported from the slot and changes nothing; a negative order
// is refused by the block and the edit shows the stored order again.
TEST(XOverForm, NonIntegerOrNegativeEntriesChangeNothing) {
    TEditor ed;
    ed.X->setVias(0, 0, TVia{{2, 1000, XButtL}, {0, 100, XBypass}});
    const TVia before = ed.X->getVias(0, 0);
    ed.Type("LP_fc_Edit", QStringLiteral("1200.5"));
    EXPECT_EQ(ed.Dialogs.Told(),
              QStringList{QStringLiteral("'1200.5' is not a valid integer value")});
    EXPECT_EQ(ed.X->getVias(0, 0), before);
    ed.Type("LP_fc_Edit", QStringLiteral("1000"), false);
    ed.Type("LP_N_Edit", QStringLiteral("-3"));
    EXPECT_EQ(ed.X->getVias(0, 0), before);
    EXPECT_EQ(ed.Text("LP_N_Edit"), "2");
    EXPECT_EQ(ed.Dialogs.Told().size(), 1);
}

// The lists change while the form shows the block's way: nothing is applied then.
TEST(XOverForm, NothingIsAppliedWhileTheFormFillsItself) {
    TEditor ed;
    TMsgLog log(ed.X->MsgServer(), {msgXOverViaChanged});
    ed.X->setVias(0, 0, TVia{{3, 800, XBesselL}, {5, 99.6f, XButtH}});
    EXPECT_EQ(log.Count(msgXOverViaChanged), 1);
    EXPECT_EQ(ed.Find<QComboBox>("LP_Type_CB")->currentText(), "Bessel");
    EXPECT_EQ(ed.Find<QComboBox>("HP_Type_CB")->currentText(), "Butterworth");
    EXPECT_EQ(ed.Text("HP_fc_Edit"), "100"); // 99.6 Hz shown whole
    EXPECT_EQ(ed.Text("HP_N_Edit"), "5");
    EXPECT_EQ(ed.X->getVias(0, 0).HighPass.FFc, 99.6f);

    // A form given the block again fills itself without applying.
    auto* form = new TFormXOver();
    form->SetInstOwner(ed.X->Instance());
    EXPECT_TRUE(form->Initialized());
    EXPECT_EQ(form->HP_Type_CB->currentText(), "Butterworth");
    EXPECT_EQ(log.Count(msgXOverViaChanged), 1);
    delete form;
}

// A custom cut shows no family; applying the other cut keeps it custom.
TEST(XOverForm, ACustomCutKeepsItsTypeWhenNothingIsSelected) {
    TEditor ed;
    ed.X->setVias(0, 0, TVia{{2, 900, XCustomL}, {0, 100, XBypass}});
    EXPECT_EQ(ed.Find<QComboBox>("LP_Type_CB")->currentIndex(), -1);
    ed.Type("HP_N_Edit", QStringLiteral("2"), false);
    ed.Choose("HP_Type_CB", QStringLiteral("Butterworth"));
    EXPECT_EQ(ed.X->getVias(0, 0).LowPass, (TXOverCorte{2, 900, XCustomL}));
    EXPECT_EQ(ed.X->getVias(0, 0).HighPass, (TXOverCorte{2, 100, XButtH}));
}

// A refused way shows "Maximum filters reached!" from the 1 ms timer, not inside the message,
// and the edits return to the stored way.
TEST(XOverForm, ARefusedWayIsReportedFromTheTimer) {
    TEditor ed;
    ed.Type("LP_fc_Edit", QStringLiteral("5000"), false);
    IXOver* self = ed.X.get();
    ed.X->MsgServer()->NotifyMsg(TMsgOwner(ed.X.get()), msgXOverMaxFilters, {&self});
    EXPECT_TRUE(ed.Dialogs.Told().isEmpty());
    EXPECT_TRUE(ed.Form->MaximumFiltersReachedTimer->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(ed.Dialogs.Told().size(), 1, 2000);
    EXPECT_EQ(ed.Dialogs.Told()[0], "Maximum filters reached!");
    EXPECT_FALSE(ed.Form->MaximumFiltersReachedTimer->isActive());
    EXPECT_EQ(ed.Text("LP_fc_Edit"), "10000");
}

// With the section pool full, an order the pool cannot hold is refused by the block: the form
// reports it once and shows the stored way.
TEST(XOverForm, AWayThePoolCannotHoldShowsMaximumFiltersReached) {
    TEditor ed;
    IntfPtr<TSOSPool> pool = TIaAObject::Create<TSOSPool>(2);
    ed.X->SetSOSPool(pool.get());
    ed.Type("LP_N_Edit", QStringLiteral("4"), false);
    ed.Choose("LP_Type_CB", QStringLiteral("Butterworth"));
    ASSERT_EQ(ed.X->getVias(0, 0).LowPass.FN, 4);
    ed.Type("LP_N_Edit", QStringLiteral("6"));
    EXPECT_EQ(ed.X->getVias(0, 0).LowPass.FN, 4);
    QTRY_COMPARE_WITH_TIMEOUT(ed.Dialogs.Told().size(), 1, 2000);
    EXPECT_EQ(ed.Dialogs.Told()[0], "Maximum filters reached!");
    EXPECT_EQ(ed.Text("LP_N_Edit"), "4");
}

// Three ways show three pairs of curves; two ways remove the third pair. Phase curves stay
// hidden until asked for and cover 19 to 20001 Hz only.
TEST(XOverChart, OneCurvePairPerWay) {
    TEditor ed(3);
    TXOverGraph* chart = ed.Form->Chart();
    EXPECT_EQ(chart->NSeries(), 3);
    IntfPtr<IFrequencyHandler> grid = ed.X->GetFrequencyHandler();
    int shown = 0; // the axis ends at 20 kHz: the grid points above it fall off
    for (int i = 0; i < grid->getResponsePointCount(); ++i)
        shown += grid->getResponseFrec(i) <= 20001.0f;
    EXPECT_LT(shown, 500);
    for (int w = 0; w < 3; ++w) {
        ASSERT_TRUE(chart->ResponseDB(w));
        EXPECT_EQ(chart->ResponseDB(w)->count(), shown);
        EXPECT_FALSE(chart->Phase(w)->isVisible());
    }
    // The legend names each way's curve and nothing else.
    auto legend = [&] {
        QStringList names;
        for (QLegendMarker* marker : chart->Chart()->legend()->markers())
            if (marker->isVisible()) names << marker->label();
        return names;
    };
    EXPECT_TRUE(chart->Chart()->legend()->isVisible());
    EXPECT_EQ(legend(), QStringList({"Way 1", "Way 2", "Way 3"}));
    QPointer<TLineSeries> third = chart->ResponseDB(2);
    ed.X->SetNVias(2);
    EXPECT_EQ(legend(), QStringList({"Way 1", "Way 2"}));
    EXPECT_EQ(chart->NSeries(), 2);
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(chart->Chart()->series().size(), 1 + 2 * 2); // zero line and two pairs

    ed.X->setVias(0, 1, TVia{{2, 1000, XButtL}, {2, 200, XButtH}});
    chart->SetPhaseVisible(true);
    EXPECT_TRUE(chart->Phase(1)->isVisible());
    const QList<QPointF> phase = chart->Phase(1)->points();
    ASSERT_FALSE(phase.isEmpty());
    for (const QPointF& p : phase)
        EXPECT_TRUE(p.x() >= 19 && p.x() <= 20001);
}

TEST(XOverForm, CopyAndPasteGoThroughThePanel) {
    Clipboard()->Clear();
    TEditor ed;
    ed.X->setVias(0, 0, TVia{{4, 1800, XLRL}, {2, 60, XButtH}});
    auto* panel = ed.Find<TCopyPasteComponent>("CopyPaste");
    EXPECT_EQ(panel->ClipboardFormat(), ed.X->ClipboardFormat());
    QTest::mouseClick(panel->CopyButton(), Qt::LeftButton);
    EXPECT_TRUE(Clipboard()->HasFormat(ed.X->ClipboardFormat()));
    EXPECT_TRUE(Clipboard()->HasFormat(ClipboardBitmapFormat));
    EXPECT_TRUE(panel->PasteButton()->isEnabled());

    ed.X->setVias(0, 0, TVia{{0, 10000, XBypass}, {0, 100, XBypass}});
    QTest::mouseClick(panel->PasteButton(), Qt::LeftButton);
    EXPECT_EQ(ed.X->getVias(0, 0), (TVia{{4, 1800, XLRL}, {2, 60, XButtH}}));
    EXPECT_EQ(ed.Text("LP_fc_Edit"), "1800");
}
