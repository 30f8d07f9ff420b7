/*
 * Places and runs popup menus on an overlay layer. showMenu wraps the rows in a PopupMenu inside a
 * PopupMenuRoute that covers the overlay, inserts it, focuses it and waits on its closed one-shot.
 * The wait ends when pop runs (a tapped row, a press outside the menu, Escape) or when the route
 * is destroyed. popupMenuPosition turns an anchor held as distances from the overlay's edges into
 * a top-left point, picking the sub-screen nearest the anchor and clamping inside padding.
 * PopupMenuOverlay uses the same placement for a submenu beside its parent row.
 */
#include "desktop/widgets/popup_menu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "common/theme.h"
#include "common/widgets/overlay.h"
#include "common/window_context.h"

namespace {

// The sub-screens that the avoid bounds (a hinge) split the overlay into.
QList<QRectF> subScreens(const QRectF& whole, const QList<QRectF>& avoidBounds)
{
    // Each bound splits every piece it touches into two pieces on either side of it: a tall bound
    // splits left and right, a wide one top and bottom. For example, on an 800x600 area a bound
    // from x 390 to 410 leaves the pieces 0 to 390 and 410 to 800.
    QList<QRectF> screens{whole};
    for (const QRectF& bound : avoidBounds) {
        QList<QRectF> next;
        for (const QRectF& s : screens) {
            if (!s.intersects(bound)) {
                next << s;
                continue;
            }
            if (bound.height() >= bound.width()) {
                next << QRectF(QPointF(s.left(), s.top()), QPointF(bound.left(), s.bottom()))
                     << QRectF(QPointF(bound.right(), s.top()), QPointF(s.right(), s.bottom()));
            } else {
                next << QRectF(QPointF(s.left(), s.top()), QPointF(s.right(), bound.top()))
                     << QRectF(QPointF(s.left(), bound.bottom()), QPointF(s.right(), s.bottom()));
            }
        }
        screens = next;
    }
    return screens;
}

} // namespace

RelativeRect RelativeRect::fromRect(const QRectF& rect, QSizeF overlay)
{
    // Right and bottom are measured from the overlay's far edges: on an 800x600 overlay the rect
    // at (100,50) of size 200x30 becomes left 100, top 50, right 500 and bottom 520.
    return {rect.left(), rect.top(), overlay.width() - rect.right(), overlay.height() - rect.bottom()};
}

QRectF RelativeRect::toRect(QSizeF overlay) const
{
    // The inverse of fromRect, so an anchor stays at the same distances from each edge when the
    // overlay is resized.
    return QRectF(QPointF(left, top), QPointF(overlay.width() - right, overlay.height() - bottom));
}

QPointF popupMenuPosition(QSizeF overlay, const RelativeRect& position, QSizeF menu,
                          const std::optional<QRectF>& parentRect, const QMarginsF& padding,
                          const QList<QRectF>& avoidBounds, bool rightToLeft)
{
    const double w = menu.width();
    const double h = menu.height();
    double top = position.top;
    // Right to left, the menu's right edge lines up with the anchor's right edge.
    double left = rightToLeft ? overlay.width() - position.right - w : position.left;

    const QRectF anchor = position.toRect(overlay);
    // With no avoid bounds there is one sub-screen, the whole overlay; otherwise the one whose
    // centre lies nearest the anchor's centre is used.
    const QList<QRectF> screens = subScreens(QRectF(QPointF(0, 0), overlay), avoidBounds);
    QRectF screen = screens.first();
    double best = std::numeric_limits<double>::infinity();
    for (const QRectF& s : screens) {
        const QPointF d = s.center() - anchor.center();
        const double distance = std::hypot(d.x(), d.y());
        if (distance < best) {
            best = distance;
            screen = s;
        }
    }

    // A submenu that would overflow the right edge flips to end at its parent row's left edge,
    // before the clamping below.
    if (parentRect && left + w > screen.right() - padding.right()) {
        left = parentRect->left() - w;
    }
    // Clamping keeps the menu inside the chosen sub-screen less the padding, on each axis
    // separately.
    if (left < screen.left() + padding.left()) {
        left = screen.left() + padding.left();
    } else if (left + w > screen.right() - padding.right()) {
        left = screen.right() - w - padding.right();
    }
    if (top < screen.top() + padding.top()) {
        top = screen.top() + padding.top();
    } else if (top + h > screen.bottom() - padding.bottom()) {
        top = screen.bottom() - h - padding.bottom();
    }
    return {left, top};
}

