// The road of a fader move through the Korvel512 window: faders, master, paging, All Full,
// All Zero, BlackOut, the 10 ms rate limit and echo suppression, seen at a recording DMX
// interface.
#include "tests/korvel512/ConsoleFixture.h"

using namespace korvel;
using korvel::test::ConsoleTest;
using korvel::test::TRecordingDelegate;

// Paging once shifts the window by 24 channels, so fader 5 on the second page is labelled 29 (24 +
// 5) and writes zero-based index 28. Index 4 is the channel fader 5 writes on page one, and it
// must stay at 0.
TEST_F(ConsoleTest, FaderFiveOnTheSecondPageSetsChannel29) {
    Activate();
    Click("NextPageButton");
    EXPECT_TRUE(log.isEmpty()) << "paging sent " << log.join(' ').toStdString();
    EXPECT_EQ(Find<QLabel>("Label5")->text(), "29");

    TTrackBar* t = Fader(5);
    Drag(t, {40});
    ASSERT_GT(t->value(), 0);
    // The log must hold exactly this one entry. The first move after activation is not held back
    // by the rate limit.
    EXPECT_EQ(log, QStringList{Ch(28, t->value())});
    EXPECT_EQ(intf->getDMXCh(28), t->value());
    EXPECT_EQ(intf->getDMXCh(4), 0);
    EXPECT_EQ(Find<QLabel>("ValueLabel5")->text(), QString::number(t->value()));
}

// The master fader is reported on index -1, in the same log format as the channels, and the
// interface's master level follows it.
TEST_F(ConsoleTest, MasterGoesAsIndexMinusOne) {
    Activate();
    TTrackBar* m = Find<TTrackBar>("MasterTrackBar");
    Drag(m, {60});
    ASSERT_GT(m->value(), 0);
    EXPECT_EQ(log, QStringList{Ch(-1, m->value())});
    EXPECT_EQ(intf->DMXMaster(), m->value());
    EXPECT_EQ(Find<QLabel>("MasterValueLabel")->text(), QString::number(m->value()));
}

// All Full and All Zero each send a single entry on index -3 for the whole output. They do not
// send one entry per channel.
TEST_F(ConsoleTest, AllFullAllZeroAndBlackOut) {
    Activate();
    Click("Button1");
    EXPECT_EQ(log, QStringList{Ch(-3, 255)});
    // The faders show what the output now holds, without sending it again.
    EXPECT_EQ(Fader(1)->value(), 255);
    EXPECT_EQ(Fader(24)->value(), 255);
    EXPECT_EQ(Find<QLabel>("ValueLabel7")->text(), "255");
    // The log is cleared between steps so that each expectation sees only the entries of its own
    // step.
    log.clear();
    Click("Button3");
    EXPECT_EQ(log, QStringList{Ch(-3, 0)});
    EXPECT_EQ(Fader(1)->value(), 0);
    log.clear();

    // Each click flips both the button's checked state and the interface's BlackOut flag, and each
    // click logs one "BlackOut" entry.
    Click("BlackOutButton");
    EXPECT_TRUE(Find<QPushButton>("BlackOutButton")->isChecked());
    EXPECT_TRUE(intf->BlackOut());
    Click("BlackOutButton");
    EXPECT_FALSE(intf->BlackOut());
    EXPECT_EQ(log, (QStringList{"BlackOut", "BlackOut"}));
}

// No interface is active here, so neither the BlackOut button nor the info label may change.
TEST_F(ConsoleTest, WithoutActiveInterfaceButtonsDoNothing) {
    Click("Button1");
    Click("BlackOutButton");
    Drag(Fader(1), {30});
    EXPECT_FALSE(Find<QPushButton>("BlackOutButton")->isChecked());
    EXPECT_EQ(Find<QLabel>("InfoLabel")->text(), "No active DMX device");
}

