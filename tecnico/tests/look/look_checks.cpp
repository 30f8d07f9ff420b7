#include "look_checks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QRadioButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTextLayout>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/widgets/tab_strip.h"
#include "shown_text.h"

namespace looktest {

namespace {

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QString hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

int distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// A translucent colour as it shows on an opaque one.
QColor blend(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    return QColor(qRound(over.red() * a + under.red() * (1 - a)), qRound(over.green() * a + under.green() * (1 - a)),
                  qRound(over.blue() * a + under.blue() * (1 - a)));
}

// One text as drawn: where, in which font, and how much room it had.
struct TextItem {
    QWidget* widget = nullptr;
    QString name;
    QString text;
    // Where the text's pixels are, in the widget's coordinates.
    QRect area;
    QFont font;
    bool enabled = true;
    bool placeholder = false;
    // What the text needs and has on one line; no check when `room` is negative.
    int need = 0;
    int room = -1;
    bool elided = false;
    // Texts of one kind are compared for their disabled look.
    QString kind;
};

// The colours of a text's pixels: the most common one is what lies behind, the one that stands
// out most is the text's (the third-best pixel, so a stray pixel decides nothing).
struct Measured {
    bool valid = false;
    QColor text;
    QColor back;
    double ratio = 1.0;
};

// An area in the window's coordinates as pixels of its grab.
QRect inImage(const QImage& image, const QRect& area)
{
    const qreal ratio = image.devicePixelRatio();
    return QRect(QPoint(qRound(area.x() * ratio), qRound(area.y() * ratio)), area.size() * ratio) & image.rect();
}

using ColourCounts = std::map<QRgb, int>;

void count(const QImage& image, const QRect& pixels, ColourCounts& counts)
{
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xFF000000u];
        }
    }
}

QRgb commonest(const ColourCounts& counts)
{
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
           })->first;
}

Measured measure(const QImage& image, QRect area)
{
    Measured m;
    area = inImage(image, area);
    if (area.width() < 2 || area.height() < 2) {
        return m;
    }
    ColourCounts counts;
    count(image, area, counts);
    const QRgb back = commonest(counts);
    std::vector<std::pair<double, QRgb>> standing;
    for (const auto& [rgb, n] : counts) {
        const double c = contrast(QColor(rgb), QColor(back));
        for (int i = 0; i < std::min(n, 3); ++i) {
            standing.emplace_back(c, rgb);
        }
    }
    std::sort(standing.begin(), standing.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto& chosen = standing[std::min<size_t>(2, standing.size() - 1)];
    m.valid = true;
    m.back = QColor(back);
    m.text = QColor(chosen.second);
    m.ratio = chosen.first;
    return m;
}

// Whether the measured colours are a pair the design fixes (the text's colour may be translucent).
bool inPartPair(const Allowances& allow, const Measured& m)
{
    return std::any_of(allow.partPairs.begin(), allow.partPairs.end(), [&](const auto& pair) {
        return distance(pair.second, m.back) <= 6 && distance(blend(pair.first, pair.second), m.text) <= 12;
    });
}

bool isLarge(const QFont& font)
{
    const QFontInfo info(font);
    const int px = info.pixelSize();
    const bool bold = info.weight() >= QFont::DemiBold;
    return px >= 18 || (bold && px >= 14);
}

QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

bool elidedOnPurpose(const QWidget* w, const QString& text)
{
    return w->property("elidesText").toBool() || text.endsWith(QChar(0x2026));
}

// The part of the widget not hidden by any of its ancestors, in the widget's coordinates, and
// the ancestor that hides the most of it.
struct Visible {
    QRect rect;
    QWidget* clipper = nullptr;
    bool byScrollArea = false;
};

Visible visiblePart(QWidget* w, QWidget* top)
{
    Visible v{w->rect(), nullptr, false};
    QPoint offset(0, 0);
    for (QWidget* p = w; p && p != top; p = p->parentWidget()) {
        offset += p->pos();
        QWidget* parent = p->parentWidget();
        if (!parent) {
            break;
        }
        const QRect parentInW(-offset, parent->size());
        const QRect kept = v.rect & parentInW;
        if (kept != v.rect && !v.clipper) {
            v.clipper = parent;
            v.byScrollArea = qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) != nullptr;
        }
        v.rect = kept;
    }
    return v;
}

