#include "desktop/widgets/remote_toolbar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include "common/detached.h"
#include "common/options.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/peer_info_compat.h"
#include "models/toolbar_state.h"

namespace {

const QColor kAccent(0xFF2C8CFFu);
const QColor kAccentHover(0xFF0071FFu);
const QColor kInactive(0xFF5F6368u);
const QString kMultiEdgeOption = QStringLiteral("allow-multi-edge-toolbar-dock");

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
    return collapsed ? QStringLiteral("toolbar_down") : QStringLiteral("toolbar_up");
}

} // namespace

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
    m_debouncerHide = Debouncer<int>(ctx.clock(), autoHideMs, 0, [self](const int&) {
        if (self) {
            self->autoHideElapsed();
        }
    });

    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_row = new QFrame(this);
    m_row->setObjectName(QStringLiteral("toolbarRow"));
    m_row->setStyleSheet(QStringLiteral("#toolbarRow { background: palette(window); border: 1px solid #33000000;"
                                        " border-radius: 4px; }"));
    auto* rowLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_row);
    rowLayout->setContentsMargins(4, 2, 4, 2);
    rowLayout->setSpacing(2);
    m_pin = iconButton(m_row, QStringLiteral("toolbarPin"));
    m_mobile = iconButton(m_row, QStringLiteral("toolbarMobileActions"));
    rowLayout->addWidget(m_pin);
    rowLayout->addWidget(m_mobile);

    m_bar = new QFrame(this);
    m_bar->setObjectName(QStringLiteral("showHideBar"));
    m_barLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_bar);
    m_barLayout->setContentsMargins(0, 0, 0, 0);
    m_barLayout->setSpacing(0);
    m_grip = new QLabel(m_bar);
    m_grip->setObjectName(QStringLiteral("toolbarDragHandle"));
    m_grip->setCursor(Qt::OpenHandCursor);
    m_fullscreen = iconButton(m_bar, QStringLiteral("toolbarFullscreen"));
    m_minimize = iconButton(m_bar, QStringLiteral("toolbarMinimize"));
    m_collapse = iconButton(m_bar, QStringLiteral("toolbarCollapse"));
    for (QWidget* w : {static_cast<QWidget*>(m_grip), static_cast<QWidget*>(m_fullscreen),
                       static_cast<QWidget*>(m_minimize), static_cast<QWidget*>(m_collapse)}) {
        m_barLayout->addWidget(w);
    }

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
    connect(m_collapse, &QToolButton::clicked, this, [this] {
        if (m_state && m_ffi) {
            m_state->switchCollapse(m_ffi->sessionId());
        }
    });

    for (ObservableBool* o : {&state.initialized, &state.collapse, &state.hide, &state.pinObservable(),
                              &ffi.dialogManager.mobileActionsOverlayVisible}) {
        connect(o, &ObservableBool::valueChanged, this, &RemoteToolbar::rebuild);
    }
    connect(&ffi.ffiModel, &FfiModel::changed, this, &RemoteToolbar::rebuild);
    connect(&ctx.stateGlobal(), &StateGlobal::fullscreenChanged, this, &RemoteToolbar::rebuild);
    page->installEventFilter(this);

    if (m_hover.registerHandler) {
        m_hover.registerHandler(m_hoverKey, [self](bool over) {
            if (!self) {
                return;
            }
            if (over) {
                self->triggerAutoHide();
            }
            self->m_cursorOverImage = over;
        });
    }

    // The first docking sync, then the toggles, once the page has drawn its first frame.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) {
                return;
            }
            runDetached(self->syncDockingOptions(true), QStringLiteral("Failed to read the toolbar's place: "));
        },
        Qt::QueuedConnection);
    rebuild();
}

RemoteToolbar::~RemoteToolbar()
{
    ++m_dockingSyncGeneration;
    if (m_page && m_hover.unregisterHandler) {
        m_hover.unregisterHandler(m_hoverKey);
    }
}

