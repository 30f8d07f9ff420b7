/*
 * Builds the session toolbar's dropdowns and icon buttons. A ToolbarDropdown turns each
 * ToolbarMenuEntry variant into a QAction, a nested dropdown, a separator or a widget row. An
 * IconSubmenuButton owns one dropdown and fills it either on each aboutToShow, from a synchronous
 * callback, or through a coroutine whose end opens the dropdown. While a dropdown is open,
 * hovering records the pointer in the session window's coordinates through the FFI's input model,
 * and activating an entry first calls menuDismissCallback. IconMenuButton paints a rounded square
 * from its Look and counts presses only inside that square.
 */
#include "desktop/widgets/remote_toolbar_buttons.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QWidgetAction>

#include <utility>

#include "common/detached.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "models/ffi_bundle.h"

namespace {

// Entries that must not close their dropdown when activated.
constexpr const char* kKeepOpen = "ondaroKeepOpen";
// The group value a radio entry was built with: radios of one group share it.
constexpr const char* kRadioGroup = "ondaroRadioGroup";

} // namespace

namespace toolbar_theme {

QColor borderColor(const QWidget* w)
{
    return MyTheme::color(w).border;
}

QColor dividerColor(const QWidget* w)
{
    return MyTheme::color(w).divider;
}

QString defaultMenuStyle(const QWidget* w)
{
    // QString::arg always replaces the lowest-numbered placeholder left, so the arguments fill %1
    // to %9 in order even though %9 appears before %7 in the text; the separator margin is half of
    // kDividerSpaceToAction, 8 / 2 = 4 px above and below.
    return QStringLiteral("QMenu { border: 1px solid %1; border-radius: %2px; padding: %3px %4px %5px %6px; }"
                          " QMenu::item { min-height: 32px; min-width: 64px; padding: 0 12px; border-radius: 3px; }"
                          " QMenu::item:disabled { color: %9; }"
                          " QMenu::separator { height: 1px; background: %7; margin: %8px 0; }")
        .arg(borderColor(w).name(QColor::HexArgb))
        .arg(kMenuBorderRadius)
        .arg(kMenuPadding.top())
        .arg(kMenuPadding.right())
        .arg(kMenuPadding.bottom())
        .arg(kMenuPadding.left())
        .arg(dividerColor(w).name(QColor::HexArgb))
        .arg(kDividerSpaceToAction / 2)
        .arg(MyTheme::textRoleColor(TextRole::disabled, MyTheme::isDark(w)).name(QColor::HexArgb));
}

} // namespace toolbar_theme

void menuDismissCallback(FFI* ffi)
{
    // A null FFI makes dismissing a no-op, so entries built for a session that has gone still run
    // their handlers.
    if (ffi) {
        ffi->inputModel.refreshMousePos();
    }
}

ToolbarDropdown::ToolbarDropdown(FFI* ffi, QWidget* anchor, QWidget* parent)
    : QMenu(parent)
    , m_ffi(ffi)
    , m_anchor(anchor)
{
    // Tracking makes mouseMoveEvent fire without a pressed button, which trackPointer needs for
    // plain hovering.
    setMouseTracking(true);
    restyle();
    // The theme may have changed since the last opening.
    connect(this, &QMenu::aboutToShow, this, &ToolbarDropdown::restyle);
}

void ToolbarDropdown::setExtraStyle(const QString& styleSheet)
{
    m_extraStyle = styleSheet;
    restyle();
}

void ToolbarDropdown::restyle()
{
    const QString sheet = toolbar_theme::defaultMenuStyle(m_anchor) + m_extraStyle;
    // restyle runs at every opening, so an unchanged sheet is not set again and the menu is not
    // re-polished for nothing.
    if (sheet != styleSheet()) {
        setStyleSheet(sheet);
    }
}

void ToolbarDropdown::setEntries(const std::vector<ToolbarMenuEntry>& entries)
{
    // clear() deletes the actions and the rows' widgets; nested menus are children of their own.
    clear();
    // Only direct children are removed: each nested dropdown is the parent of its own nested ones,
    // which go with it, and deleteLater defers the deletion to the event loop.
    for (auto* sub : findChildren<ToolbarDropdown*>(Qt::FindDirectChildrenOnly)) {
        sub->deleteLater();
    }
    for (const ToolbarMenuEntry& e : entries) {
        addEntry(e);
    }
}

