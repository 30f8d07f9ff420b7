/*
 * Builds the floating toolbar of a remote session page and places it by hand on one edge of the
 * page, at a fraction along that edge. It has two parts: a row of menus, and a show/hide bar with
 * a drag grip, fullscreen, minimize and collapse buttons. rebuild() is the single refresh path,
 * driven by the toolbar state, the FFI model, fullscreen and theme changes. Dragging the grip
 * moves a grabbed image and a preview rectangle, then commits the previewed edge and fraction to a
 * per-window cache and to the session's peer options. syncDockingOptions reads the stored place
 * asynchronously; a generation counter and a drag epoch let a newer sync or a drag overrule it. A
 * debouncer collapses the unpinned toolbar while the pointer is over the image.
 */
#include "desktop/widgets/remote_toolbar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/detached.h"
#include "common/options.h"
#include "common/object_registry.h"
#include "common/state_model.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "common/shared_state.h"
#include "desktop/widgets/remote_toolbar_buttons.h"
#include "desktop/widgets/toolbar_action_menus.h"
#include "desktop/widgets/toolbar_display_menu.h"
#include "desktop/widgets/toolbar_monitor_menu.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/toolbar_state.h"

namespace {

// Local option keys: whether docking on every edge is allowed, and the two drag bounds that
// readDragBounds and syncDockingOptions read as numbers.
const QString kMultiEdgeOption = QStringLiteral("allow-multi-edge-toolbar-dock");
const QString kDragLeftOption = QStringLiteral("remote-menubar-drag-left");
const QString kDragRightOption = QStringLiteral("remote-menubar-drag-right");

// The last place of every session's toolbar in this window, for toolbars created later.
struct ToolbarDockingOptions {
    ToolbarEdge edge = ToolbarEdge::top;
    bool multiEdge = false;
    // The place along the edge, as passed to toolbarOffsetForEdge; 0.5 is also the fallback when a
    // stored fraction does not parse.
    double fraction = 0.5;
};

// Owned by the window context's registry, so one map is shared by every toolbar of the window and
// lasts as long as the context; keys are session ids without braces.
class ToolbarDockingCache final : public QObject {
public:
    QHash<QString, ToolbarDockingOptions> bySession;
};

// The first call creates the cache and hands its ownership to the registry; later calls find and
// return that same map.
QHash<QString, ToolbarDockingOptions>& dockingCache(WindowContext& ctx)
{
    if (auto* held = ctx.registry().find<ToolbarDockingCache>()) {
        return held->bySession;
    }
    return ctx.registry().adopt(std::make_unique<ToolbarDockingCache>())->bySession;
}

// Nullopt when no toolbar of this window has been placed for the session yet.
std::optional<ToolbarDockingOptions> cachedToolbarDockingOptions(WindowContext& ctx, const QUuid& session)
{
    const auto& cache = dockingCache(ctx);
    const auto it = cache.find(session.toString(QUuid::WithoutBraces));
    return it == cache.end() ? std::nullopt : std::optional<ToolbarDockingOptions>(*it);
}

// Overwrites any earlier entry of the session.
void cacheToolbarDockingOptions(WindowContext& ctx, ToolbarEdge edge, bool multiEdge, const QUuid& session,
                                double fraction)
{
    dockingCache(ctx).insert(session.toString(QUuid::WithoutBraces), {edge, multiEdge, fraction});
}

// Starts the write without awaiting it; the text is the prefix runDetached is given for reporting
// a failure.
void storeForPeer(talvoren::TalvorenImpl& engine, const QUuid& session, const QString& key, const QString& value)
{
    runDetached(engine.sessionPeerOption(session, key, value), QStringLiteral("Failed to store the toolbar's place: "));
}

// Where a drag would dock: under the toolbar, never taking the pointer.
class DragPreview final : public QWidget {
public:
    explicit DragPreview(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("toolbarDragPreview"));
        // Presses and moves pass through to whatever lies beneath the preview.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The theme's primary colour at two alphas: a faint fill and a stronger outline.
        QColor fill = MyTheme::colors(this).primary;
        QColor line = fill;
        fill.setAlphaF(0.10);
        line.setAlphaF(0.55);
        QPainterPath path;
        // Inset by half the 1.5 pen width so the stroke is not cut off at the widget's border.
        path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        p.fillPath(path, fill);
        p.setPen(QPen(line, 1.5));
        p.drawPath(path);
    }
};

// NoFocus keeps keyboard focus off the toolbar's buttons, and the own cursor shows the arrow
// whatever cursor the widgets beneath set.
QToolButton* iconButton(QWidget* parent, const QString& name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    return b;
}

void setIcon(QToolButton* b, const QString& icon, const QColor& color, int size)
{
    // Rendered at the button's device pixel ratio, so the glyph is drawn at full resolution on
    // high-density screens.
    b->setIcon(QIcon(app_icons::pixmap(icon, color, size, b->devicePixelRatioF())));
    b->setIconSize(QSize(size, size));
}

