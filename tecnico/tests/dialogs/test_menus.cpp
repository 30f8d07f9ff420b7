// The popup menu's layout and life, menu entries and hover submenus.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEnterEvent>

#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/popup_menu.h"
#include "dialog_fixture.h"
#include "qt_printers.h"

using dialogtest::DialogWindow;
using testsupport::spinUntil;

namespace {

// Walks the overlay's entries from the last one back and returns the first open PopupMenuRoute, so
// the newest open menu wins; it returns nullptr when no menu is open.
PopupMenuRoute* openRoute(Overlay* overlay)
{
    const auto entries = overlay->entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (auto* r = qobject_cast<PopupMenuRoute*>(*it); r && r->isOpen()) {
            return r;
        }
    }
    return nullptr;
}

// Set by the coroutine in open once showMenuAt's await returns. It is shared so it stays readable
// after the window that showed the menu is gone.
struct MenuRun {
    bool done = false;
};

// The coroutine lambda takes its inputs as parameters, not captures, so its frame holds its own
// copies after this call and the temporary lambda are gone. The tests look up the route right
// after open returns, so they rely on the menu being shown before the coroutine first suspends.
// The default anchor is why a menu with room is expected at (20, 20).
std::shared_ptr<MenuRun> open(QWidget* context, const QList<QWidget*>& rows, QRect anchor = QRect(20, 20, 60, 20))
{
    auto run = std::make_shared<MenuRun>();
    [](QWidget* c, QList<QWidget*> r, QRect a, std::shared_ptr<MenuRun> out) -> QCoro::Task<void> {
        co_await showMenuAt(c, r, a);
        out->done = true;
    }(context, rows, anchor, run);
    return run;
}

// Sends the enter event straight to the widget instead of moving the pointer, so a row's hover
// handling runs without hit testing.
void hover(QWidget* w)
{
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &e);
}

void unhover(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// Builds a MenuEntryButton whose label factory gets the entry's text style. The label is named
// "label:" plus its text so tests can find it. It copies the style colour into the "styleColor"
// property so tests can check the colour without parsing the stylesheet.
MenuEntryPtr button(const QString& text, std::function<void()> proc, bool dismiss = true,
                    std::shared_ptr<ObservableBool> enabled = {}, std::function<void()> dismissed = {})
{
    return std::make_shared<MenuEntryButton>([text](const MenuTextStyle& s) {
        auto* l = new QLabel(text);
        l->setObjectName("label:" + text);
        l->setStyleSheet(s.css());
        l->setProperty("styleColor", s.color);
        return l;
    }, std::move(proc), QMargins(12, 0, 3, 0), dismiss, std::move(enabled), std::move(dismissed));
}

// Returns nullptr for a row without a button named "menuEntryButton", such as a divider.
QPushButton* rowButton(QWidget* row)
{
    return row->findChild<QPushButton*>("menuEntryButton");
}

// The divider height of 3 is what the divider row's height is checked against in the entries test.
const MenuConfig kConfig{.itemHeight = 20, .dividerHeight = 3, .accentColor = QColor::fromRgba(0xFF0071FF)};

} // namespace

// Each case's expected point follows from the window size and the menu size. Far right: 750 + 120
// = 870 > 800, so x becomes 800 - 120 = 680, or 670 with a right padding of 10. Low: 500 + 200 >
// 600, so y becomes 400. A flipped submenu sits at 610 - 120 = 490. At width 700 the flip gives 50
// - 700, which is pulled in to 0. Where there is room it opens at the parent's right edge, 50 +
// 150 = 200.
TEST(PopupMenuLayout, OpensAtTheAnchorsLeftEdgeAndFitsInsideTheWindow)
{
    struct Case {
        const char* name;
        QRectF anchor;
        QSizeF menu;
        std::optional<QRectF> parent;
        QMarginsF padding;
        QPointF at;
    };
    const QSizeF window(800, 600);
    const Case cases[] = {
        {"room on every side", QRectF(100, 100, 50, 20), QSizeF(120, 200), std::nullopt, {}, QPointF(100, 100)},
        {"near the right edge it opens at the anchor, then shifts", QRectF(750, 100, 40, 20), QSizeF(120, 200),
         std::nullopt, {}, QPointF(680, 100)},
        {"the shift leaves the padding", QRectF(750, 100, 40, 20), QSizeF(120, 200), std::nullopt,
         QMarginsF(0, 0, 10, 0), QPointF(670, 100)},
        {"below the bottom it moves up", QRectF(100, 500, 40, 20), QSizeF(120, 200), std::nullopt, {},
         QPointF(100, 400)},
        {"a submenu flips to the parent's left", QRectF(760, 50, 150, 20), QSizeF(120, 100),
         QRectF(610, 50, 150, 20), {}, QPointF(490, 50)},
        {"a flipped submenu that still does not fit is moved inside", QRectF(200, 50, 150, 20), QSizeF(700, 100),
         QRectF(50, 50, 150, 20), {}, QPointF(0, 50)},
        {"a submenu with room opens at the parent's right", QRectF(200, 50, 150, 20), QSizeF(120, 100),
         QRectF(50, 50, 150, 20), {}, QPointF(200, 50)},
        {"above the top it moves down", QRectF(100, -30, 40, 20), QSizeF(120, 100), std::nullopt, {}, QPointF(100, 0)},
    };
    for (const Case& c : cases) {
        // Names the failing case in the assertion output.
        SCOPED_TRACE(c.name);
        const QPointF at =
            popupMenuPosition(window, RelativeRect::fromRect(c.anchor, window), c.menu, c.parent, c.padding);
        EXPECT_EQ(at, c.at);
    }
    // A hinge down the middle: the menu stays on the anchor's half.
    const QPointF split = popupMenuPosition(window, RelativeRect::fromRect(QRectF(350, 100, 20, 20), window),
                                            QSizeF(120, 100), std::nullopt, {}, {QRectF(395, 0, 10, 600)});
    EXPECT_EQ(split, QPointF(275, 100));
}