PopupMenuItem::PopupMenuItem(QWidget* child, std::function<void()> onTap, double height,
                             std::optional<QMargins> padding, QWidget* parent)
    : QWidget(parent)
    , m_child(child)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("popupMenuItem"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setMinimumHeight(qRound(height));
    auto* layout = new QHBoxLayout(this);
    // Without padding, a row gets 16 pixels on the left and the right and none above or below.
    layout->setContentsMargins(padding.value_or(QMargins(16, 0, 16, 0)));
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// The action runs before the menu closes, and then the nearest enclosing route is popped if it is
// still open.
void PopupMenuItem::handleTap()
{
    if (m_onTap) {
        m_onTap();
    }
    if (PopupMenuRoute* route = PopupMenuRoute::of(this); route && route->isOpen()) {
        route->pop();
    }
}

void PopupMenuItem::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void PopupMenuItem::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    // Leaving also drops the press, so dragging out of a row before release does not tap it.
    m_pressed = false;
    update();
}

void PopupMenuItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    // Presses are accepted so they do not reach the route, whose own press handler closes the
    // menu.
    event->accept();
}

void PopupMenuItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A tap needs both the press and the release on this row.
    const bool tap = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    if (tap) {
        handleTap();
    }
}

void PopupMenuItem::paintEvent(QPaintEvent*)
{
    if (!m_hovered && !m_pressed && !hasFocus()) {
        return;
    }
    QColor tint = MyTheme::colors(this).text;
    // The tint is a little stronger while pressed or focused than while only hovered.
    tint.setAlphaF(m_pressed || hasFocus() ? 0.10f : 0.08f);
    QPainter(this).fillRect(rect(), tint);
}

PopupMenuDivider::PopupMenuDivider(double height, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("popupMenuDivider"));
    setFixedHeight(qRound(height));
}

void PopupMenuDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(MyTheme::color(this).divider);
    // The divider is a single line across the middle of its fixed height.
    const int y = height() / 2;
    p.drawLine(0, y, width(), y);
}

PopupMenu::PopupMenu(const QList<QWidget*>& items, QWidget* parent)
    : QWidget(parent)
    , m_items(items)
{
    setObjectName(QStringLiteral("popupMenu"));
    setAttribute(Qt::WA_StyledBackground, true);
    setSurfaceRole(this, SurfaceRole::outlinedCard);
    setStyleSheet(QStringLiteral("#popupMenu { border-radius: 6px; }"));
    auto* outer = new QVBoxLayout(this);
    // The one-pixel outer margin leaves room for the outlined card's border, which sizeHint adds
    // back as its plus 2.
    outer->setContentsMargins(1, 1, 1, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_column = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(m_column);
    // These 8-pixel top and bottom paddings are the 16 that sizeHint starts from.
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    for (QWidget* item : items) {
        column->addWidget(item);
    }
    m_scroll->setWidget(m_column);
    outer->addWidget(m_scroll);
}

void PopupMenu::mousePressEvent(QMouseEvent* event)
{
    // Presses on the menu's own area are swallowed so they do not reach the route and close it.
    event->accept();
}

void PopupMenu::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

QList<QSize> PopupMenu::itemSizes() const
{
    QList<QSize> sizes;
    for (QWidget* item : m_items) {
        sizes << item->size();
    }
    return sizes;
}

QSize PopupMenu::sizeHint() const
{
    // As wide as the widest row, as high as all rows.
    int width = 0;
    int height = 16;
    for (QWidget* item : m_items) {
        // For example, rows with hints 120x40 and 160x48 give a width of 162 and a height of 16 +
        // 88 + 2 = 106.
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        width = std::max(width, hint.width());
        height += hint.height();
    }
    return {width + 2, height + 2};
}

PopupMenuOverlay::PopupMenuOverlay(QRectF parentRect, const QList<QWidget*>& items, QWidget* layer)
    : PopupMenu(items, layer)
    , m_parentRect(parentRect)
{
    setObjectName(QStringLiteral("popupMenu"));
    setProperty("submenu", true);
    // The submenu places and shows itself at once when it is constructed.
    place();
}

void PopupMenuOverlay::place()
{
    QWidget* layer = parentWidget();
    if (!layer) {
        return;
    }
    const QSizeF area(layer->size());
    // The menu never exceeds the layer; a longer list scrolls inside the menu.
    const QSize wanted = sizeHint().boundedTo(layer->size());
    // Wanted: the parent row's right edge and top.
    const QRectF moved = m_parentRect.translated(m_parentRect.width(), 0);
    const QPointF at = popupMenuPosition(area, RelativeRect::fromRect(moved, area), QSizeF(wanted), m_parentRect);
    setGeometry(QRect(at.toPoint(), wanted));
    show();
    raise();
}

PopupMenuRoute::PopupMenuRoute(Overlay* overlay, const QList<QWidget*>& items, RelativeRect position,
                               std::optional<double> elevation)
    : m_overlay(overlay)
    , m_position(position)
{
    Q_UNUSED(elevation);
    setObjectName(QStringLiteral("popupMenuRoute"));
    setFocusPolicy(Qt::StrongFocus);
    m_menu = new PopupMenu(items, this);
}

bool PopupMenuRoute::isTopmost() const
{
    if (!m_open || !m_overlay) {
        return false;
    }
    const auto entries = m_overlay->entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // The last open route in the overlay's entries is the topmost, and only it answers true.
        if (auto* route = qobject_cast<PopupMenuRoute*>(*it); route && route->isOpen()) {
            return route == this;
        }
    }
    return false;
}

