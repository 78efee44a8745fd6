// A window as the operator sees it, checked control by control on its picture:
// - every visible control lies wholly inside the visible area of its parents (controls in a
//   scrolled area only inside the scrolled content: the operator scrolls to them);
// - no control covers another one that is not its own parent or child;
// - every caption fits its control (text width and height, with the room the style draws
//   around it), and a combo box's text, as drawn, stops short of the end of its field;
// - every text of an enabled control contrasts with what is drawn behind it: the strongest
//   pixel of the text's area against the commonest colour of that area reaches a luminance
//   contrast ratio of MinContrast (3:1 by default, the least a reader of small text on a
//   screen should be given). Disabled controls are dim on purpose and left out.
// LayoutFaults returns the faults found, each naming the control and what is wrong.
#pragma once

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace korvel::test {

struct TLayoutCheck {
    double MinContrast = 3.0;
    // Controls left out of every check (drawn over others on purpose, say).
    std::function<bool(const QWidget*)> Skip;
    // At most this many faults of each kind are reported.
    int MaxFaultsPerKind = 8;
};

namespace layoutcheck {

inline bool IsTextControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w);
}

// The controls an operator reads or works: buttons, labels, edits, lists, sliders, boxes.
inline bool IsControl(const QWidget* w) {
    return IsTextControl(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

// A control inside a spin box or a combo box is a part of it.
inline bool IsPartOfAControl(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    return false;
}

inline QString NameOf(const QWidget* w) {
    QString n = w->objectName();
    if (n.isEmpty()) {
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            n = QLatin1Char('"') + b->text() + QLatin1Char('"');
        else if (auto* l = qobject_cast<const QLabel*>(w))
            n = QLatin1Char('"') + l->text() + QLatin1Char('"');
        else if (auto* g = qobject_cast<const QGroupBox*>(w))
            n = QLatin1Char('"') + g->title() + QLatin1Char('"');
        n = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + n;
    }
    if (const QWidget* p = w->parentWidget(); p && !p->objectName().isEmpty())
        n += QStringLiteral(" in ") + p->objectName();
    return n;
}

// The part of w the operator can see, in ARoot's coordinates.
// With AThroughScrolling, the part inside the scrolled content (the operator scrolls to the
// rest); without, the part drawn now.
inline QRect VisibleRect(const QWidget* w, const QWidget* ARoot, bool AThroughScrolling) {
    QRect r(w->mapTo(ARoot, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (AThroughScrolling && area && area->viewport() == p) break;
        r &= QRect(p->mapTo(ARoot, QPoint(0, 0)), p->size());
        if (p == ARoot) break;
    }
    return r;
}

inline QString Shown(QString AText) {
    // A mnemonic marker is not drawn; a doubled one is drawn once.
    AText.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    AText.remove(QLatin1Char('&'));
    AText.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return AText;
}

// The room a control's caption needs, and where it is drawn (in the control's coordinates).
struct TCaption {
    QString Text;
    QSize Need;     // the control's size the caption needs
    QRect TextArea; // where the text is drawn
};

inline TCaption CaptionOf(const QWidget* w) {
    const QFontMetrics fm(w->font());
    TCaption c;
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        c.Text = Shown(b->text());
        if (c.Text.isEmpty()) return c;
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        const QSize text(fm.horizontalAdvance(c.Text), fm.ascent() + fm.descent());
        c.Need = QSize(text.width() + icon + 6, text.height() - 1);
        // Inside the border, wherever the style aligns the text.
        c.TextArea = w->rect().adjusted(3, 3, -3, -3);
    } else if (auto* t = qobject_cast<const QToolButton*>(w)) {
        c.Text = t->toolButtonStyle() == Qt::ToolButtonIconOnly ? QString() : Shown(t->text());
        if (c.Text.isEmpty()) return c;
        const bool beside = t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon &&
                            (t->arrowType() != Qt::NoArrow || !t->icon().isNull());
        const QSize text(fm.horizontalAdvance(c.Text), fm.ascent() + fm.descent());
        c.Need =
            QSize(text.width() + 4 + (beside ? t->iconSize().width() + 2 : 0), text.height() - 1);
        c.TextArea = w->rect().adjusted(3, 3, -3, -3);
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        auto* b = qobject_cast<const QAbstractButton*>(w);
        c.Text = Shown(b->text());
        if (c.Text.isEmpty()) return c;
        const QSize hint = w->sizeHint();
        c.Need = QSize(hint.width() - 1, fm.ascent() + fm.descent() - 1);
        const int x = hint.width() - fm.horizontalAdvance(c.Text) - 2;
        c.TextArea = QRect(std::max(0, x), 0, w->width() - std::max(0, x), w->height());
    } else if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())) return c;
        c.Text = l->text();
        if (c.Text.isEmpty()) return c;
        const QRect room =
            l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        const int indent = l->indent() > 0 ? l->indent() : 0;
        QSize text;
        if (l->wordWrap())
            text = fm.boundingRect(QRect(0, 0, std::max(1, room.width() - indent), 100000),
                                   Qt::TextWordWrap, c.Text)
                       .size();
        else
            text = fm.size(0, c.Text);
        c.Need = QSize(text.width() + indent + (w->width() - room.width()),
                       text.height() - fm.leading() - 1 + (w->height() - room.height()));
        c.TextArea =
            QStyle::alignedRect(Qt::LeftToRight, l->alignment(), text.boundedTo(room.size()), room);
    } else if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        c.Text = Shown(g->title());
        if (c.Text.isEmpty()) return c;
        QStyleOptionGroupBox o;
        o.initFrom(g);
        o.text = g->title();
        o.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        if (g->isCheckable()) o.subControls |= QStyle::SC_GroupBoxCheckBox;
        c.TextArea =
            g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
        c.Need = QSize(fm.horizontalAdvance(c.Text) + 8, fm.ascent() + fm.descent());
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        c.Text = e->echoMode() == QLineEdit::Normal ? e->text() : QString();
        c.Need = QSize(0, fm.ascent() + fm.descent() + 2);
        c.TextArea = e->rect().adjusted(3, 3, -3, -3);
        if (c.Text.isEmpty()) c.Text = QStringLiteral(" "); // the height still counts
    } else if (auto* box = qobject_cast<const QComboBox*>(w)) {
        c.Text = box->currentText();
        QStyleOptionComboBox o;
        o.initFrom(box);
        o.editable = box->isEditable();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &o,
                                                         QStyle::SC_ComboBoxEditField, box);
        c.Need = QSize(fm.horizontalAdvance(c.Text) + (w->width() - field.width()),
                       fm.ascent() + fm.descent() + 2);
        c.TextArea = field;
        if (c.Text.isEmpty()) c.Text = QStringLiteral(" ");
    }
    return c;
}

