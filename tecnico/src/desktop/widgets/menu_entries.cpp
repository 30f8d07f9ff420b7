/*
 * Turns menu entry objects into the rows of a popup menu. Button and switch entries wrap their
 * content in a flat RowButton held by a MenuEntryButtonItem row. A submenu entry makes a
 * PopupSubMenuItem, which opens a PopupMenuOverlay of child rows on hover or click and watches
 * application events to close it. Entries are owned by shared_ptr and capture themselves in their
 * row lambdas, so each entry lives as long as those connections. A click that dismisses first
 * tries submenuScopeDismiss, which finds the panel tagged with "submenuOwner", and only then pops
 * the route of the row.
 */
#include "desktop/widgets/menu_entries.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "common/detached.h"
#include "common/theme.h"
#include "common/widgets/app_icons.h"

namespace {

// The row of a button or switch entry: its own tap is what a click on a disabled entry reaches.
class MenuEntryButtonItem final : public PopupMenuItem {
public:
    MenuEntryButtonItem(QWidget* child, double height)
        : PopupMenuItem(child, {}, height, QMargins(0, 0, 0, 0))
    {
        // Takes no keyboard focus, the same as the flat buttons placed in it.
        setFocusPolicy(Qt::NoFocus);
    }

    void handleTap() override
    {
        // Inside a submenu panel, a tap closes the submenu together with its menu; the base tap
        // handling runs only when the row is in no submenu or that menu is not the topmost.
        if (!submenuScopeDismiss(this)) {
            PopupMenuItem::handleTap();
        }
    }
};

// A flat button as wide as the content it holds asks. The content takes its text style once it is
// polished in its window, so a width read when the row is built is too narrow for it.
class RowButton final : public QPushButton {
public:
    // Asks the layout on every call, so the hint follows the content's current style. It is never
    // smaller than the minimum size, which a fixed width also sets: with boxWidth 180 the hint is
    // at least 180 wide.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(minimumSize()); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
};

// The content of a button or switch row: a flat button 20 high with the entry's padding.
QPushButton* flatRowButton(const MenuConfig& config, const std::optional<QMargins>& padding, QWidget* content)
{
    auto* button = new RowButton;
    button->setObjectName(QStringLiteral("menuEntryButton"));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    // Rounded, so an itemHeight of 20.4 gives 20 pixels. With no boxWidth, the width comes from
    // the RowButton's own hint.
    button->setFixedHeight(qRound(config.itemHeight));
    if (config.boxWidth) {
        button->setFixedWidth(qRound(*config.boxWidth));
    }
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(padding.value_or(QMargins()));
    layout->setSpacing(0);
    layout->addWidget(content, 1, Qt::AlignVCenter);
    // Clicks anywhere in the content land on the button and fire clicked. The switch row undoes
    // this for its own content.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

QLabel* styledLabel(const QString& text, const MenuTextStyle& style)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(style.css());
    return label;
}

} // namespace

// A grey disabled style gives "font-size: 14px; font-weight: 400; color: #ff9e9e9e;", with alpha
// first because of HexArgb.
QString MenuTextStyle::css() const
{
    return QStringLiteral("font-size: %1px; font-weight: %2; color: %3;").arg(pixelSize).arg(weight).arg(color.name(QColor::HexArgb));
}

MenuTextStyle MenuEntryBase::enabledStyle(const QWidget* context) const
{
    return {14, 400, MyTheme::colors(context).text};
}

MenuTextStyle MenuEntryBase::disabledStyle() const
{
    // The same fixed grey colours a disabled submenu arrow, so both stay in step.
    return {14, 400, QColor::fromRgba(0xFF9E9E9E)};
}

void MenuEntryBase::tryPop(QWidget* row)
{
    PopupMenuRoute* route = PopupMenuRoute::of(row);
    // Does nothing unless the entry dismisses on click and its row sits in an open route, so
    // onDismissed fires only on that path.
    if (!dismissOnClicked || !route || !route->isOpen()) {
        return;
    }
    // A submenu dismissal pops the route itself when that route is topmost, so the row's route is
    // popped here only outside a submenu.
    if (!submenuScopeDismiss(row)) {
        route->pop();
    }
    if (onDismissed) {
        onDismissed();
    }
}