bool RemoteToolbar::shown() const
{
    return m_pageAllows && m_state && m_state->initialized.value() && m_dockingReady && !m_state->hide.value();
}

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
    if (allows != m_pageAllows) {
        m_pageAllows = allows;
        rebuild();
    }
}

void RemoteToolbar::triggerAutoHide()
{
    m_debouncerHide.setValue(m_debouncerHide.value() + 1);
}

void RemoteToolbar::autoHideElapsed()
{
    if (!m_state || m_state->pin()) {
        return;
    }
    if (!m_state->collapse.value() && m_cursorOverImage && !m_dragging) {
        // Only the flag: the session's "collapse_toolbar" stays as the user left it.
        m_state->collapse.setValue(true);
    }
}

bool RemoteToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void RemoteToolbar::rebuild()
{
    if (!m_state || !m_ffi) {
        return;
    }
    if (!shown()) {
        hide();
        return;
    }
    const bool collapsed = m_state->collapse.value();
    const bool horizontal = isHorizontalEdge(m_dockEdge);
    const bool barFirst = m_dockEdge == ToolbarEdge::bottom || m_dockEdge == ToolbarEdge::right;
    // The bar lies on the side facing the middle of the window.
    m_layout->setDirection(horizontal ? (barFirst ? QBoxLayout::BottomToTop : QBoxLayout::TopToBottom)
                                      : (barFirst ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight));
    m_layout->removeWidget(m_row);
    m_layout->removeWidget(m_bar);
    m_layout->addWidget(m_row, 0, Qt::AlignCenter);
    m_layout->addWidget(m_bar, 0, Qt::AlignCenter);
    static_cast<QBoxLayout*>(m_row->layout())
        ->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_barLayout->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_row->setVisible(!collapsed);

    const bool pinned = m_state->pin();
    setIcon(m_pin, pinned ? QStringLiteral("pinned") : QStringLiteral("unpinned"), pinned ? kAccent : kInactive, 20);
    m_pin->setToolTip(translate(m_ctx, pinned ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar")));
    const bool android = m_ffi->ffiModel.pi.platform == QLatin1String("Android");
    m_mobile->setVisible(android);
    const bool mobileOn = m_ffi->dialogManager.mobileActionsOverlayVisible.value();
    setIcon(m_mobile, QStringLiteral("actions_mobile"), mobileOn ? kAccent : kInactive, 20);
    m_mobile->setToolTip(translate(m_ctx, QStringLiteral("Mobile Actions")));

    // Radius 5 on the two corners facing the middle of the window.
    static const char* const kCorners[] = {
        "border-bottom-left-radius: 5px; border-bottom-right-radius: 5px;",
        "border-top-left-radius: 5px; border-bottom-left-radius: 5px;",
        "border-top-left-radius: 5px; border-top-right-radius: 5px;",
        "border-top-right-radius: 5px; border-bottom-right-radius: 5px;",
    };
    m_bar->setStyleSheet(QStringLiteral("#showHideBar { background: palette(window); border: 1px solid #33000000; %1 }"
                                        " QToolButton { padding: 0; border: none; background: transparent; }"
                                        " QToolButton:hover { background: rgba(44, 140, 255, 38); }")
                             .arg(QLatin1String(kCorners[int(m_dockEdge)])));
    if (horizontal) {
        m_bar->setFixedHeight(kBarThickness);
        m_bar->setMaximumWidth(QWIDGETSIZE_MAX);
        m_bar->setMinimumWidth(0);
    } else {
        m_bar->setFixedWidth(kBarThickness);
        m_bar->setMaximumHeight(QWIDGETSIZE_MAX);
        m_bar->setMinimumHeight(0);
    }
    m_grip->setPixmap(app_icons::pixmap(horizontal ? QStringLiteral("drag_dots") : QStringLiteral("drag_lines"),
                                        kInactive, kBarThickness, devicePixelRatioF()));
    const bool full = m_ctx.stateGlobal().fullscreen();
    setIcon(m_fullscreen, full ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen"), kInactive,
            kBarThickness);
    m_fullscreen->setToolTip(translate(m_ctx, full ? QStringLiteral("Exit Fullscreen") : QStringLiteral("Fullscreen")));
    m_minimize->setVisible(full);
    setIcon(m_minimize, QStringLiteral("minus"), kInactive, kBarThickness);
    m_minimize->setToolTip(translate(m_ctx, QStringLiteral("Minimize")));
    setIcon(m_collapse, collapseArrow(m_dockEdge, collapsed), kInactive, kBarThickness);
    m_collapse->setToolTip(translate(m_ctx, collapsed ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar")));
    m_bar->setVisible(!m_dragging);

    if (!collapsed && !m_dragging) {
        triggerAutoHide();
    }
    show();
    raise();
    place();
}

void RemoteToolbar::place()
{
    if (!m_page || isHidden()) {
        return;
    }
    m_layout->activate();
    const QSize size = sizeHint();
    const QPointF at = toolbarOffsetForEdge(m_dockEdge, m_page->size(), size, m_dockFraction);
    setGeometry(QRect(at.toPoint(), size));
}

QCoro::Task<void> RemoteToolbar::syncDockingOptions(bool force)
{
    const int g = ++m_dockingSyncGeneration;
    if (m_dragging) {
        m_pendingDockingSync = true;
        co_return;
    }
    if (!m_ffi) {
        co_return;
    }
    const int epoch = m_dragEpoch;
    const QUuid session = m_ffi->sessionId();
    const bool multi = mainGetLocalBoolOptionSync(m_ctx, kMultiEdgeOption);
    if (!force && multi == m_multiEdgeDock && m_dockingReady) {
        m_pendingDockingSync = false;
        co_return;
    }
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    QPointer<RemoteToolbar> self(this);
    const QString frac = (co_await engine.sessionGetOption(session, QStringLiteral("remote-menubar-frac"))).value_or(QString());
    if (!self || g != m_dockingSyncGeneration) {
        co_return;
    }
    const QString dragX = (co_await engine.sessionGetOption(session, QStringLiteral("remote-menubar-drag-x"))).value_or(QString());
    if (!self || g != m_dockingSyncGeneration) {
        co_return;
    }
    ToolbarEdge edge = ToolbarEdge::top;
    if (multi) {
        const QString name = (co_await engine.sessionGetOption(session, QStringLiteral("remote-menubar-edge"))).value_or(QString());
        if (!self || g != m_dockingSyncGeneration) {
            co_return;
        }
        edge = toolbarEdgeFromName(name);
    }
    const QString raw = toolbarRawFraction(edge, dragX, multi, frac);
    const FractionBounds bounds =
        fractionBoundsForEdge(edge, parseFraction(engine.mainGetLocalOption(QStringLiteral("remote-menubar-drag-left")), 0.0),
                              parseFraction(engine.mainGetLocalOption(QStringLiteral("remote-menubar-drag-right")), 1.0));
    const double fraction = std::min(std::max(parseFraction(raw, 0.5), bounds.low), bounds.high);
    if (m_dragging || epoch != m_dragEpoch) {
        m_pendingDockingSync = true;
        co_return;
    }
    m_dockEdge = edge;
    m_dockFraction = fraction;
    m_multiEdgeDock = multi;
    m_dockingReady = true;
    m_pendingDockingSync = false;
    // The toggles are read once the place is known, by whichever sync applied first: a page
    // update may overtake the first one.
    if (m_state && !m_state->initialized.value()) {
        runDetached(m_state->init(session), QStringLiteral("Failed to read the toolbar's toggles: "));
    }
    if (!multi) {
        runDetached(engine.sessionPeerOption(session, QStringLiteral("remote-menubar-edge"), toolbarEdgeName(edge)),
                    QStringLiteral("Failed to store the toolbar's edge: "));
        runDetached(engine.sessionPeerOption(session, QStringLiteral("remote-menubar-frac"), fractionText(fraction)),
                    QStringLiteral("Failed to store the toolbar's place: "));
    }
    rebuild();
}
