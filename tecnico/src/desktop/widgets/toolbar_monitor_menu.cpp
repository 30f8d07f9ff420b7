/*
 * Builds the toolbar's display choosers from the session's peer info. The monitor menu shows
 * either one button per display on the toolbar or a dropdown whose icon is a drawn layout map; the
 * two switch buttons step to the next display. Pictures are painted here at the widget's device
 * pixel ratio, with numbers drawn over an icon or over each display's box. Each refresh first
 * checks that the session still exists and that privacy mode permits switching, then either hides
 * the widget or rebuilds its look. Presses go through onMonitorPressed or cycleNext, and closures
 * hold the session as a QPointer, so a press after it is gone does nothing.
 */
#include "desktop/widgets/toolbar_monitor_menu.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "common/detached.h"
#include "common/options.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/monitor_menu_rules.h"
#include "models/session_shortcut_actions.h"

namespace {

const QColor kMapBorder(fixed_colors::kGrey500);
const QString kShowMonitorsToolbar = QStringLiteral("show_monitors_toolbar");
const QString kAllowMainSwitch = QStringLiteral("allow-monitor-switch-main-toolbar");
const QString kAllowMinSwitch = QStringLiteral("allow-monitor-switch-min-toolbar");

MonitorCycle cycleOf(const FFI& ffi)
{
    // The cycle's total is the size of the display list, not displaysCount, and it starts at the
    // current display.
    return MonitorCycle{int(ffi.ffiModel.pi.displays.size()), ffi.ffiModel.pi.currentDisplay};
}

QString cycleTooltip(WindowContext& ctx, const MonitorCycle& c)
{
    // The translated text gets the cycle's label and total appended in brackets, untranslated, as
    // " (label/total)".
    return translate(ctx, QStringLiteral("Switch display")) +
           QStringLiteral(" (%1/%2)").arg(c.label()).arg(c.total);
}

void cycleNext(FFI& ffi)
{
    // Does nothing when the cycle yields no next display. Otherwise it opens that display with the
    // dropdown flag false, since both buttons that use this sit outside a dropdown.
    if (const std::optional<int> next = cycleOf(ffi).next()) {
        openSessionDisplay(ffi, *next, false);
    }
}

// A picture with a bold text over it; `lift` moves the pair up by that share of the free room.
QPixmap labelled(const QPixmap& base, QSizeF size, const QString& text, const QColor& color, int pixelSize,
                 qreal ratio, double lift)
{
    // The pixmap is allocated in device pixels and tagged with the ratio, so all painting below
    // works in the logical units of `size`.
    QPixmap out((size * ratio).toSize());
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF b = base.deviceIndependentSize();
    // dy is zero or negative, so the picture and the text move up together. A 32-high base in a
    // 32-high space leaves no free room, so dy is 0. A 24-high base with lift 0.125 gives dy =
    // -0.125 * 8 / 2 = -0.5.
    const double dy = -lift * (size.height() - b.height()) / 2;
    p.drawPixmap(QPointF((size.width() - b.width()) / 2, (size.height() - b.height()) / 2 + dy), base);
    QFont f = p.font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(color);
    // The text rect is the whole area, moved up by dy and by a further 4% of the height; the text
    // is centred in it.
    p.drawText(QRectF(QPointF(0, dy + size.height() * -0.04), size), Qt::AlignCenter, text);
    return out;
}

} // namespace

bool monitorSwitchAllowed(FFI& ffi)
{
    // Every refresh in this file checks this before showing anything.
    return !privacyBlocksDisplaySwitch(ffi);
}

void onMonitorPressed(FFI& ffi, int index, bool inDropdown)
{
    // The dismiss callback runs before the current-display check. So pressing the current display
    // in the dropdown still dismisses the menu, but it opens nothing.
    if (inDropdown) {
        menuDismissCallback(&ffi);
    }
    if (index == ffi.ffiModel.pi.currentDisplay) {
        return;
    }
    openSessionDisplay(ffi, index, inDropdown);
}