MenuEntryButton::MenuEntryButton(std::function<QWidget*(const MenuTextStyle&)> builder, std::function<void()> action,
                                 std::optional<QMargins> rowPadding, bool dismiss,
                                 std::shared_ptr<ObservableBool> isEnabled, std::function<void()> dismissed)
    : childBuilder(std::move(builder))
    , proc(std::move(action))
    , padding(rowPadding)
{
    // MenuEntryBase has only a default constructor, so its fields are assigned here instead.
    dismissOnClicked = dismiss;
    enabled = std::move(isEnabled);
    onDismissed = std::move(dismissed);
}

QList<QWidget*> MenuEntryButton::build(QWidget* context, const MenuConfig& config)
{
    // A missing flag becomes a fresh true observable, so rebuild can connect to it and read it.
    // Later builds reuse the same object.
    if (!enabled) {
        enabled = std::make_shared<ObservableBool>(true);
    }
    // shared_from_this requires the entry to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    auto self = std::static_pointer_cast<MenuEntryButton>(shared_from_this());
    auto* row = new MenuEntryButtonItem(nullptr, config.itemHeight);
    // A nested layout, so rebuild can empty and refill it without touching the row's own layout.
    auto* holder = new QHBoxLayout;
    holder->setContentsMargins(0, 0, 0, 0);
    static_cast<QHBoxLayout*>(row->layout())->addLayout(holder);
    // Both styles are taken once, from the context passed to this build.
    const MenuTextStyle on = enabledStyle(context);
    const MenuTextStyle off = disabledStyle();
    // Rebuilt whenever the entry is enabled or disabled.
    auto rebuild = [self, row, holder, config, on, off] {
        while (QLayoutItem* item = holder->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // deleteLater, not delete: rebuild can run inside the old button's own clicked
                // handler when the action flips enabled.
                w->deleteLater();
            }
            delete item;
        }
        const bool isOn = self->enabled->value();
        QPushButton* button = flatRowButton(config, self->padding, self->childBuilder(isOn ? on : off));
        button->setEnabled(isOn);
        // A click on a disabled entry reaches the row, which closes the menu.
        button->setAttribute(Qt::WA_TransparentForMouseEvents, !isOn);
        // If the row is gone when the click arrives, the pop is skipped but the action still runs.
        QPointer<QWidget> rowGuard(row);
        // The menu is closed before the action runs. The button is the context object, so the
        // connection ends with the button.
        QObject::connect(button, &QPushButton::clicked, button, [self, rowGuard] {
            if (rowGuard) {
                self->tryPop(rowGuard);
            }
            if (self->proc) {
                self->proc();
            }
        });
        holder->addWidget(button);
    };
    // Each build adds its own connection to the shared observable, and each one ends when its row
    // is destroyed.
    QObject::connect(self->enabled.get(), &ObservableBool::valueChanged, row, rebuild);
    rebuild();
    return {row};
}

QList<QWidget*> MenuEntrySwitchBase::build(QWidget* context, const MenuConfig& config)
{
    // Fixed at the first build and reused by later builds, even when they pass another context.
    if (!m_textStyle) {
        m_textStyle = enabledStyle(context);
    }
    auto self = std::static_pointer_cast<MenuEntrySwitchBase>(shared_from_this());
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    // The label keeps its colour whether or not the switch is enabled.
    line->addWidget(styledLabel(text, *m_textStyle));
    line->addStretch(1);
    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("menuSwitchBox"));
    box->setFocusPolicy(Qt::NoFocus);
    box->setChecked(currentValue.value());
    box->setEnabled(isEnabled());
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 13px; height: 13px; }"));
    line->addWidget(box);
    // The blocker stops setChecked from emitting the box's toggled and state signals while the
    // store's value is mirrored into it.
    QObject::connect(&currentValue, &ObservableBool::valueChanged, box, [box](bool v) {
        const QSignalBlocker block(box);
        box->setChecked(v);
    });

    QPushButton* button = flatRowButton(config, padding, content);
    // Undoes the transparency set by flatRowButton, so the check box inside receives its own
    // clicks.
    content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Enabled is read once here; unlike the button entry, nothing follows later changes.
    button->setEnabled(isEnabled());
    button->setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    auto* row = new MenuEntryButtonItem(nullptr, config.itemHeight);
    static_cast<QHBoxLayout*>(row->layout())->addWidget(button);
    QPointer<QWidget> rowGuard(row);
    auto toggleTo = [self, rowGuard](bool value) {
        if (rowGuard) {
            self->tryPop(rowGuard);
        }
        // The write runs detached, and the captured self keeps the entry alive until it ends.
        runDetached(self->setOption(value), QStringLiteral("Failed to set the menu switch: "));
    };
    QObject::connect(box, &QCheckBox::clicked, box, [toggleTo, box](bool checked) {
        // The box shows the store's value, not the click.
        const QSignalBlocker block(box);
        // The box goes back to the old state, and the new state arrives only through currentValue.
        // For example, a click on an unchecked box gives checked=true; the box is reset to
        // unchecked and toggleTo(true) runs. Once setOption sets currentValue to true, the
        // connection above checks the box.
        box->setChecked(!checked);
        toggleTo(checked);
    });
    // A click elsewhere on the row flips the stored value, not the box's.
    QObject::connect(button, &QPushButton::clicked, button, [self, toggleTo] { toggleTo(!self->currentValue.value()); });
    return {row};
}