QString describe(const QWidget* w)
{
    const QString name = w->objectName();
    return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

void collectLabel(QLabel* l, QList<TextItem>& out)
{
    if (l->text().isEmpty() || !l->pixmap().isNull()) {
        return;
    }
    TextItem t;
    t.widget = l;
    t.text = testsupport::shownText(l->text(), l->textFormat());
    t.area = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    t.font = l->font();
    t.enabled = l->isEnabled();
    t.kind = QStringLiteral("label");
    if (!l->wordWrap() && !t.text.contains(QLatin1Char('\n'))) {
        t.need = l->fontMetrics().horizontalAdvance(t.text);
        t.room = t.area.width() - std::max(0, l->indent());
        t.elided = elidedOnPurpose(l, t.text);
    }
    out << t;
}

void collectButton(QAbstractButton* b, QList<TextItem>& out)
{
    const QString text = withoutMnemonic(b->text());
    if (text.isEmpty()) {
        return;
    }
    if (auto* tool = qobject_cast<QToolButton*>(b); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly &&
                                                     !tool->icon().isNull()) {
        return;
    }
    const QFontMetrics fm(b->font());
    const int textWidth = fm.horizontalAdvance(text);
    const int iconWidth = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    TextItem t;
    t.widget = b;
    t.text = text;
    t.font = b->font();
    t.enabled = b->isEnabled();
    t.kind = QString::fromLatin1(b->metaObject()->className());
    t.need = textWidth + iconWidth;
    t.room = b->width();
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
        const int indicator = b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                              b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
        t.area = b->rect().adjusted(indicator, 0, 0, 0);
        t.need += indicator;
    } else {
        // The text sits in the middle, the icon before it; borders and icon stay out.
        const int left = (b->width() - textWidth - iconWidth) / 2 + iconWidth;
        t.area = QRect(left - 1, (b->height() - fm.height()) / 2, textWidth + 2, fm.height()) &
                 b->rect().adjusted(3, 3, -3, -3);
    }
    out << t;
}

void collectLineEdit(QLineEdit* e, QList<TextItem>& out)
{
    TextItem t;
    t.widget = e;
    t.font = e->font();
    t.enabled = e->isEnabled();
    t.kind = QStringLiteral("field");
    if (!e->text().isEmpty() && e->echoMode() == QLineEdit::Normal) {
        t.text = e->text();
    } else if (e->text().isEmpty() && !e->placeholderText().isEmpty()) {
        t.text = e->placeholderText();
        t.placeholder = true;
    } else {
        return;
    }
    const QFontMetrics fm(e->font());
    const QRect inner = e->rect().adjusted(3, 3, -3, -3);
    // Where the field's alignment puts the text (a number is often centred).
    const QRect line(inner.left(), (e->height() - fm.height()) / 2, inner.width(), fm.height());
    t.area = QStyle::alignedRect(e->layoutDirection(), (e->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                                 QSize(std::min(inner.width(), fm.horizontalAdvance(t.text) + 4), fm.height()), line) &
             inner;
    if (t.placeholder) {
        // A hint wider than its field is cut: the field says what to type in fewer words.
        t.need = fm.horizontalAdvance(t.text);
        t.room = inner.width();
        t.elided = elidedOnPurpose(e, t.text);
    }
    out << t;
}

void collectCombo(QComboBox* c, QList<TextItem>& out)
{
    if (c->currentText().isEmpty() || c->isEditable()) {
        return;
    }
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = false;
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
    TextItem t;
    t.widget = c;
    t.text = c->currentText();
    t.font = c->font();
    t.enabled = c->isEnabled();
    t.kind = QStringLiteral("combo");
    t.area = field;
    t.need = c->fontMetrics().horizontalAdvance(t.text);
    t.room = field.width();
    t.elided = elidedOnPurpose(c, t.text);
    out << t;
}

void collectTabs(QTabBar* bar, QList<TextItem>& out)
{
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i) || bar->tabText(i).isEmpty()) {
            continue;
        }
        TextItem t;
        t.widget = bar;
        t.name = describe(bar) + QStringLiteral(" tab ") + QString::number(i);
        t.text = withoutMnemonic(bar->tabText(i));
        t.area = bar->tabRect(i).adjusted(4, 3, -4, -3);
        t.font = bar->font();
        t.enabled = bar->isEnabled() && bar->isTabEnabled(i);
        t.kind = QStringLiteral("tab");
        t.need = bar->fontMetrics().horizontalAdvance(t.text);
        t.room = bar->tabRect(i).width() - 8;
        t.elided = bar->elideMode() != Qt::ElideNone;
        out << t;
    }
}