// Unlike a MenuEntryButton, a plain PopupMenuItem runs its action while the menu is still open,
// which is why the tap records 1.
TEST(PopupMenu, ARowRunsItsActionThenClosesTheMenuAndTheAwaitEnds)
{
    DialogWindow w;
    QStringList seen;
    auto* row = new PopupMenuItem(new QLabel("One"), [&] {
        seen << QString("tap, menu open: %1").arg(openRoute(w.root) != nullptr);
    });
    auto run = open(w.page, {row, new PopupMenuDivider(12), new PopupMenuItem(new QLabel("Two"))});
    PopupMenuRoute* route = openRoute(w.root);
    ASSERT_NE(route, nullptr);
    ASSERT_TRUE(spinUntil([&] { return route->menu()->isVisible(); }));
    EXPECT_EQ(route->menu()->geometry().topLeft(), QPoint(20, 20)) << "at the anchor, no animation";
    // Clicking through the QWindow at the row's mapped position sends the press through real hit
    // testing, not straight to the row.
    QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, {}, row->mapTo(w.window.get(), QPoint(5, 5)));
    EXPECT_EQ(seen, QStringList{"tap, menu open: 1"});
    // The await ends only after the menu has closed, so done is polled rather than checked at
    // once.
    ASSERT_TRUE(spinUntil([&] { return run->done; }));
    EXPECT_EQ(openRoute(w.root), nullptr);
}

TEST(PopupMenu, EscapeOrAPressOutsideClosesIt)
{
    DialogWindow w;
    auto first = open(w.page, {new PopupMenuItem(new QLabel("A"))});
    // Escape goes to the route widget itself. The second menu is then closed by a press at (600,
    // 500), far from the anchor at (20, 20).
    QTest::keyClick(openRoute(w.root), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
    auto second = open(w.page, {new PopupMenuItem(new QLabel("A"))});
    QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, {}, QPoint(600, 500));
    ASSERT_TRUE(spinUntil([&] { return second->done; }));
}

TEST(PopupMenu, AMenuThatGoesWithItsWindowStillEndsTheAwait)
{
    std::shared_ptr<MenuRun> run;
    {
        DialogWindow w;
        run = open(w.page, {new PopupMenuItem(new QLabel("A"))});
        ASSERT_NE(openRoute(w.root), nullptr);
    }
    // The window is destroyed with the menu still open, and the await ends on a later event loop
    // pass, never inside the destructor.
    EXPECT_FALSE(run->done) << "never inside the window's destruction";
    ASSERT_TRUE(spinUntil([&] { return run->done; }));
}

