// Watches where a secret (a device password) could leak while it lives: every log line and
// every OSC method the program records as sent. Expect() checks those and the texts of a
// form's widgets (shown texts, tool tips, status tips and window titles).
#pragma once

#include "osc/Intf.OSC.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>

namespace korvel::testsupport {

class TSecretWatch {
public:
    TSecretWatch() {
        {
            std::lock_guard<std::mutex> g(Mutex());
            Current() = this;
        }
        FPrevious = qInstallMessageHandler(&TSecretWatch::Record);
        FList = GetOSCServerList ? GetOSCServerList() : nullptr;
        if (FList)
            FList->SetOSCOnMethodSent(
                [this](IOSCServer*, IOSCMethod* m) { Sent << m->ToString(); });
    }
    ~TSecretWatch() {
        if (FList) FList->SetOSCOnMethodSent({});
        qInstallMessageHandler(FPrevious);
        std::lock_guard<std::mutex> g(Mutex());
        Current() = nullptr;
    }
    TSecretWatch(const TSecretWatch&) = delete;
    TSecretWatch& operator=(const TSecretWatch&) = delete;

    // ASecret is in no log line, no record of sent methods and no text of AForm's widgets.
    void Expect(const QString& ASecret, QWidget* AForm) {
        for (QWidget* w : AForm->findChildren<QWidget*>()) {
            QString text;
            if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text() + e->displayText();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            if (auto* lb = qobject_cast<QLabel*>(w)) text = lb->text();
            if (auto* c = qobject_cast<QComboBox*>(w)) text = c->currentText();
            text += w->toolTip() + w->windowTitle() + w->statusTip();
            EXPECT_FALSE(text.contains(ASecret)) << w->objectName().toStdString();
        }
        QStringList sent = Sent;
        if (FList)
            for (int i = 0; i < FList->OSCLastMethodsSentCount(); ++i)
                sent << FList->getOSCLastMethodsSent(i)->ToString();
        for (const QString& s : sent)
            EXPECT_FALSE(s.contains(ASecret)) << s.toStdString();
        std::lock_guard<std::mutex> g(Mutex());
        for (const QString& s : Lines)
            EXPECT_FALSE(s.contains(ASecret)) << s.toStdString();
    }

    QStringList Lines;
    QStringList Sent;

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static TSecretWatch*& Current() {
        static TSecretWatch* w = nullptr;
        return w;
    }
    static void Record(QtMsgType, const QMessageLogContext&, const QString& AText) {
        std::lock_guard<std::mutex> g(Mutex());
        if (Current()) Current()->Lines.append(AText);
    }

    QtMessageHandler FPrevious = nullptr;
    IOSCServerList* FList = nullptr;
};

} // namespace korvel::testsupport
