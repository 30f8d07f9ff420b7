// What a person sees on a window, judged on the window's own pixels: texts readable against
// what lies behind them, disabled texts told apart, nothing cut, no scroll bar where the content
// fits, no sibling over another, a dialog opened from a page on top, no missing-glyph box, and
// the looks the design fixes.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

class QWidget;

namespace looktest {

// WCAG 2.1 contrast of two opaque colours, 1 to 21.
double contrast(QColor a, QColor b);

// A look the design fixes for a part in the theme judged, checked whatever its contrast: its
// fill (transparent: what lies around it shows through) and its text's colour. An invalid colour
// is not checked.
struct FixedLook {
    QColor fill{};
    QColor text{};
};

// What a row of the table lets be, where the design fixes it.
struct Allowances {
    // Texts and buttons (by object name) that the design gives a fixed size and lets be cut or
    // squeezed.
    QSet<QString> mayBeCut{};
    // Texts (by object name; "placeholder" for every field's hint) whose colour the design fixes
    // below the contrast goal: their measured colour is checked against it instead.
    QHash<QString, QColor> partColours{};
    // Text and background pairs the design fixes below the goal, wherever they show (the text's
    // colour may be translucent): a text drawn in such a pair is that pair, not a fault.
    QList<std::pair<QColor, QColor>> partPairs{};
    // Scroll bars and clipping by a scroll area are expected (a long page scrolls).
    bool scrolls = false;
    // Parts (by object name) whose look the design fixes.
    QHash<QString, FixedLook> fixedLooks{};
};

struct Seen {
    // The top-level window whose pixels are judged.
    QWidget* window = nullptr;
    // The part of it that the row looks over (a page, a dialog, a menu); the window when null.
    QWidget* root = nullptr;
    // A dialog or page opened from a page: its content must fit and it must be on top.
    QWidget* opened = nullptr;
};

// One fault, with everything needed to read it without a debugger.
struct Fault {
    QString objectName;
    QString text;
    QString what;
    // A colour fault (contrast, disabled look), as against a cut or a layout fault.
    bool contrast = false;
};

// `judged`, when given, gathers the names of the fixed looks that were in view and judged.
QList<Fault> lookOver(const Seen& seen, const Allowances& allow, QSet<QString>* judged = nullptr);

// The characters of the text that no installed font draws (shown as a box).
QString missingGlyphs(const QString& text, const QFont& font);

} // namespace looktest
