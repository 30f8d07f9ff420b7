// The desktop windows' own popup menu: rows, the menu body, the modal layer that holds an open
// menu over the window, the layout that keeps it inside the window, and showMenu. It opens and
// closes at once, starts at the anchor's left edge and runs a row's action before it closes.
#pragma once

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "common/one_shot.h"

class Overlay;
class QScrollArea;

// The anchor as distances from the overlay's left, top, right and bottom edges.
struct RelativeRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    static RelativeRect fromRect(const QRectF& rect, QSizeF overlay);
    QRectF toRect(QSizeF overlay) const;
};

// Where a menu of `menu` size goes in an overlay of `overlay` size: at the anchor's left edge
// (right edge for right-to-left text), flipped to the parent row's left when a submenu would
// cross the right edge, then moved inside the screen less the padding.
QPointF popupMenuPosition(QSizeF overlay, const RelativeRect& position, QSizeF menu,
                          const std::optional<QRectF>& parentRect = std::nullopt, const QMarginsF& padding = {},
                          const QList<QRectF>& avoidBounds = {}, bool rightToLeft = false);

// A menu row: a flat button at least `height` high with its content, tinted on hover and press.
class PopupMenuItem : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupMenuItem)

public:
    PopupMenuItem(QWidget* child, std::function<void()> onTap = {}, double height = 20,
                  std::optional<QMargins> padding = std::nullopt, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    // Runs onTap, then closes the menu when there is one to close.
    virtual void handleTap();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    bool m_hovered = false;
    bool m_pressed = false;

private:
    QWidget* m_child;
    std::function<void()> m_onTap;
};

class PopupMenuDivider final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupMenuDivider)

public:
    explicit PopupMenuDivider(double height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A menu body: the rows in a scrolling column with 8 px above and below, as wide as its widest
// row. Its owner places it (a menu without a layer), or a layer holds it.
class PopupMenu : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupMenu)

public:
    explicit PopupMenu(const QList<QWidget*>& items, QWidget* parent = nullptr);
    const QList<QWidget*>& items() const { return m_items; }
    // The sizes the rows laid out with.
    QList<QSize> itemSizes() const;
    QSize sizeHint() const override;

protected:
    // Presses inside the menu never reach the layer behind it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<QWidget*> m_items;
    QScrollArea* m_scroll;
    QWidget* m_column;
};

// A submenu panel beside its parent row (`parentRect`, in its layer's coordinates), flipped to
// the row's left at the right edge.
class PopupMenuOverlay final : public PopupMenu {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupMenuOverlay)

public:
    PopupMenuOverlay(QRectF parentRect, const QList<QWidget*>& items, QWidget* layer);
    QRectF parentRect() const { return m_parentRect; }
    void place();

private:
    QRectF m_parentRect;
};

// The layer of one open menu over the window: it takes presses outside the menu (which close
// it) and Escape. Closing completes showMenu.
class PopupMenuRoute final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupMenuRoute)

public:
    PopupMenuRoute(Overlay* overlay, const QList<QWidget*>& items, RelativeRect position,
                   std::optional<double> elevation);
    ~PopupMenuRoute() override;

    PopupMenu* menu() const { return m_menu; }
    bool isOpen() const { return m_open; }
    // The newest open menu of its overlay.
    bool isTopmost() const;
    void pop();
    OneShot<bool> closed;

    // The menu that holds a row; null for a body its owner placed.
    static PopupMenuRoute* of(const QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutMenu();

    QPointer<Overlay> m_overlay;
    PopupMenu* m_menu;
    RelativeRect m_position;
    bool m_open = true;
};

// Opens the rows as a menu at the anchor over the context's window; completes, without a
// value, when the menu closes.
QCoro::Task<void> showMenu(QWidget* context, const QList<QWidget*>& items, RelativeRect position,
                           std::optional<double> elevation = std::nullopt);
// The same for an anchor rectangle in the context widget's coordinates.
QCoro::Task<void> showMenuAt(QWidget* context, const QList<QWidget*>& items, const QRect& anchor,
                             std::optional<double> elevation = std::nullopt);

// The overlay a menu of the context opens in: its window's root overlay, else one made on the
// context's top-level widget.
Overlay* menuOverlayFor(QWidget* context);
