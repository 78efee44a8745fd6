// The equaliser chart and editor as the operator uses them: drags on the chart as real mouse
// events at positions mapped from axis values, the band list and edits, the pool's refusal,
// and copy and paste.
#include "EQTestSupport.h"

#include "blocks/EQU.Parametric.Form.h"
#include "foundation/FMXClipboard.h"
#include "ui/CopyPasteComponent.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::eqtest;

namespace {

// Each case builds its own editor: an equaliser with ABands bands, shown in a 900 by 460 form that
// the destructor deletes. Dialogs collects what the form tells the operator, and the tests read it
// back through Told().
struct TEditor {
    explicit TEditor(int ABands) : EQ(NewEQ()) {
        EQ->SetNBands(ABands);
        Form = new TFormEQParametric();
        // Binding the form to the equaliser's instance is what lets the chart marks and the band
        // list follow EQ. Later band-count changes and pastes are checked through this link.
        Form->SetInstOwner(FindPart<IInstance>(EQ).get());
        Form->resize(900, 460);
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    }
    ~TEditor() { delete Form; }
    TEQGraphParam* Chart() const { return Form->Chart(); }
    QWidget* View() const { return Chart()->viewport(); }
    // Turns an axis pair (frequency, gain in dB) into a viewport pixel. Rounding to whole pixels
    // costs a fraction of an axis unit, which is why the gain checks allow about 0.2 to 0.3 dB.
    QPoint At(double AF, double AG) const { return Chart()->PositionOf(QPointF(AF, AG)).toPoint(); }
    // The chart applies at most one move while its repaint timer runs. A drag that starts before
    // the timer stops would lose its first move, so the wait allows up to 5 s.
    void WaitThrottle() { QTRY_VERIFY_WITH_TIMEOUT(!Chart()->RepaintingTimer()->isActive(), 5000); }
    // Press on a point, move to another, release.
    void Drag(QPoint AFrom, QPoint ATo) {
        // Waiting first makes sure the move to ATo is the one applied, not one dropped by the
        // throttle.
        WaitThrottle();
        korvel::test::Drag(View(), AFrom, {ATo});
    }
    void TypeInto(QLineEdit* AEdit, const QString& AText) { korvel::test::TypeEnter(AEdit, AText); }
    IntfPtr<IEqualizer> EQ;
    TFormEQParametric* Form = nullptr;
    korvel::test::TRecordingDialogs Dialogs;
};

} // namespace

// A bypass band dragged from 0 to +6 dB at its own frequency takes a type from its place. The
// first band becomes a low shelf with Q 0.707, a middle one a peak with Q 2, and the last a high
// shelf with Q 0.707. Every other band stays bypass.
TEST(EQForm, DraggingABypassBandsMarkGivesItATypeByItsPlace) {
    struct TCase {
        int Band;
        TFilterType Type;
        float Q;
    };
    const TCase cases[] = {{0, FLowShelving, 0.707f}, {3, FPeak, 2.0f}, {7, FHighShelving, 0.707f}};
    for (const TCase& c : cases) {
        TEditor ed(8);
        // Pressing at the band's own frequency and 0 dB lands on its mark, which is where a bypass
        // band sits.
        const float f = ed.EQ->getSOS(0, c.Band)->frec();
        ed.Drag(ed.At(f, 0), ed.At(f, 6));
        IntfPtr<ISOS> s = ed.EQ->getSOS(0, c.Band);
        EXPECT_EQ(s->TipoFiltro(), c.Type) << "band " << c.Band;
        EXPECT_FLOAT_EQ(s->Q(), c.Q) << "band " << c.Band;
        EXPECT_NEAR(s->GdB(), 6.0, 0.3) << "band " << c.Band;
        EXPECT_NEAR(s->frec() / f, 1.0, 0.02) << "band " << c.Band;
        for (int other = 0; other < 8; ++other)
            if (other != c.Band) EXPECT_EQ(ed.EQ->getSOS(0, other)->TipoFiltro(), FBypass);
        ExpectSumsCurrent(ed.EQ.get());
    }
}

