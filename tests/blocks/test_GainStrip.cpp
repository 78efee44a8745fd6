// The gain strip and the gain form, driven as an operator would: the fader, the value field,
// MUTE and INVERT, the editable name; and the form kept in step with its block.
#include "BlockTestSupport.h"

#include "blocks/BlockForms.h"
#include "blocks/Gains.Form.h"
#include "blocks/Gains.LinearGain.h"
#include "blocks/Gains.OSC.h"
#include "blocks/Gains.h"
#include "osc/OSC.ServerList.h"
#include "ui/EditableRadioButton.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// Fixture for one gain strip inside a host widget. Every change the strip reports through its
// OnChange callback is counted and its value kept, so tests can tell code-driven updates, which
// must report nothing, from operator moves.
struct TStrip {
    TStrip() {
        Strip = new TGainComponent(&Host);
        Strip->SetUnits("dB");
        Strip->SetOnChange([this](IGainComponent* s) {
            ++Changes;
            LastValue = s->Value();
        });
        Host.resize(200, 200);
        // The host is shown because Qt gives keyboard focus only to visible widgets, and the
        // typing and focus tests depend on focus.
        Host.show();
    }
    // Looks up a child of the strip by object name, so tests reach the fader, value field and
    // buttons directly.
    template <class W> W* Find(const char* AName) { return korvel::test::Find<W>(Strip, AName); }
    QString EditText() { return Find<QLineEdit>("ValueEdit")->text(); }
    // Types into the value field as an operator would: focus the field, wait for its text to be
    // selected, then type the text and commit it.
    void Type(const QString& AText) {
        QLineEdit* e = Find<QLineEdit>("ValueEdit");
        e->setFocus();
        // The strip's own step after the focus (it selects the text) runs first.
        ASSERT_TRUE(QTest::qWaitFor([e] { return e->hasSelectedText(); }, 10000));
        // Because the whole field is selected, the typed text replaces the old number instead of
        // being inserted into it.
        korvel::test::TypeEnter(e, AText);
    }
    QWidget Host;
    TGainComponent* Strip;
    int Changes = 0;
    float LastValue = 0;
    // Collects the messages the strip shows the operator; Told() reads them back so a refused
    // entry can be checked.
    korvel::test::TRecordingDialogs Dialogs;
};

TEST(GainStrip, ValuesFromCodeAreClampedShownWithUnitsAndFireNothing) {
    TStrip t;
    // The strip's default size, fixed here so layout changes show up as a failure.
    EXPECT_EQ(t.Strip->size(), QSize(60, 150));
    struct TCase {
        float Set;
        const char* Shown;
    } cases[] = {{20.0f, "10.00 dB"},
                 {-200.0f, "-100.00 dB"},
                 {-std::numeric_limits<float>::infinity(), "-100.00 dB"},
                 {-3.456f, "-3.46 dB"},
                 {std::nanf(""), "-3.46 dB"}};
    // Each case traces one clamp or rounding: 20 dB is held at the +10 dB top, and -200 dB and
    // minus infinity are held at the -100 dB bottom. -3.456 dB is shown with two decimals as
    // -3.46, and NaN is ignored, so the previous -3.46 stays.
    for (const auto& c : cases) {
        t.Strip->SetValue(c.Set);
        EXPECT_EQ(t.EditText(), c.Shown) << c.Set;
    }
    // Two decimals survive the fader: its position is the value in hundredths, mirrored.
    EXPECT_EQ(t.Find<QSlider>("TrackBar")->value(), (-100 + 10) * 100 + 346);
    t.Strip->SetMute(true);
    t.Strip->SetInvert(true);
    // The wait gives any deferred change a chance to fire, so a zero count proves that code-driven
    // mute and invert report nothing.
    QTest::qWait(30);
    EXPECT_TRUE(t.Strip->Mute());
    EXPECT_TRUE(t.Strip->Invert());
    EXPECT_EQ(t.Changes, 0);
}