// Five steps land inside one 10 ms window. The first step goes out at once, carrying its own value
// and not the final one; the later steps are only held. When the timer fires, the held final value
// goes out as a second entry.
TEST_F(ConsoleTest, BurstInsideTheRateLimitSendsFirstAndLastOnly) {
    Activate();
    TTrackBar* t = Fader(1);
    Drag(t, {10, 10, 10, 10, 10});
    const int last = t->value();
    ASSERT_EQ(log.size(), 1) << log.join(' ').toStdString();
    EXPECT_TRUE(log[0].startsWith("DMX(0,"));
    EXPECT_NE(log[0], Ch(0, last));
    EXPECT_TRUE(RateLimit().IsActive());
    WaitRateLimit();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], Ch(0, last));
    // The device rests where the fader is.
    EXPECT_EQ(intf->getDMXCh(0), last);

    // After a quiet 10 ms the next move goes at once again.
    log.clear();
    Drag(t, {-8});
    EXPECT_EQ(log, QStringList{Ch(0, t->value())});
}

// Only the first move goes out at once. The three faders' held changes then arrive as one entry
// per channel when the timer fires. Fader 2's two moves fold into a single entry that carries its
// last value.
TEST_F(ConsoleTest, HeldChangesOfSeveralFadersAllArrive) {
    Activate();
    Drag(Fader(1), {20});
    Drag(Fader(2), {20});
    Drag(Fader(3), {20});
    Drag(Fader(2), {10});
    EXPECT_EQ(log.size(), 1);
    WaitRateLimit();
    EXPECT_EQ(log, (QStringList{Ch(0, Fader(1)->value()), Ch(1, Fader(2)->value()),
                                Ch(2, Fader(3)->value())}));
}

// Each Up raises the fader by 1. The first press is sent at once as value 1. The next four Ups and
// the Down fall inside the rate limit, so only 1 + 4 - 1 = 4 goes out after the wait.
TEST_F(ConsoleTest, KeyboardMovesArrive) {
    Activate();
    TTrackBar* t = Fader(3);
    t->setFocus();
    QTest::keyClick(t, Qt::Key_Up);
    EXPECT_EQ(t->value(), 1) << "Up raises a fader";
    EXPECT_EQ(log, QStringList{Ch(2, 1)});
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(t, Qt::Key_Up);
    QTest::keyClick(t, Qt::Key_Down);
    EXPECT_EQ(t->value(), 4);
    WaitRateLimit();
    EXPECT_EQ(log, (QStringList{Ch(2, 1), Ch(2, 4)}));
    EXPECT_EQ(intf->getDMXCh(2), 4);
}

// DeviceReports plays a value reported back by the device. Index 3 moves fader 4, index -1 moves
// the master, and index 29 lies outside channels 1 to 24 of the first page. None of these may log
// an entry or start the rate limit.
TEST_F(ConsoleTest, FeedbackMovesFadersWithoutEcho) {
    Activate();
    DeviceReports(3, 77);
    EXPECT_EQ(Fader(4)->value(), 77);
    EXPECT_EQ(Find<QLabel>("ValueLabel4")->text(), "77");
    DeviceReports(-1, 200);
    EXPECT_EQ(Find<TTrackBar>("MasterTrackBar")->value(), 200);
    // Channel 30 is not on the first page; nothing moves.
    DeviceReports(29, 10);
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(Fader(i)->value(), i == 4 ? 77 : 0) << "fader " << i;
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
    // Feedback does not hold back the operator: the next move goes at once.
    EXPECT_FALSE(RateLimit().IsActive());
    Drag(Fader(4), {20});
    EXPECT_EQ(log, QStringList{Ch(3, Fader(4)->value())});
}

// Index -3 with value 90 sets every fader on the page. A full 512-byte SetDMX, bracketed by
// SetDelegateUpdating, then reloads the page from the buffer. Byte 5 (value 33) lands on fader 6,
// and the other faders drop to 0.
TEST_F(ConsoleTest, FeedbackOfTheWholeUniverseReloadsThePage) {
    Activate();
    DeviceReports(-3, 90);
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(Fader(i)->value(), 90);
    intf->SetDelegateUpdating(true);
    QByteArray all(512, '\0');
    all[5] = char(33);
    intf->SetDMX(all);
    intf->SetDelegateUpdating(false);
    EXPECT_EQ(Fader(6)->value(), 33);
    EXPECT_EQ(Fader(1)->value(), 0);
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
}