void collectMenu(QMenu* menu, QList<TextItem>& out)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible() || a->text().isEmpty()) {
            continue;
        }
        if (auto* wa = qobject_cast<QWidgetAction*>(a); wa && wa->defaultWidget()) {
            continue;
        }
        const QRect row = menu->actionGeometry(a);
        TextItem t;
        t.widget = menu;
        t.name = describe(menu) + QStringLiteral(" entry");
        t.text = withoutMnemonic(a->text()).replace(QLatin1Char('\t'), QLatin1Char(' '));
        // Past the check mark or icon column, before a submenu's arrow.
        t.area = row.adjusted(std::min(28, row.width() / 4), 2, -16, -2);
        t.font = a->font().resolve(menu->font());
        t.enabled = menu->isEnabled() && a->isEnabled();
        t.kind = QStringLiteral("menu entry");
        out << t;
    }
}

// The texts of a list's, table's or tree's rows in view, each cell's text beside its icon: a
// drop-down's list and the file panes draw their names this way.
void collectItemView(QAbstractItemView* view, QList<TextItem>& out)
{
    QAbstractItemModel* model = view->model();
    QWidget* port = view->viewport();
    if (!model || !port) {
        return;
    }
    const QModelIndex parent = view->rootIndex();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            const QRect cell = view->visualRect(index);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (cell.isEmpty() || !cell.intersects(port->rect()) || text.trimmed().isEmpty() || view->indexWidget(index)) {
                continue;
            }
            QStyleOptionViewItem option;
            option.initFrom(port);
            option.rect = cell;
            option.text = text;
            option.font = index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>() : view->font();
            option.fontMetrics = QFontMetrics(option.font);
            option.features = QStyleOptionViewItem::HasDisplay;
            const QVariant alignment = index.data(Qt::TextAlignmentRole);
            option.displayAlignment =
                alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
            if (index.data(Qt::DecorationRole).isValid()) {
                option.features |= QStyleOptionViewItem::HasDecoration;
                const int small = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
                option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(small, small);
            }
            const QRect room = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
            const QSize drawn(std::min(room.width(), option.fontMetrics.horizontalAdvance(text) + 4),
                              std::min(room.height(), option.fontMetrics.height()));
            TextItem t;
            t.widget = port;
            t.name = describe(view) + QStringLiteral(" row ") + QString::number(row);
            t.text = text;
            t.area = QStyle::alignedRect(view->layoutDirection(), option.displayAlignment, drawn, room);
            t.font = option.font;
            t.enabled = view->isEnabled() && (index.flags() & Qt::ItemIsEnabled);
            t.kind = QStringLiteral("list row");
            out << t;
        }
        if (view->visualRect(model->index(row, 0, parent)).top() > port->height()) {
            break;
        }
    }
}

QList<TextItem> collect(QWidget* root, QWidget* window)
{
    QList<TextItem> out;
    QList<QWidget*> all{root};
    all += root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisibleTo(window) || w->window() != window) {
            continue;
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            collectLabel(l, out);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            collectButton(b, out);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            collectLineEdit(e, out);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            collectCombo(c, out);
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            collectTabs(bar, out);
        } else if (auto* menu = qobject_cast<QMenu*>(w)) {
            collectMenu(menu, out);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            collectItemView(view, out);
        }
    }
    for (TextItem& t : out) {
        if (t.name.isEmpty()) {
            t.name = describe(t.widget);
        }
    }
    return out;
}

// The widgets a layout places, its nested layouts included.
void laidOut(QLayout* layout, QList<QWidget*>& out)
{
    if (!layout || qobject_cast<QStackedLayout*>(layout)) {
        return;
    }
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            out << w;
        } else if (QLayout* inner = item->layout()) {
            laidOut(inner, out);
        }
    }
}