TEST(GainStrip, ANewRangeMovesTheFaderToTheValueAndFiresNothing) {
    // The fader clamps its position to the new range; that is no move of the operator's.
    struct TCase {
        float Value;
        bool SetMin;
        float Bound;
        int Min, Max;
        const char* Shown;
    } cases[] = {{0.0f, true, -50.0f, -5000, 1000, "0.00 dB"},
                 {-80.0f, false, -20.0f, -10000, -2000, "-80.00 dB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SetMin ? "SetMinValue" : "SetMaxValue");
        TStrip t;
        t.Strip->SetValue(c.Value);
        // Only one bound moves in each case; the other keeps its default (-100 dB or +10 dB, in
        // hundredths).
        c.SetMin ? t.Strip->SetMinValue(c.Bound) : t.Strip->SetMaxValue(c.Bound);
        QSlider* fader = t.Find<QSlider>("TrackBar");
        EXPECT_EQ(fader->minimum(), c.Min);
        EXPECT_EQ(fader->maximum(), c.Max);
        EXPECT_FLOAT_EQ(t.Strip->Value(), c.Value);
        // Trace: for 0 dB with min -5000 and max 1000, the position is -5000 + 1000 - 0 = -4000.
        // For -80 dB with min -10000 and max -2000, it is -10000 - 2000 + 8000 = -4000.
        EXPECT_EQ(fader->value(), c.Min + c.Max - static_cast<int>(c.Value * 100));
        EXPECT_EQ(t.EditText(), c.Shown);
        // No change is pending either: the strip's timers are all idle.
        for (QTimer* timer : t.Strip->findChildren<QTimer*>())
            EXPECT_FALSE(timer->isActive());
        EXPECT_EQ(t.Changes, 0);
    }
}

// The groove is coloured from the bottom up to the handle: a raised fader (louder) shows a
// filled groove, a fader at its bottom an empty one.
TEST(GainStrip, TheFaderFillsFromTheBottomUpToTheHandle) {
    TStrip t;
    // Lets the pending layout run so the fader has its real height before it is painted.
    QApplication::processEvents();
    auto* fader = t.Find<QSlider>("TrackBar");
    ASSERT_TRUE(fader);
    // The fader needs some height so the middle pixel lies well away from both ends of the groove.
    ASSERT_GT(fader->height(), 60);
    // The colour's saturation halfway along the groove.
    auto middle = [&] {
        // Renders the fader offscreen and samples its centre pixel: a saturated colour means the
        // fill reaches past the middle, a grey one means it does not.
        const QImage img = fader->grab().toImage();
        return img.pixelColor(img.width() / 2, img.height() / 2).hsvSaturation();
    };
    struct TCase {
        float Value;
        bool Filled;
    } cases[] = {{10, true}, {0, true}, {-100, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        t.Strip->SetValue(c.Value);
        if (c.Filled)
            EXPECT_GT(middle(), 100);
        else
            EXPECT_LT(middle(), 40);
    }
}

TEST(GainStrip, TypedValuesTakeEitherSeparatorAndInvalidTextIsRefused) {
    TStrip t;
    t.Strip->SetValue(-6.0f);
    // A comma is taken as the decimal separator. While the field has focus it shows the bare
    // number, without units.
    t.Type("3,5");
    EXPECT_FLOAT_EQ(t.Strip->Value(), 3.5f);
    EXPECT_EQ(t.EditText(), "3.50");
    EXPECT_EQ(t.Changes, 1);
    t.Type("-12.25");
    EXPECT_FLOAT_EQ(t.Strip->Value(), -12.25f);
    // The refused entry keeps -12.25 dB but still counts as a report, which makes three changes.
    t.Type("abc");
    EXPECT_EQ(t.Dialogs.Told(), QStringList{"Invalid value abc"});
    EXPECT_FLOAT_EQ(t.Strip->Value(), -12.25f);
    EXPECT_EQ(t.EditText(), "-12.25");
    EXPECT_EQ(t.Changes, 3); // the refused entry still reports the (unchanged) value
    // Typed values are clamped like values set from code: 99 dB becomes the +10 dB top.
    t.Type("99");
    EXPECT_FLOAT_EQ(t.Strip->Value(), 10.0f);
    // Leaving the field brings the units back.
    t.Find<QPushButton>("MuteButton")->setFocus();
    t.Host.setFocus();
    QTest::qWait(5);
    EXPECT_EQ(t.EditText(), "10.00 dB");
}

TEST(GainStrip, FocusShowsTheNumberAloneAndSelectsItRightAfter) {
    TStrip t;
    t.Strip->SetValue(-7.5f);
    QLineEdit* e = t.Find<QLineEdit>("ValueEdit");
    // The number is shown alone as soon as focus arrives, and the selection of the whole text
    // follows a moment later.
    e->setFocus();
    // The selection comes from a 1 ms timer after the focus.
    EXPECT_TRUE(QTest::qWaitFor([&] { return e->selectedText() == "-7.50"; }, 10000))
        << qPrintable(e->selectedText());
    EXPECT_EQ(e->text(), "-7.50");
}

TEST(GainStrip, AFaderBurstFiresOneChangeWithTheLastValue) {
    TStrip t;
    QSlider* fader = t.Find<QSlider>("TrackBar");
    fader->setFocus();
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(fader, Qt::Key_PageUp); // towards the top: louder
    // Right after the key presses nothing has fired yet: the strip holds back changes while the
    // fader keeps moving.
    EXPECT_EQ(t.Changes, 0);
    // The change fires once the burst has settled; a loaded machine may take longer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.Changes >= 1; }, 10000));
    // The extra wait would catch a second, late report from the same burst.
    QTest::qWait(60);
    EXPECT_EQ(t.Changes, 1);
    EXPECT_FLOAT_EQ(t.LastValue, 10.0f); // 0 dB + 6 pages of 3 dB, held at the top
    EXPECT_EQ(t.EditText(), "10.00 dB");
    // One page down from the +10 dB top lands at 7 dB, the same 3 dB page used in the burst above.
    QTest::keyClick(fader, Qt::Key_PageDown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.Changes >= 2; }, 10000));
    EXPECT_EQ(t.Changes, 2);
    EXPECT_FLOAT_EQ(t.LastValue, 7.0f);
}

