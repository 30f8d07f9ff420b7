// Texts that a peer, a server or a link decides (file names, peer and client names, tags, notes,
// host names, console records, error texts they send) are shown through these, never raw:
// - the stored value is never changed, only what is drawn;
// - a bidirectional control (U+202A..U+202E, U+2066..U+2069, U+200E, U+200F, U+061C) is drawn as a
//   visible mark ("\u202E"), so the text reads in the order it is stored: "rtl\u202Egnp.exe" stays
//   an ".exe" on screen;
// - in a one-line place a line break or other control character is drawn as a mark ("\n", "\t",
//   "\x00"), never as a second line; a many-line place keeps line breaks and tabs;
// - the text is never read as markup, nor a "&" as a shortcut mark.
#pragma once

#include <QString>

class QLabel;
class QWidget;

enum class TextLines { one, many };

// The text as drawn: its marks in place of the controls, everything else as it is.
QString outsideText(const QString& text, TextLines lines = TextLines::one);

// Whether one line draws any mark: the text holds a bidirectional control, a line break or
// another control character. No address or key holds one.
bool holdsMarks(const QString& text);

// One line with every mark, and "\" written "\\", so what is shown reads back to exactly one
// stored text (a command about to be copied).
QString outsideTextExact(const QString& text);

// A tooltip that shows the outside text as drawn.
QString outsideToolTip(const QString& text, TextLines lines = TextLines::one);

// A button, menu entry or check box: one line, and a "&" stays a character.
QString outsideButtonText(const QString& text);

// A label that shows an outside text: plain text with its marks; the label keeps no markup.
void setOutsideText(QLabel* label, const QString& text, TextLines lines = TextLines::one);
QLabel* outsideLabel(const QString& text, QWidget* parent = nullptr, TextLines lines = TextLines::one);

// The plain-text part alone, for the program's own texts that may hold anything (a translated error,
// a local path): Qt renders a tooltip that looks like markup as markup, and a single "&" on a
// button as a shortcut mark.
QString plainToolTip(const QString& text);
QString plainButtonText(const QString& text);
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
