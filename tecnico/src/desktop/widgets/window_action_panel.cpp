/*
 * Builds the right end of a desktop tab bar: a drop-down for tabs hidden from the bar, an optional
 * tail widget from the tab options, and, outside compatible UI mode, minimize, optional maximize
 * and close buttons. ActionIcon is a painted square button whose colors follow hover and whether
 * it has a tap action, with its own one-second tooltip. WindowActionPanel::refresh recomputes
 * drop-down visibility and the maximize button's icon, message and action; it runs at construction
 * and whenever the maximized state, the controller state or the invisible tab keys change. The
 * drop-down opens a popup of DropDownRow entries that jump to or close hidden tabs.
 */
#include "desktop/widgets/window_action_panel.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/observable.h"
#include "common/outside_text.h"
#include "common/platform_info.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "utils/refresh_wrapper.h"
#include "common/widgets/tab_controller.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/tabbar_widget.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/state_model.h"
#include "utils/multi_window_manager.h"

namespace {

// Gray used for any glyph whose button has no tap action.
constexpr QRgb kInactiveGlyph = 0xFF9E9E9E;
constexpr QRgb kCloseHover = 0xFFC42B1C;
constexpr QRgb kMenuCloseHover = 0xFFF44336;
// Row height in the hidden-tabs menu; the close mark is an 18 px square inside it.
constexpr int kMenuRowHeight = 32;
constexpr int kTooltipDelayMs = 1000;

// One entry of the hidden-tabs menu: "n. label", with a close mark while hovered when the tab
// has its own close callback.
class DropDownRow final : public QWidget {
public:
    DropDownRow(const QString& text, bool closable, std::function<void()> choose, std::function<void()> close,
                QWidget* parent)
        : QWidget(parent)
        , m_text(text)
        , m_closable(closable)
        , m_choose(std::move(choose))
        , m_close(std::move(close))
    {
        setObjectName(QStringLiteral("dropDownRow"));
        setFixedHeight(kMenuRowHeight);
        setMouseTracking(true);
        // Text width plus 60 px leaves room for the 12 px left padding and the 32 px right area
        // kept for the close mark in paintEvent.
        setMinimumWidth(QFontMetrics(font()).horizontalAdvance(text) + 60);
    }
    const QString& text() const { return m_text; }
    bool closeShown() const { return m_closable && m_hovered; }
    // An 18 px square whose right edge is 8 px from the row's; with the row height of 32 its top
    // is (32 - 18) / 2 = 7.
    QRect closeRect() const { return QRect(width() - 26, (height() - 18) / 2, 18, 18); }

protected:
    void enterEvent(QEnterEvent*) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        m_hovered = false;
        m_closeHovered = false;
        unsetCursor();
        update();
    }
    // The cursor and repaint change only when the pointer crosses into or out of the close mark.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const bool on = closeShown() && closeRect().contains(e->position().toPoint());
        if (on != m_closeHovered) {
            m_closeHovered = on;
            on ? setCursor(Qt::PointingHandCursor) : unsetCursor();
            update();
        }
    }
    // A release outside the row (a drag off it) does nothing; over a visible close mark it calls
    // the close callback, anywhere else the choose callback.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) {
            return;
        }
        (closeShown() && closeRect().contains(e->position().toPoint()) ? m_close : m_choose)();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_hovered) {
            p.fillRect(rect(), MyTheme::colors(this).hover);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(12, 0, -32, 0), Qt::AlignVCenter | Qt::AlignLeft, m_text);
        if (closeShown()) {
            const QColor c = m_closeHovered ? QColor::fromRgba(kMenuCloseHover) : palette().color(QPalette::WindowText);
            p.drawPixmap(closeRect().topLeft(), app_icons::pixmap(QStringLiteral("close"), c, 18, devicePixelRatioF()));
        }
    }

private:
    QString m_text;
    bool m_closable;
    std::function<void()> m_choose;
    std::function<void()> m_close;
    bool m_hovered = false;
    bool m_closeHovered = false;
};

} // namespace

