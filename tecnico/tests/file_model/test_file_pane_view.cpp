// A file pane's list through its real widgets, on the stand-in's local side: clicks with and
// without modifiers, double clicks, keys, paging, type-ahead, the header and the column widths.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>
#include <QToolButton>
#include <QToolTip>

#include "desktop/widgets/file_manager_view.h"
#include "desktop/widgets/popup_menu.h"
#include "common/theme.h"
#include "common/translate.h"
#include "file_model_fixture.h"
#include "models/file_model/path_util.h"
#include "qt_printers.h"

using namespace filemodeltest;

namespace {

// Test fixture that builds one FileManagerView over a chosen FileController and drives it with
// real mouse and key events. The helpers read results back from the list model, matching rows by
// their ToolTipRole text, and from the controller's own selection. showPane must run before any
// other helper, because every helper goes through the view, pane and bundle fields that showPane
// sets.
class FilePaneView : public FileModelTest {
protected:
    // The local pane showing a folder of the given names (a trailing "/" makes a folder).
    FileManagerView* showLocal(const QStringList& names)
    {
        // The "ft" peer's bundle supplies the local controller that this helper opens. Names such
        // as "sub/inner.txt" are written inside the folder that an earlier "sub/" entry created,
        // so a folder comes before its contents in the list.
        FFI& ffi = connect(QStringLiteral("ft"));
        for (const QString& name : names) {
            if (name.endsWith('/')) {
                QDir().mkpath(local.path() + '/' + name);
            } else {
                write(local.path() + '/' + name, "x");
            }
        }
        // The folder is opened before the view exists, so the first settle in showPane already
        // paints its listing. EXPECT is used rather than ASSERT because gtest's ASSERT macros can
        // only return from a void function.
        EXPECT_TRUE(run(ffi.fileModel.localController.openDirectory(local.path())));
        return showPane(ffi, ffi.fileModel.localController);
    }
    // A pane of the bundle, as the page places it.
    FileManagerView* showPane(FFI& ffi, FileController& controller)
    {
        // These three fields are kept for the helpers. The view is parented to the fixture's
        // window, so the window owns it unless a test deletes it first, as the per-case loops do.
        bundle = &ffi;
        pane = &controller;
        view = new FileManagerView(ctx(), *pane, &ffi, scope, window.get());
        // Every view starts at 600 by 500 pixels. setListHeight corrects the height from this
        // starting size.
        view->setGeometry(0, 0, 600, 500);
        view->show();
        // settle lets pending layout and paint events run, so geometry queries made right after
        // this return laid-out values.
        settle();
        return view;
    }
    QTableView* list() const { return view->list(); }
    // Rows are found by their ToolTipRole text, which the tests treat as the entry's full name.
    // The first matching row is returned. A missing name records a failure and returns -1, and
    // index(-1, 0) then yields an invalid index.
    int row(const QString& name) const
    {
        auto* model = list()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data(Qt::ToolTipRole).toString() == name) {
                return r;
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return -1;
    }
    void click(const QString& name, Qt::KeyboardModifiers mods = {})
    {
        // The click lands at the centre of the name cell, column 0. The modifiers reach the view
        // exactly as given.
        const QRect rect = list()->visualRect(list()->model()->index(row(name), 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods, rect.center());
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {})
    {
        // Keys go to the QTableView itself, so they follow the same path as real typing while the
        // list has focus.
        QTest::keyClick(list(), k, mods);
        settle();
    }
    void type(const QString& text)
    {
        // keyClicks sends one key event per character, all before the single settle. The
        // type-ahead therefore sees the characters as one quick burst.
        QTest::keyClicks(list(), text);
        settle();
    }
    QString selected() const
    {
        // The selection is read from the controller, not from Qt's selection model. The names are
        // joined with single spaces in the order items() yields them. An empty selection gives "".
        QStringList out;
        for (const EntryRef& e : pane->selectedItems().items()) {
            out << e->name;
        }
        return out.join(' ');
    }
    QStringList rows() const
    {
        // The names come in model order, so the list reflects the current sort and search filter.
        QStringList out;
        for (int r = 0; r < list()->model()->rowCount(); ++r) {
            out << list()->model()->index(r, 0).data(Qt::ToolTipRole).toString();
        }
        return out;
    }
    // Makes the list show exactly `height` pixels of rows.
    void setListHeight(int height)
    {
        // Only the height is changed, by the gap between the wanted and the current viewport
        // height. For example, with a 420 px viewport and a wanted 300, the view shrinks by 120.
        // The ASSERT catches layouts in which the viewport does not follow one-for-one.
        view->resize(view->width(), view->height() + height - list()->viewport()->height());
        settle();
        ASSERT_EQ(list()->viewport()->height(), height);
    }

    void press(const char* name)
    {
        // Widgets are found by objectName anywhere under the view. The click lands 1 px from the
        // left edge, at half the height, and a menu the button opens appears at that point.
        auto* target = view->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(1, target->height() / 2));
        settle();
    }
    // The field can be null while the location box shows crumbs, so callers check it before use.
    QLineEdit* locationField() const { return view->findChild<QLineEdit*>("locationField"); }
    // The crumbs as a person reads them: a button draws "&x" as an underlined x, "&&" as "&".
    QStringList crumbs() const
    {
        QStringList out;
        for (auto* b : view->findChildren<QToolButton*>("crumb")) {
            QString shown;
            const QString text = b->text();
            // Each '&' that has a character after it is dropped and that character is kept. So
            // "R&&D" reads "R&D" and "&x" reads "x", while a lone '&' at the end stays as it is.
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == '&' && i + 1 < text.size()) {
                    ++i;
                }
                shown += text[i];
            }
            out << shown;
        }
        return out;
    }

    // A secondary click on the row, at `at` inside it.
    void rightClick(const QString& name, QPoint at = QPoint(12, 10))
    {
        // The point is offset (12, 10) from the top-left of the name cell. The menu-position check
        // in the rename test computes this same point.
        const QPoint pos = list()->visualRect(list()->model()->index(row(name), 0)).topLeft() + at;
        QTest::mousePress(list()->viewport(), Qt::RightButton, {}, pos);
        QTest::mouseRelease(list()->viewport(), Qt::RightButton, {}, pos);
        settle();
    }
    bool hasMenuBorder(const QString& name) const
    {
        // The context-menu border flag is read from column 1 of the row, through
        // FileListModel::kContextMenuRole.
        return list()->model()->index(row(name), 1).data(FileListModel::kContextMenuRole).toBool();
    }
    // The open popup menu, or null.
    PopupMenu* menu() const
    {
        // Menus are searched across the whole window, and the first visible one wins. A closed
        // menu that still exists as a hidden child counts as null.
        for (auto* m : window->findChildren<PopupMenu*>()) {
            if (m->isVisible()) {
                return m;
            }
        }
        return nullptr;
    }
    // Its rows: the texts of items, "-" for dividers.
    QStringList menuRows() const
    {
        QStringList out;
        // With no open menu the loop runs over an empty list and returns no rows.
        for (QWidget* item : menu() ? menu()->items() : QList<QWidget*>{}) {
            if (qobject_cast<PopupMenuDivider*>(item)) {
                out << "-";
                continue;
            }
            QStringList texts;
            // An item may carry several labels. Non-empty texts are joined with a space, and empty
            // labels are skipped so they add no blanks.
            for (auto* l : item->findChildren<QLabel*>()) {
                if (!l->text().isEmpty()) {
                    texts << l->text();
                }
            }
            out << texts.join(' ');
        }
        return out;
    }
    // The first label whose text equals the given text exactly is clicked, so callers pass the
    // translated string.
    void chooseInMenu(const QString& text)
    {
        ASSERT_NE(menu(), nullptr);
        for (QWidget* item : menu()->items()) {
            for (auto* l : item->findChildren<QLabel*>()) {
                if (l->text() == text) {
                    QTest::mouseClick(l, Qt::LeftButton);
                    settle();
                    return;
                }
            }
        }
        ADD_FAILURE() << "no menu row " << text.toStdString();
    }

    // Passed to each view this fixture creates. It lives as long as the fixture, outliving views
    // that tests delete.
    MouseFocusScopeState scope;
    // The bundle, pane and view stay null until showPane runs.
    FFI* bundle = nullptr;
    FileController* pane = nullptr;
    FileManagerView* view = nullptr;
};

} // namespace