// The collapse switch's arrow: it points towards the edge while pressing collapses, away from
// it while pressing expands.
QString collapseArrow(ToolbarEdge edge, bool collapsed)
{
    switch (edge) {
    case ToolbarEdge::right:
        return collapsed ? QStringLiteral("toolbar_left") : QStringLiteral("toolbar_right");
    case ToolbarEdge::bottom:
        return collapsed ? QStringLiteral("toolbar_up") : QStringLiteral("toolbar_down");
    case ToolbarEdge::left:
        return collapsed ? QStringLiteral("toolbar_right") : QStringLiteral("toolbar_left");
    case ToolbarEdge::top:
        break;
    }
    // The top edge falls through to here: expanded on top gives toolbar_up, collapsed gives
    // toolbar_down.
    return collapsed ? QStringLiteral("toolbar_down") : QStringLiteral("toolbar_up");
}

} // namespace

ToolbarDragHandle::ToolbarDragHandle(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("toolbarDragHandle"));
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void ToolbarDragHandle::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a drag, and a press during a running drag is refused, so
    // dragStarted is emitted once per drag.
    if (event->button() != Qt::LeftButton || m_down) {
        event->ignore();
        return;
    }
    m_down = true;
    event->accept();
    // Escape ends the drag too.
    grabKeyboard();
    Q_EMIT dragStarted(event->globalPosition());
}

void ToolbarDragHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (m_down) {
        Q_EMIT dragMoved(event->globalPosition());
    }
}

void ToolbarDragHandle::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing any other button leaves the drag running.
    if (m_down && event->button() == Qt::LeftButton) {
        end();
    }
}

void ToolbarDragHandle::keyPressEvent(QKeyEvent* event)
{
    if (m_down && event->key() == Qt::Key_Escape) {
        end();
        return;
    }
    // Other keys, and Escape with no drag running, get the label's normal handling.
    QLabel::keyPressEvent(event);
}

void ToolbarDragHandle::hideEvent(QHideEvent* event)
{
    // Hidden, it loses the grab: the drag ends where the preview stands.
    if (m_down) {
        end();
    }
    QLabel::hideEvent(event);
}

void ToolbarDragHandle::end()
{
    // The flag is cleared before the signal, so a slot that hides the handle does not end the drag
    // a second time through hideEvent.
    m_down = false;
    releaseKeyboard();
    Q_EMIT dragEnded();
}

