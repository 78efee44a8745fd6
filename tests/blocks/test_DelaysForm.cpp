// The delay editor driven as an operator drives it: one inverted strip per channel, edits
// with Enter, the units pop-up, and the block's changes and lock shown at once.
#include "blocks/BlockForms.h"
#include "blocks/Delays.Form.h"
#include "blocks/Delays.Impl.h"
#include "foundation/WaitLoop.h"
#include "ui/AdvTrackBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace korvel;

namespace {

struct DelaysForm : ::testing::Test {
    IntfPtr<IDelay> Block;
    std::unique_ptr<TFormDelay> Form;
    void SetUp() override {
        BindBlockForms();
        Block = CreateDelay(DefaultVQCreators(), 8191, 0);
        Block->SetChannels(4);
        QWidget* w = FindPart<IInstForm>(Block)->CreateNewForm(true);
        Form.reset(dynamic_cast<TFormDelay*>(w));
        ASSERT_TRUE(Form);
        Form->resize(420, 320);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void TearDown() override { Form.reset(); }
    TDelaysObject* Strip(int i) {
        return Form->findChild<TDelaysObject*>(QStringLiteral("DelaysObject%1").arg(i));
    }
    QString EditText(int i) { return Strip(i)->DelayEdit->text(); }
    void Enter(int i, const QString& AText) {
        Strip(i)->DelayEdit->setText(AText);
        QTest::keyClick(Strip(i)->DelayEdit, Qt::Key_Return);
    }
    void PickUnit(int AStrip, TDelayUnit AUnit) {
        QTest::mouseClick(Strip(AStrip)->UnitsButton, Qt::LeftButton);
        ASSERT_TRUE(Form->UnitsMenuPanel->isVisible());
        QListWidget* list = Form->UnitsListBox;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(AUnit)).center());
        EXPECT_FALSE(Form->UnitsMenuPanel->isVisible());
    }
};

} // namespace

TEST_F(DelaysForm, StripsFollowTheChannelsAndTheBlock) {
    ASSERT_EQ(Form->StripCount(), 4);
    EXPECT_EQ(Strip(3)->Tag(), 3);
    EXPECT_EQ(Strip(0)->Units(), QStringLiteral("ms"));
    EXPECT_EQ(EditText(0), QStringLiteral("0.00"));
    EXPECT_NEAR(Strip(0)->MaxDelay(), 8191 / 48.0, 0.01);
    Block->setDelaysSamples(1, 480);
    EXPECT_EQ(EditText(1), QStringLiteral("10.00"));
    // Inverted: the bar's position is min - delay + max.
    EXPECT_NEAR(Strip(1)->TrackBar->Value(), 8191 / 48.0 - 10, 0.01);
    // A device model changes the channel count inside an update of its instance.
    IntfPtr<IInstance> inst = FindPart<IInstance>(Block);
    inst->BeginUpdate();
    Block->SetChannels(2);
    inst->EndUpdate();
    EXPECT_EQ(Form->StripCount(), 2);
    EXPECT_EQ(Strip(2), nullptr);
    // A locked block cannot be edited.
    FindPart<IInstance>(Block)->SetIsLocked(true);
    EXPECT_FALSE(Strip(0)->isEnabled());
    FindPart<IInstance>(Block)->SetIsLocked(false);
    EXPECT_TRUE(Strip(0)->isEnabled());
}

TEST_F(DelaysForm, TheBarGivesOneChangePerTickAndEditsApplyOnEnter) {
    TDelaysObject* s = Strip(2);
    // Up the bar is more delay: the top (the minimum position) is the longest.
    s->TrackBar->SetValue(s->TrackBar->Min());
    EXPECT_FLOAT_EQ(s->Delay(), s->MaxDelay());
    EXPECT_TRUE(s->ChangeTimer->isActive());
    EXPECT_EQ(Block->getDelaysSamples(2), 0);
    s->TrackBar->SetValue(s->TrackBar->Max() - 5);
    EXPECT_EQ(WaitProcessingMessages([&] { return !s->ChangeTimer->isActive(); }, 2000),
              TWaitResult::Done);
    EXPECT_EQ(Block->getDelaysSamples(2), 240);

    Enter(0, QStringLiteral("2.5"));
    EXPECT_EQ(Block->getDelaysSamples(0), 120);
    Enter(0, QStringLiteral("x"));
    EXPECT_EQ(Block->getDelaysSamples(0), 120);
    EXPECT_EQ(EditText(0), QStringLiteral("2.50"));
    // Beyond the limit: the block limits it, and the strip shows what it kept.
    Enter(0, QStringLiteral("1000"));
    EXPECT_EQ(Block->getDelaysSamples(0), 8191);
    EXPECT_EQ(EditText(0), QStringLiteral("170.65"));
    // Text left without Enter is discarded on exit.
    s->DelayEdit->setText(QStringLiteral("3"));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(s->DelayEdit, &out);
    EXPECT_EQ(EditText(2), QStringLiteral("5.00"));
}

TEST_F(DelaysForm, TheUnitsPopUpChangesEveryStrip) {
    Block->setDelaysSamples(0, 480);
    PickUnit(1, duSamples);
    EXPECT_EQ(Form->Unit(), duSamples);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Strip(i)->Units(), QStringLiteral("spl"));
    EXPECT_EQ(EditText(0), QStringLiteral("480"));
    EXPECT_EQ(Strip(0)->MaxDelay(), 8191);
    Enter(3, QStringLiteral("77"));
    EXPECT_EQ(Block->getDelaysSamples(3), 77);
    PickUnit(0, duMeters);
    EXPECT_EQ(EditText(0), QStringLiteral("3.43"));
    EXPECT_EQ(Strip(2)->Units(), QStringLiteral("m"));
    // A second click on a units button closes the pop-up.
    QTest::mouseClick(Strip(1)->UnitsButton, Qt::LeftButton);
    QTest::mouseClick(Strip(1)->UnitsButton, Qt::LeftButton);
    EXPECT_FALSE(Form->UnitsMenuPanel->isVisible());
}
