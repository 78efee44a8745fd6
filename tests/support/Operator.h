// What a widget test does as the operator: find a control by its objectName, click it where a
// click takes effect, type into an edit, drag with the mouse, and wait for what follows.
// Every widget test uses these, so they behave alike everywhere.
#pragma once

#include "tests/support/WaitFor.h"

#include <QLineEdit>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace korvel::test {

// Where a control's name was looked for, for failure messages.
std::string DescribeParent(const QObject* AParent);

// The child of AParent (at any depth) named AName and of type T. A missing control is a test
// failure naming it (and the answer is nullptr).
template <class T = QWidget> T* Find(const QObject* AParent, const QString& AName) {
    if (!AParent) {
        ADD_FAILURE() << "no form to look for the control \"" << AName.toStdString() << "\" in";
        return nullptr;
    }
    T* w = AParent->findChild<T*>(AName);
    if (!w)
        ADD_FAILURE() << "no control named \"" << AName.toStdString() << "\" of type "
                      << T::staticMetaObject.className() << " in " << DescribeParent(AParent);
    return w;
}
template <class T = QWidget> T* Find(const QObject* AParent, const char* AName) {
    return Find<T>(AParent, QString::fromLatin1(AName));
}

// Clicks the control with the left button where the operator would: a check box or radio
// button on its indicator (it takes clicks on its indicator and text only, however wide its
// layout makes it), anything else in its middle. The control must be visible and enabled.
void Click(QWidget* AControl);
inline void Click(const QObject* AParent, const QString& AName) {
    Click(Find<QWidget>(AParent, AName));
}
inline void Click(const QObject* AParent, const char* AName) {
    Click(Find<QWidget>(AParent, AName));
}
// The point Click presses on.
QPoint ActivePoint(QWidget* AControl);

// Types AText into the edit in place of what it held, key by key (text the test library cannot
// type key by key, outside ASCII, goes in as a paste would).
void Type(QLineEdit* AEdit, const QString& AText);
// The same, then Enter.
void TypeEnter(QLineEdit* AEdit, const QString& AText);
// Takes the keyboard focus away from the control, as moving to another control does.
void Leave(QWidget* AControl);

// Presses the left button at AFrom, moves with it held to each point in turn, and lets go at
// the last one (at AFrom when there is none). The events go straight to the control.
void Drag(QWidget* AControl, QPointF AFrom, const std::vector<QPointF>& AThrough);

// Grabs a fader's cap (its ThumbRect()) and drags it by each of the given distances in turn
// (upwards for positive numbers), then lets go.
template <class TFader> void DragFader(TFader* AFader, std::initializer_list<int> ASteps) {
    ASSERT_NE(AFader, nullptr);
    const QPoint from = AFader->ThumbRect().center();
    std::vector<QPointF> through;
    QPoint at = from;
    for (int dy : ASteps)
        through.push_back(at -= QPoint(0, dy));
    Drag(AFader, from, through);
}

// In the output-device chooser (the "Devices" dialog, open): picks the device named AName in
// its list with a click, as the operator does, collects the information lines the chooser
// then shows for it into AInfo (when given), and presses Activate. True when the chooser then
// names it the active device.
bool ActivateInChooser(QWidget* AChooser, const QString& AName, QStringList* AInfo = nullptr);

} // namespace korvel::test
