/*
 * Draws a window's row of tabs as a horizontally scrolling strip and shows a tab's right-click
 * menu. TabStrip keeps one TabItem per tab key inside a fixed-size content widget. rebuild()
 * reuses items by key, puts them in the controller's order and calls refresh() with each new
 * index. Each item looks up its TabInfo by key on every use, so a removed tab gives null instead
 * of a stale entry. An item either paints its own icon and label or hosts the row the host's tab
 * builder returns. Scroll offset changes, range changes and resizes all run updateVisibility(),
 * which reports partly hidden tabs back to the host.
 */
#include "desktop/widgets/tab_strip.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

#include "common/detached.h"
#include "common/observable.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "utils/refresh_wrapper.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/tabbar_widget.h"

namespace {

// Horizontal layout of an item, left to right: padding, optional icon plus gap, label, gap, close
// box, right padding; TabItem::sizeHint adds these up.
constexpr int kLeftPadding = 10;
constexpr int kRightPadding = 5;
constexpr int kIconSize = 18;
constexpr int kIconGap = 5;
constexpr int kCloseGap = 10;
constexpr int kCloseBox = 18;
constexpr int kDividerInset = 10;
constexpr int kDefaultMaxLabelWidth = 200;
// A tab counts as visible once at least this share of its width lies inside the viewport; for a
// 200 px tab that means 150 px.
constexpr double kVisibleEnough = 0.75;

// The same font is used to measure the label in labelWidth() and to paint it, so the measured and
// painted widths agree.
QFont labelFont()
{
    QFont f = QApplication::font();
    f.setPixelSize(14);
    return f;
}

bool isMainType(DesktopTabType t)
{
    return t == DesktopTabType::main;
}

} // namespace