MenuEntrySwitch::MenuEntrySwitch(QString label, std::function<QCoro::Task<bool>()> read,
                                 std::function<QCoro::Task<void>(bool)> write, std::optional<QMargins> rowPadding,
                                 bool dismiss, std::shared_ptr<ObservableBool> isEnabled)
    : readValue(std::move(read))
    , writeValue(std::move(write))
{
    text = std::move(label);
    padding = rowPadding;
    dismissOnClicked = dismiss;
    enabled = std::move(isEnabled);
    // Unchecked until the first read answers.
    QPointer<ObservableBool> value(&currentValue);
    // read and value are coroutine parameters rather than captures, so they are copied into the
    // coroutine frame and outlive the temporary lambda.
    auto first = [](std::function<QCoro::Task<bool>()> read, QPointer<ObservableBool> value) -> QCoro::Task<void> {
        const bool v = co_await read();
        if (value) {
            value->setValue(v);
        }
    };
    // With no reader, the value stays false.
    if (readValue) {
        runDetached(first(readValue, value), QStringLiteral("Failed to read the menu switch: "));
    }
}

QCoro::Task<void> MenuEntrySwitch::setOption(std::optional<bool> value)
{
    // An empty value writes nothing.
    if (!value) {
        co_return;
    }
    // Keeps the entry alive while the store answers after the menu closed.
    auto self = shared_from_this();
    co_await writeValue(*value);
    // The shown value follows the read-back, not the request. If true is asked, the store keeps
    // false and the read returns false, so currentValue and the box stay unchecked.
    const bool read = co_await readValue();
    if (read != currentValue.value()) {
        currentValue.setValue(read);
    }
}

MenuEntrySwitchSync::MenuEntrySwitchSync(QString label, bool current, std::function<QCoro::Task<void>(bool)> write,
                                         bool dismiss, std::shared_ptr<ObservableBool> isEnabled)
    : writeValue(std::move(write))
{
    text = std::move(label);
    currentValue.setValue(current);
    dismissOnClicked = dismiss;
    enabled = std::move(isEnabled);
}

QCoro::Task<void> MenuEntrySwitchSync::setOption(std::optional<bool> value)
{
    if (!value) {
        co_return;
    }
    auto self = shared_from_this();
    // With no read-back, the requested value is taken once the write completes. If the write
    // throws, currentValue is left as it was.
    co_await writeValue(*value);
    if (*value != currentValue.value()) {
        currentValue.setValue(*value);
    }
}

MenuEntrySubMenu::MenuEntrySubMenu(QString label, QList<MenuEntryPtr> children, std::optional<QMargins> rowPadding,
                                   double scale, std::shared_ptr<ObservableBool> isEnabled)
    : text(std::move(label))
    , entries(std::move(children))
    , padding(rowPadding)
    , arrowScale(scale)
{
    enabled = std::move(isEnabled);
}