// Drags past the chart's limits clamp. Frequency stops at 20 kHz and gain at -40 and +20 dB. A Q
// mark dragged left of its band gives Q 10, and one dragged far right gives a Q between 0.01 and
// 0.1.
TEST(EQForm, DragsStopAtTheLimits) {
    TEditor ed(5);
    SetBand(ed.EQ.get(), 2, FPeak, 1000, 0, 1);
    struct TCase {
        const char* What;
        bool QMark;
        double ToF, ToG;
        float F, G, Q; // expected; a negative value is not checked
    };
    const TCase cases[] = {
        {"beyond 20 kHz", false, 30000, 3, 20000, 3, -1},
        {"below -40 dB", false, 1000, -48, 1000, -40, -1},
        {"above +20 dB", false, 1000, 23.5, 1000, 20, -1},
        {"Q mark left of the band", true, 500, 21, -1, -1, 10},
        {"Q mark far right", true, 21000, 21, -1, -1, -1},
    };
    for (const TCase& c : cases) {
        IntfPtr<ISOS> s = ed.EQ->getSOS(0, 2);
        // Each drag starts on the band's own mark, either the Q mark or the frequency mark, as
        // read from the chart.
        const QPointF from =
            c.QMark ? ed.Chart()->QMarkValue(0, 2) : ed.Chart()->FrecMarkValue(0, 2);
        ed.Drag(ed.At(from.x(), from.y()), ed.At(c.ToF, c.ToG));
        if (c.F >= 0) EXPECT_NEAR(s->frec(), c.F, c.F * 0.01) << c.What;
        // A clamped gain is the limit itself, so it is compared exactly; other expected gains get
        // 0.2 dB for pixel rounding.
        if (c.G == -40 || c.G == 20)
            EXPECT_FLOAT_EQ(s->GdB(), c.G) << c.What;
        else if (c.G != -1)
            EXPECT_NEAR(s->GdB(), c.G, 0.2) << c.What;
        if (c.Q >= 0) EXPECT_FLOAT_EQ(s->Q(), c.Q) << c.What;
        if (std::string(c.What) == "Q mark far right") {
            EXPECT_GE(s->Q(), 0.01f);
            EXPECT_LT(s->Q(), 0.1f);
        }
        // Back to a middle position for the next case.
        ed.WaitThrottle();
        // The band goes back to a 1 kHz, 0 dB, Q 1 peak after the throttle ends, so the next case
        // starts from the same mark.
        SetBand(ed.EQ.get(), 2, FPeak, 1000, 0, 1);
    }
    ExpectSumsCurrent(ed.EQ.get());
}

// One press and three quick moves on band 2. Only the first move, to 5 dB, is applied and
// announced. After the timer stops, a move to 15 dB is applied as the second change. The release
// leaves no band selected.
TEST(EQForm, OneMoveIsAppliedPer50Ms) {
    TEditor ed(5);
    IntfPtr<ISOS> s = ed.EQ->getSOS(0, 2);
    const float f = s->frec();
    int changes = 0;
    // The handler is owned by the changes counter and unregistered at the end, before the counter
    // goes out of scope.
    ServerOf(ed.EQ.get())
        ->RegisterMsgHandler(
            msgEqualizerSOSChanged,
            [&](IMsgServer*, const TGUID&, void*, TMsgParams) { ++changes; }, TMsgOwner(&changes),
            nullptr);
    QTest::mousePress(ed.View(), Qt::LeftButton, {}, ed.At(f, 0));
    QTest::mouseMove(ed.View(), ed.At(f, 5));
    QTest::mouseMove(ed.View(), ed.At(f, 10));
    QTest::mouseMove(ed.View(), ed.At(f, 12));
    EXPECT_EQ(changes, 1) << "the later moves fall inside the 50 ms";
    EXPECT_NEAR(s->GdB(), 5.0, 0.3);
    ed.WaitThrottle();
    QTest::mouseMove(ed.View(), ed.At(f, 15));
    EXPECT_EQ(changes, 2);
    EXPECT_NEAR(s->GdB(), 15.0, 0.3);
    QTest::mouseRelease(ed.View(), Qt::LeftButton, {}, ed.At(f, 15));
    EXPECT_EQ(ed.Chart()->SelectedBand(), -1);
    ServerOf(ed.EQ.get())->UnregisterMsgOwner(TMsgOwner(&changes));
}