TabItem::TabItem(DesktopTab& host, const QString& key, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_key(key)
{
    setObjectName(QStringLiteral("tab:") + key);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // A theme change recolours the builder's icon and label.
    connect(&host.context().theme(), &WindowTheme::changed, this, &TabItem::showSelection);
}

const TabInfo* TabItem::tab() const
{
    // Looks the tab up by key on every call, so the result follows the tab when its position
    // changes; it is null once the controller no longer has the key, and it must not be kept past
    // a change to the tab list.
    const int i = m_host.controller().indexOfKey(m_key);
    return i < 0 ? nullptr : &m_host.controller().tabs()[i];
}

bool TabItem::isSelected() const
{
    // Compares against the index last passed to refresh(), not the key, so the answer is right
    // only after rebuild() has refreshed this item.
    return m_host.controller().selected() == m_index;
}

void TabItem::refresh(int index)
{
    m_index = index;
    updateLabel();
    // The builder runs only while no custom row exists, so after one is returned later refreshes
    // only call showSelection(); if the builder returns null, the next refresh tries to build
    // again.
    if (m_host.options().tabBuilder && !m_custom) {
        auto icon = std::make_unique<QLabel>();
        auto label = std::make_unique<QLabel>(m_display);
        label->setTextFormat(Qt::PlainText);
        // A built tab keeps the host's label cap too: a long name is cut with an ellipsis.
        const int maxWidth = m_host.options().maxLabelWidth.value_or(kDefaultMaxLabelWidth);
        label->setMaximumWidth(maxWidth);
        label->setText(label->fontMetrics().elidedText(m_display, Qt::ElideRight, maxWidth));
        icon->setObjectName(QStringLiteral("tabIcon"));
        label->setObjectName(QStringLiteral("tabLabel"));
        // Kept in QPointers so showSelection() can reach the parts later and finds null once a
        // part is deleted.
        m_builtIcon = icon.get();
        m_builtLabel = label.get();
        // The builder lays out the row with both as they show.
        showSelection();
        m_custom = m_host.options().tabBuilder(m_key, icon.get(), label.get(), TabThemeConf{});
        if (m_custom) {
            m_custom->setParent(this);
            m_custom->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_custom->installEventFilter(this);
            m_custom->show();
        }
        // The builder places what it uses; what it leaves without a parent goes here.
        for (auto* held : {&icon, &label}) {
            // Parts the builder gave a parent now belong to Qt and are released; a part still
            // without a parent stays owned by its unique_ptr and is deleted at the end of this
            // block, which nulls the matching QPointer.
            if ((*held)->parent()) {
                (void)held->release();
            }
        }
    } else {
        // The selection moved, or this tab's place did.
        showSelection();
    }
    // Keeps the custom row at the content rectangle, which itself depends on the row's size hint.
    if (m_custom) {
        m_custom->setGeometry(contentRect());
    }
    updateGeometry();
    update();
}

QPixmap TabItem::iconPixmap(bool selected) const
{
    const TabInfo* t = tab();
    // If either icon is missing the result is a null pixmap, matching showsIcon(); painting and
    // showSelection() both skip a null result.
    if (!t || t->selectedIcon.isEmpty() || t->unselectedIcon.isEmpty()) {
        return {};
    }
    const TabbarTheme& theme = MyTheme::tabbar(this);
    return selected ? app_icons::pixmap(t->selectedIcon, theme.selectedTabIconColor, kIconSize, devicePixelRatioF())
                    : app_icons::pixmap(t->unselectedIcon, theme.unselectedTabIconColor, kIconSize, devicePixelRatioF());
}

void TabItem::showSelection()
{
    const bool selected = isSelected();
    if (m_builtIcon) {
        const QPixmap icon = iconPixmap(selected);
        // A null pixmap leaves the previously set pixmap in place.
        if (!icon.isNull()) {
            m_builtIcon->setPixmap(icon);
        }
    }
    if (m_builtLabel) {
        setTabLabelSelected(m_builtLabel, selected);
    }
}

void TabItem::updateLabel()
{
    const TabInfo* t = tab();
    // Falls back to the key while the controller has no entry for it.
    const QString raw = t ? t->label : m_key;
    WindowContext& ctx = m_host.context();
    // The label getter is asked again on every rebuild of the strip.
    if (m_host.options().labelGetter) {
        // Each call replaces m_label with the getter's result and connects its change signal, so a
        // later value repaints the item.
        m_label = DesktopTab::tablabelGetter(ctx, raw);
        connect(m_label.get(), &ObservableText::valueChanged, this, [this] { update(); });
    } else if (!m_label || m_label->value() != raw) {
        m_label = std::make_shared<ObservableText>(raw);
    }
    const QString text = m_label->value();
    // Only main-window labels are translated, and they carry no tooltip.
    if (isMainType(m_host.controller().tabType())) {
        m_display = translate(ctx, text);
        setToolTip(QString());
    } else {
        // Session labels hold the peer's alias and host name, connection-manager labels the
        // client's name: chosen by others.
        m_display = outsideText(text);
        setToolTip(outsideToolTip(text));
    }
    // The displayed text sets labelWidth() and so the item's width.
    updateGeometry();
    update();
}

bool TabItem::event(QEvent* event)
{
    // A rebuild event re-reads and re-translates the label, then normal event handling continues.
    if (event->type() == RefreshWrapper::rebuildEventType()) {
        updateLabel();
    }
    // The built label row takes no mouse events (the tab handles clicks and drags), so the
    // tooltips of its parts, such as the connection icon's, are shown from here.
    if (event->type() == QEvent::ToolTip && m_custom) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // Walks from the deepest child under the cursor up to the custom row, stopping before it,
        // and shows the first non-empty tooltip found; returning true suppresses the default
        // tooltip.
        for (QWidget* w = m_custom->childAt(m_custom->mapFrom(this, help->pos())); w && w != m_custom;
             w = w->parentWidget()) {
            if (!w->toolTip().isEmpty()) {
                QToolTip::showText(help->globalPos(), w->toolTip(), this, w->geometry());
                return true;
            }
        }
    }
    return QWidget::event(event);
}

