/*
 * Implements small hand-painted controls. MenuButton and FixedWidthButton track hover through
 * enter and leave events, and keep a flag that a left press sets. Each fires its callback only
 * when the release lands inside the widget. DraggableDivider turns pointer movement between press
 * and release into horizontal deltas in screen coordinates. ListSearchActionListener filters the
 * key presses of one widget, feeds printable text to a TimeoutStringBuffer, and hands the buffer
 * to a next or a search callback depending on what the buffer returns. AnimatedRotationWidget adds
 * one turn per click and paints whatever angle its QVariantAnimation currently holds.
 */
#include "desktop/widgets/small_controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "common/translate.h"

MenuButton::MenuButton(std::function<void()> onPressed, QColor color, QColor hoverColor, QWidget* child,
                       const QString& tooltip, QMargins padding, QWidget* parent)
    : QWidget(parent)
    , m_onPressed(std::move(onPressed))
    , m_color(color)
    , m_hoverColor(hoverColor)
    , m_padding(padding)
{
    setObjectName(QStringLiteral("menuButton"));
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    if (child) {
        // The child ignores the mouse, so presses over it reach this widget and the whole area
        // acts as the button.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(child, 0, Qt::AlignCenter);
    }
}

void MenuButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void MenuButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void MenuButton::mousePressEvent(QMouseEvent* event)
{
    // Only a left press arms the button; a press with any other button clears the flag.
    m_down = event->button() == Qt::LeftButton;
    // Accepting the press keeps it from propagating to the parent, so the release comes back here.
    event->accept();
}

void MenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap needs a left press and a release inside the widget: press, drag out and release fires
    // nothing.
    const bool tap = m_down && rect().contains(event->position().toPoint());
    m_down = false;
    if (tap && m_onPressed) {
        m_onPressed();
    }
}

void MenuButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The padding is removed before filling, so only the inner box gets the rounded background
    // with radius 8.
    box.addRoundedRect(QRectF(rect().marginsRemoved(m_padding)), 8, 8);
    p.fillPath(box, background());
}

FixedWidthButton::FixedWidthButton(WindowContext& ctx, const QString& textKey, std::function<void()> onTap,
                                   QWidget* parent)
    : QWidget(parent)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("fixedWidthButton"));
    setAttribute(Qt::WA_Hover);
    setFixedWidth(150);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    // There are 12 px of extra room on each side beyond the 8 px margin; fitLabel subtracts the
    // same sum.
    layout->setContentsMargins(8 + 12, 8, 8 + 12, 8);
    m_label = new QLabel(translate(ctx, textKey), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_label);
    fitLabel();
}

QColor FixedWidthButton::borderColor() const
{
    if (m_pressed) {
        return QColor::fromRgba(0xFF0071FF);
    }
    return m_hovered ? QColor::fromRgba(0xFF999999) : QColor(Qt::white);
}

void FixedWidthButton::fitLabel()
{
    // One line: the largest size from 20 down to 12 that fits.
    const int room = 150 - 2 * (8 + 12);
    for (m_fontSize = 20; m_fontSize > 12; --m_fontSize) {
        QFont f = m_label->font();
        f.setPixelSize(m_fontSize);
        if (QFontMetrics(f).horizontalAdvance(m_label->text()) <= room) {
            break;
        }
    }
    // The found size is applied together with the colour through the label's style sheet.
    m_label->setStyleSheet(QStringLiteral("color: white; font-size: %1px;").arg(m_fontSize));
}

void FixedWidthButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void FixedWidthButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void FixedWidthButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    event->accept();
}

void FixedWidthButton::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging off the button cancels the press.
    if (m_pressed && !rect().contains(event->position().toPoint())) {
        m_pressed = false;
        update();
    }
}

void FixedWidthButton::mouseReleaseEvent(QMouseEvent* event)
{
    // mouseMoveEvent has already cleared m_pressed on any drag outside, so dragging out and back
    // in before releasing fires nothing.
    const bool tap = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    if (tap && m_onTap) {
        m_onTap();
    }
}

void FixedWidthButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The label is refitted on each resize, including the first layout.
    fitLabel();
}

void FixedWidthButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline inside the widget and on pixel centres.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    // The fill shows only while the button is pressed; the outline is drawn in every state with
    // borderColor.
    if (m_pressed) {
        p.fillPath(path, QColor::fromRgba(0xFF0071FF));
    }
    p.setPen(QPen(borderColor(), 1));
    p.drawPath(path);
}

DraggableDivider::DraggableDivider(std::function<void(double)> onPointerMove, QMargins padding, QColor color,
                                   int thickness, QWidget* parent)
    : QWidget(parent)
    , m_onPointerMove(std::move(onPointerMove))
    , m_padding(padding)
    , m_color(color)
    , m_thickness(thickness)
{
    setObjectName(QStringLiteral("draggableDivider"));
    setCursor(Qt::SizeHorCursor);
    // The width is the line plus the side padding: thickness 1 with 4 px on each side gives 9 px.
    setFixedWidth(thickness + padding.left() + padding.right());
}

void DraggableDivider::mousePressEvent(QMouseEvent* event)
{
    // On the screen: the divider itself moves with the columns it resizes.
    m_lastX = event->globalPosition().x();
    event->accept();
}

