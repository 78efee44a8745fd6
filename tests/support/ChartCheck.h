// A response chart as an engineer reads it, in the window that shows it:
// - the chart view lies wholly inside the visible area of its parents (a chart in a scrolled
//   area only inside the scrolled content: the operator scrolls to it), and no widget drawn
//   after it (a sibling panel, a sibling of one of its parents) covers any of it;
// - the chart fills its view and no more (a chart held larger than its view is cut by it);
// - its plot area is at least MinPlot;
// - no text of the chart (axis labels and titles) is cut short: Qt Charts shortens a text
//   with three periods ("..."), and hides a label shortened to nothing but them; a text with
//   the ellipsis character ("…") is cut too.
// ChartFaults returns the faults found, each naming the chart and what is wrong.
#pragma once

#include "tests/support/LayoutCheck.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QSize>
#include <QWidget>

#include <string>
#include <vector>

namespace korvel::test {

struct TChartCheck {
    QSize MinPlot{160, 100};
};

namespace chartcheck {

inline QString NameOf(const QChartView* AView) {
    QString name = AView->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(AView->metaObject()->className());
    if (const QWidget* p = AView->parentWidget(); p && !p->objectName().isEmpty())
        name += QStringLiteral(" in ") + p->objectName();
    return name;
}

inline QString WidgetName(const QWidget* AWidget) {
    QString name = AWidget->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(AWidget->metaObject()->className());
    return name;
}

// Whether AOver is drawn over ABelow where both are: of the two children of their nearest
// common parent that hold them, AOver's comes later in the stacking order.
inline bool DrawnOver(const QWidget* AOver, const QWidget* ABelow) {
    for (const QWidget* below = ABelow; below->parentWidget(); below = below->parentWidget()) {
        const QWidget* parent = below->parentWidget();
        if (!parent->isAncestorOf(AOver)) continue;
        const QWidget* over = AOver;
        while (over->parentWidget() != parent)
            over = over->parentWidget();
        const QObjectList& order = parent->children();
        return order.indexOf(const_cast<QWidget*>(over)) >
               order.indexOf(const_cast<QWidget*>(below));
    }
    return false;
}

// The widget drawn over the largest part of AView in ARoot, and that part, if any.
inline std::pair<const QWidget*, QRect> CoveredBy(const QChartView* AView, QWidget* ARoot,
                                                  const QRect& AShown) {
    std::pair<const QWidget*, QRect> worst{nullptr, {}};
    for (const QWidget* w : ARoot->findChildren<QWidget*>()) {
        if (w == AView || !w->isVisibleTo(ARoot) || w->isWindow() || w->size().isEmpty() ||
            w->isAncestorOf(AView) || AView->isAncestorOf(w))
            continue;
        const QRect both = layoutcheck::VisibleRect(w, ARoot, false) & AShown;
        if (both.width() <= 1 || both.height() <= 1) continue;
        if (!DrawnOver(w, AView)) continue;
        // The outermost widget drawn over it names the fault.
        if (worst.first && w->isAncestorOf(worst.first)) {
            worst = {w, both};
            continue;
        }
        if (worst.first && worst.first->isAncestorOf(w)) continue;
        if (!worst.first ||
            both.width() * both.height() > worst.second.width() * worst.second.height())
            worst = {w, both};
    }
    return worst;
}

inline bool IsCut(const QString& AText) {
    return AText.contains(QChar(0x2026)) || AText.contains(QStringLiteral("..."));
}

} // namespace chartcheck

inline std::vector<std::string> ChartFaults(QWidget* ARoot, const TChartCheck& ACheck = {}) {
    using namespace chartcheck;
    std::vector<std::string> faults;
    for (QChartView* view : ARoot->findChildren<QChartView*>()) {
        if (!view->isVisibleTo(ARoot) || !view->chart()) continue;
        const QString name = NameOf(view);
        auto fault = [&](const QString& AText) {
            faults.push_back(QStringLiteral("the chart %1 (%2 x %3) %4")
                                 .arg(name)
                                 .arg(view->width())
                                 .arg(view->height())
                                 .arg(AText)
                                 .toStdString());
        };

        // What its parents let through, and what is drawn over it.
        const QRect whole(view->mapTo(ARoot, QPoint(0, 0)), view->size());
        const QRect inside = layoutcheck::VisibleRect(view, ARoot, true);
        if (inside.width() < whole.width() - 1 || inside.height() < whole.height() - 1)
            fault(
                QStringLiteral("lies outside its parents: %1 visible")
                    .arg(inside.isEmpty()
                             ? QStringLiteral("nothing")
                             : QStringLiteral("%1 x %2").arg(inside.width()).arg(inside.height())));
        const QRect shown = layoutcheck::VisibleRect(view, ARoot, false);
        if (const auto [over, part] = CoveredBy(view, ARoot, shown); over)
            fault(QStringLiteral("is covered by %1 over %2 x %3")
                      .arg(WidgetName(over))
                      .arg(part.width())
                      .arg(part.height()));

        // The chart in its view.
        const QSize chartSize = view->chart()->size().toSize();
        const QSize room = view->viewport()->size();
        if (chartSize.width() > room.width() + 1 || chartSize.height() > room.height() + 1)
            fault(QStringLiteral("holds a chart of %1 x %2 in %3 x %4")
                      .arg(chartSize.width())
                      .arg(chartSize.height())
                      .arg(room.width())
                      .arg(room.height()));

        const QSizeF plot = view->chart()->plotArea().size();
        if (plot.width() < ACheck.MinPlot.width() || plot.height() < ACheck.MinPlot.height())
            fault(QStringLiteral("plots in %1 x %2, needs %3 x %4")
                      .arg(qRound(plot.width()))
                      .arg(qRound(plot.height()))
                      .arg(ACheck.MinPlot.width())
                      .arg(ACheck.MinPlot.height()));

        // Its texts: a label hidden for being cut to nothing counts, one in a hidden axis not.
        if (!view->scene()) continue;
        int cut = 0;
        QString first;
        for (QGraphicsItem* item : view->scene()->items()) {
            const QGraphicsItem* parent = item->parentItem();
            if (!item->isVisible() && !(parent && parent->isVisible())) continue;
            QString text;
            if (auto* t = dynamic_cast<QGraphicsTextItem*>(item))
                text = t->toPlainText();
            else if (auto* s = dynamic_cast<QGraphicsSimpleTextItem*>(item))
                text = s->text();
            if (!IsCut(text)) continue;
            if (cut++ == 0) first = text;
        }
        if (cut > 0) fault(QStringLiteral("cuts %1 of its texts, as \"%2\"").arg(cut).arg(first));
    }
    return faults;
}

} // namespace korvel::test