// Stay does not dismiss, so its proc runs with the menu left open. Go then calls dismissed first
// and its proc after, and by then the route is closed, hence "menu open: 0".
TEST(MenuEntries, ADismissingButtonClosesTheMenuThenTellsOnDismissedThenRunsProc)
{
    DialogWindow w;
    QStringList order;
    auto entry = button("Go", [&] { order << QString("proc, menu open: %1").arg(openRoute(w.root) != nullptr); }, true,
                        {}, [&] { order << "dismissed"; });
    auto stay = button("Stay", [&] { order << "stay"; }, false);
    auto run = open(w.page, buildMenuRows({entry, std::make_shared<MenuEntryDivider>(), stay}, w.page, kConfig));
    const auto rows = openRoute(w.root)->menu()->items();
    ASSERT_EQ(rows.size(), 3);
    // Row 1 is the divider, whose height comes from kConfig.dividerHeight.
    EXPECT_EQ(rows[1]->height(), 3);
    rowButton(rows[2])->click();
    EXPECT_FALSE(run->done) << "a button that does not dismiss keeps the menu";
    rowButton(rows[0])->click();
    EXPECT_EQ(order, (QStringList{"stay", "dismissed", "proc, menu open: 0"}));
    EXPECT_TRUE(spinUntil([&] { return run->done; }));
}

// With enabled false the label gets the grey colour and the button is disabled. A click on the row
// still closes the menu, while proc never runs.
TEST(MenuEntries, ADisabledButtonIsGreyAndAClickOnItClosesTheMenuAndRunsNothing)
{
    DialogWindow w;
    int runs = 0;
    auto enabled = std::make_shared<ObservableBool>(false);
    auto entry = button("Off", [&] { ++runs; }, true, enabled);
    auto run = open(w.page, buildMenuRows({entry}, w.page, kConfig));
    QWidget* row = openRoute(w.root)->menu()->items().first();
    auto* label = row->findChild<QLabel*>("label:Off");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("styleColor").value<QColor>(), QColor::fromRgba(0xFF9E9E9E));
    EXPECT_FALSE(rowButton(row)->isEnabled());
    QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, {}, row->mapTo(w.window.get(), QPoint(5, 5)));
    ASSERT_TRUE(spinUntil([&] { return run->done; }));
    EXPECT_EQ(runs, 0);
}

// read and write share the stored flag. Setting refuse makes write return without storing, so the
// test can see whether a box follows the store or the click.
TEST(MenuEntries, SwitchesShowWhatTheStoreReportsAndKeepTheMenuOpen)
{
    DialogWindow w;
    auto stored = std::make_shared<bool>(true);
    auto refuse = std::make_shared<bool>(false);
    auto read = [stored]() -> QCoro::Task<bool> { co_return *stored; };
    auto write = [stored, refuse](bool v) -> QCoro::Task<void> {
        if (!*refuse) {
            *stored = v;
        }
        co_return;
    };
    auto disabled = std::make_shared<ObservableBool>(false);
    auto sw = std::make_shared<MenuEntrySwitch>("Show", read, write);
    auto sync = std::make_shared<MenuEntrySwitchSync>("Sync", false, write);
    auto off = std::make_shared<MenuEntrySwitchSync>("Off", true, write, false, disabled);
    // The async switch starts with no value; the spin waits for the first read to report true.
    ASSERT_TRUE(spinUntil([&] { return sw->currentValue.value(); })) << "the first read fills the switch";
    auto run = open(w.page, buildMenuRows({sw, sync, off}, w.page, kConfig));
    const auto rows = openRoute(w.root)->menu()->items();
    auto box = [&](int i) { return rows[i]->findChild<QCheckBox*>("menuSwitchBox"); };
    EXPECT_TRUE(box(0)->isChecked());

    // A click on the row toggles the switch through write, and the menu stays open afterwards.
    rowButton(rows[0])->click();
    ASSERT_TRUE(spinUntil([&] { return !box(0)->isChecked(); }));
    EXPECT_FALSE(*stored);
    EXPECT_FALSE(run->done);

    *refuse = true;
    // The write is refused, so the box and currentValue keep the stored false. The spin with an
    // always-false predicate is a plain 50 ms wait.
    box(0)->click();
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(box(0)->isChecked()) << "a refused change leaves the box as it was";
    EXPECT_FALSE(sw->currentValue.value());

    *refuse = false;
    // The sync switch starts unchecked, and write stores true, so the box turns checked.
    box(1)->click();
    ASSERT_TRUE(spinUntil([&] { return box(1)->isChecked(); }));
    EXPECT_TRUE(sync->currentValue.value());

    // The disabled switch greys its controls but, unlike a disabled button, keeps its label
    // colour.
    EXPECT_FALSE(box(2)->isEnabled());
    EXPECT_FALSE(rowButton(rows[2])->isEnabled());
    auto* label = rows[2]->findChild<QLabel*>();
    EXPECT_FALSE(label->styleSheet().contains("#ff9e9e9e")) << "the label keeps its normal colour";
    EXPECT_FALSE(run->done);
    // Closed, so the coroutine awaiting the menu ends with the test.
    QTest::keyClick(openRoute(w.root), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return run->done; }));
}

