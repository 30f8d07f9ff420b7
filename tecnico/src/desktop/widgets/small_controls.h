// Small desktop controls: the tool-bar icon button, the fixed-width outlined button, the
// column divider, type-ahead search for lists and the icon that spins once when pressed.
#pragma once

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

#include "common/timeout_string_buffer.h"

class QLabel;
class WindowContext;

// A rounded, colour-filled button around an optional child widget. It fills with hoverColor while
// hovered and fires its callback on a left click released inside.
class MenuButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuButton)

public:
    // padding both insets the child's layout and shrinks the painted rounded box.
    MenuButton(std::function<void()> onPressed, QColor color, QColor hoverColor, QWidget* child, const QString& tooltip,
               QMargins padding = {}, QWidget* parent = nullptr);
    bool hovered() const { return m_hovered; }
    // paintEvent reads this on each repaint, and enter and leave events trigger those repaints.
    QColor background() const { return m_hovered ? m_hoverColor : m_color; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_onPressed;
    QColor m_color;
    QColor m_hoverColor;
    QMargins m_padding;
    bool m_hovered = false;
    // Set by a left press and cleared on every release.
    bool m_down = false;
};

// A 150 px wide outlined button whose translated label is shrunk to fit one line. It is filled
// while pressed, and its outline colour changes with hover.
class FixedWidthButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FixedWidthButton)

public:
    FixedWidthButton(WindowContext& ctx, const QString& textKey, std::function<void()> onTap, QWidget* parent = nullptr);
    bool hovered() const { return m_hovered; }
    bool pressed() const { return m_pressed; }
    QLabel* label() const { return m_label; }
    // The label's size once shrunk to fit: 20 down to 12.
    int fontPixelSize() const { return m_fontSize; }
    // A press takes precedence over hover when the colour is chosen.
    QColor borderColor() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitLabel();

    std::function<void()> m_onTap;
    QLabel* m_label;
    bool m_hovered = false;
    bool m_pressed = false;
    // Starts at 20, and fitLabel in the constructor resets it straight away.
    int m_fontSize = 20;
};

// A thin vertical line that reports horizontal drags as deltas in screen pixels, shown with a
// horizontal resize cursor.
class DraggableDivider final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraggableDivider)

public:
    // The widget's fixed width is thickness plus the left and right padding.
    DraggableDivider(std::function<void(double dx)> onPointerMove, QMargins padding = {},
                     QColor color = QColor::fromRgba(0xC8B1AFAF), int thickness = 1, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(double)> m_onPointerMove;
    QMargins m_padding;
    QColor m_color;
    int m_thickness;
    // The screen x of the last drag event; it is empty when no drag is under way.
    std::optional<double> m_lastX;
};

// Type-ahead on a list: characters typed on the list (control characters aside) go through the
// buffer to onSearch or onNext. It takes the focus for the list at once.
class ListSearchActionListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListSearchActionListener)

public:
    ListSearchActionListener(QWidget* focusNode, TimeoutStringBuffer& buffer,
                             std::function<void(const QString&)> onNext, std::function<void(const QString&)> onSearch);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Becomes null if the list is destroyed; eventFilter compares the watched object with it.
    QPointer<QWidget> m_focusNode;
    // The buffer is held by reference and must outlive the listener.
    TimeoutStringBuffer& m_buffer;
    std::function<void(const QString&)> m_onNext;
    std::function<void(const QString&)> m_onSearch;
};

// An icon that draws its pixmap centred, turns it once per click, and reports hover changes.
class AnimatedRotationWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnimatedRotationWidget)

public:
    AnimatedRotationWidget(std::function<void()> onPressed, std::function<void(bool)> onHover, QPixmap child,
                           QWidget* parent = nullptr);
    // The turns the widget heads for, and those it shows now.
    double turns() const { return m_turns; }
    double shownTurns() const { return m_shown; }
    // Another picture to turn (the same in another colour).
    void setChild(QPixmap child);
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_onPressed;
    std::function<void(bool)> m_onHover;
    QPixmap m_child;
    // The target number of turns, which grows by one with each click inside.
    double m_turns = 0;
    // The turns currently painted, driven by m_animation.
    double m_shown = 0;
    // A member of the widget, so the animation ends with it.
    QVariantAnimation m_animation;
};