void DraggableDivider::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves with a button held: Qt sends none without one unless tracking is on.
    if (!m_lastX || event->buttons() == Qt::NoButton) {
        return;
    }
    const double x = event->globalPosition().x();
    // dx is the screen movement since the previous event: a press at 100 followed by moves to 103
    // and then 101 reports +3, then -2.
    const double dx = x - *m_lastX;
    m_lastX = x;
    if (m_onPointerMove) {
        m_onPointerMove(dx);
    }
}

void DraggableDivider::mouseReleaseEvent(QMouseEvent*)
{
    // Release ends the drag; moves after it do nothing until the next press records a start.
    m_lastX.reset();
}

void DraggableDivider::paintEvent(QPaintEvent*)
{
    // The line is thickness wide, starts at the left padding, and leaves out the top and bottom
    // padding.
    QPainter(this).fillRect(QRect(m_padding.left(), m_padding.top(), m_thickness,
                                  height() - m_padding.top() - m_padding.bottom()),
                            m_color);
}

ListSearchActionListener::ListSearchActionListener(QWidget* focusNode, TimeoutStringBuffer& buffer,
                                                   std::function<void(const QString&)> onNext,
                                                   std::function<void(const QString&)> onSearch)
    : QObject(focusNode)
    , m_focusNode(focusNode)
    , m_buffer(buffer)
    , m_onNext(std::move(onNext))
    , m_onSearch(std::move(onSearch))
{
    // The listener is parented to the list and filters its events, so it sees each key press
    // before the list does.
    focusNode->installEventFilter(this);
    focusNode->setFocus(Qt::OtherFocusReason);
}

bool ListSearchActionListener::eventFilter(QObject* watched, QEvent* event)
{
    // Other objects and other event types go to the default handling.
    if (watched != m_focusNode || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (text.isEmpty()) {
        // Keys without text, such as arrows or modifiers, are left to the list.
        return false;
    }
    if (text.size() == 1) {
        const ushort c = text.at(0).unicode();
        // Single C0 controls (0–31), DEL and C1 controls (127–159), such as Enter, Tab or
        // Backspace, are left to the list. Multi-character text skips this check.
        if (c <= 31 || (c >= 127 && c <= 159)) {
            return false;
        }
    }
    // m_buffer is a reference, so the buffer must outlive this listener.
    const ListSearchAction action = m_buffer.input(text);
    const auto& callback = action == ListSearchAction::next ? m_onNext : m_onSearch;
    if (callback) {
        callback(m_buffer.buffer());
    }
    // Returning false lets the list handle the key as well.
    return false;
}

AnimatedRotationWidget::AnimatedRotationWidget(std::function<void()> onPressed, std::function<void(bool)> onHover,
                                               QPixmap child, QWidget* parent)
    : QWidget(parent)
    , m_onPressed(std::move(onPressed))
    , m_onHover(std::move(onHover))
    , m_child(std::move(child))
{
    setObjectName(QStringLiteral("animatedRotation"));
    // Read by the look-over test: a glyph it paints itself, judged like a button's.
    setProperty("drawsGlyph", true);
    setCursor(Qt::PointingHandCursor);
    // Each spin lasts 200 ms, however far it has to go.
    m_animation.setDuration(200);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The animation's current value becomes the shown turns and triggers a repaint.
        m_shown = v.toDouble();
        update();
    });
}

void AnimatedRotationWidget::setChild(QPixmap child)
{
    m_child = std::move(child);
    updateGeometry();
    update();
}

QSize AnimatedRotationWidget::sizeHint() const
{
    // The hint is at least 16x16, even for a null pixmap. It is taken from the device-independent
    // size, so high-DPI pixmaps are not laid out at their pixel size.
    return m_child.deviceIndependentSize().toSize().expandedTo(QSize(16, 16));
}

void AnimatedRotationWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_onHover) {
        m_onHover(true);
    }
}

void AnimatedRotationWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_onHover) {
        m_onHover(false);
    }
}

void AnimatedRotationWidget::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes the release come back to this widget.
    event->accept();
}

void AnimatedRotationWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the widget neither spins nor calls back.
    if (!rect().contains(event->position().toPoint())) {
        return;
    }
    // One more full turn, from wherever the spin is now.
    m_turns += 1;
    m_animation.stop();
    // A second click at 0.4 shown turns animates from 0.4 to 2 in the same 200 ms, so a spin in
    // progress speeds up.
    m_animation.setStartValue(m_shown);
    m_animation.setEndValue(m_turns);
    m_animation.start();
    if (m_onPressed) {
        m_onPressed();
    }
}

void AnimatedRotationWidget::paintEvent(QPaintEvent*)
{
    if (m_child.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(width() / 2.0, height() / 2.0);
    // Turns become degrees here: 1.5 turns gives 540°, which draws the same as 180°.
    p.rotate(m_shown * 360.0);
    const QSizeF s = m_child.deviceIndependentSize();
    // The pixmap is centred on the translated origin and drawn at its device-independent size.
    p.drawPixmap(QRectF(QPointF(-s.width() / 2, -s.height() / 2), s), m_child, QRectF(m_child.rect()));
}