bool TabItem::eventFilter(QObject* watched, QEvent* event)
{
    // The built row learns its fonts only once the window shows it, and grows with its parts:
    // the item takes its new width, so a label is never cut.
    if (watched == m_custom && event->type() == QEvent::LayoutRequest) {
        m_custom->setGeometry(contentRect());
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

int TabItem::rowHeight() const
{
    const DesktopTabType t = m_host.controller().tabType();
    // Main and install bars are one pixel shorter because DesktopTab adds a one-pixel divider
    // under them, so the bar is 28 px tall in every case.
    return (t == DesktopTabType::main || t == DesktopTabType::install) ? 27 : 28;
}

int TabItem::labelWidth() const
{
    const int maxWidth = m_host.options().maxLabelWidth.value_or(kDefaultMaxLabelWidth);
    // Takes the text's natural width in the 14 px label font, rounded up, then caps it; for
    // example, a 260 px name with no configured cap gives 200 and is elided when painted.
    const int natural = static_cast<int>(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(m_display)));
    return std::min(natural, maxWidth);
}

bool TabItem::showsIcon() const
{
    const TabInfo* t = tab();
    return t && !t->selectedIcon.isEmpty() && !t->unselectedIcon.isEmpty();
}

QRect TabItem::contentRect() const
{
    const int w = (showsIcon() ? kIconSize + kIconGap : 0) + labelWidth();
    // With a custom row, the row's own size hint decides the width, so the icon and label widths
    // above matter only for self-painted tabs.
    const int contentW = m_custom ? m_custom->sizeHint().width() : w;
    return QRect(kLeftPadding, 0, contentW, rowHeight());
}

QSize TabItem::sizeHint() const
{
    // The close button's box is always there, so the label does not shift when it shows.
    const QRect content = contentRect();
    // Example: with no icon and an 80 px label the content spans x 10 to 89, so the width is 90 +
    // 10 + 18 + 5 + 1 = 124.
    return {content.right() + 1 + kCloseGap + kCloseBox + kRightPadding + 1, rowHeight()};
}

QRect TabItem::closeButtonRect() const
{
    const QRect content = contentRect();
    const int x = content.right() + 1 + kCloseGap;
    // Centred vertically with integer division: (27 − 18) / 2 = 4 in a main bar and (28 − 18) / 2
    // = 5 otherwise.
    return QRect(x, (rowHeight() - kCloseBox) / 2, kCloseBox, kCloseBox);
}

bool TabItem::closeButtonVisible() const
{
    const TabInfo* t = tab();
    // Shown only while the pointer is over the item and only for closable tabs; a tab missing from
    // the controller never shows it.
    return m_hovered && t && t->closable;
}

bool TabItem::dividerVisible() const
{
    const int selected = m_host.controller().selected();
    // Neither the selected tab nor the tab just to its left draws a divider, so the selected tab
    // has no line on either side; with tab 2 selected, tabs 1 and 2 draw none.
    return !isSelected() && selected != m_index + 1;
}

void TabItem::paintEvent(QPaintEvent*)
{
    const TabbarTheme& theme = MyTheme::tabbar(this);
    const bool selected = isSelected();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect all = rect();
    if (selected) {
        // The selected fill and the optional bottom border leave out the rightmost column, where
        // the divider sits.
        p.fillRect(all.adjusted(0, 0, -1, 0), theme.selectedTabBackgroundColor);
        if (const auto& border = m_host.options().selectedBorderColor) {
            p.fillRect(QRect(0, all.height() - 1, all.width() - 1, 1), *border);
        }
    }
    if (dividerVisible()) {
        // A 1 px line on the right edge, inset 10 px top and bottom; a 28 px item gets an 8 px
        // line, and an item under 20 px tall gets none.
        p.fillRect(QRect(all.width() - 1, kDividerInset, 1, std::max(0, all.height() - 2 * kDividerInset)),
                   theme.dividerColor);
    }
    const QRect content = contentRect();
    // A custom row draws its own icon and label; the background, divider and close button are
    // still painted here.
    if (!m_custom) {
        int x = content.left();
        if (showsIcon()) {
            p.drawPixmap(x, (rowHeight() - kIconSize) / 2, iconPixmap(selected));
            x += kIconSize + kIconGap;
        }
        p.setFont(labelFont());
        p.setPen(selected ? theme.selectedTextColor : theme.unselectedTextColor);
        const QFontMetrics fm(labelFont());
        // Elides to the same width that sizeHint reserves, so the text fits the space set aside
        // for it.
        const QString text = fm.elidedText(m_display, Qt::ElideRight, labelWidth());
        p.drawText(QRect(x, 0, labelWidth(), rowHeight()), Qt::AlignCenter, text);
    }
    if (closeButtonVisible()) {
        const QRect box = closeButtonRect();
        if (m_closeHovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.closeHoverColor);
            p.drawEllipse(box);
        }
        const QColor color = selected ? theme.selectedIconColor : theme.unselectedIconColor;
        p.drawPixmap(box.topLeft(), app_icons::pixmap(QStringLiteral("close"), color, kCloseBox, devicePixelRatioF()));
    }
}

