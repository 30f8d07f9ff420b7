// Our own view of a terminal emulator: paints its cells with QPainter, keeps a selection
// anchored to buffer lines, reports clicks while the program tracks the mouse, and resizes the
// emulator to itself. It takes no focus by itself.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QMargins>

#include <array>
#include <functional>
#include <optional>

#include "models/terminal/terminal_controller.h"
#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_input.h"
#include "models/terminal/terminal_mouse.h"

class WindowContext;

struct TerminalPalette {
    QColor background{0xFF1E1E1E};
    QColor foreground{0xFFCCCCCC};
    QColor cursor = QColor::fromRgba(0xAAAEAFAD);
    QColor selection = QColor::fromRgba(0xAAAEAFAD);
    // Black, red, green, yellow, blue, magenta, cyan, white, then their bright forms.
    std::array<QColor, 16> ansi{
        QColor(0xFF000000), QColor(0xFFCD3131), QColor(0xFF0DBC79), QColor(0xFFE5E510),
        QColor(0xFF2472C8), QColor(0xFFBC3FBC), QColor(0xFF11A8CD), QColor(0xFFE5E5E5),
        QColor(0xFF666666), QColor(0xFFF14C4C), QColor(0xFF23D18B), QColor(0xFFF5F543),
        QColor(0xFF3B8EEA), QColor(0xFFD670D6), QColor(0xFF29B8DB), QColor(0xFFFFFFFF),
    };
    QColor color(const TerminalColor& c, bool background) const;
};

// 13 pixels, line height 1.2: the platform's monospaced family, then the fall-backs for the
// glyphs it lacks.
QFont terminalFont();

class TerminalView final : public QAbstractScrollArea, public TerminalPointerView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalView)

public:
    TerminalView(WindowContext& ctx, TerminalEmulator& terminal, TerminalController& controller,
                 QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalEmulator& terminal() const { return *m_terminal; }
    TerminalController* controller() const override { return m_controller; }

    void setShortcuts(TerminalShortcuts shortcuts) { m_shortcuts = std::move(shortcuts); }
    // Asked first for every key; handled or skipped keys go no further.
    void setKeyHandler(TerminalKeyHandler handler) { m_keyHandler = std::move(handler); }
    // Right click where the program does not track the mouse: the position and the cell.
    void setSecondaryTapHandler(std::function<void(QPoint, TerminalCell)> handler) { m_secondaryTap = std::move(handler); }
    void setPadding(const QMargins& padding);
    QMargins padding() const { return m_padding; }
    void setTerminalPalette(const TerminalPalette& palette);

    // The buffer cell under a point of the viewport, clamped to the width and the buffer.
    TerminalCell cellAt(QPointF position) const override;
    // The caret (running line number, column boundary) nearest a point of the viewport.
    TerminalCaret caretAt(QPointF position) const;
    // The top-left corner of a buffer cell in viewport coordinates.
    QPointF positionOfCell(TerminalCell cell) const;
    qreal lineHeight() const { return m_cellHeight; }
    qreal cellWidth() const { return m_cellWidth; }
    // The buffer line at the top of the viewport, and its range (0 in the alternate screen).
    int scrollLine() const;
    int maxScrollLine() const;
    void scrollToLine(int line);

    void copySelection();
    void pasteClipboard();
    void selectAll();

    // Asked before a scroll the user makes (wheel, scroll bar); refused scrolls do nothing.
    void setUserScrollFilter(std::function<bool()> allowsUserScroll) { m_allowsUserScroll = std::move(allowsUserScroll); }

Q_SIGNALS:
    // A paint of the viewport ended.
    void painted();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void onTerminalChanged();
    void onBufferSwitched();
    void updateScrollRange();
    void resizeTerminalToView();
    bool wantsKey(const QKeyEvent* event) const;
    bool handleKey(QKeyEvent* event, TerminalKeyEvent::Kind kind);
    void sendWheelLines(int lines, QPointF position, Qt::KeyboardModifiers modifiers);
    // The block cursor over the cursor's line, in viewport coordinates.
    QRectF cursorRect(const TerminalLine& line) const;

    WindowContext& m_ctx;
    QPointer<TerminalEmulator> m_terminal;
    QPointer<TerminalController> m_controller;
    TerminalShortcuts m_shortcuts = defaultTerminalShortcuts();
    TerminalKeyHandler m_keyHandler;
    std::function<void(QPoint, TerminalCell)> m_secondaryTap;
    std::function<bool()> m_allowsUserScroll;
    TerminalPalette m_palette;
    QFont m_font;
    QFont m_boldFont;
    qreal m_cellWidth = 8;
    qreal m_cellHeight = 16;
    qreal m_ascent = 12;
    QMargins m_padding{5, 2, 5, 2};
    qint64 m_lastFirstLine = 0;
    bool m_followOutput = true;
    bool m_selecting = false;
    Qt::MouseButton m_reportedButton = Qt::NoButton;
    int m_wheelRemainder = 0;
};