void ToolbarDropdown::addEntry(const ToolbarMenuEntry& entry)
{
    // Handlers capture this QPointer copy, so one that runs after the FFI is destroyed passes null
    // to menuDismissCallback.
    QPointer<FFI> ffi = m_ffi;
    if (const auto* b = std::get_if<ToolbarMenuButton>(&entry.kind)) {
        auto* a = new QAction(b->trailingIcon, b->label, this);
        // An entry without a callback is disabled and cannot be triggered; the lambda still checks
        // before calling.
        a->setEnabled(bool(b->onPressed));
        connect(a, &QAction::triggered, this, [ffi, on = b->onPressed] {
            menuDismissCallback(ffi);
            if (on) {
                on();
            }
        });
        addAction(a);
    } else if (const auto* c = std::get_if<CkbMenuButton>(&entry.kind)) {
        auto* a = new QAction(c->label, this);
        a->setCheckable(true);
        a->setChecked(c->value);
        a->setEnabled(bool(c->onChanged));
        // The lambda keeps the value shown at build time and passes its negation, e.g. an entry
        // built with value false calls onChanged(true); what the entry shows changes only through
        // a rebuild.
        connect(a, &QAction::triggered, this, [ffi, on = c->onChanged, value = c->value] {
            menuDismissCallback(ffi);
            if (on) {
                on(!value);
            }
        });
        addAction(a);
    } else if (const auto* r = std::get_if<RdoMenuButton>(&entry.kind)) {
        auto* a = new QAction(r->label, this);
        a->setCheckable(true);
        a->setChecked(r->value == r->groupValue);
        a->setEnabled(bool(r->onChanged) && r->enabled);
        a->setData(r->value);
        // The keep-open flag is read by triggerKeepingOpen on release, Return, Enter or Space.
        a->setProperty(kKeepOpen, !r->closeOnActivate);
        a->setProperty(kRadioGroup, r->groupValue);
        connect(a, &QAction::triggered, this,
                [this, a, ffi, on = r->onChanged, value = r->value, close = r->closeOnActivate] {
                    if (close) {
                        menuDismissCallback(ffi);
                    }
                    // A radio stays selected when chosen again, and moves the selection when it
                    // stays open.
                    const QVariant group = a->property(kRadioGroup);
                    // Only this dropdown's own actions are scanned, so radios in a nested dropdown
                    // with the same group value are left as they are.
                    for (QAction* other : actions()) {
                        if (other->property(kRadioGroup) == group) {
                            other->setChecked(other == a);
                        }
                    }
                    if (on) {
                        on(value);
                    }
                });
        addAction(a);
    } else if (const auto* s = std::get_if<SubmenuButton>(&entry.kind)) {
        // The nested dropdown shares the FFI and anchor, so its hovers are recorded in the same
        // session window; it is a child of this dropdown and is removed by the next setEntries.
        auto* sub = new ToolbarDropdown(m_ffi, m_anchor, this);
        sub->setTitle(s->label);
        sub->setEntries(s->entries);
        addMenu(sub);
    } else if (std::holds_alternative<MenuDivider>(entry.kind)) {
        addSeparator();
    } else if (const auto* w = std::get_if<MenuWidgetEntry>(&entry.kind)) {
        // A widget entry without a factory, or whose factory returns null, adds nothing, and its
        // unused action is deleted.
        if (!w->factory) {
            return;
        }
        auto* a = new QWidgetAction(this);
        QWidget* row = w->factory(this);
        if (!row) {
            delete a;
            return;
        }
        // Hovering anywhere over the row records the pointer, its buttons and slider too: a
        // move over a widget without tracking would not reach the row.
        QList<QWidget*> tracked = row->findChildren<QWidget*>();
        tracked.prepend(row);
        for (QWidget* w : std::as_const(tracked)) {
            w->setMouseTracking(true);
            // The filter only observes: eventFilter records the position and then returns QMenu's
            // own answer.
            w->installEventFilter(this);
        }
        a->setDefaultWidget(row);
        addAction(a);
    }
}

void ToolbarDropdown::trackPointer(QPointF globalPosition)
{
    // Without the FFI, the anchor or the anchor's window there is nowhere to record the position,
    // so nothing is recorded.
    if (!m_ffi || !m_anchor || !m_anchor->window()) {
        return;
    }
    // The dropdown is a window of its own: the position is recorded in the session window's.
    m_ffi->inputModel.mouse().lastMousePos = m_anchor->window()->mapFromGlobal(globalPosition);
}

void ToolbarDropdown::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves over an entry are recorded; moves over the dropdown's padding are not.
    if (actionAt(event->position().toPoint())) {
        trackPointer(event->globalPosition());
    }
    QMenu::mouseMoveEvent(event);
}

