// Texts a peer or a server may send, and how each must read on screen: in a one-line place and in
// a place that keeps line breaks. Written out by hand, so the table checks the rule rather than
// the function under test.
#pragma once

#include <QChar>
#include <QList>
#include <QString>

namespace testsupport {

struct HostileText {
    QString name;
    QString stored;
    QString oneLine;
    QString manyLines;
    // A POSIX file may carry this name (no NUL, no "/", at most 255 bytes).
    bool fileName = true;
};

inline QList<HostileText> hostileTexts()
{
    QList<HostileText> out{
        // No "/": a file may carry it too.
        {"markup", "<b>bold <img src=\"x.png\"> <u>under <font color=red>red", "<b>bold <img src=\"x.png\"> <u>under <font color=red>red",
         "<b>bold <img src=\"x.png\"> <u>under <font color=red>red"},
        {"line break", "first\nsecond", "first\\nsecond", "first\nsecond"},
        {"tab", "a\tb", "a\\tb", "a\tb"},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "a\\x00b", "a\\x00b", false},
        {"escape", QStringLiteral("a\x1b[2Jb"), "a\\x1B[2Jb", "a\\x1B[2Jb"},
        {"line separator", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"), "a\\u2028b",
         QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b")},
        {"300 characters", QString(300, QLatin1Char('w')), QString(300, QLatin1Char('w')), QString(300, QLatin1Char('w')),
         false},
        {"200 characters", QString(200, QLatin1Char('v')), QString(200, QLatin1Char('v')), QString(200, QLatin1Char('v'))},
        {"ampersand", "R&D && co &x", "R&D && co &x", "R&D && co &x"},
    };
    for (const ushort mark : {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F,
                              0x061C}) {
        const QString hex = QString::number(mark, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        const QString shown = QStringLiteral("rtl\\u") + hex + QStringLiteral("gnp.exe");
        out.append(HostileText{QStringLiteral("U+") + hex, QStringLiteral("rtl") + QChar(mark) + QStringLiteral("gnp.exe"),
                               shown, shown});
    }
    return out;
}

// A one-line place may cut a long text at its end (or, for a path, at its start) with "…": what it
// draws is then a part of what it should show.
inline bool shownWhole(const QString& drawn, const QString& expected)
{
    if (drawn == expected) {
        return true;
    }
    const QChar ellipsis(0x2026);
    if (drawn.endsWith(ellipsis)) {
        const QString kept = drawn.chopped(1);
        return !kept.isEmpty() && expected.startsWith(kept);
    }
    if (drawn.startsWith(ellipsis)) {
        const QString kept = drawn.mid(1);
        return !kept.isEmpty() && expected.endsWith(kept);
    }
    return false;
}

} // namespace testsupport
