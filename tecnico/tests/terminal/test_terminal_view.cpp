// The drag reporter and wheel handler against a stand-in view, and the real view offscreen:
// cells, selection and copy, paste, clicks, the wheel and resizing, and what it draws (its font,
// combining marks, wide characters and the cursor over them).
#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QScrollBar>
#include <QTextLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "../dialogs/dialog_fixture.h"
#include "common/window_context.h"
#include "drawn_text.h"
#include "monospaced.h"
#include "desktop/widgets/terminal_view.h"
#include "models/terminal/terminal_mouse.h"
#include "models/terminal/terminal_shortcuts.h"
#include "terminal_test_util.h"
#include "wait_for.h"

using terminaltest::visible;

namespace {

// Cells are 10 by 20 pixels, from the top-left corner.
struct GridView final : TerminalPointerView {
    // Integer division maps a point to a cell; for example (35, 45) becomes column 3, row 2, which
    // the reports below show 1-based as "4;3".
    TerminalCell cellAt(QPointF p) const override { return {int(p.x()) / 10, int(p.y()) / 20}; }
    TerminalController* controller() const override { return c; }
    TerminalController* c = nullptr;
};

// Every event the tests send carries 1 and true in its first two fields; only the buttons, the
// point and the modifiers vary.
TerminalPointerEvent pointer(QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
{
    return {1, true, buttons, at, mods};
}

struct Tracked {
    // onOutput is set before the modes are written, so any reply to them also lands in `out`.
    // `out` collects what the remote program would receive, and view.c is pointed at this struct's
    // own controller.
    Tracked(const char* modes)
    {
        terminal.onOutput = [this](const QString& s) { out += s; };
        terminal.write(QString::fromLatin1(modes));
        view.c = &controller;
    }
    TerminalEmulator terminal;
    TerminalController controller;
    GridView view;
    TerminalMouseDragReporter reporter;
    QString out;
};

} // namespace

// Mode 1002 reports drags and mode 1006 makes the reports SGR-encoded. The press at (5,5) is cell
// 0,0, sent as "0;1;1M". The Ctrl move sends 48, which is motion 32 plus Ctrl 16. The move to
// (35,45) is cell 3,2, sent as "32;4;3M". The release ends in a lowercase "m".
TEST(TerminalMouse, DragReporterReportsPressMotionAndRelease)
{
    Tracked t("\x1b[?1002h\x1b[?1006h");
    // A selection is seeded so the test can see the press clear it.
    t.controller.setSelection({false, {0, 0}, {0, 4}});
    ASSERT_TRUE(t.reporter.handleDown(pointer({5, 5}, Qt::LeftButton), t.terminal, &t.view));
    EXPECT_FALSE(t.controller.takesPointerInput());
    EXPECT_FALSE(t.controller.selection());
    bool moved = false;
    // `finish` records the flag it is called with; the end of the drag must call it with true.
    const auto finish = [&](bool m) { moved = m; };
    EXPECT_TRUE(t.reporter.handleMove(pointer({5, 5}, Qt::LeftButton, Qt::ControlModifier), t.terminal, &t.view, finish, {}));
    EXPECT_TRUE(t.reporter.handleMove(pointer({35, 45}, Qt::LeftButton), t.terminal, &t.view, finish, {}));
    EXPECT_TRUE(t.reporter.handleEnd(pointer({35, 45}, Qt::NoButton), t.terminal, &t.view, finish, {}));
    EXPECT_TRUE(moved);
    EXPECT_EQ(visible(t.out), visible(QStringLiteral("\x1b[<0;1;1M\x1b[<48;1;1M\x1b[<32;4;3M\x1b[<0;4;3m")));
    // The view's own handling of the release runs first; then input resumes.
    EXPECT_FALSE(t.controller.takesPointerInput());
    // Spins the event loop for up to 2000 ms until the controller takes pointer input again.
    EXPECT_TRUE(testsupport::spinUntil([&] { return t.controller.takesPointerInput(); }, 2000));
    EXPECT_FALSE(t.reporter.isTracking());
}

TEST(TerminalMouse, DragReporterTakesOnlyTrackedLeftDrags)
{
    {
        // Under mode 1000 alone the reporter declines a left press and sends nothing.
        Tracked t("\x1b[?1000h");
        EXPECT_FALSE(t.reporter.handleDown(pointer({0, 0}, Qt::LeftButton), t.terminal, &t.view));
        EXPECT_TRUE(t.out.isEmpty());
    }
    {
        Tracked t("\x1b[?1003h");
        // Under mode 1003 these presses are declined: a right button, suspended pointer input, and
        // a null view.
        EXPECT_FALSE(t.reporter.handleDown(pointer({0, 0}, Qt::RightButton), t.terminal, &t.view));
        t.controller.suspendPointerInput();
        EXPECT_FALSE(t.reporter.handleDown(pointer({0, 0}, Qt::LeftButton), t.terminal, &t.view));
        t.controller.resumePointerInput();
        EXPECT_FALSE(t.reporter.handleDown(pointer({0, 0}, Qt::LeftButton), t.terminal, nullptr));
    }
    {
        // A move without the button after the press sends the release and ends the drag.
        Tracked t("\x1b[?1002h");
        // Without mode 1006 the legacy encoding is used, with bytes offset by 32. The press is 36,
        // which is 32 plus Shift 4. Column 1 and row 1 are both '!' (33). The release is 39, which
        // is 32 plus release 3 plus Shift 4.
        ASSERT_TRUE(t.reporter.handleDown(pointer({0, 0}, Qt::LeftButton, Qt::ShiftModifier), t.terminal, &t.view));
        EXPECT_TRUE(t.reporter.handleMove(pointer({0, 0}, Qt::NoButton, Qt::ShiftModifier), t.terminal, &t.view, {}, {}));
        EXPECT_FALSE(t.reporter.isTracking());
        EXPECT_TRUE(t.controller.takesPointerInput());
        QString expected = QStringLiteral("\x1b[M");
        expected += QChar(char16_t(36)) + QStringLiteral("!!") + QStringLiteral("\x1b[M") + QChar(char16_t(39))
            + QStringLiteral("!!");
        EXPECT_EQ(visible(t.out), visible(expected));
    }
    {
        // The program switches tracking off mid-drag: no release is owed, moves are swallowed.
        Tracked t("\x1b[?1002h");
        // `cancels` counts calls to the last callback. Once tracking is off, the move and the end
        // each call it once.
        int cancels = 0;
        ASSERT_TRUE(t.reporter.handleDown(pointer({0, 0}, Qt::LeftButton), t.terminal, &t.view));
        t.terminal.write(QStringLiteral("\x1b[?1002l"));
        // Output is cleared so only what is sent after tracking went off is checked.
        t.out.clear();
        EXPECT_TRUE(t.reporter.handleMove(pointer({20, 0}, Qt::LeftButton), t.terminal, &t.view, {}, [&] { ++cancels; }));
        EXPECT_TRUE(t.reporter.handleEnd(pointer({20, 0}, Qt::NoButton), t.terminal, &t.view, {}, [&] { ++cancels; }));
        EXPECT_EQ(cancels, 2);
        EXPECT_TRUE(t.out.isEmpty());
    }
}

// No mode and mode 9 both decline the wheel event. Under modes 1000 and 1006, the Ctrl-held
// wheel-up at cell {2,1} is sent as "64;3;2M", with no modifier bits.
TEST(TerminalMouse, WheelHandler)
{
    TerminalEmulator terminal;
    QString out;
    terminal.onOutput = [&](const QString& s) { out += s; };
    std::optional<TerminalCell> pointerCell;
    // The lambda reads pointerCell by reference, so assigning it later changes the cell the
    // handler sees.
    terminal.setMouseHandler(std::make_shared<WheelButtonFixMouseHandler>([&] { return pointerCell; }));
    const TerminalMouseEvent wheelUp{TerminalMouseCode::wheelUp, false, {2, 1}, Qt::ControlModifier};

    EXPECT_FALSE(terminal.mouseInput(wheelUp));
    terminal.write(QStringLiteral("\x1b[?9h"));
    EXPECT_FALSE(terminal.mouseInput(wheelUp));
    terminal.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    EXPECT_TRUE(terminal.mouseInput(wheelUp));
    // The same wheel event with its second field set to true is declined.
    EXPECT_FALSE(terminal.mouseInput({TerminalMouseCode::wheelDown, true, {2, 1}, {}}));
    pointerCell = TerminalCell{7, 3};
    // With pointerCell set, the report uses {7,3} ("8;4") instead of the event's {2,1}.
    EXPECT_TRUE(terminal.mouseInput({TerminalMouseCode::wheelDown, false, {2, 1}, {}}));
    // Clicks go to the emulator's own handling.
    EXPECT_TRUE(terminal.mouseInput({TerminalMouseCode::left, false, {0, 0}, {}}));
    EXPECT_EQ(visible(out), visible(QStringLiteral("\x1b[<64;3;2M\x1b[<65;8;4M\x1b[<0;1;1M")));
}

namespace {

struct ViewWindow {
    // `view` is declared after ctx, terminal and controller, so those members are already
    // constructed when its constructor receives them. Reordering the members would hand it unbuilt
    // objects.
    ViewWindow()
        : view(ctx, terminal, controller)
    {
        // Registers the fake clipboard, so copy and paste in these tests go through `clipboard`
        // and not the system clipboard.
        ctx.registry().put<Clipboard>(&clipboard);
        terminal.onOutput = [this](const QString& s) { out += s; };
        view.setShortcuts(platformTerminalShortcuts());
        view.setKeyHandler(terminalCopyHandler(ctx, terminal, controller));
        view.resize(640, 400);
        // The wait result is discarded; later checks show whether the view was drawn.
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
    }
    QPoint at(TerminalCell cell) const
    {
        // Returns the centre of a cell, truncated to whole pixels. For example, a cell at (2,2)
        // with 9x18 cells gives (6,11).
        const QPointF p = view.positionOfCell(cell);
        return QPoint(int(p.x() + view.cellWidth() / 2), int(p.y() + view.lineHeight() / 2));
    }
    WindowContext ctx{0, QStringLiteral("terminal")};
    dialogtest::FakeClipboard clipboard;
    TerminalEmulator terminal;
    TerminalController controller;
    TerminalView view;
    QString out;
};

} // namespace

TEST(TerminalView, SizesTheEmulatorAndReadsItsCells)
{
    ViewWindow w;
    QList<QList<int>> sizes;
    // The callback receives columns, rows, cell width and cell height for each resize the view
    // asks for.
    w.terminal.onResize = [&](int c, int r, int cw, int ch) { sizes.append({c, r, cw, ch}); };
    w.view.resize(500, 300);
    // Lets the view handle the resize before anything is checked.
    QCoreApplication::processEvents();
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last()[0], w.terminal.columns());
    EXPECT_EQ(sizes.last()[1], w.terminal.rows());
    EXPECT_EQ(sizes.last()[3], int(w.view.lineHeight()));
    // Rows are the viewport height less 4 pixels, divided by the line height. For example, 296
    // pixels at 18 per line gives 292/18 = 16 rows.
    EXPECT_EQ(w.terminal.rows(), int((w.view.viewport()->height() - 4) / w.view.lineHeight()));