void checkOverlaps(QWidget* root, QWidget* window, const Allowances& allow, QList<Fault>& faults)
{
    QList<QWidget*> parents{root};
    parents += root->findChildren<QWidget*>();
    for (QWidget* parent : parents) {
        if (!parent->layout() || !parent->isVisibleTo(window)) {
            continue;
        }
        QList<QWidget*> siblings;
        laidOut(parent->layout(), siblings);
        siblings.removeIf([window](QWidget* w) { return !w->isVisibleTo(window) || w->size().isEmpty(); });
        // A button the layout had to give less than it needs: squeezed (a row that did not grow).
        for (QWidget* w : siblings) {
            // A size the code fixed is what the button is meant to have.
            const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
            if (qobject_cast<QAbstractButton*>(w) && !allow.mayBeCut.contains(describe(w)) &&
                (w->width() + 1 < least.width() || w->height() + 1 < least.height())) {
                faults << Fault{describe(w), withoutMnemonic(static_cast<QAbstractButton*>(w)->text()),
                                QStringLiteral("is squeezed to %1x%2 px, needs %3x%4")
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(least.width())
                                    .arg(least.height()),
                                false};
            }
        }
        for (int i = 0; i < siblings.size(); ++i) {
            for (int j = i + 1; j < siblings.size(); ++j) {
                const QRect both = siblings[i]->geometry() & siblings[j]->geometry();
                if (both.width() > 1 && both.height() > 1) {
                    faults << Fault{describe(siblings[i]), QString(),
                                    QStringLiteral("overlaps its sibling %1 by %2x%3 px")
                                        .arg(describe(siblings[j]))
                                        .arg(both.width())
                                        .arg(both.height()), false};
                }
            }
        }
    }
}

void checkFits(QWidget* root, QWidget* window, QList<Fault>& faults)
{
    for (QScrollBar* bar : root->findChildren<QScrollBar*>()) {
        if (bar->isVisibleTo(window) && bar->maximum() > bar->minimum()) {
            faults << Fault{describe(bar->parentWidget() ? bar->parentWidget()->parentWidget() : bar), QString(),
                            QStringLiteral("shows a scroll bar over %1 px more content").arg(bar->maximum() - bar->minimum()), false};
        }
    }
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const bool content = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
        if (!content || !w->isVisibleTo(window) || w->size().isEmpty()) {
            continue;
        }
        const Visible v = visiblePart(w, window);
        if (v.rect != w->rect()) {
            const QString text = qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text()
                                 : qobject_cast<QAbstractButton*>(w) ? static_cast<QAbstractButton*>(w)->text()
                                                                      : QString();
            faults << Fault{describe(w), text,
                            QStringLiteral("lies outside its view: %1x%2 px of %3x%4 shown (hidden by %5)")
                                .arg(v.rect.width())
                                .arg(v.rect.height())
                                .arg(w->width())
                                .arg(w->height())
                                .arg(v.clipper ? describe(v.clipper) : QStringLiteral("?")), false};
        }
    }
}

// Buttons, icon-only ones too, that an ancestor cuts at any side other than by scrolling: a
// toolbar that did not grow for a button that appeared, a row too narrow for its buttons.
void checkButtonsWhole(QWidget* root, QWidget* window, QList<Fault>& faults)
{
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window) || b->size().isEmpty() || b->window() != window) {
            continue;
        }
        const Visible v = visiblePart(b, window);
        if (v.rect != b->rect() && !v.byScrollArea) {
            faults << Fault{describe(b), withoutMnemonic(b->text()),
                            QStringLiteral("is cut by %1: %2x%3 px of %4x%5 shown")
                                .arg(v.clipper ? describe(v.clipper) : QStringLiteral("?"))
                                .arg(v.rect.width())
                                .arg(v.rect.height())
                                .arg(b->width())
                                .arg(b->height()),
                            false};
        }
    }
}

// Whether `upper` is drawn over `lower`: later children of a common parent are drawn on top.
bool drawnOver(QWidget* upper, QWidget* lower)
{
    for (QWidget* a = upper; a; a = a->parentWidget()) {
        QWidget* parent = a->parentWidget();
        for (QWidget* b = lower; b && parent; b = b->parentWidget()) {
            if (b->parentWidget() == parent && b != a) {
                const QObjectList& order = parent->children();
                return order.indexOf(a) > order.indexOf(b);
            }
        }
    }
    return false;
}