// Band 1 is a 500 Hz, 3 dB, Q 1.5 peak, chosen in the band list. Each bad text shows the one
// refusal message and leaves the type, frequency, gain and Q exactly as they were.
TEST(EQForm, TypedValuesOutsideTheLimitsOrNoNumberAreRefused) {
    TEditor ed(4);
    SetBand(ed.EQ.get(), 1, FPeak, 500, 3, 1.5f);
    ed.Form->BandCB->setCurrentIndex(1);
    ASSERT_TRUE(ed.Form->BandOptionsLayout->isEnabled());
    // The expected text is the locale's two-decimal form with group separators removed, so 500
    // reads with the locale's own decimal mark.
    EXPECT_EQ(ed.Form->FreqEdit->text(),
              QLocale().toString(500.0, 'f', 2).remove(QLocale().groupSeparator()));
    struct TCase {
        QLineEdit* Edit;
        const char* Text;
    };
    const TCase cases[] = {{ed.Form->QEdit, "abc"},    {ed.Form->QEdit, "0"},
                           {ed.Form->QEdit, "11"},     {ed.Form->FreqEdit, "30000"},
                           {ed.Form->FreqEdit, "10"},  {ed.Form->GainEdit, "25"},
                           {ed.Form->GainEdit, "-41"}, {ed.Form->FreqEdit, "nan"}};
    for (const TCase& c : cases) {
        // Clearing before each case leaves Told() holding only what that case caused.
        ed.Dialogs.Clear();
        ed.TypeInto(c.Edit, QString::fromLatin1(c.Text));
        EXPECT_EQ(ed.Dialogs.Told(), QStringList{"The parameters introduced are not valid"})
            << c.Text;
        IntfPtr<ISOS> s = ed.EQ->getSOS(0, 1);
        EXPECT_EQ(s->TipoFiltro(), FPeak) << c.Text;
        EXPECT_EQ(s->frec(), 500.0f) << c.Text;
        EXPECT_EQ(s->GdB(), 3.0f) << c.Text;
        EXPECT_EQ(s->Q(), 1.5f) << c.Text;
    }
    // A valid value is applied.
    ed.Dialogs.Clear();
    // Typing in the locale's own format makes -6.5 read as a number wherever the test runs.
    ed.TypeInto(ed.Form->GainEdit, QLocale().toString(-6.5, 'f', 1));
    EXPECT_TRUE(ed.Dialogs.Told().isEmpty());
    EXPECT_EQ(ed.EQ->getSOS(0, 1)->GdB(), -6.5f);
    // Picking a type from the list applies it.
    ed.Form->BandTypeCB->setCurrentIndex(7);
    ed.Form->BandTypeCB->activated(7);
    EXPECT_EQ(ed.EQ->getSOS(0, 1)->TipoFiltro(), FNotch);
}

// A first-order low-pass has no item in the type list, so the list shows no selection. A frequency
// edit then keeps that type instead of taking one from the list, and shows no message.
TEST(EQForm, ABandOfALaterTypeKeepsItUnlessOneIsPicked) {
    TEditor ed(3);
    SetBand(ed.EQ.get(), 0, FLowPass1stOrder, 200, 0, 0.707f);
    ed.Form->BandCB->setCurrentIndex(0);
    EXPECT_EQ(ed.Form->BandTypeCB->currentIndex(), -1) << "the list has no item for it";
    ed.TypeInto(ed.Form->FreqEdit, QStringLiteral("300"));
    EXPECT_EQ(ed.EQ->getSOS(0, 0)->TipoFiltro(), FLowPass1stOrder);
    EXPECT_EQ(ed.EQ->getSOS(0, 0)->frec(), 300.0f);
    EXPECT_TRUE(ed.Dialogs.Told().isEmpty());
}

// The pool holds one section, and band 0's shelf takes it. Dragging bypass band 3 needs a second
// section, so the form says "Maximum filters reached!" once and ends the drag. The band stays
// bypass but moves to the dragged frequency.
TEST(EQForm, FullPoolShowsMaximumFiltersOnceAndTheBandStaysBypass) {
    TEditor ed(6);
    IntfPtr<ISOSPool> pool = CreateSOSPool(1);
    Impl(ed.EQ.get())->SetSOSPool(pool.get());
    SetBand(ed.EQ.get(), 0, FLowShelving, 80, 4, 0.707f);
    ed.WaitThrottle();
    IntfPtr<ISOS> s = ed.EQ->getSOS(0, 3);
    const float f = s->frec();
    const float to = f * 1.3f;
    QTest::mousePress(ed.View(), Qt::LeftButton, {}, ed.At(f, 0));
    QTest::mouseMove(ed.View(), ed.At(to, 6));
    // The message may arrive only after events are processed, so its count is polled for up to 5
    // s.
    QTRY_COMPARE_WITH_TIMEOUT(ed.Dialogs.Told().size(), 1, 5000);
    EXPECT_EQ(ed.Dialogs.Told().first(), "Maximum filters reached!");
    EXPECT_FALSE(ed.Chart()->IsPressed()) << "the drag ended before the message";
    EXPECT_EQ(s->TipoFiltro(), FBypass);
    EXPECT_NEAR(s->frec() / to, 1.0, 0.02) << "at the dragged frequency";
    // Further moves of the ended drag change nothing and show nothing more.
    ed.WaitThrottle();
    QTest::mouseMove(ed.View(), ed.At(to, 9));
    QTest::mouseRelease(ed.View(), Qt::LeftButton, {}, ed.At(to, 9));
    // The short wait lets any queued message show before the count is checked again.
    QTest::qWait(20);
    EXPECT_EQ(ed.Dialogs.Told().size(), 1);
    ExpectSumsCurrent(ed.EQ.get());
    EXPECT_EQ(pool->GetUsedSOS(), 1);
}