// A menu that goes with its window, never closed, still ends the showMenu awaiting it (on a later
// turn), so that coroutine is not left waiting for ever.
PopupMenuRoute::~PopupMenuRoute()
{
    closed.set(false);
}

void PopupMenuRoute::pop()
{
    if (!m_open) {
        return;
    }
    // Clearing m_open first makes a second pop do nothing, so closed is set only once by pop.
    m_open = false;
    if (m_overlay) {
        // Without an overlay the route removes itself: it is hidden and deleted later.
        m_overlay->remove(this);
    } else {
        hide();
        deleteLater();
    }
    closed.set(true);
}

PopupMenuRoute* PopupMenuRoute::of(const QWidget* widget)
{
    // Walks up from the widget itself, so a row finds the route that holds its menu.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<PopupMenuRoute*>(const_cast<QWidget*>(w))) {
            return route;
        }
    }
    return nullptr;
}

void PopupMenuRoute::layoutMenu()
{
    const QSizeF area(size());
    // Called on every resize, so the menu follows its anchor's edge distances and stays inside the
    // route.
    const QSize wanted = m_menu->sizeHint().boundedTo(size());
    const QPointF at = popupMenuPosition(area, m_position, QSizeF(wanted));
    m_menu->setGeometry(QRect(at.toPoint(), wanted));
}

void PopupMenuRoute::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutMenu();
}

void PopupMenuRoute::mousePressEvent(QMouseEvent* event)
{
    // A press outside the menu closes it; the page under it receives nothing.
    event->accept();
    pop();
}

void PopupMenuRoute::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the menu; every other key goes to the base handler.
    if (event->key() == Qt::Key_Escape) {
        pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

Overlay* menuOverlayFor(QWidget* context)
{
    // The context's root overlay comes first; otherwise one overlay named "menuOverlay" per
    // top-level window, created on first use and reused afterwards.
    if (WindowContext* ctx = WindowContext::of(context)) {
        if (Overlay* root = Overlay::root(*ctx)) {
            return root;
        }
    }
    QWidget* top = context->window();
    if (auto* existing = top->findChild<Overlay*>(QStringLiteral("menuOverlay"), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    auto* overlay = new Overlay(top);
    overlay->setObjectName(QStringLiteral("menuOverlay"));
    return overlay;
}

QCoro::Task<void> showMenu(QWidget* context, const QList<QWidget*>& items, RelativeRect position,
                           std::optional<double> elevation)
{
    Overlay* overlay = menuOverlayFor(context);
    auto* route = new PopupMenuRoute(overlay, items, position, elevation);
    // closed is held in a local before the route is inserted, so the wait below does not go
    // through the route, which pop may delete.
    OneShot<bool> closed = route->closed;
    overlay->insert(route);
    route->setFocus(Qt::PopupFocusReason);
    co_await closed.wait();
}

QCoro::Task<void> showMenuAt(QWidget* context, const QList<QWidget*>& items, const QRect& anchor,
                             std::optional<double> elevation)
{
    Overlay* overlay = menuOverlayFor(context);
    QWidget* host = overlay->host();
    // The anchor is mapped through the common window into host coordinates: a corner at (220,140)
    // in the window with the host at (20,40) gives (200,100).
    const QRectF inHost(context->mapTo(host->window(), anchor.topLeft()) - host->mapTo(host->window(), QPoint(0, 0)),
                        QSizeF(anchor.size()));
    co_await showMenu(context, items, RelativeRect::fromRect(inHost, QSizeF(host->size())), elevation);
}