// Checks mouse selection in the real list: plain, Ctrl and Shift clicks, the painted selection
// colour, and how two clicks count as a double click on the fixture's clock.
TEST_F(FilePaneView, ClicksSelectWithCtrlAndShiftAndADoubleClickOpens)
{
    showLocal({"A", "B", "C", "D", "E", "sub/"});
    // The folder sorts before the files, so the rows read sub, A, B, C, D, E.
    ASSERT_EQ(rows(), QStringList({"sub", "A", "B", "C", "D", "E"}));
    // The steps run in order, and each builds on the selection left by the one before. Shift on E
    // after Ctrl removed C gives A through E again, so the range runs from the anchor A. Ctrl with
    // Shift on B behaves as Ctrl alone and drops B.
    struct Step {
        const char* name;
        const char* clicked;
        Qt::KeyboardModifiers mods;
        const char* selection;
    } steps[] = {
        {"click A", "A", {}, "A"},
        {"shift D", "D", Qt::ShiftModifier, "A B C D"},
        {"ctrl C", "C", Qt::ControlModifier, "A B D"},
        {"shift E spans the selection", "E", Qt::ShiftModifier, "A B C D E"},
        {"ctrl wins over shift", "B", Qt::ControlModifier | Qt::ShiftModifier, "A C D E"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        click(s.clicked, s.mods);
        EXPECT_EQ(selected(), s.selection);
    }
    // The selection is painted by the list's rows.
    EXPECT_EQ(list()->model()->index(row("A"), 0).data(Qt::BackgroundRole).value<QColor>().rgba(),
              FileListModel::kSelectionBlue);
    // B was removed by the last step, so its row must not carry the selection colour.
    EXPECT_NE(list()->model()->index(row("B"), 0).data(Qt::BackgroundRole).value<QColor>().rgba(),
              FileListModel::kSelectionBlue);

    // Two clicks further apart than the double-click time open nothing.
    click("sub");
    // Moving the fixture clock 2000 ms between the clicks makes them two single clicks, so the
    // second click on the folder selects it again without opening it.
    clock->advance(2000);
    click("sub");
    EXPECT_EQ(selected(), "sub");
    EXPECT_EQ(pane->directory().path, local.path());

    // Two quick clicks on two entries open nothing either; two on the folder open it.
    clock->advance(2000);
    click("A");
    // A quick click on sub after a click on A opens nothing, because the two clicks hit different
    // entries.
    click("sub");
    EXPECT_EQ(pane->directory().path, local.path());
    click("sub");
    // The next quick click on the same folder is a double click. Opening is asynchronous, so the
    // test polls, and the new listing starts with nothing selected.
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == local.path() + "/sub"; }));
    EXPECT_EQ(selected(), "");
}