void TabItem::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void TabItem::leaveEvent(QEvent* event)
{
    m_hovered = false;
    // Leaving also clears the close-button hover, because no move event arrives once the pointer
    // is outside the item.
    m_closeHovered = false;
    update();
    QWidget::leaveEvent(event);
}

void TabItem::mousePressEvent(QMouseEvent* event)
{
    // A press on a tab never reaches the bar, so dragging a tab does not move the window.
    event->accept();
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
    } else if (event->button() == Qt::RightButton && event->source() == Qt::MouseEventNotSynthesized &&
               m_host.options().tabMenuBuilder && contentRect().contains(event->position().toPoint())) {
        // A right-click menu opens only for real mouse presses inside the content area, not the
        // close box or padding, and only when the host provides a menu builder; the builder and
        // key are copied so the menu does not depend on this item staying alive.
        const auto builder = m_host.options().tabMenuBuilder;
        const QString key = m_key;
        showRightMenu([builder, key](std::function<void()> close) { return builder(key, std::move(close)); },
                      event->globalPosition().toPoint(), this);
    }
}

void TabItem::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Tracks only whether the pointer is over the close box and repaints when that changes; mouse
    // tracking makes this run without a button held down.
    const bool onClose = closeButtonVisible() && closeButtonRect().contains(event->position().toPoint());
    if (onClose != m_closeHovered) {
        m_closeHovered = onClose;
        update();
    }
}

void TabItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A click needs a left press on this item and a release inside it; a press dragged off and
    // released elsewhere does nothing.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        return;
    }
    m_pressed = false;
    if (!rect().contains(event->position().toPoint())) {
        return;
    }
    DesktopTabController& controller = m_host.controller();
    const QString key = m_key;
    // The key is looked up again because the tab list may have changed since the press.
    const int index = controller.indexOfKey(key);
    if (index < 0) {
        return;
    }
    // Copied so the callbacks stay valid even if onCloseButton, remove() or onTap changes the
    // controller's list.
    const TabInfo tabCopy = controller.tabs()[index];
    if (closeButtonVisible() && closeButtonRect().contains(event->position().toPoint())) {
        if (tabCopy.onCloseButton) {
            tabCopy.onCloseButton();
        } else {
            // Without a close callback, the tab is removed directly.
            controller.remove(index);
        }
        return;
    }
    // The tab is selected before onTap runs, so the callback sees the new selection.
    controller.jumpTo(index);
    if (tabCopy.onTap) {
        tabCopy.onTap();
    }
}