// The mark series and the band list follow the band count, shrinking from 10 to 8 with SetNBands.
// Pressing a mark selects its band in the chart and in the list.
TEST(EQForm, MarksFollowTheBandCountAndTheSelectedCurveIsOnTop) {
    TEditor ed(10);
    ASSERT_TRUE(ed.Chart()->FrecMarks(0));
    EXPECT_EQ(ed.Chart()->FrecMarks(0)->count(), 10);
    EXPECT_EQ(ed.Chart()->QMarks(0)->count(), 10);
    EXPECT_EQ(ed.Chart()->FrecMarks(0)->color(), QColor(0xFF008000u));
    EXPECT_EQ(ed.Chart()->QMarks(0)->color(), QColor(0xFFA52A2Au));
    EXPECT_EQ(ed.Form->BandCB->count(), 10);
    ed.EQ->SetNBands(8);
    EXPECT_EQ(ed.Chart()->FrecMarks(0)->count(), 8);
    EXPECT_EQ(ed.Chart()->QMarks(0)->count(), 8);
    EXPECT_EQ(ed.Form->BandCB->count(), 8);
    const QPointF mark = ed.Chart()->FrecMarkValue(0, 4);
    EXPECT_EQ(ed.Chart()->FrecMarks(0)->at(4), mark);
    // Pressing a mark selects its band in the chart and the list; its curve is drawn last.
    SetBand(ed.EQ.get(), 4, FPeak, mark.x(), 8, 1);
    ed.WaitThrottle();
    QTest::mousePress(ed.View(), Qt::LeftButton, {}, ed.At(mark.x(), 8));
    EXPECT_EQ(ed.Chart()->SelectedBand(), 4);
    EXPECT_EQ(ed.Form->BandCB->currentIndex(), 4);
    EXPECT_EQ(ed.Chart()->chart()->series().constLast(), ed.Chart()->SelectedBandLine());
    EXPECT_GT(ed.Chart()->SelectedBandLine()->count(), 100);
    QTest::mouseRelease(ed.View(), Qt::LeftButton, {}, ed.At(mark.x(), 8));
}

// Copy puts the block's own clipboard format and a picture on the clipboard. Pasting into a 7-band
// equaliser replaces it with the 3 copied bands. Band 6's pool entry goes back, leaving only the
// pasted peak's section in use.
TEST(EQForm, CopyPutsTheBlockAndAPictureAndPasteLoadsAnotherBlock) {
    TEditor source(3);
    SetBand(source.EQ.get(), 1, FPeak, 700, -5, 2);
    QTest::mouseClick(source.Form->CopyPaste->CopyButton(), Qt::LeftButton);
    TClipboard* clipboard = Clipboard();
    ASSERT_TRUE(clipboard);
    EXPECT_TRUE(clipboard->HasFormat(FindPart<IXMLEdit>(source.EQ)->ClipboardFormat()));
    QImage picture;
    clipboard->AssignTo(picture);
    EXPECT_FALSE(picture.isNull());

    TEditor target(7);
    IntfPtr<ISOSPool> pool = CreateSOSPool(4);
    Impl(target.EQ.get())->SetSOSPool(pool.get());
    SetBand(target.EQ.get(), 6, FPeak, 9000, 6, 1);
    // The paste button is enabled only once the editor sees the clipboard's content, so the test
    // polls for up to 5 s before clicking.
    QTRY_VERIFY_WITH_TIMEOUT(target.Form->CopyPaste->PasteButton()->isEnabled(), 5000);
    QTest::mouseClick(target.Form->CopyPaste->PasteButton(), Qt::LeftButton);
    EXPECT_EQ(target.EQ->NBands(), 3);
    EXPECT_EQ(target.EQ->getSOS(0, 1)->TipoFiltro(), FPeak);
    EXPECT_EQ(target.EQ->getSOS(0, 1)->frec(), 700.0f);
    EXPECT_EQ(target.Form->BandCB->count(), 3);
    EXPECT_EQ(target.Chart()->FrecMarks(0)->count(), 3);
    EXPECT_EQ(pool->GetUsedSOS(), 1) << "the dropped band's entry went back";
    ExpectSumsCurrent(target.EQ.get());
}