// Builds both parts, wires them to the state and the page, restores a place this window already
// knows and queues the first sync; rebuild keeps the toolbar hidden until shown() holds.
RemoteToolbar::RemoteToolbar(WindowContext& ctx, FFI& ffi, ToolbarState& state, QWidget* page, ImageHover hover,
                             int autoHideMs)
    : QWidget(page)
    , m_ctx(ctx)
    , m_ffi(&ffi)
    , m_state(&state)
    , m_page(page)
    , m_hover(std::move(hover))
    , m_hoverKey(QStringLiteral("remote_toolbar_%1").arg(quintptr(this), 0, 16))
    , m_debouncerHide(ctx.clock(), autoHideMs, 0, {})
{
    setObjectName(QStringLiteral("remoteToolbar"));
    // The debouncer outlives nothing it reaches: the listener holds a guarded pointer.
    QPointer<RemoteToolbar> self(this);
    // The initializer list built a debouncer with an empty listener; this one, made once self
    // exists, calls autoHideElapsed after triggerAutoHide stops bumping its value.
    m_debouncerHide = Debouncer<int>(ctx.clock(), autoHideMs, 0, [self](const int&) {
        if (self) {
            self->autoHideElapsed();
        }
    });

    // The preview lies under the toolbar; the drag image above everything of the page.
    m_preview = new DragPreview(page);
    // Page children rather than toolbar children, so they can lie anywhere over the page; the
    // destructor deletes them.
    m_dragImage = new QLabel(page);
    m_dragImage->setObjectName(QStringLiteral("toolbarDragImage"));
    m_dragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dragImage->hide();

    // Holds the row and the bar; rebuild sets its direction from the dock edge.
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_row = new QFrame(this);
    m_row->setObjectName(QStringLiteral("toolbarRow"));
    setSurfaceRole(m_row, SurfaceRole::menuBar);
    m_row->setStyleSheet(QStringLiteral("#toolbarRow { border-radius: 4px; }"));
    auto* rowLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_row);
    rowLayout->setContentsMargins(4, 0, 4, 0);
    rowLayout->setSpacing(0);
    m_pin = new IconMenuButton(ctx, m_row);
    m_pin->setObjectName(QStringLiteral("toolbarPin"));
    m_mobile = new IconMenuButton(ctx, m_row);
    m_mobile->setObjectName(QStringLiteral("toolbarMobileActions"));
    m_mainMonitorSwitch = new MainMonitorSwitchButton(ctx, ffi, m_row);
    m_monitorMenu = new MonitorMenu(ctx, ffi, m_row);
    rowLayout->addWidget(m_pin);
    rowLayout->addWidget(m_mainMonitorSwitch);
    rowLayout->addWidget(m_mobile);
    rowLayout->addWidget(m_monitorMenu);
    rowLayout->addWidget(makeControlMenu(ctx, ffi, m_row));
    WindowContext* c = &ctx;
    rowLayout->addWidget(makeDisplayMenu(ctx, ffi, [c](bool on) { c->stateGlobal().setFullscreen(on); }, m_row));
    // Remote-desktop sessions only; the camera window has none.
    if (ffi.connType == ConnType::defaultConn) {
        m_keyboardMenu = makeKeyboardMenu(ctx, ffi, m_row);
        rowLayout->addWidget(m_keyboardMenu);
    }
    rowLayout->addWidget(makeChatMenu(ctx, ffi, m_row));
    m_voiceCallMenu = new VoiceCallMenu(ctx, ffi, m_row);
    rowLayout->addWidget(m_voiceCallMenu);
    m_recordMenu = new RecordMenu(ctx, ffi, m_row);
    rowLayout->addWidget(m_recordMenu);
    rowLayout->addWidget(makeCloseMenu(ctx, ffi, m_row));

    m_bar = new QFrame(this);
    m_bar->setObjectName(QStringLiteral("showHideBar"));
    setSurfaceRole(m_bar, SurfaceRole::menuBar);
    m_barLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_bar);
    m_barLayout->setContentsMargins(0, 0, 0, 0);
    m_barLayout->setSpacing(0);
    m_grip = new ToolbarDragHandle(m_bar);
    m_minMonitorSwitch = new MinimizedMonitorSwitchButton(ctx, ffi, m_bar);
    m_fullscreen = iconButton(m_bar, QStringLiteral("toolbarFullscreen"));
    m_minimize = iconButton(m_bar, QStringLiteral("toolbarMinimize"));
    m_collapse = iconButton(m_bar, QStringLiteral("toolbarCollapse"));
    for (QWidget* w : {static_cast<QWidget*>(m_grip), static_cast<QWidget*>(m_minMonitorSwitch),
                       static_cast<QWidget*>(m_fullscreen),
                       static_cast<QWidget*>(m_minimize), static_cast<QWidget*>(m_collapse)}) {
        m_barLayout->addWidget(w);
    }
    // Read once here; syncDockingOptions rereads both options on its own each time it applies.
    readDragBounds();

    // Grip positions come in global coordinates and are mapped into the page's, the space every
    // placement computation uses.
    connect(m_grip, &ToolbarDragHandle::dragStarted, this, [this](QPointF global) {
        if (m_page) {
            dragStart(m_page->mapFromGlobal(global));
        }
    });
    // Moves arriving after commitPreview cleared m_dragging are ignored.
    connect(m_grip, &ToolbarDragHandle::dragMoved, this, [this](QPointF global) {
        if (m_page && m_dragging) {
            const QPointF p = m_page->mapFromGlobal(global);
            placeDragImage(p);
            updatePreview(p);
        }
    });
    // Release, Escape or the grip being hidden all end the drag here.
    connect(m_grip, &ToolbarDragHandle::dragEnded, this, &RemoteToolbar::commitPreview);

    connect(m_pin, &QToolButton::clicked, this, [this] {
        if (m_state) {
            runDetached(m_state->switchPin(), QStringLiteral("Failed to store the toolbar pin: "));
        }
    });
    connect(m_mobile, &QToolButton::clicked, this, [this] {
        if (m_ffi) {
            auto& dm = m_ffi->dialogManager;
            dm.setMobileActionsOverlayVisible(!dm.mobileActionsOverlayVisible.value());
        }
    });
    connect(m_fullscreen, &QToolButton::clicked, this, [this] {
        StateGlobal& sg = m_ctx.stateGlobal();
        sg.setFullscreen(!sg.fullscreen());
    });
    connect(m_minimize, &QToolButton::clicked, this, [this] {
        StateGlobal& sg = m_ctx.stateGlobal();
        sg.windowOperations().minimize(sg.windowId());
    });
    // Collapsing by hand goes through the state with the session id, unlike auto-hide, which sets
    // the flag only.
    connect(m_collapse, &QToolButton::clicked, this, [this] {
        if (m_state && m_ffi) {
            m_state->switchCollapse(m_ffi->sessionId());
        }
    });

    // Any of these changing redoes the look, the visibility and the placement through rebuild.
    for (ObservableBool* o : {&state.initialized, &state.collapse, &state.hide, &state.pinObservable(),
                              &ffi.dialogManager.mobileActionsOverlayVisible}) {
        connect(o, &ObservableBool::valueChanged, this, &RemoteToolbar::rebuild);
    }
    connect(&ffi.ffiModel, &FfiModel::changed, this, &RemoteToolbar::rebuild);
    connect(&ctx.stateGlobal(), &StateGlobal::fullscreenChanged, this, &RemoteToolbar::rebuild);
    // The bar's glyphs are drawn in the theme's colours.
    connect(&ctx.theme(), &WindowTheme::changed, this, &RemoteToolbar::rebuild);
    // The filter re-places the toolbar whenever the page resizes.
    page->installEventFilter(this);

    // The key built from this object's address names this toolbar's handler, so the destructor can
    // remove exactly it.
    if (m_hover.registerHandler) {
        m_hover.registerHandler(m_hoverKey, [self](bool over) {
            if (!self) {
                return;
            }
            // Entering the image restarts the auto-hide wait; m_cursorOverImage is what
            // autoHideElapsed checks when the wait ends.
            if (over) {
                self->triggerAutoHide();
            }
            self->m_cursorOverImage = over;
        });
    }

    // A place this window already knows for the session shows at once, unless it was chosen
    // with all edges allowed and only the top one is now.
    const bool multi = mainGetLocalBoolOptionSync(ctx, kMultiEdgeOption);
    const std::optional<ToolbarDockingOptions> cached = cachedToolbarDockingOptions(ctx, ffi.sessionId());
    // E.g. a cached place chosen with every edge allowed while the option is now off: stale is
    // true, nothing is restored, and the first sync is forced to read the peer options.
    const bool stale = cached && cached->multiEdge && !multi;
    if (cached && !stale) {
        m_dockEdge = cached->edge;
        m_dockFraction = cached->fraction;
        m_multiEdgeDock = multi;
        m_dockingReady = true;
    }
    // The first docking sync, then the toggles, once the page has drawn its first frame.
    const bool force = !cached || stale;
    // Queued, so it runs from the event loop after the constructor returns; self guards against
    // the toolbar being destroyed before then.
    QMetaObject::invokeMethod(
        this,
        [self, force] {
            if (self) {
                runDetached(self->firstSync(force), QStringLiteral("Failed to read the toolbar's place: "));
            }
        },
        Qt::QueuedConnection);
    // Still hidden here unless a cached place set m_dockingReady and the state was already
    // initialized.
    rebuild();
}