QPixmap monitorMapPicture(const MonitorMap& map, int current, const QColor& fill, qreal ratio)
{
    // The width is the map's width but at least 1, so the pixmap is never empty. The height is
    // fixed at 32 logical pixels whatever the map's height.
    const QSizeF size(std::max(map.size.width(), 1.0), 32);
    QPixmap out((size * ratio).toSize());
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The map is centred over the 32-high space.
    p.translate(0, (size.height() - map.size.height()) / 2);
    // Box i is display i: it is labelled i+1 and is filled only when i equals `current`. A current
    // index that matches no box leaves every box white.
    for (int i = 0; i < map.boxes.size(); ++i) {
        const MonitorMap::Box& box = map.boxes.at(i);
        const bool isCurrent = i == current;
        p.fillRect(box.rect, isCurrent ? fill : QColor(Qt::white));
        p.setPen(QPen(kMapBorder, 1));
        // The outline is inset by half a pixel, so the 1-pixel pen falls inside the box instead of
        // straddling its edge.
        p.drawRect(box.rect.adjusted(0.5, 0.5, -0.5, -0.5));
        QFont f = p.font();
        // The font size is the box's own, clamped to at least 1 pixel, because QFont does not
        // accept a pixel size of zero or less.
        f.setPixelSize(std::max(1, int(box.fontSize)));
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(isCurrent ? QColor(Qt::white) : toolbar_theme::kInactive);
        p.drawText(box.rect, Qt::AlignCenter, QString::number(i + 1));
    }
    return out;
}

namespace {

// One display (or all of them, -1) as a button: on the toolbar or in the dropdown.
IconMenuButton* displayButton(WindowContext& ctx, FFI& ffi, int index, bool onToolbar, int quarterTurns,
                              QWidget* parent, std::function<void()> pressed)
{
    // Index -1 is drawn as the layout map and is as wide as it. Any other index is the screen icon
    // with its 1-based number. The accent colour goes to whichever index equals pi.currentDisplay.
    // Only buttons in the dropdown get margins and a tooltip.
    auto* b = new IconMenuButton(ctx, parent);
    b->setObjectName(QStringLiteral("monitorButton%1").arg(index));
    const PeerInfo& pi = ffi.ffiModel.pi;
    const bool isCurrent = index == pi.currentDisplay;
    IconMenuButton::Look look;
    look.color = isCurrent ? toolbar_theme::kAccent : toolbar_theme::kInactive;
    look.hoverColor = isCurrent ? toolbar_theme::kAccentHover : toolbar_theme::kHoverInactive;
    if (!onToolbar) {
        look.hMargin = 6;
        look.vMargin = 12;
        look.tooltip = index == -1 ? translate(ctx, QStringLiteral("All monitors"))
                                   : translate(ctx, QStringLiteral("#{%1} monitor").arg(index + 1));
        // The tooltip was translated above, so the button is told not to translate it again.
        look.translateTooltip = false;
    }
    look.quarterTurns = quarterTurns;
    const qreal ratio = b->devicePixelRatioF();
    if (index == -1) {
        const MonitorMap map = monitorMap(pi.displays, ffi.ffiModel.globalDisplaysRect());
        look.picture = monitorMapPicture(map, pi.currentDisplay, toolbar_theme::kAccent, ratio);
        // The width rounds the map's width up, with a minimum of 1: a map 47.2 wide gives 48.
        look.width = std::max(1, int(std::ceil(map.size.width())));
    } else {
        look.picture = labelled(app_icons::pixmap(QStringLiteral("screen"), Qt::white, 32, ratio), QSizeF(32, 32),
                                QString::number(index + 1), isCurrent ? toolbar_theme::kAccent : toolbar_theme::kInactive,
                                12, ratio, 0.125);
    }
    b->setLook(look);
    // The press closure is connected with the button as its context, so it goes away with the
    // button.
    QObject::connect(b, &QToolButton::clicked, b, std::move(pressed));
    return b;
}

// Lists 0..n-1, then adds -1 (all displays) only when the peer supports multiple UI sessions and
// has more than one display. Three displays give 0, 1, 2, -1; one display gives just 0.
QList<int> displayIndexes(const FFI& ffi)
{
    QList<int> out;
    const int n = int(ffi.ffiModel.pi.displays.size());
    for (int i = 0; i < n; ++i) {
        out << i;
    }
    if (ffi.ffiModel.pi.isSupportMultiUiSession && n > 1) {
        out << -1;
    }
    return out;
}

// Runs detached, so it takes a QPointer and checks it before awaiting. The option is stored as "Y"
// or "N".
QCoro::Task<void> setIndividualWindows(QPointer<FFI> ffi, bool on)
{
    if (ffi) {
        co_await ffi->context().engine().sessionSetDisplaysAsIndividualWindows(ffi->sessionId(),
                                                                               on ? QStringLiteral("Y") : QStringLiteral("N"));
    }
}

// Rebuilt each time the dropdown asks for its entries. It holds a widget row of display buttons.
// On peers that support multiple UI sessions, it adds a divider and an individual-windows checkbox
// whose state is read from the engine at that moment.
std::vector<ToolbarMenuEntry> monitorSubmenu(WindowContext& ctx, FFI& ffi, IconSubmenuButton& button)
{
    std::vector<ToolbarMenuEntry> entries;
    QPointer<FFI> bundle(&ffi);
    QPointer<IconSubmenuButton> owner(&button);
    WindowContext* c = &ctx;
    // The row factory may run later than this call, so it captures QPointers and returns null once
    // the session is gone.
    entries.push_back({MenuWidgetEntry{[c, bundle, owner](QWidget* parent) -> QWidget* {
        if (!bundle) {
            return nullptr;
        }
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("monitorDropdownRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int index : displayIndexes(*bundle)) {
            layout->addWidget(displayButton(*c, *bundle, index, false, 0, row, [bundle, owner, index] {
                // The dropdown closes before the display opens. The owner or the session may be
                // gone by the time of the press, which is why each is checked.
                if (owner && owner->dropdown()) {
                    owner->dropdown()->close();
                }
                if (bundle) {
                    onMonitorPressed(*bundle, index, true);
                }
            }));
        }
        return row;
    }}});
    if (ffi.ffiModel.pi.isSupportMultiUiSession) {
        entries.push_back({MenuDivider{}});
        // Only an explicit "Y" counts as on; an absent value or any other string reads as off.
        const bool on = ctx.engine().sessionGetDisplaysAsIndividualWindows(ffi.sessionId()) ==
                        std::optional<QString>(QStringLiteral("Y"));
        entries.push_back({CkbMenuButton{translate(ctx, QStringLiteral("Show displays as individual windows")), on,
                                          [bundle](bool v) {
                                              // The store runs detached, and the message prefix
                                              // given here goes with any failure.
                                              runDetached(setIndividualWindows(bundle, v),
                                                          QStringLiteral("Failed to store the individual windows: "));
                                          }}});
    }
    return entries;
}

} // namespace