// Channel c holds c % 251, so the faders show distinct values. After 21 clicks the initial channel
// is 21 * 24 = 504, which leaves only channels 505 to 512, so only panels 1 to 8 show. Fader 8
// shows 511 % 251 = 9 and fader 1 shows 504 % 251 = 2.
TEST_F(ConsoleTest, PagingShowsTheInterfaceWithoutSendingIt) {
    Activate();
    for (int ch = 0; ch < 512; ++ch)
        intf->setDMXCh(ch, ch % 251);
    log.clear();
    auto* prev = Find<QPushButton>("PrevPageButton");
    auto* next = Find<QPushButton>("NextPageButton");
    EXPECT_TRUE(prev->isVisible());
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    for (int page = 1; page <= 21; ++page)
        Click("NextPageButton");
    EXPECT_EQ(form->InitialChannel(), 504);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(prev->isEnabled());
    for (int i = 1; i <= 24; ++i) {
        EXPECT_EQ(Find<QWidget>(QStringLiteral("Panel%1").arg(i))->isVisible(), i <= 8)
            << "panel " << i;
        EXPECT_EQ(Find<QLabel>(QStringLiteral("Label%1").arg(i))->text(), QString::number(504 + i));
    }
    EXPECT_EQ(Fader(8)->value(), 511 % 251);
    EXPECT_EQ(Find<QLabel>("ValueLabel1")->text(), QString::number(504 % 251));
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
    EXPECT_FALSE(RateLimit().IsActive());

    // The fader on the last channel writes channel 512.
    Drag(Fader(8), {-20});
    EXPECT_EQ(log, QStringList{Ch(511, Fader(8)->value())});

    log.clear();
    // Two clicks back give 504 - 48 = 456. Panel 24 is then labelled 480, at index 479, and shows
    // 479 % 251 = 228.
    Click("PrevPageButton");
    Click("PrevPageButton");
    EXPECT_EQ(form->InitialChannel(), 456);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(Find<QWidget>("Panel24")->isVisible());
    EXPECT_EQ(Find<QLabel>("Label24")->text(), "480");
    EXPECT_EQ(Fader(24)->value(), 479 % 251);
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
}

// The interface is filled and the page is moved to 48 before SetActive(true), so activation itself
// must load the faders. Fader i reads index 47 + i; for example, fader 1 gets 48 * 7 % 256 = 80.
// Activation logs only "Active".
TEST_F(ConsoleTest, ActivationOnPageThreeFillsChannels49To72) {
    delegate = TIaAObject::Create<TRecordingDelegate>(&log);
    intf = CreateDMXInterface(delegate.get());
    for (int ch = 0; ch < 512; ++ch)
        intf->setDMXCh(ch, (ch * 7) % 256);
    intf->SetDMXMaster(123);
    Click("NextPageButton");
    Click("NextPageButton");
    ASSERT_EQ(form->InitialChannel(), 48);
    intf->SetActive(true);
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(Fader(i)->value(), ((47 + i) * 7) % 256) << "fader " << i;
    EXPECT_EQ(Find<TTrackBar>("MasterTrackBar")->value(), 123);
    EXPECT_EQ(log, QStringList{"Active"});
    EXPECT_EQ(Find<QLabel>("InfoLabel")->text(), "Active Device: ");

    intf->SetActive(false);
    EXPECT_EQ(Find<QLabel>("InfoLabel")->text(), "No active DMX device");
}

// The second move on fader 1 is held. Interface B then becomes active before the timer fires, so
// the held value for A must never be written to B.
TEST_F(ConsoleTest, HeldChangesAreDroppedWhenTheActiveInterfaceChanges) {
    Activate();
    Drag(Fader(1), {20});
    Drag(Fader(1), {20});
    ASSERT_EQ(log.size(), 1);
    QStringList otherLog;
    auto other = TIaAObject::Create<TRecordingDelegate>(&otherLog, QStringLiteral("B"));
    auto otherIntf = CreateDMXInterface(other.get());
    otherIntf->SetActive(true);
    WaitRateLimit();
    EXPECT_EQ(otherLog, QStringList{"B:Active"}) << "a move meant for A reached B";
    otherIntf->SetActive(false);
}