// WCAG relative luminance of an sRGB colour.
inline double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double ContrastRatio(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between a pixel of AArea and the commonest colour of AArea.
inline double TextContrast(const QImage& AImage, const QRect& AArea, QRgb* ABackground = nullptr) {
    const QRect area = AArea & AImage.rect();
    if (area.isEmpty()) return 0;
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[AImage.pixel(x, y) | 0xFF000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ContrastRatio(it.key(), background));
    if (ABackground) *ABackground = background;
    return best;
}

// Whether the combo box draws its text whole: drawn 400 pixels wider, the text's ink ends at
// some column; drawn as it is, every column up to that one must look the same.
inline bool TextWholeInComboBox(QComboBox* ABox) {
    const QSize was = ABox->size();
    const QImage shown = ABox->grab().toImage();
    ABox->resize(was.width() + 400, was.height());
    const QImage wide = ABox->grab().toImage();
    ABox->resize(was);
    if (shown.isNull() || wide.isNull() || shown.height() != wide.height()) return true;
    // Rows inside the frame; the background is the commonest colour there.
    const int top = shown.height() / 4, bottom = shown.height() - 1 - shown.height() / 4;
    QRgb background = 0;
    TextContrast(wide, QRect(0, top, shown.width(), bottom - top + 1), &background);
    const int dpr = int(shown.devicePixelRatio());
    int last = -1;
    for (int x = 3 * dpr; x < wide.width() - 60 * dpr; ++x)
        for (int y = top; y <= bottom; ++y)
            if (ContrastRatio(wide.pixel(x, y) | 0xFF000000u, background) >= 1.5) last = x;
    if (last < 0) return true;
    if (last >= shown.width()) return false;
    for (int x = 0; x <= last; ++x)
        for (int y = top; y <= bottom; ++y)
            if (shown.pixel(x, y) != wide.pixel(x, y)) return false;
    return true;
}

} // namespace layoutcheck