// The timer is single-shot; when it fires, the tooltip shows under the button's bottom-left corner
// only if the pointer is still over it and the text is not empty.
ActionIcon::ActionIcon(const QString& message, const QString& icon, std::function<void()> onTap, bool isClose,
                       int iconSize, int boxSize, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_icon(icon)
    , m_onTap(std::move(onTap))
    , m_isClose(isClose)
    , m_iconSize(iconSize)
    , m_boxSize(boxSize)
{
    setFixedSize(boxSize, boxSize);
    setAttribute(Qt::WA_Hover);
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTooltipDelayMs);
    connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
        const QString text = tooltipText();
        if (!text.isEmpty() && m_hovered) {
            QToolTip::showText(mapToGlobal(QPoint(0, height())), text, this);
        }
    });
}

void ActionIcon::setIcon(const QString& icon)
{
    m_icon = icon;
    update();
}

void ActionIcon::setMessage(const QString& message)
{
    m_message = message;
}

void ActionIcon::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    update();
}

// Empty message gives no tooltip; the text is translated when the widget can find a window context
// and shown as given otherwise.
QString ActionIcon::tooltipText() const
{
    WindowContext* ctx = WindowContext::of(this);
    if (m_message.isEmpty()) {
        return {};
    }
    return ctx ? translate(*ctx, m_message) : m_message;
}

// Background appears only while hovered and actionable: red for the close button, the tab bar's
// hover color for others.
QColor ActionIcon::backgroundColor() const
{
    if (!m_hovered || !m_onTap) {
        return Qt::transparent;
    }
    return m_isClose ? QColor::fromRgba(kCloseHover) : MyTheme::tabbar(this).hoverColor;
}

// Gray when there is no action (the maximize button on the incoming-only home page), white on the
// red close hover, the tab bar's icon color otherwise.
QColor ActionIcon::glyphColor() const
{
    if (!m_onTap) {
        return QColor::fromRgba(kInactiveGlyph);
    }
    if (m_isClose && m_hovered) {
        return Qt::white;
    }
    return MyTheme::tabbar(this).unselectedIconColor;
}

bool ActionIcon::event(QEvent* event)
{
    // The tooltip shows after the pointer rests a second, not after the style's delay.
    if (event->type() == QEvent::ToolTip) {
        return true;
    }
    return QWidget::event(event);
}

void ActionIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
    const QPixmap glyph = app_icons::pixmap(m_icon, glyphColor(), m_iconSize, devicePixelRatioF());
    // Centers the glyph; with a 27 px box and a 12 px icon the offset is (27 - 12) / 2 = 7.
    p.drawPixmap((width() - m_iconSize) / 2, (height() - m_iconSize) / 2, glyph);
}

void ActionIcon::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    m_tooltipTimer.start();
    update();
    QWidget::enterEvent(event);
}

void ActionIcon::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_tooltipTimer.stop();
    QToolTip::hideText();
    update();
    QWidget::leaveEvent(event);
}

// Every button's press is accepted so it is not passed on to the parent; onTapDown gets the global
// press position because the tap itself fires on release without one.
void ActionIcon::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressed = true;
    if (onTapDown) {
        onTapDown(event->globalPosition().toPoint());
    }
}

void ActionIcon::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A click needs a left press on this button and a left release still inside it; m_pressed is
    // reset either way.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && m_onTap) {
        // A copy: the action may replace or delete this button.
        const auto action = m_onTap;
        action();
    }
}

// The tap sends a "main_window_on_top" window call to window 0.
AddButton::AddButton(WindowContext& ctx, QWidget* parent)
    : ActionIcon(QStringLiteral("New Connection"), app_icons::tabbarGlyph(app_icons::kNewConnection),
                 [&ctx] { sendWindowCall(ctx, 0, QStringLiteral("main_window_on_top"), QString()); }, false, 12, 27, parent)
{
}