// The dimming masks of open dialogs: what lies under one is dimmed on purpose and does not react,
// so its contrast is not judged (the dialog on top is).
QList<QWidget*> masks(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("dialogEntry"))) {
        if (w->isVisibleTo(window) && !w->size().isEmpty()) {
            out << w;
        }
    }
    return out;
}

bool underMask(const QList<QWidget*>& masks, QWidget* window, QWidget* w, const QRect& area)
{
    const QRect inWindow = area.translated(w->mapTo(window, QPoint(0, 0)));
    return std::any_of(masks.begin(), masks.end(), [&](QWidget* m) {
        return m != w && !m->isAncestorOf(w) && QRect(m->mapTo(window, QPoint(0, 0)), m->size()).intersects(inWindow) &&
               drawnOver(m, w);
    });
}

// The box of a check box or radio button must stand out from what lies behind it (3:1, the goal
// for the parts of a control), or it is not seen where to click and whether it is on.
void checkIndicators(QWidget* root, QWidget* window, const QImage& image, const QList<QWidget*>& dimming,
                     QList<Fault>& faults)
{
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        const bool check = qobject_cast<QCheckBox*>(b) != nullptr;
        if ((!check && !qobject_cast<QRadioButton*>(b)) || !b->isVisibleTo(window) || !b->isEnabled() ||
            b->window() != window) {
            continue;
        }
        QStyleOptionButton option;
        option.initFrom(b);
        QRect box = b->style()->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                                               &option, b);
        if (box.isEmpty() || underMask(dimming, window, b, box)) {
            continue;
        }
        const QPoint at = b->mapTo(window, QPoint(0, 0));
        // What lies behind: the commonest colour of the button outside its box.
        ColourCounts counts;
        const QRect inBox = inImage(image, box.translated(at));
        for (const QRect& part : QRegion(inImage(image, b->rect().translated(at))) - inBox) {
            count(image, part, counts);
        }
        if (counts.empty() || inBox.isEmpty()) {
            continue;
        }
        const QColor back(commonest(counts));
        double best = 1.0;
        for (int y = inBox.top(); y <= inBox.bottom(); ++y) {
            for (int x = inBox.left(); x <= inBox.right(); ++x) {
                best = std::max(best, contrast(QColor(image.pixel(x, y)), back));
            }
        }
        if (best < 3.0) {
            faults << Fault{describe(b), withoutMnemonic(b->text()),
                            QStringLiteral("its box stands out %1 < 3.0 from %2").arg(best, 0, 'f', 2).arg(hex(back)), true};
        }
    }
}

// The glyph of a button without text (or of a control that paints one) must stand out from its
// button, and an icon a label shows from what lies around it (3:1, the goal for the parts of a control and for pictures that say
// something), or it is not seen.
void checkGlyphs(QWidget* root, QWidget* window, const QImage& image, const QList<QWidget*>& dimming,
                 const Allowances& allow, QList<Fault>& faults)
{
    // Each glyph and where to look for it, in its widget's coordinates.
    QList<std::pair<QWidget*, QRect>> glyphs;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!withoutMnemonic(b->text()).isEmpty() || qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b) ||
            !b->isVisibleTo(window) || !b->isEnabled() || b->window() != window) {
            continue;
        }
        glyphs.append({b, visiblePart(b, window).rect});
    }
    // Controls that paint their glyph themselves say so.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->property("drawsGlyph").toBool() && w->isVisibleTo(window) && w->isEnabled() && w->window() == window) {
            glyphs.append({w, visiblePart(w, window).rect});
        }
    }
    for (QLabel* l : root->findChildren<QLabel*>()) {
        const QPixmap pixmap = l->pixmap();
        if (pixmap.isNull() || !l->isVisibleTo(window) || l->window() != window || visiblePart(l, window).rect.isEmpty()) {
            continue;
        }
        // The picture where the label draws it, with a little of what lies around it.
        const QRect drawn = QStyle::alignedRect(l->layoutDirection(), QStyle::visualAlignment(l->layoutDirection(), l->alignment()),
                                                pixmap.deviceIndependentSize().toSize(), l->contentsRect());
        glyphs.append({l, drawn.adjusted(-3, -3, 3, 3)});
    }
    for (const auto& [w, shown] : glyphs) {
        if (shown.width() < 2 || shown.height() < 2 || underMask(dimming, window, w, shown)) {
            continue;
        }
        const Measured m = measure(image, shown.translated(w->mapTo(window, QPoint(0, 0))));
        if (m.valid && m.ratio < 3.0 && !inPartPair(allow, m)) {
            faults << Fault{describe(w), QString(),
                            QStringLiteral("its glyph stands out %1 < 3.0 (%2 on %3)")
                                .arg(m.ratio, 0, 'f', 2)
                                .arg(hex(m.text), hex(m.back)),
                            true};
        }
    }
}