TEST(GainStrip, MuteAndInvertClicksFireAndTheNameEditsInPlace) {
    TStrip t;
    QTest::mouseClick(t.Find<QPushButton>("MuteButton"), Qt::LeftButton);
    EXPECT_TRUE(t.Strip->Mute());
    EXPECT_EQ(t.Changes, 1);
    QTest::mouseClick(t.Find<QPushButton>("InvertButton"), Qt::LeftButton);
    EXPECT_TRUE(t.Strip->Invert());
    EXPECT_EQ(t.Changes, 2);
    // Disabling invert is a separate flag from the invert state set by the click above.
    t.Strip->SetInvertEnabled(false);
    EXPECT_FALSE(t.Strip->InvertEnabled());

    int renamed = 0;
    t.Strip->SetChName("In 1");
    // The rename counter is installed after SetChName, so it counts only the in-place edit.
    t.Strip->SetOnChNameChange([&](IGainComponent*) { ++renamed; });
    auto* label = t.Find<TEditableLabel>("NameLabel");
    // A double click on the label's edit object opens the in-place editor; Return commits the
    // typed name.
    QTest::mouseDClick(label->EditObject(), Qt::LeftButton);
    ASSERT_TRUE(label->IsEditing());
    QTest::keyClicks(label->Edit(), "Vocals");
    QTest::keyClick(label->Edit(), Qt::Key_Return);
    EXPECT_EQ(t.Strip->ChName(), "Vocals");
    EXPECT_EQ(renamed, 1);
}

