// Type-ahead search, the fixed-width button, the divider, the spinning icon and the menu button.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QListWidget>

#include "desktop/widgets/small_controls.h"
#include "dialog_fixture.h"
#include "qt_printers.h"

using dialogtest::DialogWindow;
using testsupport::spinUntil;

namespace {

// A key typed after `wait` ms, with its text.
struct Key {
    // Milliseconds added to the test clock before this key is sent, so waits add up from key to
    // key rather than giving absolute times.
    qint64 wait;
    Qt::Key key;
    // The event's text; an empty string gives a key with no text, such as Shift.
    const char* text;
};

// Drives one listener over a fresh list with its own clock, sending each key's press and release
// in order. It returns the callbacks fired, as "next x" or "search x" lines, in the order they
// fired.
QStringList typeAhead(const std::vector<Key>& keys)
{
    // The buffer reads time only through the lambda below, so the test moves time by changing this
    // value and never waits in real time.
    qint64 now = 1'000'000;
    TimeoutStringBuffer buffer([&now] { return now; });
    QListWidget list;
    QStringList seen;
    // The first callback records a step to the next match and the second a new search, so each
    // case can tell which one fired and with what text.
    new ListSearchActionListener(&list, buffer, [&](const QString& t) { seen << "next " + t; },
                                 [&](const QString& t) { seen << "search " + t; });
    for (const Key& k : keys) {
        // Waits add up: with waits 0 and 1500 the second key lands 1500 ms after the first.
        now += k.wait;
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier, QString::fromUtf8(k.text));
        QCoreApplication::sendEvent(&list, &press);
        // The release is sent too, and every case expects at most one line per key, so releases
        // add nothing.
        QKeyEvent release(QEvent::KeyRelease, k.key, Qt::NoModifier, QString::fromUtf8(k.text));
        QCoreApplication::sendEvent(&list, &release);
    }
    return seen;
}

} // namespace

TEST(TypeAhead, SequencesSearchStepAndRestartAfterThePause)
{
    struct Case {
        const char* name;
        std::vector<Key> keys;
        QStringList seen;
    };
    // The cases pin the pause at 1500 ms: keys 1500 ms apart still belong to one burst, and 1501
    // ms apart start over. A repeated single letter steps with next instead of growing the buffer,
    // yet a, b, b searches abb. In the control-character case the clock runs on through Tab,
    // Escape and Delete, so b comes 1000+400+50+150 = 1600 ms after a and starts a new search.
    const Case cases[] = {
        {"the same letter twice steps to the next match", {{0, Qt::Key_A, "a"}, {100, Qt::Key_A, "a"}},
         {"search a", "next a"}},
        {"two letters search for both", {{0, Qt::Key_A, "a"}, {100, Qt::Key_B, "b"}}, {"search a", "search ab"}},
        {"a, b, b searches abb", {{0, Qt::Key_A, "a"}, {10, Qt::Key_B, "b"}, {10, Qt::Key_B, "b"}},
         {"search a", "search ab", "search abb"}},
        {"1500 ms apart is within the pause", {{0, Qt::Key_A, "a"}, {1500, Qt::Key_A, "a"}}, {"search a", "next a"}},
        {"1501 ms apart starts again", {{0, Qt::Key_A, "a"}, {1501, Qt::Key_A, "a"}}, {"search a", "search a"}},
        {"after a pause the buffer starts again", {{0, Qt::Key_A, "a"}, {2000, Qt::Key_B, "b"}},
         {"search a", "search b"}},
        {"capitals are lowered", {{0, Qt::Key_A, "A"}, {10, Qt::Key_A, "a"}}, {"search a", "next a"}},
        {"control characters change nothing and keep the clock",
         {{0, Qt::Key_A, "a"}, {1000, Qt::Key_Tab, "\t"}, {400, Qt::Key_Escape, "\x1b"}, {50, Qt::Key_Delete, "\x7f"},
          {150, Qt::Key_B, "b"}},
         {"search a", "search b"}},
        {"keys without text are ignored", {{0, Qt::Key_A, "a"}, {10, Qt::Key_Shift, ""}, {10, Qt::Key_B, "b"}},
         {"search a", "search ab"}},
    };
    for (const Case& c : cases) {
        // All cases run in one test, so the trace tags any failure with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(typeAhead(c.keys), c.seen);
    }
}