// A strip's selected tab told from the others by its label's and its icon's colours: its
// background alone is too faint to tell it by.
void checkSelectedTab(QWidget* root, QWidget* window, const QImage& image, const QList<QWidget*>& dimming,
                      QList<Fault>& faults)
{
    for (TabStrip* strip : root->findChildren<TabStrip*>()) {
        QList<TabItem*> shown;
        TabItem* selected = nullptr;
        for (TabItem* item : strip->items()) {
            if (item->isVisibleTo(window)) {
                shown << item;
                selected = item->isSelected() ? item : selected;
            }
        }
        if (!selected || shown.size() < 2) {
            continue;
        }
        // A part's colour; a tab drawn whole by the strip is its own label.
        const auto ink = [&](TabItem* item, const char* part) -> std::optional<QColor> {
            QWidget* w = item->findChild<QWidget*>(QString::fromLatin1(part));
            if (!w && qstrcmp(part, "tabLabel") == 0) {
                w = item;
            }
            const auto* icon = qobject_cast<QLabel*>(w);
            if (!w || !w->isVisibleTo(window) || (qstrcmp(part, "tabIcon") == 0 && (!icon || icon->pixmap().isNull()))) {
                return std::nullopt;
            }
            if (underMask(dimming, window, w, w->rect())) {
                return std::nullopt;
            }
            // The middle of the bar's height, where icon and text are: the window's border line
            // lies over the top of the bar.
            const QRect area = QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(0, 4, 0, -4);
            const Measured m = measure(image, area);
            return m.valid ? std::optional<QColor>(m.text) : std::nullopt;
        };
        for (const char* part : {"tabLabel", "tabIcon"}) {
            const std::optional<QColor> mine = ink(selected, part);
            for (TabItem* other : shown) {
                const std::optional<QColor> theirs = other == selected ? std::nullopt : ink(other, part);
                if (mine && theirs && distance(*mine, *theirs) <= 8) {
                    faults << Fault{selected->objectName(), selected->displayedLabel(),
                                    QStringLiteral("is the selected tab, but its %1 has the colour of %2's (%3)")
                                        .arg(QString::fromLatin1(part), other->objectName(), hex(*mine)),
                                    true};
                }
            }
        }
    }
}

// A text with the colours measured where it is drawn.
struct Read {
    const TextItem* item;
    Measured m;
};

// The commonest colour of a band 2 px wide, `from` px in from the edges of an area in the
// window (out from them when negative): just inside a 1 px side it is the fill, which glyphs and
// texts in the middle leave alone, and just outside it is what lies around.
std::optional<QColor> bandColour(const QImage& image, const QRect& area, int from)
{
    const QRegion band = QRegion(area.adjusted(from, from, -from, -from)) -
                         QRegion(area.adjusted(from + 2, from + 2, -from - 2, -from - 2));
    ColourCounts counts;
    for (const QRect& part : band) {
        count(image, inImage(image, part), counts);
    }
    return counts.empty() ? std::nullopt : std::optional<QColor>(QColor(commonest(counts)));
}