// The layout holds the dropdown first; refresh adds the per-display buttons after it and changes
// the direction for vertical edges. The entries callback yields no entries once the session is
// gone.
MonitorMenu::MonitorMenu(WindowContext& ctx, FFI& ffi, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_ffi(&ffi)
{
    setObjectName(QStringLiteral("monitorMenu"));
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    WindowContext* c = &ctx;
    QPointer<FFI> bundle(&ffi);
    m_dropdown = new IconSubmenuButton(
        ctx, &ffi, QStringLiteral("Select Monitor"),
        IconSubmenuButton::Entries([c, bundle](IconSubmenuButton& b) {
            return bundle ? monitorSubmenu(*c, *bundle, b) : std::vector<ToolbarMenuEntry>{};
        }),
        this);
    m_dropdown->setObjectName(QStringLiteral("monitorDropdown"));
    m_dropdown->setMenuStyle(
        QStringLiteral(" QMenu { padding-left: 6px; padding-right: 6px; padding-top: 0; padding-bottom: 0; }"));
    m_layout->addWidget(m_dropdown);
}

void MonitorMenu::clearButtons()
{
    for (IconMenuButton* b : std::as_const(m_buttons)) {
        // A press of one of them switches the display, which rebuilds the row inside its click.
        m_layout->removeWidget(b);
        // Removal and hiding take effect at once. deleteLater defers destruction until control
        // returns to the event loop, so a button still inside its click handler is not destroyed
        // under it.
        b->hide();
        b->deleteLater();
    }
    m_buttons.clear();
}

void MonitorMenu::refresh(ToolbarEdge edge)
{
    if (!m_ffi) {
        return;
    }
    FFI& ffi = *m_ffi;
    const PeerInfo& pi = ffi.ffiModel.pi;
    clearButtons();
    // Old buttons are cleared before this early return, so a hidden menu keeps none. The menu
    // needs a displaysCount of at least 2.
    if (!monitorSwitchAllowed(ffi) || pi.displaysCount < 2) {
        hide();
        return;
    }
    // Turned with a vertical toolbar: three quarter turns on the right edge, one on the left.
    const int turns = edge == ToolbarEdge::right ? 3 : edge == ToolbarEdge::left ? 1 : 0;
    const bool vertical = !isHorizontalEdge(edge);
    // Vertical edges stack top to bottom, except the right edge, which runs bottom to top
    // alongside its three quarter turns.
    m_layout->setDirection(vertical ? (edge == ToolbarEdge::right ? QBoxLayout::BottomToTop : QBoxLayout::TopToBottom)
                                    : QBoxLayout::LeftToRight);
    // Only the exact value "Y" puts one button per display on the toolbar; any other value shows
    // the dropdown with a map icon.
    const bool onToolbar = m_ctx.engine().mainGetUserDefaultOption(kShowMonitorsToolbar) == QLatin1String("Y");
    m_dropdown->setVisible(!onToolbar);
    if (onToolbar) {
        QPointer<FFI> bundle(m_ffi);
        for (int index : displayIndexes(ffi)) {
            IconMenuButton* b = displayButton(m_ctx, ffi, index, true, turns, this, [bundle, index] {
                if (bundle) {
                    onMonitorPressed(*bundle, index, false);
                }
            });
            m_buttons << b;
            m_layout->addWidget(b);
        }
    } else {
        const MonitorMap map = monitorMap(pi.displays, ffi.ffiModel.globalDisplaysRect());
        IconMenuButton::Look look = m_dropdown->look();
        // The dropdown's own map fills the current display with translucent black, not with the
        // accent colour used by the map button inside the dropdown.
        look.picture = monitorMapPicture(map, pi.currentDisplay, QColor(0, 0, 0, 97), devicePixelRatioF());
        // The asset is cleared, so only the drawn picture is left in the look.
        look.asset.clear();
        look.width = std::max(1, int(std::ceil(map.size.width())));
        look.quarterTurns = turns;
        m_dropdown->setLook(look);
    }
    show();
}

MainMonitorSwitchButton::MainMonitorSwitchButton(WindowContext& ctx, FFI& ffi, QWidget* parent)
    : IconMenuButton(ctx, parent)
    , m_ffi(&ffi)
{
    setObjectName(QStringLiteral("mainMonitorSwitch"));
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_ffi) {
            cycleNext(*m_ffi);
        }
    });
}

