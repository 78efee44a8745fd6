// Fixtures of the device helper form tests: the model's Ethernet interface on loopback to the
// simulated device, and an operator who answers the forms' message boxes.
#pragma once

#include "HelperModel.h"

#include "devcomm/OT.Media.Ethernet.h"
#include "osc/OSC.UDP.h"
#include "tests/devcomm/DeviceTestSupport.h"
#include "tests/support/RecordingDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>

namespace korvel::helpertest {

// The device's Ethernet interface, reaching the simulated device on 127.0.0.1:APort. Its
// automatic address is 127.0.0.1/8 (enabled), its manual one 10.0.0.5/24.
class TSimEthernetIntf : public TOTIntf_Ethernet {
public:
    TSimEthernetIntf(IDevice* AOwner, quint16 APort)
        : TOTIntf_Ethernet(AOwner),
          FMedia(TIaAObject::Create<devtest::TNamedMedia>(QStringLiteral("Ethernet"))) {
        FOSCServer.As<IOSCServer_UDP>()->Configure(0, APort, QStringLiteral("127.0.0.1"));
        SetReceivedStrings(true);
        InitFromNetwork({{QStringLiteral("ip0"), QStringLiteral("127.0.0.1|255.0.0.0|1")},
                         {QStringLiteral("ip1"), QStringLiteral("10.0.0.5|255.255.255.0")},
                         {QStringLiteral("hard_addr"), QStringLiteral("00:1A:2B:3C:4D:5E")}});
    }

protected:
    bool DoCanReachDevice() override { return true; }
    IntfPtr<IOT_Media> DoMedia() override { return FMedia; }

private:
    IntfPtr<IOT_Media> FMedia;
};

// The operator at the forms' message boxes: answers each box that opens with the next answer
// given (Escape when none is left) and keeps the boxes' texts in order. The program's message
// boxes are in place for its life: these tests click through the real boxes.
class TOperator {
public:
    enum TAnswer { Yes, No, Ok, Cancel, Escape };

    TOperator() {
        FPoll.setInterval(2);
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Look(); });
        FPoll.start();
    }
    void Answer(std::initializer_list<TAnswer> AAnswers) {
        FAnswers.insert(FAnswers.end(), AAnswers.begin(), AAnswers.end());
    }
    // The texts of the boxes seen since the last call.
    QStringList Take() {
        QStringList r = Texts;
        Texts.clear();
        return r;
    }
    QStringList Texts;

private:
    void Look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == FLast || !box->isVisible()) return;
        FLast = box;
        Texts << box->text();
        const TAnswer a = FAnswers.empty() ? Escape : FAnswers.front();
        if (!FAnswers.empty()) FAnswers.pop_front();
        const QMessageBox::StandardButton button = a == Yes      ? QMessageBox::Yes
                                                   : a == No     ? QMessageBox::No
                                                   : a == Ok     ? QMessageBox::Ok
                                                   : a == Cancel ? QMessageBox::Cancel
                                                                 : QMessageBox::NoButton;
        if (button != QMessageBox::NoButton && box->button(button))
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Escape);
    }

    test::TRealMessageBoxes FBoxes;
    QTimer FPoll;
    QPointer<QMessageBox> FLast;
    std::deque<TAnswer> FAnswers;
};

} // namespace korvel::helpertest
