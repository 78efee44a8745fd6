// A response chart as an engineer reads it: every chart shown in a window has a plot area of
// at least MinPlot, and no text of the chart (axis labels and titles) is cut short ("…").
// ChartFaults returns the faults found, each naming the chart and what is wrong.
#pragma once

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

inline std::vector<std::string> ChartFaults(QWidget* ARoot, const TChartCheck& ACheck = {}) {
    std::vector<std::string> faults;
    for (QChartView* view : ARoot->findChildren<QChartView*>()) {
        if (!view->isVisibleTo(ARoot) || !view->chart()) continue;
        QString name = view->objectName();
        if (name.isEmpty()) name = QString::fromLatin1(view->metaObject()->className());
        if (const QWidget* p = view->parentWidget(); p && !p->objectName().isEmpty())
            name += QStringLiteral(" in ") + p->objectName();
        const QSizeF plot = view->chart()->plotArea().size();
        if (plot.width() < ACheck.MinPlot.width() || plot.height() < ACheck.MinPlot.height())
            faults.push_back(
                QStringLiteral("the chart %1 (%2 x %3) plots in %4 x %5, needs %6 x %7")
                    .arg(name)
                    .arg(view->width())
                    .arg(view->height())
                    .arg(qRound(plot.width()))
                    .arg(qRound(plot.height()))
                    .arg(ACheck.MinPlot.width())
                    .arg(ACheck.MinPlot.height())
                    .toStdString());
        if (!view->scene()) continue;
        int cut = 0;
        QString first;
        for (QGraphicsItem* item : view->scene()->items()) {
            if (!item->isVisible()) continue;
            QString text;
            if (auto* t = dynamic_cast<QGraphicsTextItem*>(item))
                text = t->toPlainText();
            else if (auto* s = dynamic_cast<QGraphicsSimpleTextItem*>(item))
                text = s->text();
            if (!text.contains(QChar(0x2026))) continue;
            if (cut++ == 0) first = text;
        }
        if (cut > 0)
            faults.push_back(
                QStringLiteral("the chart %1 (%2 x %3) cuts %4 of its texts, as \"%5\"")
                    .arg(name)
                    .arg(view->width())
                    .arg(view->height())
                    .arg(cut)
                    .arg(first)
                    .toStdString());
    }
    return faults;
}

} // namespace korvel::test