bool ToolbarDropdown::triggerKeepingOpen(QAction* action)
{
    // Returns false for every entry that closes its dropdown, so QMenu's usual trigger-and-close
    // handles those, while trigger() here emits triggered and leaves the dropdown open.
    if (!action || !action->isEnabled() || !action->property(kKeepOpen).toBool()) {
        return false;
    }
    action->trigger();
    return true;
}

void ToolbarDropdown::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release over a keep-open entry is handled here; other buttons and entries go to
    // QMenu.
    if (event->button() == Qt::LeftButton && triggerKeepingOpen(actionAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}

void ToolbarDropdown::keyPressEvent(QKeyEvent* event)
{
    const int k = event->key();
    if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) && triggerKeepingOpen(activeAction())) {
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

bool ToolbarDropdown::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        trackPointer(static_cast<QMouseEvent*>(event)->globalPosition());
    }
    return QMenu::eventFilter(watched, event);
}

IconMenuButton::IconMenuButton(WindowContext& ctx, QWidget* parent)
    : QToolButton(parent)
    , m_ctx(ctx)
{
    // The button never takes keyboard focus when clicked; the arrow cursor replaces whatever the
    // page shows under it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAutoRaise(true);
}

void IconMenuButton::setLook(const Look& look)
{
    m_look = look;
    // An empty tooltip, or one marked not to be translated, is shown as given; otherwise the text
    // key is translated.
    setToolTip(look.tooltip.isEmpty() || !look.translateTooltip ? look.tooltip : translate(m_ctx, look.tooltip));
    // Width, margins and quarter turns all feed sizeHint, so the layout is told to ask again.
    updateGeometry();
    update();
}

namespace {

bool turnedSideways(int quarterTurns)
{
    // Adding 4 before the second modulo keeps negative turns right: -1 gives ((-1 % 4) + 4) % 2 =
    // 3 % 2 = 1, sideways, and 2 gives 0, upright.
    return ((quarterTurns % 4) + 4) % 2 == 1;
}

} // namespace

QSize IconMenuButton::sizeHint() const
{
    // With the default Look this is 32 + 2·2 = 36 wide by 32 + 2·6 = 44 high, and 44 by 36 after
    // an odd number of quarter turns.
    const QSize s(m_look.width + 2 * m_look.hMargin, toolbar_theme::kButtonSize + 2 * m_look.vMargin);
    return turnedSideways(m_look.quarterTurns) ? s.transposed() : s;
}

QRect IconMenuButton::square() const
{
    const QRect r(m_look.hMargin, m_look.vMargin, m_look.width, toolbar_theme::kButtonSize);
    return turnedSideways(m_look.quarterTurns) ? r.transposed() : r;
}

bool IconMenuButton::hitButton(const QPoint& pos) const
{
    // Presses in the margins around the square do not count as clicks.
    return square().contains(pos);
}

void IconMenuButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QToolButton::enterEvent(event);
}

void IconMenuButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QToolButton::leaveEvent(event);
}

void IconMenuButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect sq = square();
    QPainterPath path;
    path.addRoundedRect(sq, toolbar_theme::kButtonRadius, toolbar_theme::kButtonRadius);
    p.fillPath(path, m_hovering ? m_look.hoverColor : m_look.color);
    // An explicit picture wins over the asset, which is rendered white at button size for the
    // screen's pixel ratio.
    QPixmap pic = m_look.picture;
    if (pic.isNull() && !m_look.asset.isEmpty()) {
        pic = app_icons::pixmap(m_look.asset, Qt::white, toolbar_theme::kButtonSize, devicePixelRatioF());
    }
    if (!pic.isNull() && m_look.quarterTurns % 4 != 0) {
        // The ratio is restored after rotating so deviceIndependentSize below stays in logical
        // pixels.
        const qreal ratio = pic.devicePixelRatio();
        pic = pic.transformed(QTransform().rotate(90.0 * m_look.quarterTurns), Qt::SmoothTransformation);
        pic.setDevicePixelRatio(ratio);
    }
    if (!pic.isNull()) {
        const QSizeF s = pic.deviceIndependentSize();
        // Centres the picture in the square, e.g. a 24 px picture in the 32 px square is drawn 4
        // px in from its left and top edges.
        p.drawPixmap(QPointF(sq.x() + (sq.width() - s.width()) / 2, sq.y() + (sq.height() - s.height()) / 2), pic);
    }
}

