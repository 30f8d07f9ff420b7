// Boxes that float over a session page (the chat window, the mobile action bar): placed at a
// saved position, dragged inside the window, and their position stored half a second after
// the last move.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class ChatModel;
class FFI;
class WindowContext;

// A position never placed.
inline const QPointF kUnsetPosition(-999999, -999999);

// "x,y", each the shortest text that reads back as the same number, always with a fraction.
QString formatStoredPosition(QPointF pos);
// Two comma-separated decimal numbers; anything else is unset.
std::optional<QPointF> parseStoredPosition(const QString& text);

class DraggableKeyPosition final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraggableKeyPosition)

public:
    DraggableKeyPosition(WindowContext& ctx, QString key, QObject* parent = nullptr);

    const QString& key() const { return m_key; }
    QPointF pos() const { return m_pos; }
    bool isInvalid() const { return m_pos == kUnsetPosition; }

    // Reads the stored position (unset when there is none or it does not read).
    void load();
    // Moves the box; the position is stored once, 500 ms after the last move.
    void update(QPointF pos);
    // Keeps a box of width × height × scale inside a window of that size, 28 px free at the
    // bottom for the tab bar.
    void tryAdjust(QSizeF window, double width, double height, double scale);

private:
    void store();

    WindowContext& m_ctx;
    QString m_key;
    QPointF m_pos = kUnsetPosition;
    QTimer m_debouncer;
};

// The window's three positions.
class DraggablePositions final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraggablePositions)

public:
    explicit DraggablePositions(WindowContext& ctx, QObject* parent = nullptr);
    static DraggablePositions& of(WindowContext& ctx);
    void load();

    DraggableKeyPosition chatWindow;
    DraggableKeyPosition mobileActions;
    DraggableKeyPosition iosActions;
};

// Moves the box by a pointer movement during a drag on its content.
using DragHandler = std::function<void(QPointF delta)>;

struct DraggableOptions {
    bool checkKeyboard = false;
    bool checkScreenSize = false;
    double width = 0;
    double height = 0;
    ChatModel* chatModel = nullptr;
    // Builds the content, which calls the handler with each drag movement on its drag area.
    std::function<QWidget*(QWidget* parent, const DragHandler& drag)> builder{};
    // Runs with the layer's new size before the box is placed.
    std::function<void(QSizeF size)> onResize{};
};

// A layer over the page with the box at its position; outside the box the pointer reaches the
// page.
class Draggable final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Draggable)

public:
    Draggable(DraggableKeyPosition& position, DraggableOptions options, QWidget* parent = nullptr);

    QWidget* box() const { return m_box; }
    void dragBy(QPointF delta);
    // The height an on-screen keyboard covers at the bottom (none on the desktop).
    void setBottomInset(double inset);
    double savedHeight() const { return m_savedHeight; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void keyboardCheck();
    void place();

    QPointer<DraggableKeyPosition> m_position;
    DraggableOptions m_options;
    QPointer<ChatModel> m_chatModel;
    QWidget* m_box = nullptr;
    bool m_keyboardVisible = false;
    double m_savedHeight = 0;
    double m_lastBottomInset = 0;
    double m_bottomInset = 0;
};

// Drags its owner's box with the pointer.
class DragArea final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DragArea)

public:
    DragArea(DragHandler drag, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DragHandler m_drag;
    std::optional<QPointF> m_last;
};

// A bar a user drags, as a title bar: pointer movements on it that its child does not take go to
// the handler. Its preferred size is any width by 56.
class CustomAppBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomAppBar)

public:
    CustomAppBar(DragHandler onPanUpdate, QWidget* child, QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

// The mobile action bar's scale: twice the canvas scale, at least 0.85.
double mobileActionsScale(double canvasScale);

// The floating bar of an Android peer's navigation keys: back, home, recent applications and
// hide, on a translucent blue box that is dragged by its background.
struct DraggableMobileActions {
    double scale = 1.0;
    DraggableKeyPosition* position = nullptr;
    double width = 200;
    double height = 45;
    std::function<void()> onBackPressed{};
    std::function<void()> onHomePressed{};
    std::function<void()> onRecentPressed{};
    std::function<void()> onHidePressed{};

    // The draggable box at the saved position, width × scale by height × scale.
    QWidget* build(QWidget* parent = nullptr) const;
};

// The overlay entry of the mobile action bar: back, home and recent applications go to the
// session's input model, hide runs `hide`.
QWidget* makeMobileActionsOverlayEntry(std::function<void()> hide, FFI& ffi, QWidget* parent = nullptr);