// Checks keyboard moves, Shift extension, paging arithmetic and Enter on files and on a folder.
TEST_F(FilePaneView, KeysMoveExtendPageAndOpen)
{
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        // Zero padding makes the names sort as their numbers do, so f00 to f39 follow one another.
        names << QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    names << "dir/";
    showLocal(names);
    // Rows are 30 px high, as the scroll value check further down shows, so a 300 px viewport
    // holds exactly ten full rows.
    setListHeight(300);
    // Rows: dir, f00 .. f39.
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), "dir");
    key(Qt::Key_End);
    EXPECT_EQ(selected(), "f39");
    key(Qt::Key_Home);
    EXPECT_EQ(selected(), "dir");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), "f01");
    // Shift+Down grows the selection from f01 one row at a time. Shift+Up then gives back the last
    // row added.
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selected(), "f01 f02 f03");
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selected(), "f01 f02");
    // Left and Right are consumed and change nothing; Ctrl+Down is no binding.
    key(Qt::Key_Left);
    key(Qt::Key_Right);
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(selected(), "f01 f02");

    // Row 2 of ten fully visible rows: Page Down goes to row 9, then a page further to row 18.
    key(Qt::Key_Home);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), "f01");
    // f01 is at index 2, and indices 0 to 9 are visible, so Page Down lands on index 9, which is
    // f08. The next Page Down moves nine rows further, to index 18, f17.
    key(Qt::Key_PageDown);
    EXPECT_EQ(selected(), "f08");
    key(Qt::Key_PageDown);
    EXPECT_EQ(selected(), "f17");
    // Index 18 ends at 19 * 30 = 570 px. The list scrolls just enough to show that row in full, so
    // the value is 570 - 300 = 270.
    EXPECT_EQ(list()->verticalScrollBar()->value(), 19 * 30 - 300);
    // Page Up moves back nine rows, from index 18 to index 9.
    key(Qt::Key_PageUp);
    EXPECT_EQ(selected(), "f08");

    // Enter with a file does nothing, with two entries neither; with one folder it opens it.
    key(Qt::Key_Return);
    // The selection becomes f08 and f09, so the following Return has two entries and opens
    // nothing.
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Return);
    EXPECT_EQ(pane->directory().path, local.path());
    key(Qt::Key_Home);
    // Home selects the folder alone, and the keypad Enter key opens it just as Return would.
    key(Qt::Key_Enter);
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == local.path() + "/dir"; }));
}

// Checks that type-ahead matches names regardless of case, starts over after a pause, steps
// through entries sharing a first letter, and ignores the search filter.
TEST_F(FilePaneView, TypeAheadSearchesTheWholeListingAndStepsThroughAStartingLetter)
{
    showLocal({"alpha", "Report.doc", "rest", "Sa", "sb", "SC"});
    // "rep" matches Report.doc whatever the case.
    type("rep");
    EXPECT_EQ(selected(), "Report.doc");
    // After 1600 ms the typed text starts over. "r" alone keeps Report.doc, and "es" typed right
    // after it makes "res", which only rest matches.
    clock->advance(1600);
    type("r");
    EXPECT_EQ(selected(), "Report.doc");
    type("es");
    EXPECT_EQ(selected(), "rest");

    // Each further "s", 1000 ms apart, moves to the next name starting with s in either case. It
    // wraps from SC back to Sa.
    const char* steps[] = {"Sa", "sb", "SC", "Sa"};
    clock->advance(1600);
    for (const char* name : steps) {
        SCOPED_TRACE(name);
        type("s");
        EXPECT_EQ(selected(), name);
        clock->advance(1000);
    }
    // An entry the search filter hides is still found.
    view->onSearchText("alpha");
    EXPECT_EQ(rows(), QStringList({"alpha"}));
    EXPECT_EQ(selected(), "");
    clock->advance(1600);
    // The type-ahead searches the whole listing, so it selects sb even though the filter hides
    // that row.
    type("sb");
    EXPECT_EQ(selected(), "sb");
}

// Checks the header's sort arrows and the search filter, and how column widths scale with the
// window and line up under their headings.
TEST_F(FilePaneView, HeaderSortsAndColumnsFollowTheWindow)
{
    showLocal({"Documents", "docs", "zz"});
    auto* name = view->findChild<QToolButton*>("headingName");
    auto* modified = view->findChild<QToolButton*>("headingModified");
    ASSERT_TRUE(name && modified);
    EXPECT_EQ(name->property("sortArrow").toString(), "up");
    // A first click on another heading sorts by that heading in ascending order and clears the
    // arrow on Name. A second click on the same heading flips to descending.
    modified->click();
    settle();
    EXPECT_EQ(pane->sortBy(), SortBy::modified);
    EXPECT_TRUE(pane->sortAscending());
    EXPECT_EQ(modified->property("sortArrow").toString(), "up");
    EXPECT_EQ(name->property("sortArrow").toString(), "");
    modified->click();
    settle();
    EXPECT_FALSE(pane->sortAscending());
    EXPECT_EQ(modified->property("sortArrow").toString(), "down");

    // The filter matches "Doc" inside names with its case intact, so "docs" drops out. An empty
    // filter brings back all three rows.
    view->onSearchText("Doc");
    EXPECT_EQ(rows(), QStringList({"Documents"}));
    view->onSearchText("");
    EXPECT_EQ(rows().size(), 3);

    // The widths follow the whole window, not the pane.
    EXPECT_DOUBLE_EQ(view->columnWidths().name, 0.115 * window->width());
    EXPECT_EQ(list()->columnWidth(0), qRound(0.115 * window->width()));
    // Each heading stands over its column (the list's frame aside).
    const auto columnX = [&](int column) {
        return list()->viewport()->mapTo(view, QPoint(list()->columnViewportPosition(column), 0)).x();
    };
    EXPECT_NEAR(name->mapTo(view, QPoint(0, 0)).x(), columnX(0), 1);
    EXPECT_NEAR(modified->mapTo(view, QPoint(0, 0)).x(), columnX(1), 2);
    const int before = window->width();
    window->resize(before * 3 / 2, window->height());
    // The view is nudged by one pixel so it sees a resize of its own. The expected widths then
    // follow the new window width.
    view->resize(view->width() + 1, view->height());
    settle();
    // With an 800 px window widened to 1200, name becomes 138 and minimum becomes 46, which is a
    // third of name.
    EXPECT_DOUBLE_EQ(view->columnWidths().name, 0.115 * before * 3 / 2);
    EXPECT_DOUBLE_EQ(view->columnWidths().minimum, 0.115 * before / 2);
}