QList<QWidget*> MenuEntrySubMenu::build(QWidget* context, const MenuConfig& config)
{
    if (!enabled) {
        enabled = std::make_shared<ObservableBool>(true);
    }
    auto self = std::static_pointer_cast<MenuEntrySubMenu>(shared_from_this());
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    // The arrow lines up with the check boxes of switch rows.
    QMargins pad = padding.value_or(QMargins());
    // Adds (40 - 24) / 2 = 8 pixels on the right; a right padding of 12 becomes 20.
    pad.setRight(pad.right() + (40 - 24) / 2);
    line->setContentsMargins(pad);
    line->setSpacing(0);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("submenuText"));
    line->addWidget(label);
    line->addStretch(1);
    auto* arrow = new QLabel;
    arrow->setObjectName(QStringLiteral("submenuArrow"));
    line->addWidget(arrow);
    const MenuTextStyle on = enabledStyle(context);
    const MenuTextStyle off = disabledStyle();
    // An arrowScale of 1.5 gives a 36-pixel arrow.
    const int arrowSize = qRound(24 * arrowScale);
    // Recolours the label and the arrow, and stores the arrow's colour in the "arrowColor"
    // property. It runs now and again on each change of enabled.
    auto follow = [self, label, arrow, on, off, arrowSize] {
        const bool isOn = self->enabled->value();
        label->setStyleSheet((isOn ? on : off).css());
        const QColor color = isOn ? MyTheme::colors(label).text : QColor::fromRgba(0xFF9E9E9E);
        arrow->setProperty("arrowColor", color);
        arrow->setPixmap(app_icons::pixmap(QStringLiteral("arrow_right"), color, arrowSize, 2.0));
    };
    follow();
    // The item holds the entry itself, so it can build the child rows each time it opens.
    auto* row = new PopupSubMenuItem(self, config, content);
    QObject::connect(self->enabled.get(), &ObservableBool::valueChanged, row, follow);
    return {row};
}

// A single divider row of the configured height.
QList<QWidget*> MenuEntryDivider::build(QWidget*, const MenuConfig& config)
{
    return {new PopupMenuDivider(config.dividerHeight)};
}

// An entry may return several widgets. They are appended in entry order, and an empty list gives
// no rows.
QList<QWidget*> buildMenuRows(const QList<MenuEntryPtr>& entries, QWidget* context, const MenuConfig& config)
{
    QList<QWidget*> rows;
    for (const MenuEntryPtr& entry : entries) {
        rows << entry->build(context, config);
    }
    return rows;
}

PopupSubMenuItem::PopupSubMenuItem(std::shared_ptr<MenuEntrySubMenu> entry, const MenuConfig& config, QWidget* content,
                                   QWidget* parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
    , m_config(config)
{
    setObjectName(QStringLiteral("popupSubMenuItem"));
    // Hover attribute and mouse tracking deliver the enter and leave events that drive the
    // highlight and the open timer.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedHeight(qRound(config.itemHeight));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Presses and releases over the content reach this item.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One single-shot timer serves both the 200 ms open and the 400 ms close; the functions that
    // start it reconnect it first.
    m_timer.setSingleShot(true);
}

PopupSubMenuItem::~PopupSubMenuItem()
{
    // Drops the application-wide filter if openSubmenu installed it and no close removed it.
    if (auto* app = QApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool PopupSubMenuItem::isEnabled() const
{
    return !m_entry->enabled || m_entry->enabled->value();
}

void PopupSubMenuItem::hoverTrigger(bool entered)
{
    // Ignored while the submenu is open or the entry is disabled. Leaving cancels a pending open.
    if (submenuOpen() || !isEnabled()) {
        return;
    }
    m_timer.stop();
    if (entered) {
        // Clears any earlier slot, so the timeout runs only openSubmenu.
        m_timer.disconnect();
        connect(&m_timer, &QTimer::timeout, this, &PopupSubMenuItem::openSubmenu);
        m_timer.start(200);
    }
}

void PopupSubMenuItem::openSubmenu()
{
    m_timer.stop();
    PopupMenuRoute* route = PopupMenuRoute::of(this);
    // A submenu opens only from the topmost route, only with child entries, and never twice.
    if (!isEnabled() || m_entry->entries.isEmpty() || submenuOpen() || !route || !route->isTopmost()) {
        return;
    }
    // The row's rectangle in route coordinates, passed to the overlay together with the rows.
    const QRectF rowRect(mapTo(route, QPoint(0, 0)), QSizeF(size()));
    // The rows find this item through their panel when they dismiss the menu.
    const QList<QWidget*> rows = buildMenuRows(m_entry->entries, route, m_config);
    m_panel = new PopupMenuOverlay(rowRect, rows, route);
    // submenuScopeDismiss reads this property to find this item.
    m_panel->setProperty("submenuOwner", QVariant::fromValue<QObject*>(this));
    m_panel->setFocusPolicy(Qt::StrongFocus);
    // The filter on the panel catches Escape. The application-wide filter below sees mouse moves
    // and presses anywhere.
    m_panel->installEventFilter(this);
    m_panel->setFocus(Qt::PopupFocusReason);
    QApplication::instance()->installEventFilter(this);
    // Repaints so the open highlight shows.
    update();
}

void PopupSubMenuItem::closeSubmenu()
{
    m_timer.stop();
    if (!m_panel) {
        return;
    }
    QApplication::instance()->removeEventFilter(this);
    PopupMenuOverlay* panel = m_panel;
    // Cleared before hiding, so submenuOpen is already false for anything the hide sets off.
    m_panel = nullptr;
    panel->hide();
    // Deferred, because this can run from the panel's own event or from a row inside it.
    panel->deleteLater();
    update();
}

void PopupSubMenuItem::dismissSubmenu()
{
    closeSubmenu();
    // Also closes the parent menu by popping this row's route when it is the topmost.
    if (PopupMenuRoute* route = PopupMenuRoute::of(this); route && route->isTopmost()) {
        route->pop();
    }
}

void PopupSubMenuItem::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
    hoverTrigger(true);
}

void PopupSubMenuItem::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
    hoverTrigger(false);
}

void PopupSubMenuItem::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from propagating to the menu behind.
    event->accept();
}

void PopupSubMenuItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Opens only when the release lands inside the row.
    if (isEnabled() && rect().contains(event->position().toPoint())) {
        openSubmenu();
    }
}

void PopupSubMenuItem::paintEvent(QPaintEvent*)
{
    if (!isEnabled() || !(submenuOpen() || m_hovered)) {
        return;
    }
    QColor tint = MyTheme::colors(this).text;
    // About 20 of 255 alpha: with white text, a faint white wash over the row while it is hovered
    // or open.
    tint.setAlphaF(0.08f);
    QPainter(this).fillRect(rect(), tint);
}

bool PopupSubMenuItem::eventFilter(QObject* watched, QEvent* event)
{
    // Escape on the panel closes the whole menu and consumes the key.
    if (watched == m_panel && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        dismissSubmenu();
        return true;
    }
    // Only mouse moves and presses matter, and only while the panel exists.
    if (!m_panel || (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress)) {
        return QWidget::eventFilter(watched, event);
    }
    PopupMenuRoute* route = PopupMenuRoute::of(this);
    if (!route || !watched->isWidgetType()) {
        return QWidget::eventFilter(watched, event);
    }
    const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
    const QPoint inRoute = route->mapFromGlobal(global.toPoint());
    const QRect menuArea(route->menu()->geometry());
    const QRect rowRect(mapTo(route, QPoint(0, 0)), size());
    const bool onPanel = m_panel->geometry().contains(inRoute);
    // True when the pointer is inside the parent menu but on neither the panel nor this row.
    const bool inMenuOffRow = !onPanel && menuArea.contains(inRoute) && !rowRect.contains(inRoute);
    if (event->type() == QEvent::MouseButtonPress) {
        // Closes at once, and returns false below, so the press still reaches its target.
        if (inMenuOffRow) {
            // The press still reaches the parent menu.
            closeSubmenu();
        }
    } else if (inMenuOffRow) {
        // Starts only when idle, so further moves don't push the 400 ms close back.
        if (!m_timer.isActive()) {
            m_timer.disconnect();
            connect(&m_timer, &QTimer::timeout, this, &PopupSubMenuItem::closeSubmenu);
            m_timer.start(400);
        }
    } else {
        // Back on the row, on the panel or outside the menu, a pending close is cancelled.
        m_timer.stop();
    }
    // Apart from Escape, every filtered event continues to its target.
    return QWidget::eventFilter(watched, event);
}

bool submenuScopeDismiss(const QWidget* widget)
{
    // Walks up from the widget, and the first ancestor carrying "submenuOwner" decides. For a row
    // in a nested submenu, that is the innermost panel, whose owner is dismissed.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant owner = w->property("submenuOwner");
        if (!owner.isValid()) {
            continue;
        }
        auto* item = qobject_cast<PopupSubMenuItem*>(owner.value<QObject*>());
        PopupMenuRoute* route = PopupMenuRoute::of(w);
        if (!item || !route || !route->isTopmost()) {
            return false;
        }
        item->dismissSubmenu();
        return true;
    }
    return false;
}