TEST(FixedWidthButton, DraggingOffBeforeReleaseCancelsThePress)
{
    DialogWindow w;
    int taps = 0;
    auto* button = new FixedWidthButton(w.ctx(), "Install", [&] { ++taps; }, w.page);
    button->setGeometry(10, 10, 150, 40);
    button->show();
    EXPECT_EQ(button->width(), 150);
    // At 150 px wide the label "Install" gets a 20 px font.
    EXPECT_EQ(button->fontPixelSize(), 20);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(button->pressed());
    EXPECT_EQ(button->borderColor(), QColor::fromRgba(0xFF0071FF));
    // The left button is still held while the pointer moves to x=400, well past the 150 px width.
    // That alone clears the pressed state.
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 20), button->mapToGlobal(QPointF(400, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &move);
    EXPECT_FALSE(button->pressed());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(400, 20));
    // The release lands off the button after the cancel, so no tap fires.
    EXPECT_EQ(taps, 0);
    // A full click inside afterwards still taps, so the cancel leaves nothing stuck.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);

    auto* longer = new FixedWidthButton(w.ctx(), "A much longer label than fits", [] {}, w.page);
    // A label too long for the width shrinks the font, but never below 12 px.
    EXPECT_EQ(longer->fontPixelSize(), 12) << "shrinks no further than 12";
}

TEST(DraggableDivider, ReportsHorizontalMovesOnlyWithAButtonHeld)
{
    QList<double> moves;
    DraggableDivider divider([&](double dx) { moves << dx; }, QMargins(4, 0, 4, 0));
    divider.resize(9, 30);
    EXPECT_EQ(divider.cursor().shape(), Qt::SizeHorCursor);
    auto move = [&](double x, Qt::MouseButtons buttons) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, 5), QPointF(x, 5), Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&divider, &e);
    };
    // A move with no button held is not reported.
    move(3, Qt::NoButton);
    QTest::mousePress(&divider, Qt::LeftButton, {}, QPoint(4, 5));
    // After the press at x=4, the moves to 10 and then 7 report 6 and -3. Each report is the
    // change from the last x, not from the press point.
    move(10, Qt::LeftButton);
    move(7, Qt::LeftButton);
    QTest::mouseRelease(&divider, Qt::LeftButton, {}, QPoint(7, 5));
    // After the release, moves are no longer reported.
    move(20, Qt::NoButton);
    EXPECT_EQ(moves, (QList<double>{6, -3}));
}

TEST(AnimatedRotationWidget, TwoQuickTapsMakeTwoTurnsInAll)
{
    int presses = 0;
    QList<bool> hovers;
    QPixmap icon(16, 16);
    icon.fill(Qt::black);
    AnimatedRotationWidget spin([&] { ++presses; }, [&](bool h) { hovers << h; }, icon);
    spin.resize(16, 16);
    QTest::mouseClick(&spin, Qt::LeftButton);
    // Each click adds a full turn at once, so turns() reads 2 right away. shownTurns() has to
    // catch up, and the test gives it up to 2000 ms.
    QTest::mouseClick(&spin, Qt::LeftButton);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(spin.turns(), 2.0);
    ASSERT_TRUE(spinUntil([&] { return spin.shownTurns() == 2.0; }, 2000));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&spin, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&spin, &leave);
    // Enter reports true and Leave reports false, each once.
    EXPECT_EQ(hovers, (QList<bool>{true, false}));
}

TEST(MenuButton, HoverChangesTheBackgroundAndAClickPresses)
{
    int pressed = 0;
    MenuButton button([&] { ++pressed; }, QColor(Qt::white), QColor(Qt::gray), new QLabel("+"), "Add",
                      QMargins(3, 6, 3, 6));
    button.resize(30, 30);
    // The first colour is the resting background and the second the hover background. The string
    // becomes the tooltip.
    EXPECT_EQ(button.background(), QColor(Qt::white));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.background(), QColor(Qt::gray));
    EXPECT_EQ(button.toolTip(), "Add");
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(pressed, 1);
}
