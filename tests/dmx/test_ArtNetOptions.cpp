// The Art-Net options dialog: what the operator types is taken only when it is a whole number
// in range; anything else is refused with a message and the dialog stays open.
#include "dmx/ArtNetOptions.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Each test starts from an open dialog filled with subnet 3 and universe 7; the refusal test
// relies on these staying unchanged.
class ArtNetOptionsTest : public ::testing::Test {
protected:
    // Records every message the dialog would show the operator, read back through Told().
    korvel::test::TRecordingDialogs dialogs;
    std::unique_ptr<TFormArtNetOptions> form;

    void SetUp() override {
        form = std::make_unique<TFormArtNetOptions>();
        form->SetSubnet(3);
        form->SetUniverse(7);
        form->open(); // window-modal, without a nested loop
        // Waits until the window is on screen so typed text and clicks reach it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override { form.reset(); }
    template <class T> T* Find(const char* AName) {
        return korvel::test::Find<T>(form.get(), AName);
    }
    void Type(const char* AEdit, const QString& AText) {
        korvel::test::Type(Find<QLineEdit>(AEdit), AText);
    }
};

} // namespace

TEST_F(ArtNetOptionsTest, ShowsWhatTheCallerFilledIn) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Form3"));
    EXPECT_EQ(Find<QLineEdit>("SubnetEdit")->text(), QStringLiteral("3"));
    EXPECT_EQ(Find<QLineEdit>("UniverseEdit")->text(), QStringLiteral("7"));
    EXPECT_EQ(Find<QPushButton>("Button1")->text(), QStringLiteral("Ok"));
    EXPECT_EQ(Find<QPushButton>("Button2")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(Find<QLabel>("Label1")->text(), QStringLiteral("SubNet"));
    EXPECT_EQ(Find<QLabel>("Label2")->text(), QStringLiteral("Universe"));
}

// The bounds of both ranges and a number with spaces around it, which is taken as 12.
TEST_F(ArtNetOptionsTest, OkTakesNumbersInRange) {
    struct Case {
        const char* subnet;
        const char* universe;
        int wantSubnet;
        int wantUniverse;
    };
    for (const Case& c :
         {Case{"0", "0", 0, 0}, Case{"2047", "15", 2047, 15}, Case{" 12 ", "9", 12, 9}}) {
        SCOPED_TRACE(std::string(c.subnet) + "/" + c.universe);
        // Accepting hides the dialog, so each case opens it again first.
        form->open();
        Type("SubnetEdit", QString::fromLatin1(c.subnet));
        Type("UniverseEdit", QString::fromLatin1(c.universe));
        QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->Subnet(), c.wantSubnet);
        EXPECT_EQ(form->Universe(), c.wantUniverse);
    }
    // An accepted entry shows no message at all.
    EXPECT_TRUE(dialogs.Told().isEmpty()) << dialogs.Told().join('|').toStdString();
}

// Each case shows exactly one message: a non-number, a hex form and a value too large for an int
// all get the same generic text, while a whole number outside its range names the field and its
// bounds.
TEST_F(ArtNetOptionsTest, OkRefusesWhatIsNoNumberOrOutOfRange) {
    struct Case {
        const char* subnet;
        const char* universe;
        const char* message;
    };
    const Case cases[] = {
        {"3", "12a", "Invalid subnet or universe."},
        {"", "7", "Invalid subnet or universe."},
        {"0x10", "7", "Invalid subnet or universe."},
        {"3", "16", "Art-Net universe 16 is out of range (0 to 15)."},
        {"3", "-1", "Art-Net universe -1 is out of range (0 to 15)."},
        {"2048", "7", "Art-Net subnet 2048 is out of range (0 to 2047)."},
        {"-5", "7", "Art-Net subnet -5 is out of range (0 to 2047)."},
        {"99999999999", "7", "Invalid subnet or universe."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subnet) + "/" + c.universe);
        // Cleared per case so each message is checked alone.
        dialogs.Clear();
        Type("SubnetEdit", QString::fromLatin1(c.subnet));
        Type("UniverseEdit", QString::fromLatin1(c.universe));
        QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
        EXPECT_EQ(dialogs.Told(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
        // A refused entry changes neither value, so they stay at 3 and 7.
        EXPECT_EQ(form->Subnet(), 3);
        EXPECT_EQ(form->Universe(), 7);
    }
}

// Cancel rejects the dialog and drops the typed universe 2.
TEST_F(ArtNetOptionsTest, CancelKeepsTheValues) {
    Type("UniverseEdit", QStringLiteral("2"));
    QTest::mouseClick(Find<QPushButton>("Button2"), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(form->Universe(), 7);
}
