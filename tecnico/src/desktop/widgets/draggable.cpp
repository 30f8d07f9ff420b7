/*
 * Stores, restores and applies the on-screen positions of boxes that float over a session page.
 * Each DraggableKeyPosition holds one position, reads it from the engine's local UI options as
 * "x,y" text, and writes it back only after moves have paused for 500 ms. DraggablePositions keeps
 * the window's three positions as one object in the window context's registry. A Draggable layer
 * covers the page, places its built box at the position, clamps drags and keyboard insets to its
 * own size, and masks itself so only the box takes input. DragArea turns pointer moves into deltas
 * for the handler, and the mobile action bar is built as such a box.
 */
#include "desktop/widgets/draggable.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QToolButton>
#include <QRegion>
#include <QResizeEvent>

#include <memory>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace {

// Writes v in the shortest form that reads back equal, then adds ".0" unless the text already has
// a point, an exponent or an 'n' (as in nan or inf). So 3 becomes "3.0", 2.5 stays "2.5" and 1e+20
// is left as it is.
QString number(double v)
{
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace

QString formatStoredPosition(QPointF pos)
{
    return number(pos.x()) + QLatin1Char(',') + number(pos.y());
}

// Empty text, a split into other than two parts, or a part that does not read as a number each
// give nullopt. Spaces around each part are trimmed, so " 12.0 , 40.5" reads as (12, 40.5).
std::optional<QPointF> parseStoredPosition(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    bool okX = false;
    bool okY = false;
    const double x = parts[0].trimmed().toDouble(&okX);
    const double y = parts[1].trimmed().toDouble(&okY);
    if (!okX || !okY) {
        return std::nullopt;
    }
    return QPointF(x, y);
}

DraggableKeyPosition::DraggableKeyPosition(WindowContext& ctx, QString key, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_key(std::move(key))
{
    // Single-shot and restarted by each update, so a run of moves gives one store 500 ms after the
    // last move, and that store writes whatever m_pos is then.
    m_debouncer.setSingleShot(true);
    m_debouncer.setInterval(500);
    m_debouncer.setTimerType(Qt::PreciseTimer);
    connect(&m_debouncer, &QTimer::timeout, this, &DraggableKeyPosition::store);
}

void DraggableKeyPosition::load()
{
    // A missing or unreadable option leaves kUnsetPosition, which isInvalid then reports.
    m_pos = parseStoredPosition(m_ctx.engine().getLocalUiOption(m_key)).value_or(kUnsetPosition);
}

void DraggableKeyPosition::update(QPointF pos)
{
    m_pos = pos;
    m_debouncer.start();
}

void DraggableKeyPosition::store()
{
    // The write runs detached, so a failure is only reported with the key in the message, and the
    // position kept in memory is unchanged.
    runDetached(m_ctx.engine().setLocalUiOption(m_key, formatStoredPosition(m_pos)),
                QStringLiteral("Failed to store the position %1: ").arg(m_key));
}

// Clamps against the scaled size and a 28 px bottom margin. Example: window 800×600, box 200×45 at
// scale 1.5 is 300×67.5; at (600, 580), x becomes 800−300=500 and y becomes 572−67.5=504.5. An
// unset position ends at (0, 0). update, which restarts the store timer, runs only when the point
// actually changed.
void DraggableKeyPosition::tryAdjust(QSizeF window, double width, double height, double scale)
{
    const double w = width * scale;
    const double h = height * scale;
    double x = m_pos.x();
    double y = m_pos.y();
    if (x + w > window.width()) {
        x = window.width() - w;
    }
    if (y + h > window.height() - 28) {
        y = window.height() - 28 - h;
    }
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    if (QPointF(x, y) != m_pos) {
        update(QPointF(x, y));
    }
}

DraggablePositions::DraggablePositions(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , chatWindow(ctx, QStringLiteral("draggablePositionChat"))
    , mobileActions(ctx, QStringLiteral("draggablePositionMobile"))
    , iosActions(ctx, QStringLiteral("draggablePositionIOS"))
{
}

// Created on the first request and owned by the registry, so later calls with the same context
// return the same object. Nothing is loaded here; load reads all three positions.
DraggablePositions& DraggablePositions::of(WindowContext& ctx)
{
    auto* found = ctx.registry().find<DraggablePositions>();
    if (!found) {
        found = ctx.registry().adopt(std::make_unique<DraggablePositions>(ctx));
    }
    return *found;
}

void DraggablePositions::load()
{
    chatWindow.load();
    mobileActions.load();
    iosActions.load();
}

Draggable::Draggable(DraggableKeyPosition& position, DraggableOptions options, QWidget* parent)
    : QWidget(parent)
    , m_position(&position)
    , m_options(std::move(options))
    , m_chatModel(m_options.chatModel)
{
    setObjectName(QStringLiteral("draggable"));
    build();
}

// The builder gets a handler bound to this layer, so drags on its content go through dragBy.
// Whatever size the builder gave the box, it is reparented and resized to the option size, rounded
// to whole pixels.
void Draggable::build()
{
    const DragHandler drag = [this](QPointF delta) { dragBy(delta); };
    m_box = m_options.builder ? m_options.builder(this, drag) : new QWidget(this);
    m_box->setParent(this);
    m_box->resize(qRound(m_options.width), qRound(m_options.height));
    place();
}

void Draggable::resizeEvent(QResizeEvent* event)
{
    // Order matters: onResize may first set or adjust the position, then the keyboard and screen
    // checks clamp it, and place runs last so the box shows at the final point.
    QWidget::resizeEvent(event);
    if (m_options.onResize) {
        m_options.onResize(QSizeF(size()));
    }
    if (m_options.checkKeyboard) {
        keyboardCheck();
    }
    if (m_options.checkScreenSize && m_position) {
        m_position->tryAdjust(QSizeF(size()), m_options.width, m_options.height, 1);
    }
    place();
}

void Draggable::place()
{
    if (!m_position || !m_box) {
        return;
    }
    // toPoint rounds to whole pixels. m_position is a QPointer, so once the position object is
    // gone nothing is placed.
    const QPoint at = m_position->pos().toPoint();
    m_box->move(at);
    m_box->show();
    // Only the box takes the pointer; the page under the rest of the layer keeps it.
    setMask(QRegion(QRect(at, m_box->size())));
}

// Each axis is clamped on its own against the layer's size, with no bottom margin and no scale.
// Example: layer 800 wide, box 200, x 550, delta +100: 650+200 > 800, so x becomes 600. The chat
// model, if any, also gets the new point.
void Draggable::dragBy(QPointF d)
{
    if (!m_position) {
        return;
    }
    const double W = width();
    const double H = height();
    const QPointF p = m_position->pos();
    const double w = m_options.width;
    const double h = m_options.height;
    double x = p.x() + d.x();
    double y = p.y() + d.y();
    if (x + w > W) {
        x = W - w;
    } else if (x < 0) {
        x = 0;
    }
    if (y + h > H) {
        y = H - h;
    } else if (y < 0) {
        y = 0;
    }
    m_position->update(QPointF(x, y));
    place();
    if (m_chatModel) {
        m_chatModel->setChatWindowPosition(QPointF(x, y));
    }
}

// Without checkKeyboard the inset is only stored.
void Draggable::setBottomInset(double inset)
{
    m_bottomInset = inset;
    if (m_options.checkKeyboard) {
        keyboardCheck();
        place();
    }
}

// When the inset goes from zero to non-zero, the current y is saved. When it returns to zero after
// being positive, y goes back to that saved value. While it stays non-zero, a box that reaches
// under the keyboard is raised. Because the raise tests the previous visibility, the first check
// with a keyboard only saves. Example: layer 700 high, box 45, inset 300, y 500: 845 > 700, so y
// becomes 355.
void Draggable::keyboardCheck()
{
    if (!m_position) {
        return;
    }
    const double b = m_bottomInset;
    const bool visible = b != 0;
    const QPointF p = m_position->pos();
    if (!m_keyboardVisible && visible) {
        m_savedHeight = p.y();
    }
    if (m_lastBottomInset > 0 && b == 0) {
        m_position->update(QPointF(p.x(), m_savedHeight));
    }
    if (m_keyboardVisible && visible && b + m_options.height + p.y() > height()) {
        m_position->update(QPointF(p.x(), height() - (b + m_options.height)));
    }
    m_keyboardVisible = visible;
    m_lastBottomInset = b;
}

DragArea::DragArea(DragHandler drag, QWidget* parent)
    : QWidget(parent)
    , m_drag(std::move(drag))
{
    setCursor(Qt::SizeAllCursor);
}

void DragArea::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates keep deltas right while the box, and with it this widget, moves under the
    // pointer.
    m_last = event->globalPosition();
    event->accept();
}

void DragArea::mouseMoveEvent(QMouseEvent* event)
{
    // Moves with no press on this widget are ignored. Each delta is measured from the previous
    // event, not from the press.
    if (!m_last) {
        return;
    }
    const QPointF now = event->globalPosition();
    const QPointF delta = now - *m_last;
    m_last = now;
    if (m_drag) {
        m_drag(delta);
    }
}

void DragArea::mouseReleaseEvent(QMouseEvent* event)
{
    m_last.reset();
    event->accept();
}

CustomAppBar::CustomAppBar(DragHandler onPanUpdate, QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    // The drag area fills the bar with no margins and holds the child in its own layout. Pointer
    // events the child does not accept propagate to the area.
    auto* area = new DragArea(std::move(onPanUpdate), this);
    area->setObjectName(QStringLiteral("appBarDragArea"));
    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(area);
    auto* inner = new QHBoxLayout(area);
    inner->setContentsMargins(0, 0, 0, 0);
    child->setParent(area);
    inner->addWidget(child);
}

QSize CustomAppBar::sizeHint() const
{
    return {QWidget::sizeHint().width(), 56};
}

double mobileActionsScale(double canvasScale)
{
    // Example: canvas scale 0.3 gives 0.85, and 0.6 gives 1.2.
    return std::max(canvasScale * 2, 0.85);
}

namespace {

// The bar of the mobile action buttons; dragged by its background.
QWidget* mobileActionBar(const DraggableMobileActions& actions, QWidget* parent, const DragHandler& drag)
{
    // Every size scales with s: radius 15·s, side margins 6·s, icons and divider 24·s. At s = 1.2
    // that gives radius 18 and 29 px icons. Buttons with no action do nothing when clicked.
    const double s = actions.scale;
    auto* bar = new DragArea(drag, parent);
    bar->setObjectName(QStringLiteral("mobileActionBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#mobileActionBar { background: rgba(0,113,255,102); border-radius: %1px; }")
                           .arg(qRound(15 * s)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(qRound(6 * s), 0, qRound(6 * s), 0);
    const int iconSize = qRound(24 * s);
    auto add = [&](const char* name, const QString& icon, std::function<void()> action) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setIcon(QIcon(app_icons::pixmap(icon, Qt::white, iconSize, bar->devicePixelRatioF())));
        b->setIconSize(QSize(iconSize, iconSize));
        if (action) {
            QObject::connect(b, &QToolButton::clicked, b, std::move(action));
        }
        row->addWidget(b);
    };
    add("mobileBack", QStringLiteral("arrow_back"), actions.onBackPressed);
    add("mobileHome", QStringLiteral("home_sharp"), actions.onHomePressed);
    add("mobileApps", QStringLiteral("more_horiz"), actions.onRecentPressed);
    auto* divider = new QFrame(bar);
    divider->setObjectName(QStringLiteral("mobileDivider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(qRound(24 * s));
    row->addWidget(divider);
    add("mobileHide", QStringLiteral("keyboard_arrow_down"), actions.onHidePressed);
    return bar;
}

} // namespace

QWidget* DraggableMobileActions::build(QWidget* parent) const
{
    const double s = scale;
    QPointer<DraggableKeyPosition> guard(position);
    const double w = width;
    const double h = height;
    // A copy goes into the builder, so the bar can be rebuilt after this struct is gone. position
    // must be set, since it is dereferenced here.
    const DraggableMobileActions self = *this;
    auto* entry = new Draggable(
        *position,
        {.width = w * s,
         .height = h * s,
         .builder = [self](QWidget* p, const DragHandler& drag) { return mobileActionBar(self, p, drag); },
         // Centred near the bottom the first time, kept inside the window after.
         .onResize =
             [guard, s, w, h](QSizeF window) {
                 // The guard makes resizes after the position object is destroyed do nothing.
                 if (!guard) {
                     return;
                 }
                 if (guard->isInvalid()) {
                     // First placement centres the box and puts its top 125·s above the bottom.
                     // Example: window 1000×800 at s = 1 gives (400, 675).
                     guard->update(QPointF((window.width() - w * s) / 2, window.height() - 125 * s));
                 } else {
                     guard->tryAdjust(window, w, h, s);
                 }
             }},
        parent);
    entry->setObjectName(QStringLiteral("mobileActionsEntry"));
    return entry;
}

QWidget* makeMobileActionsOverlayEntry(std::function<void()> hide, FFI& ffi, QWidget* parent)
{
    QPointer<FFI> session(&ffi);
    // Builds one click handler per InputModel key method. A click after the session is gone does
    // nothing, and a send failure is only reported.
    const auto navigate = [session](QCoro::Task<void> (InputModel::*key)()) {
        return [session, key] {
            if (session) {
                runDetached((session->inputModel.*key)(), QStringLiteral("Failed to send a navigation key: "));
            }
        };
    };
    // The scale is read once here from the canvas scale.
    const DraggableMobileActions actions{.scale = mobileActionsScale(ffi.canvasModel.scale),
                                         .position = &DraggablePositions::of(ffi.context()).mobileActions,
                                         .onBackPressed = navigate(&InputModel::onMobileBack),
                                         .onHomePressed = navigate(&InputModel::onMobileHome),
                                         .onRecentPressed = navigate(&InputModel::onMobileApps),
                                         .onHidePressed = std::move(hide)};
    return actions.build(parent);
}