RemoteToolbar::~RemoteToolbar()
{
    // Bumped like a new sync would, so a sync still awaiting a read treats it as overtaken.
    ++m_dockingSyncGeneration;
    if (m_page && m_hover.unregisterHandler) {
        m_hover.unregisterHandler(m_hoverKey);
    }
    // Page children, so they would otherwise stay on the page after the toolbar is gone.
    delete m_preview;
    delete m_dragImage;
}

bool RemoteToolbar::shown() const
{
    // Collapsed still counts as shown: collapsing hides only the row, while hide hides everything.
    return m_pageAllows && m_state && m_state->initialized.value() && m_dockingReady && !m_state->hide.value();
}

// Queued like the first sync but unforced: unless a drag defers it, it reads again only when no
// place is cached or the multi-edge option has changed.
void RemoteToolbar::pageUpdated()
{
    QPointer<RemoteToolbar> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                runDetached(self->syncDockingOptions(false), QStringLiteral("Failed to read the toolbar's place: "));
            }
        },
        Qt::QueuedConnection);
}

void RemoteToolbar::setPageAllows(bool allows)
{
    // Rebuilds only on a real change.
    if (allows != m_pageAllows) {
        m_pageAllows = allows;
        rebuild();
    }
}

void RemoteToolbar::triggerAutoHide()
{
    // Any new value restarts the debouncer's wait; the listener ignores the number itself.
    m_debouncerHide.setValue(m_debouncerHide.value() + 1);
}

void RemoteToolbar::autoHideElapsed()
{
    // A pinned toolbar never collapses by itself.
    if (!m_state || m_state->pin()) {
        return;
    }
    if (!m_state->collapse.value() && m_cursorOverImage && !m_dragging) {
        // Only the flag: the session's "collapse_toolbar" stays as the user left it.
        m_state->collapse.setValue(true);
    }
}

bool RemoteToolbar::event(QEvent* event)
{
    // The base's result is returned unchanged; the extra place() only adds the resize.
    const bool handled = QWidget::event(event);
    // A button shown or hidden later (a call, a recording, the displays) asks for another size:
    // the toolbar is placed by hand, so it takes that size here.
    if (event->type() == QEvent::LayoutRequest && sizeHint() != size()) {
        place();
    }
    return handled;
}