TEST(GainStrip, AStripEventNeverWritesALevelTheOperatorDidNotMove) {
    TStrip t;
    auto g = TIaAObject::Create<TGain>();
    // A linear level of 0 is minus infinity dB, which the strip shows at its -100 dB bottom.
    g->SetValue(0.0f); // silent: the strip shows the bottom of the fader
    t.Strip->AssignFromGain(g.get());
    EXPECT_EQ(t.EditText(), "-100.00 dB");
    t.Strip->SetMute(true);
    // A mute-only event must not write the shown -100 dB back, since that would be 0.00001 linear
    // instead of the gain's true 0.
    ApplyStripToGain(t.Strip, g.get());
    EXPECT_EQ(g->Value(), 0.0f);
    EXPECT_TRUE(g->Mute());
    // Once the level itself has changed, the strip's value is written to the gain in dB.
    t.Strip->SetValue(-20.0f); // as if moved
    ApplyStripToGain(t.Strip, g.get());
    EXPECT_NEAR(g->ValueDB(), -20.0f, 1e-4);
    IntfPtr<IGain> copy;
    // ToGain builds an independent gain from the strip's state; it must match the gain the events
    // were applied to.
    t.Strip->ToGain(copy);
    EXPECT_TRUE(SameGain(copy.get(), g.get()));
}

// ---------------------------------------------------------------------------------------------
// The gain form

struct TFormFixture {
    TFormFixture() {
        // Form classes are bound before Form() is first asked for, so the block can create its
        // gain form.
        BindBlockForms();
        Gains = TIaAObject::Create<TGains>(DefaultVQCreators());
        Gains->SetNChannels(2);
        Gains->SetHasMaster(true);
        // The cast gives null if the block's form is not a TFormGain; the tests assert on this
        // before using it.
        Form = dynamic_cast<TFormGain*>(Gains->Form()->Form());
        Form->show();
    }
    ~TFormFixture() {}
    // Finds a strip by object name ("Channel N" or "MASTER"), then a widget inside it. It returns
    // null when either is missing.
    template <class W> W* Find(const QString& AStrip, const char* AName) {
        QWidget* s = Form->findChild<QWidget*>(AStrip);
        return s ? s->findChild<W*>(QString::fromLatin1(AName)) : nullptr;
    }
    IntfPtr<TGains> Gains;
    TFormGain* Form = nullptr;
};

TEST(GainForm, StripsFollowTheChannelCountLeftToRightAndTheFormGrows) {
    TFormFixture f;
    ASSERT_TRUE(f.Form);
    ASSERT_TRUE(f.Form->findChild<QWidget*>("Channel 2"));
    const int narrow = f.Form->width();
    f.Gains->SetNChannels(4);
    // The short wait lets the added strips be laid out before their positions are compared.
    QTest::qWait(5);
    QWidget* c2 = f.Form->findChild<QWidget*>("Channel 2");
    QWidget* c3 = f.Form->findChild<QWidget*>("Channel 3");
    QWidget* c4 = f.Form->findChild<QWidget*>("Channel 4");
    ASSERT_TRUE(c3 && c4);
    EXPECT_GT(c3->x(), c2->x());
    EXPECT_GT(c4->x(), c3->x());
    EXPECT_GT(f.Form->width(), narrow);
    // The master strip sits to the left of every channel strip, and its invert button stays
    // hidden.
    EXPECT_LT(f.Form->findChild<QWidget*>("MASTER")->x(), c2->x());
    EXPECT_TRUE(f.Find<QPushButton>("MASTER", "InvertButton")->isHidden());
    f.Gains->SetNChannels(1);
    EXPECT_FALSE(f.Form->findChild<QWidget*>("Channel 2"));
    EXPECT_EQ(f.Form->StripCount(), 1);
    f.Gains->SetHasMaster(false);
    EXPECT_TRUE(f.Form->findChild<QWidget*>("MASTER")->isHidden());
    // Index -1 addresses the master, so its control is the master strip's client.
    EXPECT_EQ(f.Form->GetChannelControl(0, -1), f.Form->MasterStrip()->Client());
}

