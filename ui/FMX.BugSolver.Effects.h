// Visual effects switched by their trigger text: several conditions separated by ";", each a
// Boolean property of the control, "=" and "True" or "False" (without regard to case). The
// effect is on exactly while all of them hold. A condition naming a property the control does
// not have, or one that is not Boolean, is passed over.
#pragma once

#include <QGraphicsEffect>
#include <QObject>
#include <QWidget>
#include <QPointer>
#include <QString>

#include <optional>

namespace korvel {

// The effect's new state when AInstance applies the trigger property ATrigger, or nothing when
// the effect is left as it is (empty trigger, no instance, or a trigger that does not name
// ATrigger). Properties are the object's Qt properties, static or dynamic.
std::optional<bool> EvaluateEffectTrigger(const QString& AEffectTrigger, const QObject* AInstance,
                                          const QString& ATrigger);

// Switches a graphics effect of a widget by its trigger. The widget's states are Boolean
// properties: "IsMouseOver" and "IsFocused" are kept here from the widget's own events;
// others the program sets itself and then calls ApplyTrigger with their name.
class TEffectTrigger : public QObject {
    Q_OBJECT
public:
    // The effect is installed on the widget (which owns it) and starts off.
    TEffectTrigger(QWidget* AWidget, QGraphicsEffect* AEffect, QString ATrigger);

    QString Trigger() const { return FTrigger; }
    void SetTrigger(const QString& Value) { FTrigger = Value; }
    QGraphicsEffect* Effect() const { return FEffect; }
    // Re-evaluates the trigger for the state ATrigger of the widget.
    void ApplyTrigger(const QString& ATrigger);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QPointer<QWidget> FWidget;
    QPointer<QGraphicsEffect> FEffect;
    QString FTrigger;
};

} // namespace korvel
