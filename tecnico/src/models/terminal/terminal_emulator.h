// The terminal emulator: libvterm's parser and state, our own screens and ring of saved lines,
// and the modes, mouse handling and OSC hand-off that libvterm does not give. No widgets: the
// view paints from it, and tests drive it without a window.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/terminal/terminal_line.h"
#include "models/terminal/terminal_mouse_report.h"
#include "models/terminal/terminal_saved_lines.h"
#include "models/terminal/terminal_screen.h"
#include "models/terminal/terminal_stream_filter.h"

struct VTerm;
struct VTermState;

// A pointer event in terminal terms: a button code of `TerminalMouseCode` (left, middle, right,
// wheel up, wheel down), press or release, and the buffer cell.
struct TerminalMouseEvent {
    int button = TerminalMouseCode::left;
    bool release = false;
    TerminalCell cell;
    Qt::KeyboardModifiers modifiers;
    bool isWheel() const { return button == TerminalMouseCode::wheelUp || button == TerminalMouseCode::wheelDown; }
};

class TerminalEmulator;

// The replaceable mouse handler: the report text for an event, or nothing to send.
class TerminalMouseHandler {
public:
    virtual ~TerminalMouseHandler() = default;
    virtual std::optional<QString> call(TerminalEmulator& terminal, const TerminalMouseEvent& event) = 0;
};

class TerminalEmulator : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalEmulator)

public:
    static constexpr int kDefaultMaxLines = 10000;
    // libvterm keeps a buffer the size of its input on its stack: bigger writes crash it.
    static constexpr std::size_t kMaxLibraryWrite = 64 * 1024;

    explicit TerminalEmulator(QObject* parent = nullptr, int maxLines = kDefaultMaxLines);
    ~TerminalEmulator() override;

    // Output of the remote program. Replies to its queries leave through `onOutput` before
    // `write` returns.
    void write(const QString& text);
    void writeBytes(const char* data, std::size_t length);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    // libvterm writes the second half of a wide character past the end of a one-column line.
    static constexpr int kMinColumns = 2;

    // Sets the size (at least `kMinColumns` wide); `onResize` hears of every change with the
    // cell size in whole pixels.
    void resize(int columns, int rows, int cellWidth, int cellHeight);

    // What the terminal sends to the remote side (typed keys, replies, mouse reports, pastes).
    std::function<void(const QString&)> onOutput;
    std::function<void(int columns, int rows, int cellWidth, int cellHeight)> onResize;
    // OSC sequences the emulator does not handle itself: the code and the parameters.
    std::function<void(const QString& code, const QStringList& params)> onPrivateOsc;

    // Text that goes out as if typed.
    void textInput(const QString& text);
    // Pasted text: wrapped when the program asked for bracketed paste.
    void paste(const QString& text);
    // A key press; false when the key means nothing to a terminal.
    bool keyInput(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text);

    bool bracketedPasteMode() const { return m_filter.bracketedPaste(); }
    TerminalMouseMode mouseMode() const { return m_filter.mouseMode(); }
    TerminalMouseEncoding mouseEncoding() const { return m_filter.mouseEncoding(); }

    void setMouseHandler(std::shared_ptr<TerminalMouseHandler> handler) { m_mouseHandler = std::move(handler); }
    const std::shared_ptr<TerminalMouseHandler>& mouseHandler() const { return m_mouseHandler; }
    // Sends the report of the event (through the handler, else the default); true when one went out.
    bool mouseInput(const TerminalMouseEvent& event);
    // The emulator's own reports: presses and releases while the program tracks the mouse (X10
    // mode: presses only, without modifiers), wheel turns while the mode reports them.
    std::optional<QString> defaultMouseReport(const TerminalMouseEvent& event) const;
    // A buffer cell as the screen cell the program knows (lines above the screen give row 0).
    TerminalCell toScreenCell(TerminalCell bufferCell) const;

    // The active buffer: saved lines then the screen (main), or only the screen (alternate).
    bool isUsingAltBuffer() const { return m_altScreen; }
    int lineCount() const;
    // The running number of the active buffer's first line: it grows as the full ring drops its
    // oldest lines, so a line keeps its number while its index shifts.
    qint64 firstLineNumber() const { return m_altScreen ? 0 : m_saved.firstNumber(); }
    int savedLineCount() const { return m_altScreen ? 0 : int(m_saved.size()); }
    TerminalLine line(int index) const;
    QString lineText(int index) const;
    // The text from one buffer cell up to (not including) another, lines joined with "\n" and
    // their trailing blanks dropped.
    QString textBetween(TerminalCell from, TerminalCell to) const;
    TerminalCell cursor() const; // buffer cell
    bool cursorVisible() const { return m_cursorVisible; }
    QString title() const { return m_title; }

    // The erase of saved lines (CSI 3 J); libvterm has none, so by default nothing happens.
    virtual void eraseScrollbackOnly() {}

Q_SIGNALS:
    // The content changed; emitted once per write, resize or erase.
    void changed();
    // The program switched between the main and the alternate screen.
    void bufferSwitched();
    void bell();
    void titleChanged();

protected:
    // Removes the oldest saved lines of the main buffer.
    void dropSavedLines(int count);

private:
    class Sink;
    friend class Sink;
    struct Callbacks;
    friend struct Callbacks;

    void emitOutput(const char* data, std::size_t length);
    TerminalScreen& activeScreen() { return m_useAltScreen ? m_altCells : m_mainCells; }
    const TerminalScreen& activeScreen() const { return m_useAltScreen ? m_altCells : m_mainCells; }
    void scrollScreen(int startRow, int endRow, int startColumn, int endColumn, int downward, int rightward,
                      int rowLimit);
    void saveLine(int row);
    bool restoreLine();
    void resizeScreens(int rows, int columns, int& cursorRowDelta);
    void keepMarginsInside(int columns, int rows);
    void keepCursorInside();
    // Bytes of our own for libvterm, past the filter.
    void writeToLibrary(std::string_view bytes);
    void trimSaved();

    VTerm* m_vt = nullptr;
    VTermState* m_state = nullptr;
    TerminalScreen m_mainCells;
    TerminalScreen m_altCells;
    // The screen libvterm draws on, switched before the program hears of the switch.
    bool m_useAltScreen = false;
    // DECSCNM: every cell shows with reverse flipped.
    bool m_screenReverse = false;
    TerminalScreen::Pen m_pen;
    std::unique_ptr<Sink> m_sink;
    // While set, libvterm's replies land here instead of going to the remote side.
    std::string* m_capturedOutput = nullptr;
    TerminalStreamFilter m_filter;
    std::shared_ptr<TerminalMouseHandler> m_mouseHandler;
    TerminalSavedLines m_saved;
    int m_maxLines;
    int m_columns = 80;
    int m_rows = 24;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    bool m_altScreen = false;
    bool m_cursorVisible = true;
    QString m_title;
};