// Checks that dragging a header divider moves exactly the two neighbouring columns by the
// pointer's movement, and that a move reaching the minimum width is refused.
TEST_F(FilePaneView, DraggingADividerMovesItsTwoColumnsByThePointersMovement)
{
    showLocal({"a.txt"});
    const QList<QWidget*> dividers = view->findChild<QWidget*>("fileListHeader")->findChildren<QWidget*>("draggableDivider");
    ASSERT_EQ(dividers.size(), 2);
    // A drag as the pointer makes it: each move lands where the divider stands by then, since
    // the divider follows its column between moves.
    const auto drag = [&](QWidget* divider, QList<int> steps) {
        // The drag starts at the divider's horizontal centre, 5 px down, and tracks the pointer in
        // global coordinates.
        QPoint global = divider->mapToGlobal(QPoint(divider->width() / 2, 5));
        QTest::mousePress(divider, Qt::LeftButton, {}, divider->mapFromGlobal(global));
        for (int dx : steps) {
            global.rx() += dx;
            // The local position is recomputed from the global point on every move, because the
            // divider has moved since the last event.
            QMouseEvent move(QEvent::MouseMove, QPointF(divider->mapFromGlobal(global)), QPointF(global),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(divider, &move);
            settle();
        }
        QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->mapFromGlobal(global));
        settle();
    };
    const double start = view->columnWidths().name;
    const double minimum = view->columnWidths().minimum;
    // More than 20 px of room above the minimum keeps the early steps from reaching the limit.
    ASSERT_GT(start - minimum, 20);
    // All three columns start at the width `start`. Each step lists the widths after it: a divider
    // grows the column on one side and shrinks the other by the same amount. The third step's move
    // would leave modified exactly at the minimum, so nothing changes.
    struct Step {
        const char* what;
        int divider;
        QList<int> moves;
        double name, modified, size;
    } steps[] = {
        {"the first divider right by 10, then 5", 0, {10, 5}, start + 15, start - 15, start},
        {"the second divider left by 8", 1, {-4, -4}, start + 15, start - 23, start + 8},
        {"a move that would bring a column to the minimum is ignored entirely", 1,
         {-int(start - 23 - minimum)}, start + 15, start - 23, start + 8},
        {"then the first divider back by 15", 0, {-15}, start, start - 8, start + 8},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        drag(dividers[s.divider], s.moves);
        EXPECT_DOUBLE_EQ(view->columnWidths().name, s.name);
        EXPECT_DOUBLE_EQ(view->columnWidths().modified, s.modified);
        EXPECT_DOUBLE_EQ(view->columnWidths().size, s.size);
        // The list's column widths equal the fractional widths rounded with qRound.
        EXPECT_EQ(list()->columnWidth(0), qRound(s.name));
        EXPECT_EQ(list()->columnWidth(1), qRound(s.modified));
    }
}

// Checks that the transfer button is inert with no selection, that its arrow takes the theme's
// colours, and that it sends a valid selection and then clears it.
TEST_F(FilePaneView, TheTransferButtonSendsOnlyAValidSelectionAndClearsIt)
{
    showLocal({"a.txt", "b.txt", "c.txt"});
    auto* transfer = view->findChild<QPushButton*>("transferButton");
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->text(), translate(ctx(), "Send"));
    EXPECT_FALSE(transfer->property("active").toBool());
    // Clicking while inactive records no send_files call on the bundle.
    transfer->click();
    settle();
    EXPECT_TRUE(calls(*bundle, "send_files").isEmpty());
    // The arrow is drawn in the label's colour: the theme's grey while nothing is selected.
    const auto arrow = [&] {
        // Returns the colour of the most opaque pixel in the 18 px icon. A strict > means the
        // first such pixel in row order wins ties, and alpha is forced to 255 so the hex name
        // compares only the colour.
        const QImage icon = transfer->icon().pixmap(18).toImage();
        QColor strongest(Qt::transparent);
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                if (icon.pixelColor(x, y).alpha() > strongest.alpha()) {
                    strongest = icon.pixelColor(x, y);
                }
            }
        }
        strongest.setAlpha(255);
        return strongest.name();
    };
    EXPECT_EQ(arrow(), "#efeff2");
    // Switching the theme to dark changes the arrow of the inactive button.
    ctx().theme().setMode(ThemeMode::dark);
    EXPECT_EQ(arrow(), "#949494");

    // Two files chosen with Ctrl make the button active.
    click("a.txt");
    click("b.txt", Qt::ControlModifier);
    EXPECT_TRUE(transfer->property("active").toBool());
    EXPECT_EQ(arrow(), "#ffffff");
    transfer->click();
    // The selection is cleared as soon as the button is clicked, before the send completes. The
    // two files then give two send_files calls.
    EXPECT_EQ(selected(), "");
    EXPECT_TRUE(waitUntil([&] { return calls(*bundle, "send_files").size() == 2; }));
    EXPECT_FALSE(transfer->property("active").toBool());
}

// Checks how the location box moves between crumbs, the search field and the path field, and how
// each mode treats the filter and navigation.
TEST_F(FilePaneView, TheLocationBoxSwitchesBetweenCrumbsPathAndSearch)
{
    showLocal({"Documents", "docs", "zz"});
    EXPECT_EQ(view->locationStatus(), LocationStatus::bread);
    // The crumbs read back, with mnemonics decoded, must equal the path's split components.
    EXPECT_EQ(crumbs(), PathUtil::split(local.path(), false));

    // Search: each keystroke filters and clears the selection; leaving the field keeps it.
    click("zz");
    press("searchButton");
    EXPECT_EQ(view->locationStatus(), LocationStatus::fileSearchBar);
    ASSERT_NE(locationField(), nullptr);
    QTest::keyClicks(locationField(), "Doc");
    settle();
    EXPECT_EQ(rows(), QStringList({"Documents"}));
    EXPECT_EQ(selected(), "");
    // Clicking a row keeps the search field open.
    click("Documents");
    EXPECT_EQ(view->locationStatus(), LocationStatus::fileSearchBar);
    // A tap on the box shows the crumbs again; the list stays filtered.
    press("locationBox");
    EXPECT_EQ(view->locationStatus(), LocationStatus::bread);
    EXPECT_EQ(rows(), QStringList({"Documents"}));
    press("searchButton");
    ASSERT_NE(locationField(), nullptr);
    EXPECT_EQ(locationField()->text(), "Doc");
    // Clear empties the filter and goes back to the crumbs.
    press("searchButton");
    EXPECT_EQ(view->locationStatus(), LocationStatus::bread);
    EXPECT_EQ(rows().size(), 3);
    EXPECT_EQ(view->searchText(), "");

    // The path field opens what is typed on Enter; losing the focus closes it.
    press("locationBox");
    EXPECT_EQ(view->locationStatus(), LocationStatus::pathLocation);
    ASSERT_NE(locationField(), nullptr);
    EXPECT_EQ(locationField()->text(), local.path());
    press("searchButton");
    EXPECT_EQ(view->locationStatus(), LocationStatus::pathLocation);
    // ".." opens the parent. The field stays open and then shows the parent's path.
    locationField()->setText("..");
    QTest::keyClick(locationField(), Qt::Key_Return);
    const QString parent = PathUtil::dirname(local.path(), false);
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == parent; }));
    EXPECT_EQ(view->locationStatus(), LocationStatus::pathLocation);
    EXPECT_EQ(locationField()->text(), parent);
    // Focus elsewhere closes the path field.
    list()->setFocus();
    settle();
    EXPECT_EQ(view->locationStatus(), LocationStatus::bread);

    // A crumb opens its own path.
    const QList<QToolButton*> buttons = view->findChildren<QToolButton*>("crumb");
    ASSERT_GE(buttons.size(), 2);
    // The first crumb is the root, "/".
    buttons.first()->click();
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == "/"; }));
}