TEST(Submenus, OpenAfterHoverCloseOverTheParentMenuAndWithEscapeCloseEverything)
{
    DialogWindow w;
    int inner = 0;
    auto sub = std::make_shared<MenuEntrySubMenu>(
        "More", QList<MenuEntryPtr>{button("Inner", [&] { ++inner; }, true)}, QMargins(12, 0, 3, 0), 0.8);
    auto empty = std::make_shared<MenuEntrySubMenu>("Empty", QList<MenuEntryPtr>{});
    auto off = std::make_shared<MenuEntrySubMenu>("Off", QList<MenuEntryPtr>{button("X", [] {})}, std::nullopt, 1.0,
                                                  std::make_shared<ObservableBool>(false));
    auto run = open(w.page, buildMenuRows({sub, empty, off, button("Other", [] {})}, w.page, kConfig));
    const auto rows = openRoute(w.root)->menu()->items();
    auto* item = qobject_cast<PopupSubMenuItem*>(rows[0]);
    auto* emptyItem = qobject_cast<PopupSubMenuItem*>(rows[1]);
    auto* offItem = qobject_cast<PopupSubMenuItem*>(rows[2]);
    ASSERT_TRUE(item && emptyItem && offItem);

    // Leaving within 200 ms cancels; empty and disabled submenus never open.
    hover(item);
    spinUntil([] { return false; }, 100);
    unhover(item);
    for (PopupSubMenuItem* never : {emptyItem, offItem}) {
        hover(never);
        QTest::mouseClick(never, Qt::LeftButton);
    }
    spinUntil([] { return false; }, 300);
    EXPECT_FALSE(item->submenuOpen());
    EXPECT_FALSE(emptyItem->submenuOpen());
    EXPECT_FALSE(offItem->submenuOpen());
    // A disabled submenu shows its arrow in the same grey as a disabled button label.
    EXPECT_EQ(offItem->findChild<QLabel*>("submenuArrow")->property("arrowColor").value<QColor>(),
              QColor::fromRgba(0xFF9E9E9E));

    hover(item);
    ASSERT_TRUE(spinUntil([&] { return item->submenuOpen(); }, 1000));
    // The submenu panel opens flush against the item's right edge, measured in the route's
    // coordinates.
    EXPECT_EQ(item->panel()->geometry().left(), item->mapTo(openRoute(w.root), QPoint(item->width(), 0)).x());

    // Over another row of the parent menu it closes 400 ms later; coming back keeps it open.
    QWindow* window = w.window->windowHandle();
    const QPoint otherRow = rows[3]->mapTo(w.window.get(), QPoint(5, 5));
    // 200 ms over another row is under the 400 ms close delay, and moving back to the item cancels
    // the close. After a further 400 ms the submenu is still open. Only staying on the other row
    // closes it.
    QTest::mouseMove(window, otherRow);
    spinUntil([] { return false; }, 200);
    QTest::mouseMove(window, item->mapTo(w.window.get(), QPoint(5, 5)));
    spinUntil([] { return false; }, 400);
    EXPECT_TRUE(item->submenuOpen());
    QTest::mouseMove(window, otherRow);
    ASSERT_TRUE(spinUntil([&] { return !item->submenuOpen(); }, 1000));
    EXPECT_FALSE(run->done);

    // Escape in the submenu closes it and the menu.
    QTest::mouseClick(item, Qt::LeftButton);
    ASSERT_TRUE(item->submenuOpen());
    // Escape sent to the submenu panel ends the whole menu's await, and the submenu closes with
    // it.
    QTest::keyClick(item->panel(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return run->done; }));
    EXPECT_FALSE(item->submenuOpen());
}

// Inside a submenu, a dismissing entry closes both menus, then calls dismissed, then runs its
// proc, the same order as a top-level button.
TEST(Submenus, ADismissingEntryInsideClosesTheSubmenuAndTheMenuThenRuns)
{
    DialogWindow w;
    QStringList order;
    auto sub = std::make_shared<MenuEntrySubMenu>(
        "More", QList<MenuEntryPtr>{button("Inner", [&] { order << "inner"; }, true, {}, [&] { order << "dismissed"; })});
    auto run = open(w.page, buildMenuRows({sub}, w.page, kConfig));
    auto* item = qobject_cast<PopupSubMenuItem*>(openRoute(w.root)->menu()->items().first());
    QTest::mouseClick(item, Qt::LeftButton);
    ASSERT_TRUE(item->submenuOpen());
    rowButton(item->panel()->items().first())->click();
    EXPECT_EQ(order, (QStringList{"dismissed", "inner"}));
    ASSERT_TRUE(spinUntil([&] { return run->done; }));
}
