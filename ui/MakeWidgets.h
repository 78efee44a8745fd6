// Naming and making the plain controls of every form: one way to give a control its name and
// to make a label, a button or an edit with its name, caption and parent. What a form does to
// a control beyond these stays in the form.
#pragma once

#include <QAnyStringView>
#include <QSize>
#include <QString>
#include <Qt>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace korvel {

// Gives AObject (a control, a timer, an action) its name and hands it back, so a control is
// made, named and kept in one line.
template <class T> T* Named(T* AObject, QAnyStringView AName) {
    AObject->setObjectName(AName);
    return AObject;
}

struct TLabelOptions {
    // The text's alignment; none keeps the label's own.
    Qt::Alignment Align = {};
    // Bold, in the label's font as it is when made.
    bool Bold = false;
};

// A label showing AText; an empty AName leaves it unnamed.
QLabel* MakeLabel(QWidget* AParent, QAnyStringView AName, const QString& AText,
                  const TLabelOptions& AOptions = {});

struct TButtonOptions {
    // Stays pressed when clicked, until clicked again.
    bool Checkable = false;
    // Clicking it leaves the keyboard focus where it is.
    bool NoFocus = false;
    // The least size; an invalid size keeps the style's own.
    QSize MinimumSize{};
};

QPushButton* MakeButton(QWidget* AParent, QAnyStringView AName, const QString& ACaption,
                        const TButtonOptions& AOptions = {});

struct TEditOptions {
    // The text's alignment; none keeps the edit's own.
    Qt::Alignment Align = {};
    bool ReadOnly = false;
    // A fixed width, or the least width; 0 leaves the width to the layout.
    int FixedWidth = 0;
    int MinimumWidth = 0;
};

// An edit showing AText.
QLineEdit* MakeEdit(QWidget* AParent, QAnyStringView AName, const QString& AText = {},
                    const TEditOptions& AOptions = {});

} // namespace korvel