WindowActionPanel::WindowActionPanel(DesktopTab& host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("windowActionPanel"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    WindowContext& ctx = host.context();
    // Tells hostWindowId whether the buttons act on the main window or on this separate one.
    const bool own = host.isMainWindow();

    // The tap fires on release, so the menu is placed at the position onTapDown saved on the
    // press.
    m_dropDown = new ActionIcon(QString(), QStringLiteral("arrow_drop_down"), [this] { openDropDown(m_dropDownPos); },
                                false, 12, 27, this);
    m_dropDown->setObjectName(QStringLiteral("hiddenTabsButton"));
    m_dropDown->onTapDown = [this](QPoint pos) { m_dropDownPos = pos; };
    m_layout->addWidget(m_dropDown);
    if (QWidget* tail = host.options().tail) {
        m_layout->addWidget(tail);
    }
    // In compatible UI mode no window buttons are made; refresh returns early when there is no
    // maximize button.
    if (!kUseCompatibleUiMode(ctx)) {
        m_minimize = new ActionIcon(QStringLiteral("Minimize"), app_icons::tabbarGlyph(app_icons::kMinimize),
                                    [&ctx, own] { ctx.stateGlobal().windowOperations().minimize(hostWindowId(ctx, own)); },
                                    false, 12, 27, this);
        m_layout->addWidget(m_minimize);
        if (host.options().showMaximize) {
            // Created empty; refresh sets its message, icon and action.
            m_maximize = new ActionIcon(QString(), QString(), {}, false, 12, 27, this);
            m_layout->addWidget(m_maximize);
        }
        m_close = new ActionIcon(QStringLiteral("Close"), app_icons::tabbarGlyph(app_icons::kClose), [this] { onClose(); },
                                 true, 12, 27, this);
        m_layout->addWidget(m_close);
    }
    connect(&ctx.stateGlobal(), &StateGlobal::isMaximizedChanged, this, [this] { refresh(); });
    connect(&host.controller(), &DesktopTabController::stateChanged, this, [this] { refresh(); });
    connect(&host, &DesktopTab::invisibleTabKeysChanged, this, [this] { refresh(); });
    refresh();
}

// The drop-down is offered only for these tab types, and only when the controller holds more than
// one tab.
bool WindowActionPanel::showTabDowndown() const
{
    const DesktopTabType t = m_host.controller().tabType();
    const bool offered = t == DesktopTabType::remoteScreen || t == DesktopTabType::fileTransfer ||
                         t == DesktopTabType::viewCamera || t == DesktopTabType::portForward || t == DesktopTabType::cm;
    return offered && m_host.controller().length() > 1;
}

// Invisible keys whose tab was closed are dropped by checking each key against the controller.
QStringList WindowActionPanel::existingInvisibleTab() const
{
    QStringList out;
    for (const QString& key : m_host.invisibleTabKeys()) {
        if (m_host.controller().indexOfKey(key) >= 0) {
            out << key;
        }
    }
    return out;
}

void WindowActionPanel::refresh()
{
    // Example: a remote screen bar with three tabs and one hidden key still present shows the
    // arrow; with one tab, or once the hidden tab is closed, it hides.
    m_dropDown->setVisible(showTabDowndown() && !existingInvisibleTab().isEmpty());
    if (!m_maximize) {
        return;
    }
    WindowContext& ctx = m_host.context();
    const bool maximized = ctx.stateGlobal().isMaximized();
    m_maximize->setMessage(maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
    m_maximize->setIcon(app_icons::tabbarGlyph(maximized ? app_icons::kRestore : app_icons::kMaximize));
    // The incoming-only home page keeps its size.
    const bool inactive = ctx.engine().isIncomingOnly() && isInHomePage(ctx);
    // An empty action turns the glyph gray and makes clicks do nothing.
    if (inactive) {
        m_maximize->setOnTap({});
        return;
    }
    const bool own = m_host.isMainWindow();
    QPointer<WindowContext> guard(&ctx);
    // The coroutine awaits the toggle and stores its result in the global state, which refresh
    // reads for the icon and message.
    m_maximize->setOnTap([guard, own] {
        if (!guard) {
            return;
        }
        [](QPointer<WindowContext> g, bool isMain) -> QCoro::Task<void> {
            const bool result = co_await toggleMaximize(*g, isMain);
            if (g) {
                g->stateGlobal().setMaximized(result);
            }
        }(guard, own);
    });
}

// The close callback from the tab options may veto: only an explicit false cancels, and no
// callback means close. The close is queued with a zero timer on the context and guarded in case
// the context is gone by then.
void WindowActionPanel::onClose()
{
    QPointer<WindowActionPanel> self(this);
    [](QPointer<WindowActionPanel> self) -> QCoro::Task<void> {
        std::optional<bool> allowed;
        if (self && self->m_host.options().onWindowCloseButton) {
            allowed = co_await self->m_host.options().onWindowCloseButton();
        }
        if (!self || allowed == false) {
            co_return;
        }
        WindowContext& ctx = self->m_host.context();
        const int id = hostWindowId(ctx, self->m_host.isMainWindow());
        QPointer<WindowContext> guard(&ctx);
        QTimer::singleShot(0, &ctx, [guard, id] {
            if (guard) {
                guard->stateGlobal().windowOperations().close(id);
            }
        });
    }(self);
}

// Any open hidden-tabs menu is popped first, so one is shown at a time.
void WindowActionPanel::openDropDown(QPoint globalPos)
{
    if (PopupMenuRoute* open = qobject_cast<PopupMenuRoute*>(m_menu.data())) {
        open->pop();
    }
    const QStringList keys = existingInvisibleTab();
    DesktopTabController& controller = m_host.controller();
    WindowContext& ctx = m_host.context();
    // The rows close the menu that holds them.
    auto first = std::make_shared<QPointer<QWidget>>();
    const auto closeMenu = [first] {
        if (PopupMenuRoute* route = *first ? PopupMenuRoute::of(*first) : nullptr) {
            route->pop();
        }
    };
    QList<QWidget*> rows;
    // Rows follow tab order and are numbered by position, so a hidden tab at index 2 reads "3.
    // label".
    for (int i = 0; i < controller.length(); ++i) {
        const TabInfo& tab = controller.tabs()[i];
        if (!keys.contains(tab.key)) {
            continue;
        }
        // Uses the label getter's value when the options set one, and the tab's own label
        // otherwise.
        const QString label = m_host.options().labelGetter ? DesktopTab::tablabelGetter(ctx, tab.key)->value() : tab.label;
        const QString key = tab.key;
        QPointer<DesktopTabController> c(&controller);
        rows << new DropDownRow(
            QStringLiteral("%1. %2").arg(i + 1).arg(outsideText(label)), static_cast<bool>(tab.onCloseButton),
            [c, key, closeMenu] {
                if (c) {
                    c->jumpToByKey(key);
                }
                closeMenu();
            },
            [c, key, closeMenu] {
                closeMenu();
                if (!c) {
                    return;
                }
                const int index = c->indexOfKey(key);
                if (index >= 0 && c->tabs()[index].onCloseButton) {
                    const auto close = c->tabs()[index].onCloseButton;
                    close();
                }
            },
            nullptr);
    }
    // No hidden tab still present means no menu.
    if (rows.isEmpty()) {
        return;
    }
    *first = rows.first();
    runDetached(showMenuAt(this, rows, QRect(mapFromGlobal(globalPos), QSize(0, 0))),
                QStringLiteral("Failed to show the hidden tabs: "));
    // Remembered so the next openDropDown can pop this menu.
    m_menu = PopupMenuRoute::of(rows.first());
    if (m_menu) {
        m_menu->setObjectName(QStringLiteral("hiddenTabsMenu"));
    }
}
