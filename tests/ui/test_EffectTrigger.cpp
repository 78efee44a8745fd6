// Effects switched by their trigger conditions: the rule as a table, then a glow on a button
// following the mouse and the focus.
#include "ui/FMX.BugSolver.Effects.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

using namespace korvel;

// Each row sets both properties on one plain QObject and evaluates a semicolon-separated list of
// name=value pairs for the property just applied. Per the rows, all named pairs must hold. A pair
// naming a missing or non-Boolean property is passed over. true and false compare without regard
// to case, while "1" is not true. The applied name also matches without case ("ismouseover"). When
// the trigger does not name the applied property, or is empty, the result is nullopt.
TEST(EffectTrigger, TheRuleAsATable) {
    QObject control;
    const struct {
        const char* what;
        bool mouseOver, focused;
        const char* trigger;
        const char* applied;
        std::optional<bool> result;
    } cases[] = {
        {"both hold", true, true, "IsMouseOver=true;IsFocused=true", "IsMouseOver", true},
        {"focus missing", true, false, "IsMouseOver=true;IsFocused=true", "IsMouseOver", false},
        {"mouse gone, applied by focus", false, true, "IsMouseOver=true;IsFocused=true",
         "IsFocused", false},
        {"missing property passed over", true, false, "IsMissing=false;IsMouseOver=true",
         "IsMouseOver", true},
        {"non-Boolean property passed over", true, false, "objectName=false;IsMouseOver=true",
         "IsMouseOver", true},
        {"True", true, false, "IsMouseOver=True", "IsMouseOver", true},
        {"TRUE", true, false, "IsMouseOver=TRUE", "IsMouseOver", true},
        {"1 is not true", true, false, "IsMouseOver=1", "IsMouseOver", false},
        {"false matches", false, false, "IsMouseOver=FALSE", "ismouseover", true},
        {"trigger not named", true, true, "IsMouseOver=true", "IsFocused", std::nullopt},
        {"empty trigger", true, true, "", "IsFocused", std::nullopt},
    };
    // Both properties are written again for every row, so no row inherits the previous row's
    // state.
    for (const auto& c : cases) {
        control.setProperty("IsMouseOver", c.mouseOver);
        control.setProperty("IsFocused", c.focused);
        EXPECT_EQ(EvaluateEffectTrigger(QString::fromLatin1(c.trigger), &control,
                                        QString::fromLatin1(c.applied)),
                  c.result)
            << c.what;
    }
    // Without a control there is nothing to read, so nullopt comes back even though the trigger
    // names the property.
    EXPECT_EQ(EvaluateEffectTrigger(QStringLiteral("IsMouseOver=true"), nullptr,
                                    QStringLiteral("IsMouseOver")),
              std::nullopt);
}

TEST(EffectTrigger, AGlowFollowsTheMouseAndTheFocusOfItsButton) {
    QWidget form;
    auto* button = new QPushButton(QStringLiteral("Go"), &form);
    button->setObjectName(QStringLiteral("GoButton"));
    auto* glow = new QGraphicsDropShadowEffect;
    new TEffectTrigger(button, glow, QStringLiteral("IsMouseOver=true;IsFocused=true"));
    form.show();
    // Right after show neither condition holds, so the effect starts disabled.
    EXPECT_FALSE(glow->isEnabled());

    auto* b = form.findChild<QPushButton*>(QStringLiteral("GoButton"));
    // The enter event takes local, window and screen points; only the event type matters here.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(b, &enter);
    EXPECT_FALSE(glow->isEnabled()) << "under the mouse but not focused";
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(b, &focusIn);
    // Focus is the second condition, so mouse over and focus together enable the glow.
    EXPECT_TRUE(glow->isEnabled());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    // Leaving clears mouse-over, and the AND fails again.
    EXPECT_FALSE(glow->isEnabled());

    // A state the program keeps itself: an effect whose trigger does not name it stays.
    QApplication::sendEvent(b, &enter);
    ASSERT_TRUE(glow->isEnabled());
    // The trigger object is found as a child of the button it watches.
    auto* trigger = b->findChild<TEffectTrigger*>();
    b->setProperty("IsPressed", true);
    // IsPressed is not in the trigger, so the evaluation gives nullopt and the glow keeps its
    // current state.
    trigger->ApplyTrigger(QStringLiteral("IsPressed"));
    EXPECT_TRUE(glow->isEnabled());
}
