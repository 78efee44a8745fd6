/*
 * Switches a widget's graphics effect by evaluating its trigger text against Boolean Qt
 * properties. An event filter keeps IsMouseOver and IsFocused current and re-evaluates on each
 * change.
 */
#include "ui/FMX.BugSolver.Effects.h"

#include "foundation/SafeCall.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QMetaProperty>
#include <QWidget>

namespace korvel {

namespace {

// The Boolean value of a property, or nothing when there is no such property or it is not
// Boolean.
std::optional<bool> BooleanProperty(const QObject* AInstance, const QString& AName) {
    // The name is trimmed, so "IsFocused = True" still finds the property.
    const QByteArray name = AName.trimmed().toLatin1();
    if (name.isEmpty()) return std::nullopt;
    const QMetaObject* meta = AInstance->metaObject();
    const int index = meta->indexOfProperty(name.constData());
    QVariant value;
    // A declared property must be of type bool. Otherwise a dynamic property must exist and hold a
    // bool.
    if (index >= 0) {
        const QMetaProperty prop = meta->property(index);
        if (prop.metaType().id() != QMetaType::Bool) return std::nullopt;
        value = prop.read(AInstance);
    } else {
        value = AInstance->property(name.constData());
        if (!value.isValid() || value.metaType().id() != QMetaType::Bool) return std::nullopt;
    }
    return value.toBool();
}

} // namespace

std::optional<bool> EvaluateEffectTrigger(const QString& AEffectTrigger, const QObject* AInstance,
                                          const QString& ATrigger) {
    // The trigger text must mention ATrigger at all (case-insensitive substring), or the effect is
    // left untouched.
    if (AEffectTrigger.isEmpty() || !AInstance ||
        !AEffectTrigger.contains(ATrigger, Qt::CaseInsensitive))
        return std::nullopt;
    // Starts true and stops at the first false condition. Conditions without "=", or naming no
    // Boolean property, are skipped, so text made only of such conditions turns the effect on.
    bool result = true;
    for (const QString& condition : AEffectTrigger.split(QLatin1Char(';'))) {
        if (!result) break;
        const qsizetype eq = condition.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const std::optional<bool> value = BooleanProperty(AInstance, condition.left(eq));
        if (!value) continue;
        const QString written = *value ? QStringLiteral("True") : QStringLiteral("False");
        // For "IsMouseOver=True;IsFocused=False" with the pointer over a focused widget, the first
        // condition holds and the second compares "True" with "False", so the result is false.
        result = written.compare(condition.mid(eq + 1).trimmed(), Qt::CaseInsensitive) == 0;
    }
    return result;
}

TEffectTrigger::TEffectTrigger(QWidget* AWidget, QGraphicsEffect* AEffect, QString ATrigger)
    : QObject(AWidget), FWidget(AWidget), FEffect(AEffect), FTrigger(std::move(ATrigger)) {
    if (!AWidget) return;
    if (AEffect) {
        AEffect->setEnabled(false);
        AWidget->setGraphicsEffect(AEffect);
    }
    // The properties are seeded from the current state, so conditions read correctly before the
    // first Enter or FocusIn.
    AWidget->setProperty("IsMouseOver", AWidget->underMouse());
    AWidget->setProperty("IsFocused", AWidget->hasFocus());
    // The filter is installed last, once the effect and the properties exist.
    AWidget->installEventFilter(this);
}

void TEffectTrigger::ApplyTrigger(const QString& ATrigger) {
    if (!FEffect) return;
    if (const std::optional<bool> on = EvaluateEffectTrigger(FTrigger, FWidget, ATrigger))
        FEffect->setEnabled(*on);
}

bool TEffectTrigger::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched != FWidget) return false;
    const char* state = nullptr;
    bool value = false;
    switch (AEvent->type()) {
    case QEvent::Enter:
        state = "IsMouseOver", value = true;
        break;
    case QEvent::Leave:
        state = "IsMouseOver", value = false;
        break;
    case QEvent::FocusIn:
        state = "IsFocused", value = true;
        break;
    case QEvent::FocusOut:
        state = "IsFocused", value = false;
        break;
    default:
        return false;
    }
    GuardedCall("TEffectTrigger", [&] {
        // The property is written before the trigger is evaluated, so the new state is the one
        // read.
        FWidget->setProperty(state, value);
        ApplyTrigger(QString::fromLatin1(state));
    });
    // Returning false lets the widget handle the event as usual.
    return false;
}

} // namespace korvel
