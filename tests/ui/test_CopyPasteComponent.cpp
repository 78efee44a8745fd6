// The Copy / Paste panel: the two buttons share the panel's height, Paste follows the clipboard
// through its change notice, and a freed panel leaves the registry.
#include "ui/CopyPasteComponent.h"

#include "foundation/FMXClipboard.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace korvel;

namespace {

class CopyPasteComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeClipboard();
        Clipboard()->Clear();
        FOwn = Clipboard()->RegisterFormat(QStringLiteral("Test_CopyPaste_Own"));
        FOther = Clipboard()->RegisterFormat(QStringLiteral("Test_CopyPaste_Other"));
    }
    void TearDown() override { Clipboard()->Clear(); }

    static QPushButton* Button(TCopyPasteComponent& APanel, const char* AName) {
        return APanel.findChild<QPushButton*>(QString::fromLatin1(AName));
    }

    TClipboardFormat FOwn = 0;
    TClipboardFormat FOther = 0;
};

TEST_F(CopyPasteComponentTest, ButtonsShareTheHeight) {
    TCopyPasteComponent panel;
    panel.resize(80, 95);
    panel.show();
    QPushButton* copy = Button(panel, "FCopyButton");
    QPushButton* paste = Button(panel, "FPasteButton");
    ASSERT_TRUE(copy && paste);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_EQ(paste->text(), QStringLiteral("Paste"));
    EXPECT_EQ(copy->geometry(), QRect(5, 5, 70, 40));
    EXPECT_EQ(paste->geometry(), QRect(5, 50, 70, 40));
}

TEST_F(CopyPasteComponentTest, ClicksFireTheEventsWithThePanel) {
    TCopyPasteComponent panel;
    panel.resize(80, 95);
    panel.show();
    QObject* copied = nullptr;
    QObject* pasted = nullptr;
    panel.OnCopy = [&](QObject* Sender) { copied = Sender; };
    panel.OnPaste = [&](QObject* Sender) { pasted = Sender; };
    Clipboard()->Assign(FOwn, QByteArray("block"));
    panel.SetClipboardFormat(FOwn);
    QTest::mouseClick(Button(panel, "FCopyButton"), Qt::LeftButton);
    QTest::mouseClick(Button(panel, "FPasteButton"), Qt::LeftButton);
    EXPECT_EQ(copied, &panel);
    EXPECT_EQ(pasted, &panel);
}

TEST_F(CopyPasteComponentTest, PasteFollowsTheClipboardWithoutPolling) {
    TCopyPasteComponent panel;
    TCopyPasteComponent otherKind;
    panel.SetClipboardFormat(FOwn);
    otherKind.SetClipboardFormat(FOther);
    QPushButton* paste = Button(panel, "FPasteButton");
    EXPECT_FALSE(paste->isEnabled());

    // Another format on the clipboard: still disabled.
    Clipboard()->Assign(FOther, QByteArray("x"));
    EXPECT_FALSE(paste->isEnabled());
    EXPECT_TRUE(Button(otherKind, "FPasteButton")->isEnabled());

    // A copy in the panel's format (from any panel, here through its event) enables it at the
    // clipboard's change notice.
    panel.OnCopy = [&](QObject*) { Clipboard()->Assign(FOwn, QByteArray("block")); };
    Button(panel, "FCopyButton")->click();
    EXPECT_TRUE(paste->isEnabled());
    EXPECT_FALSE(Button(otherKind, "FPasteButton")->isEnabled());

    // Text from another program replaces it: disabled again.
    Clipboard()->SetAsText(QStringLiteral("hello"));
    EXPECT_FALSE(paste->isEnabled());

    // A panel made while the clipboard already holds its format starts enabled once it knows it.
    Clipboard()->Assign(FOwn, QByteArray("block"));
    TCopyPasteComponent late;
    late.SetClipboardFormat(FOwn);
    EXPECT_TRUE(Button(late, "FPasteButton")->isEnabled());
}

TEST_F(CopyPasteComponentTest, FreedPanelsLeaveTheRegistry) {
    auto gone = std::make_unique<TCopyPasteComponent>();
    TCopyPasteComponent kept;
    kept.SetClipboardFormat(FOwn);
    const TCopyPasteComponent* goneAddress = gone.get();
    EXPECT_TRUE(TCopyPasteNotificationsHandler::IsRegistered(goneAddress));
    gone.reset();
    EXPECT_FALSE(TCopyPasteNotificationsHandler::IsRegistered(goneAddress));
    EXPECT_TRUE(TCopyPasteNotificationsHandler::IsRegistered(&kept));

    Clipboard()->Assign(FOwn, QByteArray("block"));
    bool done = false;
    TCopyPasteNotificationsHandler::OnAppIdle(done);
    EXPECT_TRUE(done);
    EXPECT_TRUE(Button(kept, "FPasteButton")->isEnabled());
}

} // namespace