// The faults of ARoot's layout as shown now (ARoot is shown and laid out).
inline std::vector<std::string> LayoutFaults(QWidget* ARoot, const TLayoutCheck& ACheck = {}) {
    using namespace layoutcheck;
    std::vector<std::string> faults;
    int outside = 0, overlaps = 0, cut = 0, faint = 0;
    auto report = [&](int& ACount, const QString& AText) {
        if (ACount++ < ACheck.MaxFaultsPerKind) faults.push_back(AText.toStdString());
    };

    struct TPlaced {
        QWidget* W;
        QRect Visible;
    };
    std::vector<TPlaced> placed;
    for (QWidget* w : ARoot->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(ARoot) || w->isWindow() || !IsControl(w) || IsPartOfAControl(w))
            continue;
        if (ACheck.Skip && ACheck.Skip(w)) continue;
        bool skipped = false;
        for (QWidget* p = w->parentWidget(); p && p != ARoot && !skipped; p = p->parentWidget())
            skipped = ACheck.Skip && ACheck.Skip(p);
        if (skipped) continue;
        const QRect whole(w->mapTo(ARoot, QPoint(0, 0)), w->size());
        const QRect visible = VisibleRect(w, ARoot, true);
        if (whole.isEmpty()) {
            report(outside, NameOf(w) + QStringLiteral(" has no size"));
            continue;
        }
        if (visible.width() < whole.width() - 1 || visible.height() < whole.height() - 1)
            report(
                outside,
                QStringLiteral("%1 lies outside its parent: %2 of %3 x %4 visible")
                    .arg(NameOf(w))
                    .arg(visible.isEmpty()
                             ? QStringLiteral("nothing")
                             : QStringLiteral("%1 x %2").arg(visible.width()).arg(visible.height()))
                    .arg(whole.width())
                    .arg(whole.height()));
        const QRect shown = VisibleRect(w, ARoot, false);
        if (!shown.isEmpty()) placed.push_back({w, shown});
    }

    // Overlaps between controls that are not inside one another (group boxes hold others).
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const TPlaced &a = placed[i], &b = placed[j];
            if (a.W->isAncestorOf(b.W) || b.W->isAncestorOf(a.W)) continue;
            const QRect both = a.Visible & b.Visible;
            if (both.width() > 1 && both.height() > 1)
                report(overlaps, NameOf(a.W) + QStringLiteral(" overlaps ") + NameOf(b.W));
        }
    }

    const QImage picture = ARoot->grab().toImage();
    for (const TPlaced& p : placed) {
        if (!IsTextControl(p.W)) continue;
        const TCaption c = CaptionOf(p.W);
        if (c.Text.isEmpty()) continue;
        if (c.Need.width() > p.W->width() || c.Need.height() > p.W->height())
            report(cut, QStringLiteral("\"%1\" (%2) does not fit %3 x %4, needs %5 x %6")
                            .arg(c.Text.left(40), NameOf(p.W))
                            .arg(p.W->width())
                            .arg(p.W->height())
                            .arg(c.Need.width())
                            .arg(c.Need.height()));
        // A combo box's text as drawn: the style may give it less room than it says. The box
        // drawn much wider shows the whole text; drawn as it is, it must show the same up to
        // the text's last column.
        if (auto* box = qobject_cast<QComboBox*>(p.W);
            box && !box->isEditable() && !box->currentText().trimmed().isEmpty()) {
            if (!TextWholeInComboBox(box))
                report(cut, QStringLiteral("\"%1\" (%2) is drawn cut in %3 x %4")
                                .arg(c.Text.left(40), NameOf(p.W))
                                .arg(p.W->width())
                                .arg(p.W->height()));
        }
        // Contrast is read off the picture where the whole control is drawn.
        if (!p.W->isEnabled() || c.Text.trimmed().isEmpty() || p.Visible.size() != p.W->size())
            continue;
        const QRect area =
            QRect(c.TextArea.topLeft() + p.W->mapTo(ARoot, QPoint(0, 0)), c.TextArea.size()) &
            p.Visible;
        QRgb background = 0;
        const double ratio = TextContrast(picture, area, &background);
        if (ratio < ACheck.MinContrast)
            report(faint, QStringLiteral("\"%1\" (%2) has a contrast of %3 on %4")
                              .arg(c.Text.left(40), NameOf(p.W))
                              .arg(ratio, 0, 'f', 2)
                              .arg(QColor(background).name()));
    }
    return faults;
}

} // namespace korvel::test