// Checks that a crumb shows a folder name containing '&', "&&" and tag-like text exactly as
// written, and that clicking it opens that folder.
TEST_F(FilePaneView, ACrumbShowsItsFolderNameAsWrittenAndOpensIt)
{
    showLocal({"x"});
    const QString named = local.path() + "/R&D <b>plans&&";
    ASSERT_TRUE(QDir().mkpath(named + "/inner"));
    // The pane opens the inner folder, so the named folder is the second-to-last crumb.
    ASSERT_TRUE(run(pane->openDirectory(named + "/inner")));
    settle();
    const QStringList shown = crumbs();
    EXPECT_EQ(shown, PathUtil::split(named + "/inner", false));
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown[shown.size() - 2], "R&D <b>plans&&");

    // The crumb buttons are in path order, so the same index finds the named folder's button.
    view->findChildren<QToolButton*>("crumb")[shown.size() - 2]->click();
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == named; }));
}

// Checks the delete, back, parent and home buttons, and the More menu's position, hidden-files and
// unselect items.
TEST_F(FilePaneView, TheToolButtonsNavigateDeleteAndOfferTheMoreMenuWhereItWasPressed)
{
    showLocal({"a.txt", "b.txt", ".hidden", "sub/", "sub/inner.txt"});
    const QString home = local.path();
    // .hidden is not listed, and inner.txt lies inside sub, so the listing shows three rows.
    ASSERT_EQ(rows(), QStringList({"sub", "a.txt", "b.txt"}));

    // Delete does not react to an empty selection.
    press("deleteButton");
    EXPECT_EQ(dialog(*bundle), nullptr);
    // With a selection it asks, deletes, and then clears the selection.
    click("a.txt");
    press("deleteButton");
    // The delete confirmation is found by its removeTitle label. OK deletes the file, the list
    // drops it, and the selection ends empty.
    ASSERT_TRUE(waitUntil([&] { return dialog(*bundle) && dialog(*bundle)->findChild<QLabel*>("removeTitle"); }));
    button(dialog(*bundle), "OK")->click();
    EXPECT_TRUE(waitUntil([&] { return rows() == QStringList({"sub", "b.txt"}); })) << rows().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + "/a.txt"));
    EXPECT_EQ(selected(), "");

    // Back and Parent directory clear the selection at once, not when the new listing comes.
    ASSERT_TRUE(run(pane->openDirectory(home + "/sub")));
    settle();
    // Back returns from sub to the folder the pane came from. Parent goes from home to its
    // dirname. Each case picks an entry first so the clearing can be seen.
    const struct {
        const char* button;
        const char* pick;
        QString from;
        QString to;
    } moves[] = {{"backButton", "inner.txt", home + "/sub", home},
                 {"parentButton", "b.txt", home, PathUtil::dirname(home, false)}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.button);
        click(m.pick);
        ASSERT_EQ(selected(), m.pick);
        // Holding the directory read keeps the old listing in place, which shows that the
        // selection clears before any new listing arrives.
        StandIn::holdFunction("session_read_local_dir_sync");
        press(m.button);
        EXPECT_EQ(pane->directory().path, m.from) << "the read is held";
        EXPECT_EQ(selected(), "");
        StandIn::releaseFunction("session_read_local_dir_sync");
        EXPECT_TRUE(waitUntil([&] { return pane->directory().path == m.to; }));
        // Moving the clock keeps the next iteration's click outside the double-click window.
        clock->advance(2000);
    }
    press("homeButton");
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == pane->options().home; }));
    ASSERT_TRUE(run(pane->openDirectory(home)));
    settle();

    // The "More" menu opens where the button was pressed, each time anew.
    QWidget* more = view->findChild<QWidget*>("moreButton");
    ASSERT_NE(more, nullptr);
    // One press near the top-left corner and one near the bottom-right show that the menu follows
    // the latest press point.
    for (const QPoint at : {QPoint(2, 3), QPoint(more->width() - 2, more->height() - 2)}) {
        QTest::mouseClick(more, Qt::LeftButton, {}, at);
        settle();
        ASSERT_NE(menu(), nullptr);
        EXPECT_EQ(menu()->mapToGlobal(QPoint(0, 0)), more->mapToGlobal(at));
        // Escape goes to the widget that PopupMenuRoute::of gives for the menu, and closes it.
        QTest::keyClick(PopupMenuRoute::of(menu()), Qt::Key_Escape);
        settle();
        EXPECT_EQ(menu(), nullptr);
    }
    // "Show Hidden Files" reads the folder again with its hidden entries; "Unselect All" clears.
    press("moreButton");
    // Choosing the item rereads the folder and sets options().showHidden, so .hidden appears.
    chooseInMenu(translate(ctx(), "Show Hidden Files"));
    EXPECT_TRUE(waitUntil([&] { return rows().contains(".hidden"); })) << rows().join(' ').toStdString();
    EXPECT_TRUE(pane->options().showHidden);
    click("b.txt");
    press("moreButton");
    chooseInMenu(translate(ctx(), "Unselect All"));
    EXPECT_EQ(selected(), "");
}