bool RemoteToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // Only the page's resizes are acted on, and the event is still passed on.
    if (watched == m_page && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

// Run on every rebuild: UniqueConnection keeps the connections from stacking, and until the page
// has registered the states, find throws and a later rebuild tries again.
void RemoteToolbar::followSharedStates()
{
    // The display choosers follow the shown display and privacy mode; the page registers the
    // peer's states after the toolbar exists.
    try {
        connect(&CurrentDisplayState::find(m_ctx, m_ffi->id), &ObservableInt::valueChanged, this,
                &RemoteToolbar::rebuild, Qt::UniqueConnection);
        connect(&PrivacyModeState::find(m_ctx, m_ffi->id), &ObservableText::valueChanged, this,
                &RemoteToolbar::rebuild, Qt::UniqueConnection);
    } catch (const SharedStateMissing&) {
    }
}

void RemoteToolbar::rebuild()
{
    if (!m_state || !m_ffi) {
        return;
    }
    followSharedStates();
    // The preview is a page child, so it is hidden explicitly too.
    if (!shown()) {
        hide();
        m_preview->hide();
        return;
    }
    const bool collapsed = m_state->collapse.value();
    const bool horizontal = isHorizontalEdge(m_dockEdge);
    const bool barFirst = m_dockEdge == ToolbarEdge::bottom || m_dockEdge == ToolbarEdge::right;
    // The bar lies on the side facing the middle of the window.
    m_layout->setDirection(horizontal ? (barFirst ? QBoxLayout::BottomToTop : QBoxLayout::TopToBottom)
                                      : (barFirst ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight));
    // Re-adding both in a fixed order keeps the row first, so the direction alone decides the
    // sides: e.g. on the right edge, RightToLeft puts the row against the edge and the bar to its
    // left.
    m_layout->removeWidget(m_row);
    m_layout->removeWidget(m_bar);
    m_layout->addWidget(m_row, 0, Qt::AlignCenter);
    m_layout->addWidget(m_bar, 0, Qt::AlignCenter);
    static_cast<QBoxLayout*>(m_row->layout())
        ->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_barLayout->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_row->setVisible(!collapsed);

    using namespace toolbar_theme;
    const bool pinned = m_state->pin();
    m_pin->setLook({.asset = pinned ? QStringLiteral("pinned") : QStringLiteral("unpinned"),
                    .tooltip = pinned ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar"),
                    .color = pinned ? kAccent : kInactive,
                    .hoverColor = pinned ? kAccentHover : kHoverInactive});
    // The mobile actions button shows only for Android peers.
    const bool android = m_ffi->ffiModel.pi.platform == QLatin1String("Android");
    m_mobile->setVisible(android);
    const bool mobileOn = m_ffi->dialogManager.mobileActionsOverlayVisible.value();
    m_mobile->setLook({.asset = QStringLiteral("actions_mobile"),
                       .tooltip = QStringLiteral("Mobile Actions"),
                       .color = mobileOn ? kAccent : kInactive,
                       .hoverColor = mobileOn ? kAccentHover : kHoverInactive});
    m_mainMonitorSwitch->refresh();
    m_monitorMenu->refresh(m_dockEdge);
    m_minMonitorSwitch->refresh(collapsed);
    if (m_keyboardMenu) {
        refreshKeyboardMenu(m_keyboardMenu, *m_ffi);
    }
    m_voiceCallMenu->refresh();
    m_recordMenu->refresh();

    // Radius 5 on the two corners facing the middle of the window.
    static const char* const kCorners[] = {
        "border-bottom-left-radius: 5px; border-bottom-right-radius: 5px;",
        "border-top-left-radius: 5px; border-bottom-left-radius: 5px;",
        "border-top-left-radius: 5px; border-top-right-radius: 5px;",
        "border-top-right-radius: 5px; border-bottom-right-radius: 5px;",
    };
    // kCorners is indexed by the edge's int value, so its order must match ToolbarEdge; its rows
    // round the bottom, left, top and right corners in turn.
    m_bar->setStyleSheet(QStringLiteral("#showHideBar { %1 }"
                                        " QToolButton { padding: 0; border: none; background: transparent; }"
                                        " QToolButton:hover { background: rgba(44, 140, 255, 38); }")
                             .arg(QLatin1String(kCorners[int(m_dockEdge)])));
    // The thickness is fixed across the edge and free along it; the other fixed constraint left
    // from an earlier edge is reset.
    if (horizontal) {
        m_bar->setFixedHeight(kBarThickness);
        m_bar->setMaximumWidth(QWIDGETSIZE_MAX);
        m_bar->setMinimumWidth(0);
    } else {
        m_bar->setFixedWidth(kBarThickness);
        m_bar->setMaximumHeight(QWIDGETSIZE_MAX);
        m_bar->setMinimumHeight(0);
    }
    // The window's theme: the first build comes before the toolbar is in its window.
    const bool dark = m_ctx.theme().isDark();
    m_grip->setPixmap(app_icons::pixmap(horizontal ? QStringLiteral("drag_dots") : QStringLiteral("drag_lines"),
                                        (dark ? ColorThemeExtension::dark() : ColorThemeExtension::light()).dragIndicator,
                                        kBarThickness, devicePixelRatioF()));
    // The bar's glyphs in the theme's icon colour, which reads on its menu-bar colour.
    const QColor glyph = MyTheme::colors(dark).text;
    const bool full = m_ctx.stateGlobal().fullscreen();
    setIcon(m_fullscreen, full ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen"), glyph,
            kBarThickness);
    m_fullscreen->setToolTip(translate(m_ctx, full ? QStringLiteral("Exit Fullscreen") : QStringLiteral("Fullscreen")));
    // Minimize is offered only in fullscreen.
    m_minimize->setVisible(full);
    setIcon(m_minimize, QStringLiteral("minus"), glyph, kBarThickness);
    m_minimize->setToolTip(translate(m_ctx, QStringLiteral("Minimize")));
    setIcon(m_collapse, collapseArrow(m_dockEdge, collapsed), glyph, kBarThickness);
    m_collapse->setToolTip(translate(m_ctx, collapsed ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar")));
    // While dragged, the bar is not drawn but keeps the grip, which holds the drag's grab.
    if (m_dragging) {
        // A fully transparent effect rather than hiding: a hidden grip would end the drag through
        // its hideEvent.
        auto* clear = new QGraphicsOpacityEffect(m_bar);
        clear->setOpacity(0);
        m_bar->setGraphicsEffect(clear);
    } else if (m_bar->graphicsEffect()) {
        m_bar->setGraphicsEffect(nullptr);
    }

    // Every rebuild of an expanded toolbar outside a drag restarts the auto-hide wait.
    if (!collapsed && !m_dragging) {
        triggerAutoHide();
    }
    show();
    raise();
    place();
    placePreview();
}

void RemoteToolbar::place()
{
    // Nothing to place while hidden; rebuild calls this right after show.
    if (!m_page || isHidden()) {
        return;
    }
    // Activating first makes sizeHint count buttons just shown or hidden.
    m_layout->activate();
    const QSize size = sizeHint();
    const QPointF at = toolbarOffsetForEdge(m_dockEdge, m_page->size(), size, m_dockFraction);
    setGeometry(QRect(at.toPoint(), size));
    // During a drag the size from before the drag is kept, since the preview and the grab offset
    // are derived from it.
    if (!m_dragging) {
        m_toolbarSize = QSizeF(size);
    }
}

void RemoteToolbar::placePreview()
{
    // Any missing piece (no drag, no preview edge or fraction, hidden toolbar) hides the preview.
    if (!m_page || !m_dragging || !m_previewEdge || !m_previewFraction || isHidden()) {
        m_preview->hide();
        return;
    }
    // toolbarSizeForEdge derives the size on the previewed edge from the last size seen outside a
    // drag.
    const QSizeF size = toolbarSizeForEdge(*m_previewEdge, m_toolbarSize);
    const QPointF at = toolbarOffsetForEdge(*m_previewEdge, m_page->size(), size, *m_previewFraction);
    m_preview->setGeometry(QRectF(at, size).toRect());
    m_preview->show();
    // Kept directly below the toolbar in stacking order.
    m_preview->stackUnder(this);
}

void RemoteToolbar::readDragBounds()
{
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    // A missing, unparsable or infinite value leaves the member unchanged and stores the given
    // text instead, e.g. an empty drag-left option is rewritten as 0.0.
    const auto read = [&engine](const QString& key, double* out, const QString& rewrite) {
        bool ok = false;
        const double v = engine.mainGetLocalOption(key).trimmed().toDouble(&ok);
        if (ok && std::isfinite(v)) {
            *out = v;
        } else {
            runDetached(engine.mainSetLocalOption(key, rewrite), QStringLiteral("Failed to store the toolbar's bounds: "));
        }
    };
    read(kDragLeftOption, &m_dragLeft, QStringLiteral("0.0"));
    read(kDragRightOption, &m_dragRight, QStringLiteral("1.0"));
}

void RemoteToolbar::dragStart(QPointF p)
{
    // A new epoch tells a sync that was awaiting reads that a drag began meanwhile, so it defers
    // instead of applying.
    ++m_dragEpoch;
    m_pointerDownPosition = p;
    ensureDragGrabOffset(p);
    // The multi-edge choice is frozen for the whole drag.
    m_dragMultiEdge = m_multiEdgeDock;
    m_dragging = true;
    // The preview starts at the current place, so releasing without moving commits the same edge
    // and fraction.
    m_previewEdge = m_dockEdge;
    m_previewFraction = m_dockFraction;
    // The drag image is the bar as it looks now, held where the pointer took it.
    m_dragImage->setPixmap(m_bar->grab());
    m_dragImage->resize(m_bar->size());
    // The pointer's offset inside the bar, so the image follows without jumping.
    m_dragImageGrab = p - QPointF(m_bar->mapTo(m_page, QPoint(0, 0)));
    m_dragImageY = p.y() - m_dragImageGrab.y();
    placeDragImage(p);
    m_dragImage->show();
    m_dragImage->raise();
    // This rebuild applies the transparent effect to the bar.
    rebuild();
}

void RemoteToolbar::placeDragImage(QPointF p)
{
    // Without all edges it moves only along the top.
    const double y = m_dragMultiEdge ? p.y() - m_dragImageGrab.y() : m_dragImageY;
    m_dragImage->move(QPointF(p.x() - m_dragImageGrab.x(), y).toPoint());
}

void RemoteToolbar::ensureDragGrabOffset(QPointF p)
{
    // Only the first call of a drag computes it; commitPreview clears it for the next drag.
    if (m_dragGrabOffset || !m_page) {
        return;
    }
    const QSizeF area = m_page->size();
    m_dragToolbarSize = toolbarSizeForEdge(m_dockEdge, m_toolbarSize);
    // E.g. if toolbarOffsetForEdge puts a top toolbar at (200, 0) and the press is at (260, 10),
    // the offset is (60, 10) and the grab along the edge is 60.
    const QPointF offset = p - toolbarOffsetForEdge(m_dockEdge, area, *m_dragToolbarSize, m_dockFraction);
    m_dragGrabOffset = offset;
    m_dragGrabAlong = isHorizontalEdge(m_dockEdge) ? offset.x() : offset.y();
}

void RemoteToolbar::updatePreview(QPointF p)
{
    if (!m_page) {
        return;
    }
    ensureDragGrabOffset(p);
    const QSizeF area = m_page->size();
    // Given the docked edge, the previous preview edge and the frozen multi-edge flag; the result
    // becomes the new preview edge.
    const ToolbarEdge edge = nearestToolbarEdge(p, area, m_dockEdge, m_previewEdge, m_dragMultiEdge);
    m_previewEdge = edge;
    const QSizeF size = toolbarSizeForEdge(edge, m_dragToolbarSize);
    const bool horizontal = isHorizontalEdge(edge);
    const double length = horizontal ? size.width() : size.height();
    // A missing grab counts as 0, and the grab is clamped into the new edge's length, e.g. 250 on
    // a shape 40 long becomes 40.
    const double grab = std::clamp(m_dragGrabAlong.value_or(0.0), 0.0, std::max(length, 0.0));
    // Horizontal edges use the configured drag bounds; vertical ones the whole range from 0 to 1.
    m_previewFraction = horizontal
                            ? fractionForAlignedDrag(p.x(), grab, m_dragLeft, area.width(), m_dragRight, size.width())
                            : fractionForAlignedDrag(p.y(), grab, 0, area.height(), 1, size.height());
    placePreview();
}

void RemoteToolbar::commitPreview()
{
    if (!m_dragging) {
        return;
    }
    // Taken and cleared first, so the preview state is empty whatever follows.
    const std::optional<ToolbarEdge> edge = std::exchange(m_previewEdge, std::nullopt);
    const std::optional<double> fraction = std::exchange(m_previewFraction, std::nullopt);
    m_dragging = false;
    // The epoch changes again at the end, so a sync started during the drag also sees a different
    // epoch.
    ++m_dragEpoch;
    m_pointerDownPosition.reset();
    m_dragGrabOffset.reset();
    m_dragGrabAlong.reset();
    m_dragToolbarSize.reset();
    m_dragImage->hide();
    m_dragImage->clear();
    // A sync deferred during the drag is queued now, so it runs after the lines below have set the
    // new place and its cache entry.
    syncDockingOptionsAfterDragIfNeeded();
    // Without an edge or fraction, or with the FFI gone, nothing is stored and the old place
    // stays.
    if (edge && fraction && m_ffi) {
        m_dockEdge = *edge;
        m_dockFraction = *fraction;
        const QUuid session = m_ffi->sessionId();
        cacheToolbarDockingOptions(m_ctx, *edge, m_dragMultiEdge, session, *fraction);
        talvoren::TalvorenImpl& engine = m_ctx.engine();
        storeForPeer(engine, session, QStringLiteral("remote-menubar-edge"), toolbarEdgeName(*edge));
        storeForPeer(engine, session, QStringLiteral("remote-menubar-frac"), fractionText(*fraction));
        // Single-edge drags also write the fraction under drag-x, a key syncDockingOptions reads
        // and passes to toolbarRawFraction.
        if (!m_dragMultiEdge) {
            storeForPeer(engine, session, QStringLiteral("remote-menubar-drag-x"), fractionText(*fraction));
        }
    }
    rebuild();
}

void RemoteToolbar::deferDockingOptionsSync()
{
    // The flag stays set until a sync applies a place or finds the cached one still valid.
    m_pendingDockingSync = true;
    if (!m_dragging) {
        syncDockingOptionsAfterDragIfNeeded();
    }
}

void RemoteToolbar::syncDockingOptionsAfterDragIfNeeded()
{
    if (m_pendingDockingSync) {
        pageUpdated();
    }
}

QCoro::Task<void> RemoteToolbar::firstSync(bool force)
{
    // Taken before the await, since the toolbar can be destroyed while it waits.
    QPointer<RemoteToolbar> self(this);
    co_await syncDockingOptions(force);
    // A failed read throws past this: the toggles wait for a later host of the page.
    if (self && m_state && m_ffi) {
        runDetached(m_state->init(m_ffi->sessionId()), QStringLiteral("Failed to read the toolbar's toggles: "));
    }
}

QCoro::Task<void> RemoteToolbar::syncDockingOptions(bool force)
{
    // Each call takes a new generation; after the later reads, a call that has been overtaken
    // stops, so only the newest sync applies.
    const int g = ++m_dockingSyncGeneration;
    // During a drag the sync is only remembered; commitPreview runs it later.
    if (m_dragging) {
        deferDockingOptionsSync();
        co_return;
    }
    if (!m_ffi) {
        co_return;
    }
    const int epoch = m_dragEpoch;
    const QUuid session = m_ffi->sessionId();
    const bool multi = mainGetLocalBoolOptionSync(m_ctx, kMultiEdgeOption);
    const std::optional<ToolbarDockingOptions> entry = cachedToolbarDockingOptions(m_ctx, session);
    // Nothing to place by until the peer described itself.
    if (!entry && !m_ffi->ffiModel.pi.isSet) {
        co_return;
    }
    // The multi-edge setting the known place was chosen under.
    const bool cm = entry ? entry->multiEdge : m_multiEdgeDock;
    // Unforced, a cached place chosen under the current multi-edge setting is kept and no option
    // is read.
    if (!force && entry && multi == cm) {
        m_pendingDockingSync = false;
        co_return;
    }
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    QPointer<RemoteToolbar> self(this);
    QString frac = (co_await engine.sessionGetOption(session, QStringLiteral("remote-menubar-frac"))).value_or(QString());
    if (!self) {
        co_return;
    }
    const QString dragX = (co_await engine.sessionGetOption(session, QStringLiteral("remote-menubar-drag-x"))).value_or(QString());
    if (!self || g != m_dockingSyncGeneration) {
        co_return;
    }
    ToolbarEdge edge = ToolbarEdge::top;
    bool fromCache = false;
    // E.g. every edge allowed and forced: the stored edge name is read. Every edge allowed,
    // unforced, and a cached single-edge place: the cached edge and fraction are kept.
    // Single-edge: the edge stays top.
    if (multi && (force || cm || !entry)) {
        const QString name = (co_await engine.sessionGetOption(session, QStringLiteral("remote-menubar-edge"))).value_or(QString());
        if (!self || g != m_dockingSyncGeneration) {
            co_return;
        }
        edge = toolbarEdgeFromName(name);
    } else if (multi) {
        // All edges newly allowed: the toolbar stays where the single-edge choice put it.
        edge = entry->edge;
        frac = fractionText(entry->fraction);
        fromCache = true;
    }
    const QString raw = toolbarRawFraction(edge, dragX, multi, frac);
    const FractionBounds bounds =
        fractionBoundsForEdge(edge, parseFraction(engine.mainGetLocalOption(kDragLeftOption), 0.0),
                              parseFraction(engine.mainGetLocalOption(kDragRightOption), 1.0));
    // Parsed with 0.5 as fallback, then clamped into the edge's bounds, e.g. a stored 1.3 with
    // bounds 0 and 1 becomes 1.0.
    const double fraction = std::min(std::max(parseFraction(raw, 0.5), bounds.low), bounds.high);
    // A drag started while the reads were awaited wins: the result is dropped and the sync is
    // deferred.
    if (m_dragging || epoch != m_dragEpoch) {
        deferDockingOptionsSync();
        co_return;
    }
    m_dockEdge = edge;
    m_dockFraction = fraction;
    m_multiEdgeDock = multi;
    m_dockingReady = true;
    cacheToolbarDockingOptions(m_ctx, edge, multi, session, fraction);
    m_pendingDockingSync = false;
    // The toggles are read once a place is known, by whichever sync applied first: a page
    // update may overtake the first one.
    if (m_state && !m_state->initialized.value()) {
        runDetached(m_state->init(session), QStringLiteral("Failed to read the toolbar's toggles: "));
    }
    // A place from the single-edge setting or from the cache is written back, so the stored edge
    // and fraction match what is shown.
    if (!multi || fromCache) {
        storeForPeer(engine, session, QStringLiteral("remote-menubar-edge"), toolbarEdgeName(edge));
        storeForPeer(engine, session, QStringLiteral("remote-menubar-frac"), fractionText(fraction));
    }
    rebuild();
}
