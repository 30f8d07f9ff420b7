/*
 * Builds a window's tab bar and page area and ties them to the window's state. DesktopTab stacks a
 * bar over a QStackedWidget of tab pages; the bar holds a drag area with an optional app icon and
 * the TabStrip, the WindowActionPanel, and a divider under main-like bars. Each stateChanged from
 * the controller rebuilds the strip, then the pages, then the bar's visibility. Once built, it
 * connects to the shell window: it mirrors maximize and minimize into the global state, saves the
 * frame after moves and resizes, and runs the close sequence on a close request. Free functions
 * map a window to its host id, toggle maximize, add top resize edges and add a top border line on
 * Windows 10.
 */
#include "desktop/widgets/tabbar_widget.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "utils/shell_window.h"
#include "common/observable.h"
#include "common/platform_info.h"
#include "common/theme.h"
#include "common/widgets/load_icon.h"
#include "common/window_context.h"
#include "desktop/widgets/tab_strip.h"
#include "desktop/widgets/window_action_panel.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/state_model.h"
#include "utils/window_frame.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "utils/resize_border.h"

namespace {

// Total bar height; main-like bars use one pixel less plus a one-pixel divider.
constexpr int kBarHeight = 28;
// Delay before comparing the window's real maximized state with the stored one.
constexpr int kCheckMaximizedDelayMs = 500;

// The bar's empty part: a drag moves the window, a click counts towards a double click.
class DragArea final : public QWidget {
public:
    explicit DragArea(DesktopTab& host, QWidget* parent)
        : QWidget(parent)
        , m_host(host)
    {
        setObjectName(QStringLiteral("dragArea"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_pressPos = event->position().toPoint();
            m_pressed = true;
        }
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A drag starts only after the pointer moves at least the platform's drag distance from
        // the press point; m_pressed is cleared so the release does not also count as a click.
        if (m_pressed && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            m_pressed = false;
            startDragging(m_host.context(), m_host.isMainWindow());
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release that never became a drag counts as a bar click, which barClicked() pairs into
        // double clicks.
        if (m_pressed && event->button() == Qt::LeftButton) {
            m_pressed = false;
            m_host.barClicked();
        }
        event->accept();
    }

private:
    DesktopTab& m_host;
    QPoint m_pressPos;
    bool m_pressed = false;
};

// A thin line over the top edge of the view, drawn where Windows 10 shows no border.
class TopBorderLine final : public QWidget {
public:
    TopBorderLine(WindowContext& ctx, QWidget* parent)
        : QWidget(parent)
        , m_ctx(ctx)
    {
        setObjectName(QStringLiteral("win10BorderLine"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        StateGlobal& state = ctx.stateGlobal();
        // The line shows only when the window is neither maximized nor fullscreen; this is
        // re-checked on either change and once at construction.
        const auto follow = [this] {
            const StateGlobal& s = m_ctx.stateGlobal();
            setVisible(!s.isMaximized() && !s.fullscreen());
        };
        connect(&state, &StateGlobal::isMaximizedChanged, this, follow);
        connect(&state, &StateGlobal::fullscreenChanged, this, follow);
        connect(&ctx.theme(), &WindowTheme::changed, this, [this] { update(); });
        follow();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const bool dark = m_ctx.theme().isDark();
        QColor color = dark ? QColor::fromRgba(0xFF9E9E9E) : QColor(0, 0, 0, qRound(0.87 * 255));
        // The line is thinner in the dark theme; both heights are under one pixel inside this
        // one-pixel-tall widget.
        p.fillRect(QRectF(0, 0, width(), dark ? 0.2 : 0.6), color);
    }

private:
    WindowContext& m_ctx;
};

class BorderHost final : public QWidget {
public:
    BorderHost(WindowContext& ctx, QWidget* view)
    {
        setObjectName(QStringLiteral("borderHost"));
        m_line = new TopBorderLine(ctx, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The line is kept across the top pixel row at full width and raised above the view.
        m_line->setGeometry(0, 0, width(), 1);
        m_line->raise();
    }
    void childEvent(QChildEvent* event) override
    {
        QWidget::childEvent(event);
        // The line is raised again whenever a child is added, so later children do not cover it;
        // the null check covers any child added before m_line is set.
        if (event->added() && m_line) {
            m_line->raise();
        }
    }

private:
    TopBorderLine* m_line = nullptr;
};

} // namespace

DesktopTab::DesktopTab(DesktopTabController& controller, DesktopTabOptions options, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("desktopTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_barArea = new QWidget(this);
    m_barArea->setObjectName(QStringLiteral("tabBarArea"));
    auto* barColumn = new QVBoxLayout(m_barArea);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    // Main and install windows get a 27 px bar and a 1 px divider; other windows get a 28 px bar
    // and no divider.
    const bool mainLike = controller.tabType() == DesktopTabType::main || controller.tabType() == DesktopTabType::install;
    m_bar = new QWidget(m_barArea);
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_bar->setFixedHeight(mainLike ? kBarHeight - 1 : kBarHeight);
    barColumn->addWidget(m_bar);
    if (mainLike) {
        m_divider = new QFrame(m_barArea);
        m_divider->setObjectName(QStringLiteral("tabBarDivider"));
        m_divider->setFixedHeight(1);
        m_divider->setAutoFillBackground(true);
        barColumn->addWidget(m_divider);
    }

    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_dragArea = new DragArea(*this, m_bar);
    auto* dragRow = new QHBoxLayout(m_dragArea);
    dragRow->setContentsMargins(0, 0, 0, 0);
    dragRow->setSpacing(0);
    WindowContext& ctx = context();
    // The app icon appears only outside compatible UI mode, and it ignores the mouse so presses on
    // it reach the drag area.
    if (!kUseCompatibleUiMode(ctx)) {
        dragRow->addSpacing(5);
        m_icon = loadIcon(16, m_dragArea);
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        dragRow->addWidget(m_icon);
        dragRow->addSpacing(10);
    }
    m_strip = new TabStrip(*this, m_dragArea);
    // The stretch after the strip makes the rest of the bar's empty space part of the drag area.
    dragRow->addWidget(m_strip);
    dragRow->addStretch(1);
    row->addWidget(m_dragArea, 1);
    m_panel = new WindowActionPanel(*this, m_bar);
    row->addWidget(m_panel, 0);
    column->addWidget(m_barArea);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pageArea"));
    if (controller.tabType() == DesktopTabType::remoteScreen) {
        m_pages->setStyleSheet(QStringLiteral("QStackedWidget#pageArea { background: black; }"));
    }
    // The page-view builder can wrap the stacked pages in another widget; a null result falls back
    // to the bare stack.
    QWidget* pageView = m_options.pageViewBuilder ? m_options.pageViewBuilder(m_pages) : m_pages;
    column->addWidget(pageView ? pageView : m_pages, 1);

    // Each controller change refreshes the strip, the pages and the bar's visibility; the bar's
    // visibility depends on the tab count in compatible mode.
    connect(&controller, &DesktopTabController::stateChanged, this, [this] {
        m_strip->rebuild();
        rebuildPages();
        rebuildBarArea();
    });
    connect(&controller, &DesktopTabController::pageJumpRequested, this, [this](int index) {
        // Ignores indices outside the stack, such as a page that rebuildPages() has not yet added.
        if (index >= 0 && index < m_pages->count()) {
            m_pages->setCurrentIndex(index);
        }
    });
    connect(&controller, &DesktopTabController::scrollToItemRequested, m_strip, &TabStrip::scrollToItem);
    connect(&ctx.stateGlobal(), &StateGlobal::showTabBarChanged, this, [this] { rebuildBarArea(); });
    connect(&ctx.theme(), &WindowTheme::changed, this, [this] { rebuildBarArea(); });

    // The same three rebuilds run once at construction, then the shell window is connected.
    m_strip->rebuild();
    rebuildPages();
    rebuildBarArea();
    connectWindow();
}

DesktopTab::~DesktopTab() = default;

std::shared_ptr<ObservableText> DesktopTab::tablabelGetter(WindowContext& ctx, const QString& peerId)
{
    return ::tablabelGetter(ctx, peerId);
}

WindowContext& DesktopTab::context() const
{
    return m_controller.context();
}

bool DesktopTab::isMainWindow() const
{
    return isOwnWindowTabType(m_controller.tabType());
}

void DesktopTab::setInvisibleTabKeys(const QStringList& keys)
{
    // A signal is emitted only on a real change, and the comparison includes order.
    if (keys == m_invisibleTabKeys) {
        return;
    }
    m_invisibleTabKeys = keys;
    Q_EMIT invisibleTabKeysChanged(keys);
}

bool DesktopTab::event(QEvent* event)
{
    // A palette or style change refreshes the divider colour and the bar's visibility.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        rebuildBarArea();
    }
    return QWidget::event(event);
}

void DesktopTab::rebuildBarArea()
{
    WindowContext& ctx = context();
    const DesktopTabType type = m_controller.tabType();
    const bool mainLike = type == DesktopTabType::main || type == DesktopTabType::install;
    // The bar is hidden when the global setting says so, or in compatible mode when a main-like
    // window has a single tab.
    const bool hidden = !ctx.stateGlobal().showTabBar() ||
                        (kUseCompatibleUiMode(ctx) && mainLike && m_controller.length() == 1);
    m_barArea->setVisible(!hidden);
    if (m_divider) {
        QPalette p = m_divider->palette();
        // The divider is filled with the theme's border colour through the Window palette role,
        // which autoFillBackground paints.
        p.setColor(QPalette::Window, MyTheme::color(this).border);
        m_divider->setPalette(p);
    }
}

// Pages stay in the page area between rebuilds; a tab added at the end only appends its page.
void DesktopTab::rebuildPages()
{
    const QList<TabInfo>& tabs = m_controller.tabs();
    auto fromTabs = [&] {
        QList<QPointer<QWidget>> pages;
        for (const TabInfo& t : tabs) {
            pages << t.page;
        }
        return pages;
    };
    QList<QPointer<QWidget>> pages;
    // Connection-manager windows always rebuild the list from the tabs.
    if (m_controller.tabType() == DesktopTabType::cm) {
        pages = fromTabs();
    } else if (tabs.size() == m_pageCache.size()) {
        // If the count is unchanged, the cached list is kept.
        pages = m_pageCache;
    } else if (!m_pageCache.isEmpty() && tabs.size() == m_pageCache.size() + 1) {
        // One extra tab appends only the last tab's page; for example, cache [A, B] with three
        // tabs becomes [A, B, C].
        pages = m_pageCache;
        pages << tabs.last().page;
    } else {
        pages = fromTabs();
    }
    m_pageCache = pages;

    QWidget* current = m_pages->currentWidget();
    for (int i = m_pages->count() - 1; i >= 0; --i) {
        QWidget* w = m_pages->widget(i);
        // Stacked pages no longer in the list are taken out of the stack;
        // QStackedWidget::removeWidget does not delete them.
        if (!pages.contains(w)) {
            m_pages->removeWidget(w);
        }
    }
    for (int i = 0; i < pages.size(); ++i) {
        QWidget* page = pages[i];
        if (!page) {
            // A tab without a page gets an empty placeholder, stored in the cache as well so the
            // same placeholder is reused next time.
            page = new QWidget;
            pages[i] = page;
            m_pageCache[i] = page;
        }
        // Each page is moved to its tab's index, so setCurrentIndex() from pageJumpRequested
        // matches the tab order.
        if (m_pages->indexOf(page) != i) {
            m_pages->removeWidget(page);
            m_pages->insertWidget(i, page);
        }
    }
    // Shows the previously current page again if it is still in the stack; otherwise the stack's
    // own choice stands.
    if (current && m_pages->indexOf(current) >= 0) {
        m_pages->setCurrentWidget(current);
    }
}

void DesktopTab::barClicked()
{
    WindowContext& ctx = context();
    // A double click maximizes only when the options allow it, and not on the home page of an
    // incoming-only engine.
    if (!m_options.showMaximize) {
        return;
    }
    if (ctx.engine().isIncomingOnly() && isInHomePage(ctx)) {
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 last = ctx.lastBarClickMs();
    ctx.setLastBarClickMs(now);
    // The last click time is stored in the window context. Example: a click at 1000 ms, then one
    // at 1300 ms, with a 500 ms double-click time gives 300 < 500, so the window toggles. Every
    // counted click replaces the stored time, so a third quick click pairs with the second.
    if (now - last < ctx.engine().getDoubleClickTime()) {
        QPointer<WindowContext> guard(&ctx);
        // The coroutine lambda captures nothing and takes its arguments by value, so its frame
        // keeps the guard and the flag after this function returns; the stored maximized state is
        // updated only if the context still exists after the await.
        [](QPointer<WindowContext> g, bool own) -> QCoro::Task<void> {
            const bool result = co_await toggleMaximize(*g, own);
            if (g) {
                g->stateGlobal().setMaximized(result);
            }
        }(guard, isMainWindow());
    }
}

void DesktopTab::connectWindow()
{
    WindowContext& ctx = context();
    ShellWindow* window = ShellWindow::of(ctx);
    // Without a shell window nothing is wired, including the start-up maximized check.
    if (!window) {
        return;
    }
    m_window = window;
    StateGlobal& state = ctx.stateGlobal();
    // Maximize and unmaximize also clear the minimized flag, save the frame without flushing and
    // re-check the bar's visibility.
    connect(window, &ShellWindow::maximized, this, [this, &state] {
        state.setMinimized(false);
        state.setMaximized(true);
        saveFrame(false);
        rebuildBarArea();
    });
    connect(window, &ShellWindow::unmaximized, this, [this, &state] {
        state.setMinimized(false);
        state.setMaximized(false);
        saveFrame(false);
        rebuildBarArea();
    });
    connect(window, &ShellWindow::minimized, this, [&state] {
        state.setMinimized(true);
        state.setMaximized(false);
    });
    connect(window, &ShellWindow::restored, this, [&state] { state.setMinimized(false); });
    // Only the user's moves and resizes are saved, never the frame the start-up gives.
    connect(window, &ShellWindow::resized, this, [this, window] {
        if (!window->atPlacedFrame()) {
            saveFrame(false);
        }
    });
    connect(window, &ShellWindow::moved, this, [this, window] {
        if (!window->atPlacedFrame()) {
            saveFrame(false);
        }
    });
    // A close request is handled by runCloseFlow() instead.
    connect(window, &ShellWindow::closeRequested, this, [this] { runCloseFlow(); });
    checkMaximizedAtStart();
}

void DesktopTab::checkMaximizedAtStart()
{
    QTimer::singleShot(kCheckMaximizedDelayMs, this, [this] {
        WindowContext& ctx = context();
        const bool own = isMainWindow();
        // Queries the window's real state after the delay, and pushes it into the global state
        // only if it differs, on the next pass of the event loop.
        const bool maximized = ctx.stateGlobal().windowOperations().isMaximized(hostWindowId(ctx, own));
        if (!own) {
            qCDebug(lcTabs).noquote() << QStringLiteral("isMaximized ") + (maximized ? "true" : "false");
        }
        if (maximized != ctx.stateGlobal().isMaximized()) {
            QTimer::singleShot(0, this, [this, maximized] {
                rebuildBarArea();
                context().stateGlobal().setMaximized(maximized);
            });
        }
    });
}

QCoro::Task<void> DesktopTab::saveFrame(bool flush)
{
    WindowContext& ctx = context();
    try {
        // Main windows save under the main type with no id; other windows save only when the
        // launch gave both an id and a known type, and otherwise nothing is saved.
        if (m_controller.tabType() == DesktopTabType::main) {
            co_await saveWindowPosition(ctx, WindowType::Main, std::nullopt, flush);
        } else if (ctx.launch().currentWindowId && ctx.launch().currentWindowType != WindowType::Unknown) {
            co_await saveWindowPosition(ctx, ctx.launch().currentWindowType, ctx.launch().currentWindowId, flush);
        }
    } catch (const std::exception& e) {
        // Errors are logged and not rethrown, so callers such as runCloseFlow() carry on.
        qCWarning(lcTabs).noquote() << QStringLiteral("Error saving window position: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> DesktopTab::runCloseFlow()
{
    // The tab may be destroyed while the coroutine is suspended, so self is checked after each
    // await before any member is touched.
    QPointer<DesktopTab> self(this);
    co_await saveFrame(true);
    if (!self) {
        co_return;
    }
    WindowContext& ctx = context();
    WindowOperations& ops = ctx.stateGlobal().windowOperations();
    const bool own = isMainWindow();
    const int id = hostWindowId(ctx, own);
    // The main window is only hidden, after unregistering active window 0 if it is registered; its
    // tabs are kept.
    if (own) {
        TalvorenMultiWindowManager& manager = talvorenWinManager(ctx);
        if (manager.activeWindows().contains(0)) {
            co_await manager.unregisterActiveWindow(0);
            if (!self) {
                co_return;
            }
        }
        ops.hide(id);
        if (m_window) {
            m_window->notifyHiddenByUser();
        }
        co_return;
    }
    if (m_controller.length() > 0) {
        qCDebug(lcTabs) << "close not empty multiwindow from taskbar";
        // A window that still has tabs is shown and focused first, so any prompt from
        // onWindowCloseButton is seen; only an explicit false cancels, while true or no answer
        // goes on to clear all tabs.
        ops.show(id);
        ops.focus(id);
        if (m_options.onWindowCloseButton) {
            const std::optional<bool> allowed = co_await m_options.onWindowCloseButton();
            if (!self) {
                co_return;
            }
            if (allowed == false) {
                co_return;
            }
        }
        m_controller.clear();
    }
    ops.hide(id);
    // When a multi-window host exists, window 0 is also asked to hide this window's id, or -1 if
    // there is none.
    if (MultiWindowHost::of(ctx)) {
        sendWindowCall(ctx, 0, QStringLiteral("hide"),
                       QVariantMap{{QStringLiteral("id"), ctx.launch().currentWindowId.value_or(-1)}});
    }
    if (m_window) {
        m_window->notifyHiddenByUser();
    }
}

void startDragging(WindowContext& ctx, bool isMainWindow)
{
    ctx.stateGlobal().windowOperations().startDragging(hostWindowId(ctx, isMainWindow));
}

QCoro::Task<bool> toggleMaximize(WindowContext& ctx, bool isMainWindow)
{
    WindowOperations& ops = ctx.stateGlobal().windowOperations();
    const int id = hostWindowId(ctx, isMainWindow);
    if (ops.isMaximized(id)) {
        ops.unmaximize(id);
        co_return false;
    }
    ops.maximize(id);
    co_return true;
}

int hostWindowId(WindowContext& ctx, bool isMainWindow)
{
    // Main windows use -1; other windows use their launch id, or -1 without one.
    return isMainWindow ? -1 : ctx.launch().currentWindowId.value_or(-1);
}

QList<Qt::Edges> windowManagerEnableResizeEdges()
{
    // Only the top edge and the two top corners.
    return {Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge, Qt::TopEdge | Qt::RightEdge};
}

QList<Qt::Edges> subWindowManagerEnableResizeEdges()
{
    return windowManagerEnableResizeEdges();
}

void addSubWindowResizeEdges(WindowContext& ctx, QWidget* host)
{
    if (!host || kUseCompatibleUiMode(ctx)) {
        return;
    }
    // The border's callback starts a resize of this window with the grabbed edges through the
    // window operations; the border's width follows the global resize-edge size, rounded, and the
    // connection ends when the border is destroyed.
    auto* border = new ResizeBorder(host, [&ctx](Qt::Edges edges) {
        ctx.stateGlobal().windowOperations().startResizing(ctx.launch().currentWindowId.value_or(-1), edges);
    });
    border->setObjectName(QStringLiteral("sessionResizeBorder"));
    border->setEdges(subWindowManagerEnableResizeEdges());
    StateGlobal& state = ctx.stateGlobal();
    border->setWidth(qRound(state.resizeEdgeSize()));
    QObject::connect(&state, &StateGlobal::resizeEdgeSizeChanged, border,
                     [border](double size) { border->setWidth(qRound(size)); });
}

bool isWin10(WindowContext& ctx)
{
    return getWindowsTarget(ctx.windowsBuildNumber()) == WindowsTarget::w10;
}

QWidget* workaroundWindowBorder(WindowContext& ctx, QWidget* view)
{
    // Outside Windows 10 the view is returned unchanged; callers must place whichever widget is
    // returned.
    if (!isWin10(ctx)) {
        return view;
    }
    return new BorderHost(ctx, view);
}