// Checks that Select All under a search filter selects only the rows the filter shows.
TEST_F(FilePaneView, SelectAllUnderAFilterTakesOnlyTheShownRows)
{
    showLocal({"Documents", "MyDocs", "docs", "zz"});
    view->onSearchText("Doc");
    press("moreButton");
    QLabel* selectAll = nullptr;
    // The poll keeps the last visible label that reads "Select All", since the menu may not be
    // shown at once.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* l : window->findChildren<QLabel*>()) {
            if (l->text() == translate(ctx(), "Select All") && l->isVisible()) {
                selectAll = l;
            }
        }
        return selectAll != nullptr;
    }));
    QTest::mouseClick(selectAll, Qt::LeftButton);
    settle();
    // Of Documents, MyDocs, docs and zz, only the first two match "Doc", so only they are
    // selected.
    EXPECT_EQ(selected(), "Documents MyDocs");
}

// Checks the create-folder form on the local POSIX side: an empty name, a name with '/' that is
// refused, and a name with ':' that is accepted.
TEST_F(FilePaneView, CreateFolderChecksTheNameForTheSide)
{
    showLocal({"x"});
    press("createFolderButton");
    ASSERT_TRUE(waitUntil([&] { return dialog(*bundle) && dialog(*bundle)->findChild<QLineEdit*>("createFolderField"); }));
    QWidget* form = dialog(*bundle);
    auto* field = form->findChild<QLineEdit*>("createFolderField");
    auto* error = form->findChild<QLabel*>("createFolderError");
    QPushButton* ok = button(form, translate(ctx(), "Ok"));
    ASSERT_TRUE(field && error && ok);
    // OK with an empty field shows no error and keeps the same form open.
    ok->click();
    settle();
    EXPECT_TRUE(error->isHidden());
    EXPECT_EQ(dialog(*bundle), form);
    // "a/b" is refused with the translated error. Editing the text hides the error again.
    field->setText("a/b");
    ok->click();
    settle();
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), translate(ctx(), "Invalid folder name"));
    field->setText("a:b");
    EXPECT_TRUE(error->isHidden());
    // "a:b" is accepted here. The folder appears and the dialog closes, which shows as a different
    // dialog pointer.
    ok->click();
    EXPECT_TRUE(waitUntil([&] { return QDir(local.path() + "/a:b").exists(); }));
    EXPECT_TRUE(waitUntil([&] { return dialog(*bundle) != form; }));
}