TabStrip::TabStrip(DesktopTab& host, QWidget* parent)
    : QScrollArea(parent)
    , m_host(host)
    , m_content(new QWidget)
    , m_layout(new QHBoxLayout(m_content))
{
    setObjectName(QStringLiteral("tabStrip"));
    setFrameShape(QFrame::NoFrame);
    // The scroll bars are hidden, but the horizontal one still holds the offset that animateTo()
    // and wheelEvent() drive.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the width its SetFixedSize layout gives it instead of taking the
    // viewport's width, so content wider than the view produces a scroll range.
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_content);
    // The viewport would otherwise paint the window's base colour behind the tabs.
    viewport()->setObjectName(QStringLiteral("tabStripViewport"));
    m_content->setObjectName(QStringLiteral("tabStripContent"));
    setStyleSheet(QStringLiteral("QScrollArea#tabStrip, QWidget#tabStripViewport, QWidget#tabStripContent "
                                 "{ background: transparent; }"));
    m_wheelDebounce.setSingleShot(true);
    // Each wheel event restarts a 50 ms timer; only the last event's amount is used, scaled by 2.5
    // and animated over 200 ms.
    m_wheelDebounce.setInterval(50);
    connect(&m_wheelDebounce, &QTimer::timeout, this, [this] {
        animateTo(static_cast<int>(horizontalScrollBar()->value() + 2.5 * m_pendingWheel), 200);
    });
    // Any change of offset or range can change which tabs are visible enough.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateVisibility(); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateVisibility(); });
}

QList<TabItem*> TabStrip::items() const
{
    QList<TabItem*> out;
    for (int i = 0; i < m_layout->count(); ++i) {
        // Skips layout entries that are not TabItems.
        if (auto* item = qobject_cast<TabItem*>(m_layout->itemAt(i)->widget())) {
            out << item;
        }
    }
    return out;
}

void TabStrip::rebuild()
{
    const DesktopTabController& controller = m_host.controller();
    const DesktopTabType type = controller.tabType();
    // An install window, or a main window with a single tab, shows no tabs, so every item is
    // removed.
    const bool empty = type == DesktopTabType::install || (type == DesktopTabType::main && controller.length() == 1);
    QSet<QString> keys;
    if (!empty) {
        for (const TabInfo& t : controller.tabs()) {
            keys.insert(t.key);
        }
    }
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (!keys.contains(it.key())) {
            // The item is taken out of the layout and hidden at once, because deleteLater deletes
            // it only on a later pass of the event loop.
            m_layout->removeWidget(it.value());
            it.value()->deleteLater();
            it.value()->hide();
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
    if (!empty) {
        int index = 0;
        for (const TabInfo& t : controller.tabs()) {
            TabItem* item = m_items.value(t.key);
            if (!item) {
                item = new TabItem(m_host, t.key, m_content);
                m_items.insert(t.key, item);
            }
            // Removing and re-inserting puts the item at its controller position; refresh() then
            // gives it that index, which isSelected() and dividerVisible() use.
            m_layout->removeWidget(item);
            m_layout->insertWidget(index, item);
            item->refresh(index);
            item->show();
            ++index;
        }
    }
    // Lays out and resizes the content now, so updateVisibility() measures the new widths.
    m_layout->activate();
    m_content->adjustSize();
    updateGeometry();
    updateVisibility();
}

QSize TabStrip::sizeHint() const
{
    return {m_content->sizeHint().width(), m_content->sizeHint().height()};
}

QSize TabStrip::minimumSizeHint() const
{
    // A zero minimum width lets the bar shrink the strip below its content, which then scrolls.
    return {0, m_content->sizeHint().height()};
}

void TabStrip::updateVisibility()
{
    // Starts from the host's current list so its order is kept: a tab that stays hidden keeps its
    // place, and a newly hidden one goes to the end.
    QStringList keys = m_host.invisibleTabKeys();
    const QRect view = viewport()->rect();
    const QList<TabItem*> all = items();
    QSet<QString> present;
    for (TabItem* item : all) {
        present.insert(item->key());
    }
    bool anyHidden = false;
    for (TabItem* item : all) {
        const QRect geometry(item->mapTo(viewport(), QPoint(0, 0)), item->size());
        const int visible = std::max(0, geometry.intersected(view).width());
        // Example: a 200 px tab with 140 px inside the viewport gives 0.7, which is below 0.75, so
        // it is reported hidden; a zero-width item also counts as hidden.
        const double fraction = geometry.width() > 0 ? static_cast<double>(visible) / geometry.width() : 0.0;
        if (fraction >= kVisibleEnough) {
            keys.removeAll(item->key());
        } else {
            if (!keys.contains(item->key())) {
                keys << item->key();
            }
            anyHidden = true;
        }
    }
    // A hidden tab drops the keys of tabs that are gone; once for the pass, since no tab adds one back.
    if (anyHidden) {
        keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const QString& k) { return !present.contains(k); }),
                   keys.end());
    }
    // The host emits a signal only when the list differs.
    m_host.setInvisibleTabKeys(keys);
}