    // SGR 41 gives "red" (cells 6 to 8) a red background, and SGR 0 ends it.
    w.terminal.write(QStringLiteral("hello \x1b[41mred\x1b[0m"));
    EXPECT_EQ(w.view.cellAt(w.at({1, 0})), (TerminalCell{1, 0}));
    EXPECT_EQ(w.terminal.lineText(w.view.cellAt(w.at({0, 0})).y), "hello red");
    // The red background is painted where the cells are.
    const QImage shot = w.view.viewport()->grab().toImage();
    const QPoint red = w.at({7, 0});
    // The pixel is sampled one pixel below the top edge of cell 7, in its middle column, and must
    // be the background colour 0xFFCD3131.
    EXPECT_EQ(shot.pixelColor(red.x(), red.y() - int(w.view.lineHeight() / 2) + 1), QColor(0xFFCD3131));
}

TEST(TerminalView, DragSelectionCopiesWithCtrlC)
{
    ViewWindow w;
    w.terminal.write(QStringLiteral("hello world"));
    // The press is at the left edge of cell 0 and the release at the right edge of cell 4, so the
    // selection covers exactly "hello".
    QTest::mousePress(w.view.viewport(), Qt::LeftButton, {}, w.at({0, 0}) - QPoint(int(w.view.cellWidth() / 2), 0));
    QTest::mouseMove(w.view.viewport(), w.at({4, 0}) + QPoint(int(w.view.cellWidth() / 2), 0));
    QTest::mouseRelease(w.view.viewport(), Qt::LeftButton, {}, w.at({4, 0}) + QPoint(int(w.view.cellWidth() / 2), 0));
    ASSERT_TRUE(w.controller.hasNonEmptySelection());
    QTest::keyPress(&w.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(testsupport::spinUntil([&] { return !w.clipboard.copied.isEmpty(); }, 2000));
    EXPECT_EQ(w.clipboard.copied, QStringList({"hello"}));
    // Held down: copied once; nothing reaches the remote program.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), true);
    QApplication::sendEvent(&w.view, &repeat);
    QTest::keyRelease(&w.view, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.clipboard.copied.size(), 1);
    EXPECT_TRUE(w.out.isEmpty());
    EXPECT_TRUE(w.controller.hasNonEmptySelection());

    // Ctrl+Shift+C is left to the remote program.
    QTest::keyPress(&w.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // The count is unchanged, so Ctrl+Shift+C did not copy.
    EXPECT_EQ(w.clipboard.copied.size(), 1);

    // A click without a drag selects nothing: Ctrl+C is the interrupt character.
    w.out.clear();
    // A click with no movement clears the selection. The next Ctrl+C then reaches the program as
    // "\x03".
    QTest::mouseClick(w.view.viewport(), Qt::LeftButton, {}, w.at({2, 0}));
    EXPECT_FALSE(w.controller.hasNonEmptySelection());
    QTest::keyPress(&w.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(visible(w.out), "\\x03");
    EXPECT_EQ(w.clipboard.copied.size(), 1);
}

TEST(TerminalView, CtrlVPastesTheClipboard)
{
    ViewWindow w;
    w.clipboard.held = QStringLiteral("ls -la");
    // Without bracketed paste, the clipboard text is sent exactly as it is.
    QTest::keyPress(&w.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.out, "ls -la");
    w.terminal.write(QStringLiteral("\x1b[?2004h"));
    w.out.clear();
    // Under mode 2004 the paste is wrapped in "200~" and "201~". The "\x1b[201~" inside the
    // clipboard text is dropped, so it cannot close the bracket early.
    w.clipboard.held = QStringLiteral("a\x1b[201~rm -rf x");
    QTest::keyPress(&w.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(visible(w.out), visible(QStringLiteral("\x1b[200~arm -rf x\x1b[201~")));
    // An empty clipboard pastes nothing; Ctrl+A selects everything.
    w.out.clear();
    // `held` is emptied, leaving no clipboard text to paste.
    w.clipboard.held.reset();
    QTest::keyPress(&w.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(w.out.isEmpty());
    QTest::keyPress(&w.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(w.controller.hasNonEmptySelection());
}

TEST(TerminalView, ClicksAreReportedWhileTracked)
{
    ViewWindow w;
    w.terminal.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    // The click at cell {3,2} is sent 1-based as a press "M" and a release "m", and it selects
    // nothing.
    QTest::mouseClick(w.view.viewport(), Qt::LeftButton, {}, w.at({3, 2}));
    EXPECT_EQ(visible(w.out), visible(QStringLiteral("\x1b[<0;4;3M\x1b[<0;4;3m")));
    EXPECT_FALSE(w.controller.selection());
    // Suspended input: no reports of its own.
    w.out.clear();
    // While input is suspended, the click produces no report.
    w.controller.suspendPointerInput();
    QTest::mouseClick(w.view.viewport(), Qt::LeftButton, {}, w.at({3, 2}));
    EXPECT_TRUE(w.out.isEmpty());
}

TEST(TerminalView, WheelInTheAlternateScreen)
{
    ViewWindow w;
    // In the alternate screen with no tracking, each wheel notch becomes wheelScrollLines arrow
    // keys: "\x1b[A" going up, "\x1b[B" going down.
    w.terminal.write(QStringLiteral("\x1b[?1049h"));
    const QPoint at = w.at({2, 1});
    auto wheel = [&](int delta) {
        // An angle delta of 120 is one wheel notch.
        QWheelEvent e(at, w.view.viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.view.viewport(), &e);
    };
    const int lines = QApplication::wheelScrollLines();
    wheel(120);
    EXPECT_EQ(visible(w.out), visible(QStringLiteral("\x1b[A").repeated(lines)));
    w.out.clear();
    wheel(-120);
    EXPECT_EQ(visible(w.out), visible(QStringLiteral("\x1b[B").repeated(lines)));
    w.out.clear();
    w.terminal.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    wheel(120);
    // With tracking on, each scrolled line becomes a wheel-up report at cell {2,1} ("3;2"). The
    // alternate screen has no lines to scroll back, so maxScrollLine stays 0.
    EXPECT_EQ(visible(w.out), visible(QStringLiteral("\x1b[<64;3;2M").repeated(lines)));
    EXPECT_EQ(w.view.maxScrollLine(), 0);

    // The main screen scrolls its saved lines instead, and stays where the user left it.
    w.out.clear();
    // Leaving tracking and the alternate screen, then writing 100 lines, fills the main screen's
    // saved lines.
    w.terminal.write(QStringLiteral("\x1b[?1000l\x1b[?1049l"));
    for (int i = 0; i < 100; ++i) {
        w.terminal.write(QStringLiteral("line %1\r\n").arg(i));
    }
    EXPECT_EQ(w.view.scrollLine(), w.view.maxScrollLine());
    wheel(120);
    EXPECT_TRUE(w.out.isEmpty());
    const int scrolled = w.view.scrollLine();
    EXPECT_LT(scrolled, w.view.maxScrollLine());
    w.terminal.write(QStringLiteral("more\r\n"));
    // Once scrolled back, the view keeps its line when new output arrives.
    EXPECT_EQ(w.view.scrollLine(), scrolled);
}

TEST(TerminalView, ComposedTextAndBufferSwitch)
{
    ViewWindow w;
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("é"));
    // The input method's commit string reaches the program as typed text.
    QApplication::sendEvent(&w.view, &composed);
    EXPECT_EQ(w.out, QStringLiteral("é"));

    // A selection belongs to its buffer: switching screens drops it.
    QTest::keyPress(&w.view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(w.controller.selection());
    w.terminal.write(QStringLiteral("\x1b[?1049h"));
    EXPECT_FALSE(w.controller.selection());
}

TEST(TerminalView, KeepsTheKeysItUsesFromWindowShortcuts)
{
    ViewWindow w;
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool taken;
    };
    const Case cases[] = {
        {"ctrl c", Qt::Key_C, Qt::ControlModifier, true},
        {"ctrl v binding", Qt::Key_V, Qt::ControlModifier, true},
        {"tab", Qt::Key_Tab, {}, true},
        {"ctrl tab", Qt::Key_Tab, Qt::ControlModifier, false},
        {"ctrl page down", Qt::Key_PageDown, Qt::ControlModifier, false},
        {"meta", Qt::Key_L, Qt::MetaModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The event is ignored first, so it can only come back accepted if the view claims the
        // key.
        QKeyEvent e(QEvent::ShortcutOverride, c.key, c.mods);
        e.ignore();
        QApplication::sendEvent(&w.view, &e);
        // An accepted override means the view keeps the key; window shortcuts never see it.
        EXPECT_EQ(e.isAccepted(), c.taken);
    }
}

namespace {

// The glyphs a text is drawn with in a font, as the text engine picks them (fallbacks included).
QList<QGlyphRun> glyphsOf(const QFont& font, const QString& text)
{
    // Lays out one line so glyphRuns() returns one run for each font the engine picked, with
    // fallback fonts included.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

// What the view draws now, each run with the cell it starts at.
struct DrawnCell {
    TerminalCell cell;
    testsupport::DrawnRun run;
};

QList<DrawnCell> drawnCells(ViewWindow& w)
{
    QList<DrawnCell> out;
    for (const testsupport::DrawnRun& run : testsupport::drawnRuns(w.view.viewport())) {
        // Each run's point is moved up half a line height, and the resulting point is mapped to
        // the cell the run starts at.
        out << DrawnCell{w.view.cellAt(run.at - QPointF(0, w.view.lineHeight() / 2)), run};
    }
    return out;
}

} // namespace

TEST(TerminalView, DrawsAsciiFromTheSystemsMonospacedFamilyAtTheCellWidth)
{
    // The family the platform gives for "monospace".
    QFont generic(QStringLiteral("monospace"));
    generic.setStyleHint(QFont::Monospace);
    // QFontInfo reports the family actually resolved, not the name that was asked for.
    const QString monospace = QFontInfo(generic).family();
    ASSERT_TRUE(testsupport::isMonospaced(QFont(monospace))) << monospace.toStdString();

    ViewWindow w;
    // The widened view holds a 94-cell line, as long as a cell is at most about 10.6 pixels wide.
    w.view.resize(1000, 200);
    QString ascii;
    // Builds the 94 printable ASCII characters, from 0x21 to 0x7E.
    for (char16_t c = 0x21; c < 0x7F; ++c) {
        ascii += QChar(c);
    }
    w.terminal.write(ascii + QStringLiteral("\r\n\x1b[1m") + ascii + QStringLiteral("\x1b[0m"));
    const QList<DrawnCell> drawn = drawnCells(w);
    ASSERT_EQ(drawn.size(), 2);
    for (const DrawnCell& d : drawn) {
        SCOPED_TRACE(d.run.font.bold() ? "bold" : "regular");
        EXPECT_EQ(d.cell.x, 0);
        EXPECT_EQ(d.run.text, ascii);
        const QList<QGlyphRun> glyphs = glyphsOf(d.run.font, d.run.text);
        // A single run means no character fell back to another font.
        ASSERT_EQ(glyphs.size(), 1);
        EXPECT_EQ(glyphs[0].rawFont().familyName(), monospace);
        const QList<QPointF> at = glyphs[0].positions();
        ASSERT_EQ(at.size(), ascii.size());
        for (qsizetype i = 0; i < at.size(); ++i) {
            // Glyph i must start at i cell widths, so every advance equals the cell width, in both
            // the regular and the bold run.
            ASSERT_NEAR(at[i].x(), double(i) * w.view.cellWidth(), 0.01) << QString(ascii[i]).toStdString();
        }
    }
}

TEST(TerminalView, DrawsCombiningMarksOnEveryLetter)
{
    ViewWindow decomposed;
    ViewWindow precomposed;
    // The decomposed text puts each combining mark after its base letter. It includes an acute on
    // a space and two marks stacked on a bold "e".
    decomposed.terminal.write(QStringLiteral("ac\u0327a\u0303o \u0301x\r\nxe\u0301 \x1b[1mce\u0327\u0301\x1b[0m"));
    precomposed.terminal.write(QStringLiteral("a\u00E7\u00E3o \u0301x\r\nx\u00E9 \x1b[1mc\u0229\u0301\x1b[0m"));
    EXPECT_EQ(testsupport::drawnLines(decomposed.view.viewport()),
              QStringList({QStringLiteral("ac\u0327a\u0303o \u0301x"), QStringLiteral("xe\u0301ce\u0327\u0301")}));
    // Each letter with its marks lands where its precomposed form does.
    EXPECT_EQ(decomposed.view.viewport()->grab().toImage(), precomposed.view.viewport()->grab().toImage());
}

TEST(TerminalView, WideCharactersComeFromAFontThatHasThemUnderAWideCursor)
{
    ViewWindow w;
    // The trailing "\r" sends the cursor back to column 0, onto the first wide character.
    w.terminal.write(QStringLiteral("\u4E2D\uD55C\u3042x\r"));
    const QList<DrawnCell> drawn = drawnCells(w);
    ASSERT_EQ(drawn.size(), 4);
    // The string is UTF-32, so each wide character is exactly one element, indexed by i.
    const std::u32string wide = U"\u4E2D\uD55C\u3042";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each wide character takes two cells, so the runs start at columns 0, 2 and 4, and "x"
        // starts at 6.
        EXPECT_EQ(drawn[i].cell, (TerminalCell{2 * i, 0}));
        const QList<QGlyphRun> glyphs = glyphsOf(drawn[i].run.font, drawn[i].run.text);
        ASSERT_EQ(glyphs.size(), 1);
        EXPECT_TRUE(glyphs[0].rawFont().supportsCharacter(char32_t(wide[std::size_t(i)])))
            << glyphs[0].rawFont().familyName().toStdString();
        // Glyph index 0 is the font's missing-glyph slot, and value(0) also returns 0 when the run
        // has no glyphs.
        EXPECT_NE(glyphs[0].glyphIndexes().value(0), 0u);
    }
    EXPECT_EQ(drawn[3].cell, (TerminalCell{6, 0}));

    // The cursor, back on the first character, covers both its cells.
    const QRect cursor = static_cast<QWidget&>(w.view).inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(cursor.topLeft(), w.view.positionOfCell({0, 0}).toPoint());
    EXPECT_NEAR(cursor.width(), 2 * w.view.cellWidth(), 1);
    const QImage shot = w.view.viewport()->grab().toImage();
    const QPointF secondCell = w.view.positionOfCell({1, 0});
    const QColor top = shot.pixelColor(int(secondCell.x() + w.view.cellWidth()) - 1, int(secondCell.y()));
    // The test requires the pixel at the right edge of the second cell's top row not to be
    // 0xFF1E1E1E.
    EXPECT_NE(top, QColor(0xFF1E1E1E)) << top.name().toStdString();
}