// The parts whose look the design fixes, measured: a fill that reads well in another colour, or
// a filled button where the design has one that lets the card show, is still not the design's.
void checkFixedLooks(QWidget* root, QWidget* window, const QImage& image, const QList<QWidget*>& dimming,
                     const Allowances& allow, const QList<Read>& reads, QSet<QString>* judged, QList<Fault>& faults)
{
    QList<QWidget*> all{root};
    all += root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        const auto fixed = allow.fixedLooks.constFind(w->objectName());
        if (fixed == allow.fixedLooks.constEnd() || !w->isVisibleTo(window) || w->window() != window) {
            continue;
        }
        const QRect shown = visiblePart(w, window).rect;
        if (shown.width() < 6 || shown.height() < 6 || underMask(dimming, window, w, shown)) {
            continue;
        }
        if (judged) {
            judged->insert(w->objectName());
        }
        if (fixed->fill.isValid()) {
            const bool clear = fixed->fill.alpha() == 0;
            const QRect inWindow = shown.translated(w->mapTo(window, QPoint(0, 0)));
            const std::optional<QColor> want = clear ? bandColour(image, inWindow, -3) : std::optional<QColor>(fixed->fill);
            const std::optional<QColor> fill = bandColour(image, inWindow, 1);
            if (want && fill && distance(*want, *fill) > 6) {
                faults << Fault{describe(w), QString(),
                                QStringLiteral("is filled with %1, where the design has %2%3")
                                    .arg(hex(*fill), clear ? QStringLiteral("what lies around it, ") : QString(), hex(*want)),
                                true};
            }
        }
        if (!fixed->text.isValid()) {
            continue;
        }
        for (const Read& r : reads) {
            if (r.item->widget != w || !r.m.valid) {
                continue;
            }
            const QColor designed = blend(fixed->text, r.m.back);
            if (distance(designed, r.m.text) > 24) {
                faults << Fault{r.item->name, r.item->text,
                                QStringLiteral("has text colour %1 on %2, where the design's shows as %3")
                                    .arg(hex(r.m.text), hex(r.m.back), hex(designed)),
                                true};
            }
        }
    }
}

void checkOnTop(QWidget* opened, QList<Fault>& faults)
{
    QWidget* top = opened->window();
    const QPoint centre = opened->mapTo(top, opened->rect().center());
    // What a press at its centre reaches. Offscreen, QApplication::widgetAt picks among all
    // top-level windows by geometry alone; within one window childAt follows the stacking.
    QWidget* at = top->childAt(centre);
    if (at != opened && !opened->isAncestorOf(at)) {
        faults << Fault{describe(opened), QString(),
                        QStringLiteral("is not on top: %1 lies over its centre").arg(at ? describe(at) : QStringLiteral("nothing")), false};
    }
}

} // namespace

double contrast(QColor a, QColor b)
{
    double la = luminance(a);
    double lb = luminance(b);
    if (la < lb) {
        std::swap(la, lb);
    }
    return (la + 0.05) / (lb + 0.05);
}

QString missingGlyphs(const QString& text, const QFont& font)
{
    static QHash<QString, bool> known;
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control || QChar::category(c) == QChar::Other_Format) {
            continue;
        }
        const QString one = QString::fromUcs4(&c, 1);
        const QString key = font.family() + QLatin1Char('/') + one;
        auto it = known.find(key);
        if (it == known.end()) {
            // The glyph the text engine picks, fallback fonts included: 0 is the box.
            QTextLayout layout(one, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            bool box = true;
            for (const QGlyphRun& run : layout.glyphRuns()) {
                const QList<quint32> glyphs = run.glyphIndexes();
                box = glyphs.isEmpty() || std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end();
            }
            it = known.insert(key, box);
        }
        if (*it) {
            out += one;
        }
    }
    return out;
}