// Checks the row menu's Rename across peers and sides: where the menu opens, the row's border
// while it is open, the rename itself, and that a drive row opens no menu.
TEST_F(FilePaneView, TheRowMenuRenamesOnlyOnPeersThatCanAndNeverADrive)
{
    // An empty renamed marks a case in which a secondary click must open no menu. An empty file
    // writes nothing into the peer's sandbox.
    struct Case {
        const char* name;
        const char* peer;
        bool remote;
        // Where the file lies in the peer's sandbox, and where it must be after the rename.
        QString file;
        QString renamed;
    } cases[] = {
        {"POSIX peer", "ft", true, "/old.txt", "/new.txt"},
        {"Windows-style peer", "ftw", true, "/C/old.txt", "/C/new.txt"},
        {"peer older than 1.3.0, remote pane", "ft129", true, "/old.txt", ""},
        {"peer older than 1.3.0, local pane", "ft129", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetSandbox(c.peer);
        if (!c.file.isEmpty()) {
            write(sandbox(c.peer) + c.file, "o");
        }
        write(local.path() + "/old.txt", "o");
        FFI& ffi = connect(c.peer);
        // The remote pane is shown as connect leaves it, while the local pane is pointed at the
        // test folder.
        FileController& side = c.remote ? ffi.fileModel.remoteController : ffi.fileModel.localController;
        if (!c.remote) {
            ASSERT_TRUE(run(side.openDirectory(local.path())));
        }
        showPane(ffi, side);
        ASSERT_GE(row("old.txt"), 0);

        rightClick("old.txt");
        if (c.renamed.isEmpty()) {
            EXPECT_EQ(menu(), nullptr);
            EXPECT_FALSE(hasMenuBorder("old.txt"));
            // The view is deleted before the next case so the helpers, which search the window,
            // find only the next case's widgets.
            delete view;
            continue;
        }
        // The menu opens where the press was; the row has its border while it is open.
        ASSERT_NE(menu(), nullptr);
        EXPECT_EQ(menuRows(), QStringList{translate(ctx(), "Rename")});
        // This is the same point rightClick used, in global coordinates.
        const QPoint pressed =
            list()->viewport()->mapToGlobal(list()->visualRect(list()->model()->index(row("old.txt"), 0)).topLeft() +
                                            QPoint(12, 10));
        EXPECT_EQ(menu()->mapToGlobal(QPoint(0, 0)), pressed);
        EXPECT_TRUE(hasMenuBorder("old.txt"));
        EXPECT_EQ(selected(), "") << "a secondary click selects nothing";
        // Closed without a choice: no border, no dialog.
        QTest::keyClick(PopupMenuRoute::of(menu()), Qt::Key_Escape);
        settle();
        EXPECT_EQ(menu(), nullptr);
        EXPECT_FALSE(hasMenuBorder("old.txt"));
        EXPECT_EQ(dialog(ffi), nullptr);

        rightClick("old.txt");
        chooseInMenu(translate(ctx(), "Rename"));
        EXPECT_EQ(menu(), nullptr);
        EXPECT_FALSE(hasMenuBorder("old.txt"));
        ASSERT_TRUE(waitUntil([&] { return dialog(ffi) && dialog(ffi)->findChild<QLineEdit*>("renameField"); }));
        dialog(ffi)->findChild<QLineEdit*>("renameField")->setText("new.txt");
        button(dialog(ffi), "OK")->click();
        // The rename is done when the new path holds the file's "o" and the old path is gone.
        EXPECT_TRUE(waitUntil([&] { return read(sandbox(c.peer) + c.renamed) == "o"; }));
        EXPECT_FALSE(QFileInfo::exists(sandbox(c.peer) + c.file));
        // The pane lists the folder again after the rename; until it has, that listing could still
        // replace the drive list opened next.
        EXPECT_TRUE(waitUntil([&] { return rows().contains("new.txt"); })) << rows().join(" ").toStdString();

        // Only a Windows-style peer lists drives at "/". A right click on one opens no menu and
        // sets no border.
        if (side.options().isWindows) {
            // A drive row opens no menu.
            ASSERT_TRUE(run(side.openDirectory("/")));
            ASSERT_TRUE(waitUntil([&] { return rows().contains("C:"); })) << rows().join(" ").toStdString();
            rightClick("C:");
            EXPECT_EQ(menu(), nullptr);
            EXPECT_FALSE(hasMenuBorder("C:"));
        }
        delete view;
    }
}

// Checks that in a Windows pane's drive list, clicks and keys select nothing and leave the path at
// "/", while a double click opens the drive.
TEST_F(FilePaneView, InTheDriveListOfAWindowsPaneNothingIsSelectedAndADoubleClickOpensTheDrive)
{
    resetSandbox("ftw");
    QDir().mkpath(sandbox("ftw") + "/C/a");
    QDir().mkpath(sandbox("ftw") + "/D/data");
    FFI& ffi = connect("ftw");
    showPane(ffi, ffi.fileModel.remoteController);
    ASSERT_TRUE(run(pane->openDirectory("/")));
    settle();
    ASSERT_EQ(rows(), QStringList({"C:", "D:"}));

    // The clock moves 2000 ms before each step, so no two clicks pair into a double click. After
    // each step the selection must be empty and the path unchanged.
    struct Step {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"a click", [&] { click("D:"); }},
        {"a ctrl click", [&] { click("C:", Qt::ControlModifier); }},
        {"a shift click", [&] { click("D:", Qt::ShiftModifier); }},
        {"Down", [&] { key(Qt::Key_Down); }},
        {"Down again", [&] { key(Qt::Key_Down); }},
        {"End", [&] { key(Qt::Key_End); }},
        {"shift Up", [&] { key(Qt::Key_Up, Qt::ShiftModifier); }},
        {"Enter", [&] { key(Qt::Key_Return); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        clock->advance(2000);
        s.act();
        EXPECT_EQ(selected(), "");
        EXPECT_EQ(pane->directory().path, "/");
    }
    clock->advance(2000);
    // Two quick clicks on D: open it, showing its one folder. The path's first component then
    // starts with "D:".
    click("D:");
    click("D:");
    EXPECT_TRUE(waitUntil([&] { return rows() == QStringList({"data"}); })) << rows().join(' ').toStdString();
    EXPECT_TRUE(PathUtil::split(pane->directory().path, true).first().startsWith("D:"))
        << pane->directory().path.toStdString();
}

// Checks that a POSIX pane's drive drop-down lists only the root, opens without a loading dialog,
// sits just below the crumb row, and opens "/" when chosen.
TEST_F(FilePaneView, TheDriveDropDownOfAPosixPaneHoldsOnlyTheRoot)
{
    showLocal({"a"});
    auto* crumbRow = view->findChild<QWidget*>("breadCrumbRow");
    ASSERT_NE(crumbRow, nullptr);
    press("driveDropDown");
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(menuRows(), QStringList({"/", "-"}));
    EXPECT_TRUE(bundle->dialogManager.tags().isEmpty());
    // 1 px below the crumb row, as wide as it.
    const QRect row(crumbRow->mapToGlobal(QPoint(0, 0)), crumbRow->size());
    // The menu's top-left corner is 1 px below the crumb row's bottom, and its width equals the
    // row's width.
    EXPECT_EQ(menu()->mapToGlobal(QPoint(0, 0)), QPoint(row.left(), row.top() + row.height() + 1));
    EXPECT_EQ(menu()->width(), row.width());
    chooseInMenu("/");
    EXPECT_EQ(menu(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == "/"; }));
}

// Checks that a Windows remote pane reads its drives behind a loading dialog before the menu
// opens, that "This PC" opens the drive list, and that a read that times out leaves only the root.
TEST_F(FilePaneView, TheDriveDropDownOfAWindowsRemotePaneReadsTheDrivesBehindALoadingDialog)
{
    resetSandbox("ftw");
    QDir().mkpath(sandbox("ftw") + "/C/a");
    QDir().mkpath(sandbox("ftw") + "/D/data");
    FFI& ffi = connect("ftw");
    showPane(ffi, ffi.fileModel.remoteController);
    ASSERT_EQ(pane->directory().path, "C:\\");
    const QString thisPC = translate(ctx(), "This PC");

    // The loading dialog shows while the drives are read, and goes before the menu opens.
    StandIn::holdFunction("session_read_remote_dir");
    press("driveDropDown");
    ASSERT_TRUE(waitUntil([&] { return dialog(ffi) && dialog(ffi)->findChild<QWidget*>("loadingContent"); }));
    EXPECT_EQ(menu(), nullptr);
    StandIn::releaseFunction("session_read_remote_dir");
    ASSERT_TRUE(waitUntil([&] { return menu() != nullptr; }));
    EXPECT_TRUE(ffi.dialogManager.tags().isEmpty());
    EXPECT_EQ(menuRows(), QStringList({thisPC, "-", "C:", "D:", "-"}));
    chooseInMenu("D:");
    EXPECT_TRUE(pumpUntil([&] { return pane->directory().path == "D:\\"; }));

    // "This PC" opens the drive list itself, shown as one crumb.
    press("driveDropDown");
    ASSERT_TRUE(pumpUntil([&] { return menu() != nullptr; }));
    chooseInMenu(thisPC);
    EXPECT_TRUE(pumpUntil([&] { return pane->directory().path == "/"; }));
    EXPECT_EQ(crumbs(), QStringList{thisPC});

    // A read that times out leaves the root alone in the menu, and no loading dialog.
    StandIn::holdFunction("session_read_remote_dir");
    press("driveDropDown");
    ASSERT_TRUE(waitUntil([&] { return !ffi.dialogManager.tags().isEmpty(); }));
    ASSERT_TRUE(pumpUntil([&] { return menu() != nullptr; }, 40000));
    EXPECT_TRUE(ffi.dialogManager.tags().isEmpty());
    EXPECT_EQ(menuRows(), QStringList({thisPC, "-"}));
    // The read is released so it does not stay held after the test.
    StandIn::releaseFunction("session_read_remote_dir");
}

// Checks that the crumbs scroll to the end 200 ms after a new listing, and that the wheel moves
// them by half its delta, with vertical movement only.
TEST_F(FilePaneView, TheCrumbsSlideToTheEndAfterANewListingAndTheWheelMovesThemByHalfItsMovement)
{
    FFI& ffi = connect(QStringLiteral("ft"));
    QString deep = local.path();
    // Twelve long folder names make the crumbs wider than their scroll area.
    for (int i = 0; i < 12; ++i) {
        deep += QStringLiteral("/folder-with-a-long-name-%1").arg(i);
    }
    QDir().mkpath(deep);
    ASSERT_TRUE(run(ffi.fileModel.localController.openDirectory(deep)));
    showPane(ffi, ffi.fileModel.localController);
    auto* scroller = view->findChild<QScrollArea*>("breadCrumbs");
    ASSERT_NE(scroller, nullptr);
    QScrollBar* bar = scroller->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 200) << "the crumbs must overflow";
    // A new listing brings the last crumb into view, 200 ms later on the window's clock.
    ASSERT_TRUE(run(pane->openDirectory(PathUtil::dirname(deep, false))));
    // The scroll area is looked up again after the listing, so the checks read the widget present
    // now.
    scroller = view->findChild<QScrollArea*>("breadCrumbs");
    ASSERT_NE(scroller, nullptr);
    bar = scroller->horizontalScrollBar();
    settle();
    // The bar stays at 0 until 200 ms pass on the window's clock. It then reaches its maximum.
    EXPECT_EQ(bar->value(), 0);
    pump(200);
    EXPECT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    bar->setValue(100);
    // Sent to the row itself: Qt does not pass a synthesized wheel event on to a crumb's parents.
    QWidget* row = scroller->viewport();
    const auto wheel = [&](QPoint angle, QPoint pixels = {}) {
        QWheelEvent event(QPointF(4, 4), row->mapToGlobal(QPointF(4, 4)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(row, &event);
        settle();
    };
    // Starting from 100: a notch of -120 adds 60, giving 160, and +120 goes back to 100. Pixels of
    // -30 take precedence over the angle and add 15, giving 115. A sideways notch does nothing.
    // +1200 would subtract 600, which stops at 0.
    struct Step {
        const char* name;
        QPoint angle;
        QPoint pixels;
        int value;
    } steps[] = {
        {"a notch down moves towards the end", {0, -120}, {}, 160},
        {"a notch up moves back", {0, 120}, {}, 100},
        {"a touchpad's pixels count as they are", {0, 40}, {0, -30}, 115},
        {"sideways movement does nothing", {-120, 0}, {}, 115},
        {"never before the start", {0, 1200}, {}, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        wheel(s.angle, s.pixels);
        EXPECT_EQ(bar->value(), s.value);
    }
}

// Checks that a cell's tooltip appears only after the pointer rests 500 ms, that any move restarts
// the wait, and that markup-like names show as written.
TEST_F(FilePaneView, ACellShowsItsFullTextOnceThePointerRestsOnItForHalfASecond)
{
    const QString name = "a long name with blanks that cannot fit its column.txt";
    // Names come from the peer; this one looks like markup to a tooltip.
    const QString markup = "<b>bold.txt";
    showLocal({name, markup});
    QWidget* viewport = list()->viewport();
    const auto rest = [&](const QString& file, int column) {
        const QPoint at = list()->visualRect(list()->model()->index(row(file), column)).center();
        // A move with no buttons held is sent straight to the viewport, as hovering would send it.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        settle();
    };
    struct Case {
        const char* what;
        QString file;
        int column;
        QString tip;
    } cases[] = {
        {"the name cell shows the plain name", name, 0, name},
        {"the modified cell its date", name, 1, list()->model()->index(row(name), 1).data().toString()},
        {"a name that looks like markup shows as written", markup, 0, markup},
    };
    // The tip's text as a person reads it: Qt renders a text that looks like markup as markup.
    const auto shown = [] {
        // Text that Qt would render as rich text is converted to plain text. If a raw
        // "<b>bold.txt" were shown as markup, this would read "bold.txt" and the case would fail.
        const QString text = QToolTip::text();
        if (!Qt::mightBeRichText(text)) {
            return text;
        }
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    };
    // Qt hides a tip only after a short while, so the previous case's tip may still show.
    const auto shows = [&](const QString& tip) { return QToolTip::isVisible() && shown() == tip; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rest(c.file, c.column);
        // 400 ms is not yet enough. A second move at 400 ms resets the wait, so the tip appears
        // only after another 400 plus 100 ms.
        clock->advance(400);
        settle();
        EXPECT_FALSE(shows(c.tip));
        // A move restarts the wait.
        rest(c.file, c.column);
        clock->advance(400);
        settle();
        EXPECT_FALSE(shows(c.tip));
        clock->advance(100);
        settle();
        EXPECT_TRUE(shows(c.tip)) << QToolTip::text().toStdString();
    }
}

// Checks that giving the list focus leaves its rows looking the same: no selection appears and no
// focus frame is drawn.
TEST_F(FilePaneView, FocusingTheListChangesTheLookOfNoRow)
{
    showLocal({"a.txt", "b.txt"});
    list()->clearFocus();
    settle();
    QWidget* viewport = list()->viewport();
    // The grab covers one row's height, file_pane::kRowHeight, across the viewport's full width.
    const QRect firstRow(0, 0, viewport->width(), file_pane::kRowHeight);
    const QImage before = viewport->grab(firstRow).toImage();
    // The window coming back to the front hands the list its focus again.
    list()->setFocus(Qt::ActiveWindowFocusReason);
    settle();
    ASSERT_TRUE(list()->hasFocus());
    EXPECT_EQ(selected(), "");
    // The image after focus must be identical to the one before, pixel for pixel.
    EXPECT_EQ(viewport->grab(firstRow).toImage(), before) << "a focus frame on the current cell";
}
