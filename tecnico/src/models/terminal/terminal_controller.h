// The controller of a terminal view: its selection, anchored to running line numbers so it
// follows the buffer as the ring drops old lines, and whether the view takes pointer input.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class TerminalEmulator;

// A caret position: a running line number (`TerminalEmulator::firstLineNumber` plus the index)
// and a column boundary (0 to the number of columns).
struct TerminalCaret {
    qint64 line = 0;
    int column = 0;
    friend bool operator==(const TerminalCaret&, const TerminalCaret&) = default;
};

struct TerminalSelection {
    bool alternate = false; // the buffer it was made in
    TerminalCaret base;
    TerminalCaret extent;
    bool isEmpty() const { return base == extent; }
};

class TerminalController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalController)

public:
    using QObject::QObject;

    bool takesPointerInput() const { return m_suspended == 0; }
    // While suspended the view neither selects nor reports presses and releases of its own.
    void suspendPointerInput();
    void resumePointerInput();

    const std::optional<TerminalSelection>& selection() const { return m_selection; }
    bool hasNonEmptySelection() const { return m_selection && !m_selection->isEmpty(); }
    void setSelection(const TerminalSelection& selection);
    void clearSelection();
    void selectAll(const TerminalEmulator& terminal);

    // The selected text of the terminal's active buffer; nothing without a selection in it.
    std::optional<QString> selectedText(const TerminalEmulator& terminal) const;

Q_SIGNALS:
    void changed();

private:
    int m_suspended = 0;
    std::optional<TerminalSelection> m_selection;
};