void TabStrip::scrollToItem(int index)
{
    const int count = m_layout->count();
    // An empty strip or an out-of-range index does nothing.
    if (count <= 0 || index < 0 || index >= count) {
        return;
    }
    // All items are taken as equally wide.
    const double itemWidth = static_cast<double>(m_content->width()) / count;
    const double left = index * itemWidth;
    const double right = left + itemWidth;
    const int offset = horizontalScrollBar()->value();
    const int viewWidth = viewport()->width();
    int target;
    // Example: three tabs in 600 px are 200 px each; index 2 spans 400 to 600, so with offset 0
    // and a 450 px view the target is 150. A tab already fully in view does not scroll.
    if (right > offset + viewWidth) {
        target = static_cast<int>(std::ceil(right - viewWidth));
    } else if (left < offset) {
        target = static_cast<int>(left);
    } else {
        return;
    }
    animateTo(target, 300);
}

void TabStrip::animateTo(int offset, int durationMs)
{
    QScrollBar* bar = horizontalScrollBar();
    // The target is clamped to the scroll range, then animated from the current value with
    // ease-in-out.
    const int target = std::clamp(offset, bar->minimum(), bar->maximum());
    if (m_animation) {
        // Stopping the running animation deletes it, because of DeleteWhenStopped, and nulls
        // m_animation, so the new scroll starts from wherever the old one stopped.
        m_animation->stop();
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TabStrip::wheelEvent(QWheelEvent* event)
{
    // With nothing to scroll, the event is ignored and passes on to the parent.
    if (horizontalScrollBar()->maximum() <= 0) {
        event->ignore();
        return;
    }
    // One notch of 120 counts as 100 pixels; wheel up scrolls back.
    const QPoint angle = event->angleDelta();
    // Vertical wheel movement is used first and horizontal only when there is none. Example: one
    // notch down, −120, gives +100 pending, which scrolls 250 px right after the debounce.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    m_pendingWheel = -delta * 100.0 / 120.0;
    m_wheelDebounce.start();
    event->accept();
}

void TabStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // A new viewport width changes how much of each tab is visible.
    updateVisibility();
}

std::function<void()> showRightMenu(const std::function<QWidget*(std::function<void()> close)>& builder,
                                    const QPoint& globalPosition, QWidget* parent)
{
    // The built content closes the menu that holds it.
    auto content = std::make_shared<QPointer<QWidget>>();
    std::function<void()> close = [content] {
        if (PopupMenuRoute* route = *content ? PopupMenuRoute::of(*content) : nullptr) {
            route->pop();
        }
    };
    QWidget* built = builder ? builder(close) : nullptr;
    // If the widget or the parent is missing, nothing is shown; any built widget is deleted, and
    // the returned close does nothing.
    if (!built || !parent) {
        delete built;
        return close;
    }
    // Keeps a name the builder set; otherwise names the widget rightMenu.
    built->setObjectName(built->objectName().isEmpty() ? QStringLiteral("rightMenu") : built->objectName());
    *content = built;
    // The menu is anchored to a zero-size rectangle at the click point in the parent's
    // coordinates; if showing fails, the error is reported with the given prefix.
    runDetached(showMenuAt(parent, {built}, QRect(parent->mapFromGlobal(globalPosition), QSize(0, 0))),
                QStringLiteral("Failed to show the menu: "));
    // A menu nobody closed goes by itself after five minutes.
    QTimer::singleShot(300 * 1000, built, close);
    return close;
}