IconSubmenuButton::IconSubmenuButton(WindowContext& ctx, FFI* ffi, const QString& tooltip, Entries entries,
                                     QWidget* parent)
    : IconSubmenuButton(ctx, ffi, tooltip, std::move(entries), {}, parent)
{
    // Only the synchronous form refills on aboutToShow; the asynchronous form fills in openMenu
    // and refill.
    connect(m_menu, &QMenu::aboutToShow, this, &IconSubmenuButton::fill);
}

IconSubmenuButton::IconSubmenuButton(WindowContext& ctx, FFI* ffi, const QString& tooltip, AsyncEntries entries,
                                     QWidget* parent)
    : IconSubmenuButton(ctx, ffi, tooltip, {}, std::move(entries), parent)
{
}

IconSubmenuButton::IconSubmenuButton(WindowContext& ctx, FFI* ffi, const QString& tooltip, Entries entries,
                                     AsyncEntries asyncEntries, QWidget* parent)
    : IconMenuButton(ctx, parent)
    , m_ffi(ffi)
    , m_entries(std::move(entries))
    , m_asyncEntries(std::move(asyncEntries))
{
    Look l;
    l.tooltip = tooltip;
    setLook(l);
    // The dropdown is anchored to the button and is its child, so it is deleted together with the
    // button.
    m_menu = new ToolbarDropdown(ffi, this, this);
    connect(this, &QToolButton::clicked, this, &IconSubmenuButton::openMenu);
}

void IconSubmenuButton::setPicture(const QString& asset, const QPixmap& picture, int width)
{
    Look l = look();
    l.asset = asset;
    l.picture = picture;
    l.width = width;
    setLook(l);
}

void IconSubmenuButton::setMenuStyle(const QString& styleSheet)
{
    m_menu->setExtraStyle(styleSheet);
}

QPoint IconSubmenuButton::dropdownPosition() const
{
    // The dropdown's left edge lines up with the square, not the margin, one pixel below its
    // bottom.
    return mapToGlobal(QPoint(square().left(), square().bottom() + 1));
}

void IconSubmenuButton::openMenu()
{
    // A click while the dropdown is open does nothing.
    if (m_menu->isVisible()) {
        return;
    }
    if (m_asyncEntries) {
        // The flag makes whichever build ends last open the dropdown.
        m_popupWanted = true;
        runDetached(fillAsync(), QStringLiteral("Failed to build the menu: "));
        return;
    }
    m_menu->popup(dropdownPosition());
}

void IconSubmenuButton::refill()
{
    if (m_asyncEntries) {
        runDetached(fillAsync(), QStringLiteral("Failed to build the menu: "));
        return;
    }
    // Asked from an entry's own action, whose QAction must outlive the call.
    QMetaObject::invokeMethod(this, &IconSubmenuButton::fill, Qt::QueuedConnection);
}

void IconSubmenuButton::fill()
{
    if (m_entries) {
        m_menu->setEntries(m_entries(*this));
    }
}

QCoro::Task<void> IconSubmenuButton::fillAsync()
{
    // The newest build wins; one that ends after the button is gone does nothing.
    const int generation = ++m_fillGeneration;
    QPointer<IconSubmenuButton> self(this);
    std::vector<ToolbarMenuEntry> entries;
    try {
        entries = co_await m_asyncEntries(self);
    } catch (...) {
        // A press whose build failed opens nothing, not even at a later refill.
        if (self && generation == m_fillGeneration) {
            m_popupWanted = false;
        }
        throw;
    }
    // A newer build started meanwhile, or the button is gone: this result is dropped.
    if (!self || generation != m_fillGeneration) {
        co_return;
    }
    // A refill for a closed dropdown with no press waiting drops its entries; the next opening
    // builds them again.
    if (!m_popupWanted && !m_menu->isVisible()) {
        co_return;
    }
    // The entry that asked for the refill is running: its QAction goes a turn later.
    QMetaObject::invokeMethod(
        this,
        [self, generation, entries = std::move(entries)] {
            // Checked again in the queued turn, since another build may have started while this
            // call waited.
            if (!self || generation != self->m_fillGeneration) {
                return;
            }
            self->m_menu->setEntries(entries);
            // A button hidden meanwhile (keyboard control withdrawn) opens nothing.
            if (std::exchange(self->m_popupWanted, false) && !self->m_menu->isVisible() && self->isVisible()) {
                self->m_menu->popup(self->dropdownPosition());
            }
        },
        Qt::QueuedConnection);
}