TEST(GainForm, OperatorEditsReachTheBlockAndAMuteClickKeepsASilentLevel) {
    TFormFixture f;
    // Strip names count from 1 and block channels from 0: "Channel 2" is getChannels(1).
    f.Gains->getChannels(1)->SetValue(0.0f);
    QTest::mouseClick(f.Find<QPushButton>("Channel 2", "MuteButton"), Qt::LeftButton);
    EXPECT_TRUE(f.Gains->getChannels(1)->Mute());
    // The mute click reaches the block, and the silent 0 level is kept rather than written back as
    // -100 dB.
    EXPECT_EQ(f.Gains->getChannels(1)->Value(), 0.0f);
    // A refused entry reports the strip unchanged: the silent level stays silent.
    korvel::test::TRecordingDialogs dialogs;
    QLineEdit* e2 = f.Find<QLineEdit>("Channel 2", "ValueEdit");
    e2->setFocus();
    e2->selectAll();
    QTest::keyClicks(e2, "loud");
    QTest::keyClick(e2, Qt::Key_Return);
    EXPECT_EQ(dialogs.Told(), QStringList{"Invalid value loud"});
    EXPECT_EQ(f.Gains->getChannels(1)->Value(), 0.0f);
    QTest::mouseClick(f.Find<QPushButton>("Channel 1", "InvertButton"), Qt::LeftButton);
    EXPECT_TRUE(f.Gains->getChannels(0)->Invert());
    QLineEdit* e = f.Find<QLineEdit>("MASTER", "ValueEdit");
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, "-4.5");
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_NEAR(f.Gains->Master()->ValueDB(), -4.5f, 1e-4);
    // Locking the block instance disables both the channel strips and the master strip.
    f.Gains->Instance()->SetIsLocked(true);
    EXPECT_FALSE(f.Form->Strip(0)->Client()->isEnabled());
    EXPECT_FALSE(f.Form->MasterStrip()->Control()->isEnabled());
}

TEST(GainForm, AMasterChangeFromTheDeviceMovesTheStripAndSendsNothing) {
    TFormFixture f;
    auto list = TIaAObject::Create<TOSCServerList>();
    IOSCServerList* l = list.get();
    // The server sends nothing real: the byte-sending callback counts each attempt and reports
    // success.
    IntfPtr<IOSCServer> server = CreateOSCServer([l] { return l; });
    int sent = 0;
    server->SetOSCOnSendBytes([&](IOSCServer*, const QByteArray&, bool& ok) {
        ++sent;
        ok = true;
    });
    // What a device model does: send every change the block reports, unless held.
    int changes = 0;
    // The handler stands in for a device model. It turns each gain change into an outgoing OSC
    // method and sends it only while the server allows transmission.
    f.Gains->Instance()->MsgServer()->RegisterMsgHandler(
        msgGainChanged,
        [&](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            ++changes;
            IntfPtr<IOSCMethod> m;
            // The message carries the gain at parameter 1 and its index at parameter 2.
            GainToOSCOut(*static_cast<IGain* const*>(AParams[1]), *static_cast<int*>(AParams[2]),
                         m);
            if (server->IsTxAllowed()) server->SendOSCMethod(m.get());
        },
        TMsgOwner(&changes), nullptr);
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    // An incoming gain message for the master (index "-1") at -12 dB, with both flags off.
    m->FromFootprint(OSCFootprint_GainOut, {"-1"});
    m->Parameter(0)->SetAsFloat(-12.0f);
    m->Parameter(1)->SetAsBool(false);
    m->Parameter(2)->SetAsBool(false);
    // Applying the incoming message reports one gain change, but sent stays 0: transmission is
    // held while the device's own value is applied, so it is not echoed back.
    OSCToGainOut(server.get(), f.Gains.get(), m.get());
    QTest::qWait(40);
    EXPECT_FLOAT_EQ(f.Form->MasterStrip()->Value(), f.Gains->Master()->ValueDB());
    EXPECT_EQ(f.Find<QLineEdit>("MASTER", "ValueEdit")->text(), "-12.00 dB");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sent, 0);
    // The handler captures locals by reference, and the block in f outlives them, so the handler
    // is removed before they go out of scope.
    f.Gains->Instance()->MsgServer()->UnregisterMsgOwner(TMsgOwner(&changes));
}

} // namespace
