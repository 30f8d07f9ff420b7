// A file pane's list through its real widgets, on the stand-in's local side: clicks with and
// without modifiers, double clicks, keys, paging, type-ahead, the header and the column widths.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "desktop/widgets/file_manager_view.h"
#include "common/translate.h"
#include "file_model_fixture.h"
#include "models/file_model/path_util.h"
#include "qt_printers.h"

using namespace filemodeltest;

namespace {

class FilePaneView : public FileModelTest {
protected:
    // The local pane showing a folder of the given names (a trailing "/" makes a folder).
    FileManagerView* showLocal(const QStringList& names)
    {
        FFI& ffi = connect(QStringLiteral("ft"));
        bundle = &ffi;
        for (const QString& name : names) {
            if (name.endsWith('/')) {
                QDir().mkpath(local.path() + '/' + name);
            } else {
                write(local.path() + '/' + name, "x");
            }
        }
        pane = &ffi.fileModel.localController;
        EXPECT_TRUE(run(pane->openDirectory(local.path())));
        view = new FileManagerView(ctx(), *pane, &ffi, scope, window.get());
        view->setGeometry(0, 0, 600, 500);
        view->show();
        settle();
        return view;
    }
    QTableView* list() const { return view->list(); }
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
        const QRect rect = list()->visualRect(list()->model()->index(row(name), 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods, rect.center());
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(list(), k, mods);
        settle();
    }
    void type(const QString& text)
    {
        QTest::keyClicks(list(), text);
        settle();
    }
    QString selected() const
    {
        QStringList out;
        for (const EntryRef& e : pane->selectedItems().items()) {
            out << e->name;
        }
        return out.join(' ');
    }
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < list()->model()->rowCount(); ++r) {
            out << list()->model()->index(r, 0).data(Qt::ToolTipRole).toString();
        }
        return out;
    }
    // Makes the list show exactly `height` pixels of rows.
    void setListHeight(int height)
    {
        view->resize(view->width(), view->height() + height - list()->viewport()->height());
        settle();
        ASSERT_EQ(list()->viewport()->height(), height);
    }

    void press(const char* name)
    {
        auto* target = view->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(1, target->height() / 2));
        settle();
    }
    QLineEdit* locationField() const { return view->findChild<QLineEdit*>("locationField"); }
    QStringList crumbs() const
    {
        QStringList out;
        for (auto* b : view->findChildren<QToolButton*>("crumb")) {
            out << b->text();
        }
        return out;
    }

    MouseFocusScopeState scope;
    FFI* bundle = nullptr;
    FileController* pane = nullptr;
    FileManagerView* view = nullptr;
};

} // namespace

TEST_F(FilePaneView, ClicksSelectWithCtrlAndShiftAndADoubleClickOpens)
{
    showLocal({"A", "B", "C", "D", "E", "sub/"});
    ASSERT_EQ(rows(), QStringList({"sub", "A", "B", "C", "D", "E"}));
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
    EXPECT_NE(list()->model()->index(row("B"), 0).data(Qt::BackgroundRole).value<QColor>().rgba(),
              FileListModel::kSelectionBlue);

    // Two clicks further apart than the double-click time open nothing.
    click("sub");
    clock->advance(2000);
    click("sub");
    EXPECT_EQ(selected(), "sub");
    EXPECT_EQ(pane->directory().path, local.path());

    // Two quick clicks on two entries open nothing either; two on the folder open it.
    clock->advance(2000);
    click("A");
    click("sub");
    EXPECT_EQ(pane->directory().path, local.path());
    click("sub");
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == local.path() + "/sub"; }));
    EXPECT_EQ(selected(), "");
}

TEST_F(FilePaneView, KeysMoveExtendPageAndOpen)
{
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    names << "dir/";
    showLocal(names);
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
    key(Qt::Key_PageDown);
    EXPECT_EQ(selected(), "f08");
    key(Qt::Key_PageDown);
    EXPECT_EQ(selected(), "f17");
    EXPECT_EQ(list()->verticalScrollBar()->value(), 19 * 30 - 300);
    key(Qt::Key_PageUp);
    EXPECT_EQ(selected(), "f08");

    // Enter with a file does nothing, with two entries neither; with one folder it opens it.
    key(Qt::Key_Return);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Return);
    EXPECT_EQ(pane->directory().path, local.path());
    key(Qt::Key_Home);
    key(Qt::Key_Enter);
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == local.path() + "/dir"; }));
}