QList<Fault> lookOver(const Seen& seen, const Allowances& allow, QSet<QString>* judged)
{
    QList<Fault> faults;
    QWidget* window = seen.window;
    QWidget* root = seen.root ? seen.root : window;
    const QImage image = window->grab().toImage();
    const QList<TextItem> texts = collect(root, window);
    const QList<QWidget*> dimming = masks(window);

    QList<Read> reads;
    for (const TextItem& t : texts) {
        const Visible v = visiblePart(t.widget, window);
        const QRect shownArea = t.area & v.rect;
        // Cut: wider than its room, or cut off by an ancestor at the side.
        const bool cutAtSide = v.rect.width() < t.widget->width() && !(allow.scrolls && v.byScrollArea);
        if (!t.elided && !allow.mayBeCut.contains(t.name)) {
            if (t.room >= 0 && t.need > t.room + 1) {
                faults << Fault{t.name, t.text, QStringLiteral("is cut: needs %1 px, has %2").arg(t.need).arg(t.room), false};
            } else if (cutAtSide && t.room >= 0) {
                faults << Fault{t.name, t.text,
                                QStringLiteral("is cut at the side by %1: %2 of %3 px shown")
                                    .arg(v.clipper ? describe(v.clipper) : QStringLiteral("?"))
                                    .arg(v.rect.width())
                                    .arg(t.widget->width()), false};
            }
        }
        if (auto* l = qobject_cast<QLabel*>(t.widget); l && l->wordWrap() && l->height() + 1 < l->heightForWidth(l->width())) {
            faults << Fault{t.name, t.text,
                            QStringLiteral("is cut: %1 px tall, its lines need %2").arg(l->height()).arg(l->heightForWidth(l->width())), false};
        }
        const QString missing = missingGlyphs(t.text, t.font);
        if (!missing.isEmpty()) {
            QStringList codes;
            for (const char32_t c : missing.toUcs4()) {
                codes << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            }
            faults << Fault{t.name, t.text, QStringLiteral("shows a box for %1").arg(codes.join(QStringLiteral(", "))), false};
        }
        if (shownArea.width() < 2 || shownArea.height() < 2 || underMask(dimming, window, t.widget, shownArea)) {
            continue;
        }
        const QPoint inWindow = t.widget->mapTo(window, QPoint(0, 0));
        reads << Read{&t, measure(image, shownArea.translated(inWindow))};
    }

    // The colours of enabled texts, by kind, to tell disabled ones apart from.
    QHash<QString, QList<QColor>> enabledColours;
    for (const Read& r : reads) {
        if (r.m.valid && r.item->enabled && r.m.ratio >= 3.0) {
            enabledColours[r.item->kind] << r.m.text;
        }
    }
    for (const Read& r : reads) {
        const TextItem& t = *r.item;
        if (!r.m.valid) {
            continue;
        }
        const QString partKey = t.placeholder ? QStringLiteral("placeholder") : t.name;
        if (allow.partColours.contains(partKey)) {
            const QColor part = allow.partColours.value(partKey);
            // The pixels show the fixed colour as blended on what lies behind.
            const QColor shown = blend(part, r.m.back);
            if (distance(shown, r.m.text) > 24) {
                faults << Fault{t.name, t.text,
                                QStringLiteral("has colour %1 on %2, where the fixed colour shows as %3")
                                    .arg(hex(r.m.text), hex(r.m.back), hex(shown)), false};
            }
            continue;
        }
        if (inPartPair(allow, r.m)) {
            continue;
        }
        const double goal = !t.enabled ? 3.0 : isLarge(t.font) ? 3.0 : 4.5;
        if (r.m.ratio < goal) {
            faults << Fault{t.name, t.text,
                            QStringLiteral("%1contrast %2 < %3 (%4 on %5)")
                                .arg(t.enabled ? QString() : QStringLiteral("disabled, "))
                                .arg(r.m.ratio, 0, 'f', 2)
                                .arg(goal, 0, 'f', 1)
                                .arg(hex(r.m.text), hex(r.m.back)),
                            true};
        } else if (!t.enabled) {
            for (const QColor& c : enabledColours.value(t.kind)) {
                if (distance(c, r.m.text) <= 8) {
                    faults << Fault{t.name, t.text,
                                    QStringLiteral("is disabled but drawn like enabled %1 texts (%2)").arg(t.kind, hex(c)), true};
                    break;
                }
            }
        }
    }

    checkIndicators(root, window, image, dimming, faults);
    checkGlyphs(root, window, image, dimming, allow, faults);
    checkSelectedTab(root, window, image, dimming, faults);
    checkFixedLooks(root, window, image, dimming, allow, reads, judged, faults);
    checkOverlaps(root, window, allow, faults);
    checkButtonsWhole(root, window, faults);
    if (!allow.scrolls) {
        checkFits(root, window, faults);
    } else if (seen.opened) {
        checkFits(seen.opened, window, faults);
    }
    if (seen.opened) {
        checkOnTop(seen.opened, faults);
    }
    return faults;
}

} // namespace looktest
