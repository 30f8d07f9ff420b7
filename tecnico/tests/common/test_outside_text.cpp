// The one rule for texts from peers and servers: visible marks, plain text, a "&" kept.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <memory>

#include "common/outside_text.h"
#include "hostile_texts.h"
#include "qt_printers.h"
#include "shown_text.h"

using testsupport::hostileTexts;
using testsupport::shownText;

namespace {

// A button draws "&&" as "&" and a lone "&" as the underline of the next letter.
QString buttonShows(const QString& text)
{
    // Drops each "&" that has a character after it and keeps that character, so "&&" gives "&". A
    // final lone "&" is kept. For example, "a&&b&c" gives "a&bc".
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        out += text.at(i);
    }
    return out;
}

} // namespace

// For each hostile sample, every path must show the sample's oneLine form, or its manyLines form
// where TextLines::many is passed. The paths are plain text, tool tip, button, an existing label
// and a new label.
TEST(OutsideText, EveryHostileTextReadsAsStoredInEveryKindOfPlace)
{
    for (const auto& c : hostileTexts()) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(outsideText(c.stored), c.oneLine);
        EXPECT_EQ(outsideText(c.stored, TextLines::many), c.manyLines);

        EXPECT_EQ(shownText(outsideToolTip(c.stored)), c.oneLine);
        EXPECT_EQ(shownText(outsideToolTip(c.stored, TextLines::many)), c.manyLines);

        QPushButton button(outsideButtonText(c.stored));
        EXPECT_EQ(buttonShows(button.text()), c.oneLine);

        // The label starts with rich text, so the check proves that setOutsideText switches the
        // format to plain and does not merely inherit it.
        QLabel label(QStringLiteral("<b>before</b>"));
        setOutsideText(&label, c.stored);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.text(), c.oneLine);
        // The label is created without a parent, so the unique_ptr owns it and deletes it.
        std::unique_ptr<QLabel> many(outsideLabel(c.stored, nullptr, TextLines::many));
        EXPECT_EQ(many->textFormat(), Qt::PlainText);
        EXPECT_EQ(many->text(), c.manyLines);
    }
}

// The plain helpers are for the program's own texts. They keep every character, including markup,
// "&", quotes, a line break and a direction mark; only the markup stops being interpreted.
TEST(OutsideText, OwnTextsKeepTheirCharactersAndOnlyLoseTheirMarkup)
{
    const QString text = QStringLiteral("<i>Ação</i> & \"ok\"\n") + QChar(0x200F);
    EXPECT_EQ(shownText(plainToolTip(text)), text);
    EXPECT_EQ(buttonShows(plainButtonText(text)), text);
    std::unique_ptr<QLabel> label(plainLabel(text));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), text);
}

TEST(OutsideText, TheExactFormReadsBackToOneStoredText)
{
    struct Case {
        QString stored;
        QString shown;
    };
    const Case cases[] = {
        {"C:\\Users\\x", "C:\\\\Users\\\\x"},
        // A backslash and an "n" stay apart from a line break.
        {"a\\nb", "a\\\\nb"},
        {"a\nb", "a\\nb"},
        {QStringLiteral("ls ") + QChar(0x202E) + "~", "ls \\u202E~"},
        {QString("x\x1b[2Jy\r") + QChar(0x7f) + QChar(0x9b), "x\\x1B[2Jy\\x0D\\x7F\\x9B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(outsideTextExact(c.stored), c.shown);
    }
}