TEST_F(FilePaneView, TypeAheadSearchesTheWholeListingAndStepsThroughAStartingLetter)
{
    showLocal({"alpha", "Report.doc", "rest", "Sa", "sb", "SC"});
    type("rep");
    EXPECT_EQ(selected(), "Report.doc");
    clock->advance(1600);
    type("r");
    EXPECT_EQ(selected(), "Report.doc");
    type("es");
    EXPECT_EQ(selected(), "rest");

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
    type("sb");
    EXPECT_EQ(selected(), "sb");
}

TEST_F(FilePaneView, HeaderSortsAndColumnsFollowTheWindow)
{
    showLocal({"Documents", "docs", "zz"});
    auto* name = view->findChild<QToolButton*>("headingName");
    auto* modified = view->findChild<QToolButton*>("headingModified");
    ASSERT_TRUE(name && modified);
    EXPECT_EQ(name->property("sortArrow").toString(), "up");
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

    view->onSearchText("Doc");
    EXPECT_EQ(rows(), QStringList({"Documents"}));
    view->onSearchText("");
    EXPECT_EQ(rows().size(), 3);

    // The widths follow the whole window, not the pane.
    EXPECT_DOUBLE_EQ(view->columnWidths().name, 0.115 * window->width());
    EXPECT_EQ(list()->columnWidth(0), qRound(0.115 * window->width()));
    const int before = window->width();
    window->resize(before * 3 / 2, window->height());
    view->resize(view->width() + 1, view->height());
    settle();
    EXPECT_DOUBLE_EQ(view->columnWidths().name, 0.115 * before * 3 / 2);
    EXPECT_DOUBLE_EQ(view->columnWidths().minimum, 0.115 * before / 2);
}

TEST_F(FilePaneView, TheTransferButtonSendsOnlyAValidSelectionAndClearsIt)
{
    showLocal({"a.txt", "b.txt", "c.txt"});
    auto* transfer = view->findChild<QPushButton*>("transferButton");
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->text(), translate(ctx(), "Send"));
    EXPECT_FALSE(transfer->property("active").toBool());
    transfer->click();
    settle();
    EXPECT_TRUE(calls(*bundle, "send_files").isEmpty());

    click("a.txt");
    click("b.txt", Qt::ControlModifier);
    EXPECT_TRUE(transfer->property("active").toBool());
    transfer->click();
    EXPECT_EQ(selected(), "");
    EXPECT_TRUE(waitUntil([&] { return calls(*bundle, "send_files").size() == 2; }));
    EXPECT_FALSE(transfer->property("active").toBool());
}

TEST_F(FilePaneView, TheLocationBoxSwitchesBetweenCrumbsPathAndSearch)
{
    showLocal({"Documents", "docs", "zz"});
    EXPECT_EQ(view->locationStatus(), LocationStatus::bread);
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
    buttons.first()->click();
    EXPECT_TRUE(waitUntil([&] { return pane->directory().path == "/"; }));
}

TEST_F(FilePaneView, SelectAllUnderAFilterTakesOnlyTheShownRows)
{
    showLocal({"Documents", "MyDocs", "docs", "zz"});
    view->onSearchText("Doc");
    press("moreButton");
    QLabel* selectAll = nullptr;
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
    EXPECT_EQ(selected(), "Documents MyDocs");
}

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
    ok->click();
    settle();
    EXPECT_TRUE(error->isHidden());
    EXPECT_EQ(dialog(*bundle), form);
    field->setText("a/b");
    ok->click();
    settle();
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), translate(ctx(), "Invalid folder name"));
    field->setText("a:b");
    EXPECT_TRUE(error->isHidden());
    ok->click();
    EXPECT_TRUE(waitUntil([&] { return QDir(local.path() + "/a:b").exists(); }));
    EXPECT_TRUE(waitUntil([&] { return dialog(*bundle) != form; }));
}
