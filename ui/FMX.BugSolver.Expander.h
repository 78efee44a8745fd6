// A panel with a header button that shows or hides its content. Changing IsExpanded runs
// OnExpand after the change; ExpandedHeight is the height the expander has when open.
#pragma once

#include "ui/UIEvents.h"

#include <QWidget>

class QToolButton;

namespace korvel {

class TExpander : public QWidget {
    Q_OBJECT
public:
    explicit TExpander(QWidget* AParent = nullptr);

    QWidget* Content() const { return FContent; }
    QToolButton* Button() const { return FButton; }
    QString Text() const;
    void SetText(const QString& Value);

    bool IsExpanded() const { return FExpanded; }
    void SetIsExpanded(bool Value);
    // The content's height plus the button's.
    double ExpandedHeight() const;
    // Open: the expander becomes Value plus the button's height; closed: the content keeps
    // Value for the next opening.
    void SetExpandedHeight(double Value);

    TNotifyEvent OnExpand() const { return FOnExpand; }
    void SetOnExpand(TNotifyEvent Value) { FOnExpand = std::move(Value); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Arrange();
    QToolButton* FButton = nullptr;
    QWidget* FContent = nullptr;
    bool FExpanded = true;
    TNotifyEvent FOnExpand;
};

} // namespace korvel