void MainMonitorSwitchButton::refresh()
{
    if (!m_ffi) {
        return;
    }
    FFI& ffi = *m_ffi;
    const MonitorCycle cycle = cycleOf(ffi);
    // Hidden unless all of these hold: switching is allowed, displaysCount exceeds 1, the local
    // main-switch option is on, and the cycle over the display list has at least 2 entries. The
    // two counts come from different fields, which is why both are checked.
    if (!monitorSwitchAllowed(ffi) || ffi.ffiModel.pi.displaysCount <= 1 ||
        !mainGetLocalBoolOptionSync(m_ctx, kAllowMainSwitch) || cycle.total < 2) {
        hide();
        return;
    }
    Look look;
    look.tooltip = cycleTooltip(m_ctx, cycle);
    look.translateTooltip = false;
    const qreal ratio = devicePixelRatioF();
    // A black label over a white 32-pixel icon, unlike the minimized button's white label over an
    // accent icon.
    look.picture = labelled(app_icons::pixmap(QStringLiteral("display_switcher"), Qt::white, 32, ratio), QSizeF(32, 32),
                            cycle.label(), Qt::black, 11, ratio, 0.125);
    setLook(look);
    show();
}

MinimizedMonitorSwitchButton::MinimizedMonitorSwitchButton(WindowContext& ctx, FFI& ffi, QWidget* parent)
    : QToolButton(parent)
    , m_ctx(ctx)
    , m_ffi(&ffi)
{
    setObjectName(QStringLiteral("minimizedMonitorSwitch"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setIconSize(QSize(20, 20));
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_ffi) {
            cycleNext(*m_ffi);
        }
    });
}

void MinimizedMonitorSwitchButton::refresh(bool collapsed)
{
    if (!m_ffi) {
        return;
    }
    FFI& ffi = *m_ffi;
    const MonitorCycle cycle = cycleOf(ffi);
    // Shown only on the collapsed bar, and only when both the main-switch and the minimized-switch
    // options are on, so turning off the main switch hides this button as well.
    if (!collapsed || !mainGetLocalBoolOptionSync(m_ctx, kAllowMainSwitch) ||
        !mainGetLocalBoolOptionSync(m_ctx, kAllowMinSwitch) || cycle.total <= 1 || !monitorSwitchAllowed(ffi)) {
        hide();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The icon is redrawn on each refresh, so the label follows the current display.
    setIcon(QIcon(labelled(app_icons::pixmap(QStringLiteral("display_switcher"), toolbar_theme::kAccent, 20, ratio),
                           QSizeF(20, 20), cycle.label(), Qt::white, 9, ratio, 0.125)));
    setToolTip(cycleTooltip(m_ctx, cycle));
    show();
}
