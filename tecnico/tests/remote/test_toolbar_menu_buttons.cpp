// The toolbar's dropdown entries on a real remote page: hovering only records where the pointer
// is, activating resends it to the peer before the action, and radios that stay open neither
// resend it nor close their dropdown.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>

#include <QCoro/QCoroSignal>
#include <QToolButton>

#include "../windows/windows_fixture.h"
#include "common/state_model.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/widgets/remote_screen_view.h"
#include "desktop/widgets/remote_toolbar_buttons.h"
#include "models/canvas_model.h"
#include "models/ffi_bundle.h"
#include "qt_printers.h"

using testsupport::spinUntil;
using testsupport::waitForTask;
using wintest::kA;
using wintest::Program;

namespace {

// A single 1920x1080 display, matching the display and rect the first test pins before checking
// sent coordinates.
const QByteArray kScenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"displays": [{"width": 1920, "height": 1080}], "frame_interval_ms": 0}}})";

// Returns the first action with exactly this text, or null. Entries are looked up by label because
// each opening builds fresh actions.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

// Decodes the JSON second argument of every recorded session_send_mouse call. Calls are recorded
// only in a Program that watches that name.
QList<QJsonObject> sentMice(Program& p)
{
    QList<QJsonObject> out;
    for (const auto& call : p.overrides.calls("session_send_mouse")) {
        out << QJsonDocument::fromJson(QByteArray::fromStdString(call.at(1))).object();
    }
    return out;
}

TEST(ToolbarMenuEntries, HoverRecordsActivationResendsThePointerAndKeepOpenRadiosStayQuiet)
{
    // Watching session_send_mouse makes the engine record those calls so the test can count and
    // read them.
    Program p({}, kScenario, [](testsupport::EngineOverrides& o) { o.watch("session_send_mouse"); });
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    auto* tabs = dynamic_cast<ConnectionTabPage*>(p.screen(1));
    RemotePage* page = tabs ? tabs->page(kA) : nullptr;
    ASSERT_TRUE(page && page->ffi());
    FFI& ffi = *page->ffi();
    ASSERT_TRUE(wintest::firstFrameShown(ffi));
    // The display and rect are pinned and the test waits until the canvas size has settled. The
    // sent coordinates then depend only on the window edge offsets checked later.
    ffi.ffiModel.pi.displays = {PeerDisplay{0, 0, 1920, 1080}};
    ffi.ffiModel.rect = QRectF(0, 0, 1920, 1080);
    ASSERT_TRUE(spinUntil([&] {
        return page->isVisible() && !page->imagePaint()->region()->size().isEmpty() &&
               !ffi.canvasModel.size.isEmpty() && ffi.canvasModel.size == ffi.canvasModel.getSize();
    }));
    ffi.canvasModel.update(0, 0, 1.0);
    WindowContext& ctx = *WindowContext::of(page);

    // sentBefore is the number of mouse sends recorded when a handler runs. A value of 1 proves
    // the pointer was resent before the action.
    struct Seen {
        QString what;
        size_t sentBefore = 0;
    };
    QList<Seen> seen;
    QString group = QStringLiteral("a");
    // This builder runs at each opening. "Fixed" has no handler and "Plain" has no action; "Keep"
    // passes false and stays open, "Close" passes true and closes.
    const auto entries = [&](IconSubmenuButton&) {
        std::vector<ToolbarMenuEntry> e;
        e.push_back({CkbMenuButton{"Check", false, [&](bool v) {
                                       seen << Seen{v ? "check:true" : "check:false", p.overrides.calls("session_send_mouse").size()};
                                   }}});
        e.push_back({CkbMenuButton{"Fixed", true, {}}});
        e.push_back({MenuDivider{}});
        e.push_back({RdoMenuButton{"Keep", "b", group,
                                   [&](const QString& v) {
                                       // Writing the chosen value back to `group` is what lets the
                                       // next opening show that radio as selected.
                                       group = v;
                                       seen << Seen{"radio:" + v, p.overrides.calls("session_send_mouse").size()};
                                   },
                                   false}});
        e.push_back({RdoMenuButton{"Close", "c", group,
                                   [&](const QString& v) { seen << Seen{"radio:" + v, p.overrides.calls("session_send_mouse").size()}; },
                                   true}});
        e.push_back({ToolbarMenuButton{"Plain", {}}});
        return e;
    };
    auto* button = new IconSubmenuButton(ctx, &ffi, QStringLiteral("Display Settings"), entries, page);
    button->setPicture(QStringLiteral("pinned"));
    button->setGeometry(QRect(QPoint(200, 100), button->sizeHint()));
    button->show();
    EXPECT_EQ(button->toolTip(), "Display Settings");

    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ToolbarDropdown* menu = button->dropdown();
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    ASSERT_TRUE(actionNamed(menu, "Check") && actionNamed(menu, "Fixed") && actionNamed(menu, "Keep"));
    EXPECT_FALSE(actionNamed(menu, "Fixed")->isEnabled()) << "a check entry without a handler cannot be toggled";
    EXPECT_TRUE(actionNamed(menu, "Fixed")->isChecked());
    EXPECT_FALSE(actionNamed(menu, "Plain")->isEnabled());
    // Recorded calls are cleared so only sends made from the open dropdown are counted.
    p.overrides.clearCalls();

    // A keep-open radio: chosen, its dropdown stays, the selection moves, nothing is sent.
    const QPoint keepAt = menu->actionGeometry(actionNamed(menu, "Keep")).center();
    // The pointer is moved onto the entry before clicking, as a real pointer would be.
    QTest::mouseMove(menu, keepAt);
    QTest::mouseClick(menu, Qt::LeftButton, {}, keepAt);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].what, "radio:b");
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(actionNamed(menu, "Keep")->isChecked());
    EXPECT_FALSE(actionNamed(menu, "Close")->isChecked());

    // Hovering the check entry records the window position and sends nothing.
    const QPoint checkAt = menu->actionGeometry(actionNamed(menu, "Check")).center();
    QTest::mouseMove(menu, checkAt);
    // The expected position is the menu-local point mapped to global coordinates and then into the
    // page's window.
    const QPointF inWindow = page->window()->mapFromGlobal(QPointF(menu->mapToGlobal(checkAt)));
    EXPECT_EQ(ffi.inputModel.mouse().lastMousePos, inWindow);
    QCoreApplication::processEvents();
    // processEvents lets any queued send go out, so an empty list really means hovering sent
    // nothing.
    EXPECT_TRUE(sentMice(p).isEmpty());

    // Activating it: a plain move to that point reaches the peer first, then the action runs.
    QTest::mouseClick(menu, Qt::LeftButton, {}, checkAt);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].what, "check:true");
    ASSERT_EQ(seen[1].sentBefore, 1u);
    const QJsonObject move = sentMice(p).first();
    // An empty type and empty buttons mark a plain move.
    EXPECT_EQ(move.value("type").toString(), "");
    EXPECT_EQ(move.value("buttons").toString(), "");
    const StateGlobal& state = p.window(1)->context().stateGlobal();
    // Coordinates are sent as text: the window position minus the canvas's left/top offset to the
    // edge, truncated to int.
    EXPECT_EQ(move.value("x").toString().toInt(), int(inWindow.x() - CanvasModel::leftToEdge(state)));
    EXPECT_EQ(move.value("y").toString().toInt(), int(inWindow.y() - CanvasModel::topToEdge(state)));
    EXPECT_TRUE(spinUntil([&] { return !menu->isVisible(); })) << "a check entry closes its dropdown";

    // Entries are built anew at each opening: the radio group shows the value chosen before.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    EXPECT_TRUE(actionNamed(menu, "Keep")->isChecked());
    // A radio that closes resends the pointer first and closes.
    p.overrides.clearCalls();
    const QPoint closeAt = menu->actionGeometry(actionNamed(menu, "Close")).center();
    QTest::mouseMove(menu, closeAt);
    QTest::mouseClick(menu, Qt::LeftButton, {}, closeAt);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[2].what, "radio:c");
    EXPECT_EQ(seen[2].sentBefore, 1u);
    EXPECT_TRUE(spinUntil([&] { return !menu->isVisible(); }));
}

// A remote page of peer kA against the stand-in.
RemotePage* openPage(Program& p)
{
    waitForTask(p.manager().newRemoteDesktop(kA));
    auto* tabs = dynamic_cast<ConnectionTabPage*>(p.screen(1));
    // Returns null when screen 1 is not the connection tab page or has no page for kA.
    return tabs ? tabs->page(kA) : nullptr;
}

TEST(ToolbarMenuEntries, HoverOverTheButtonsOfARowRecordsThePointerToo)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    RemotePage* page = openPage(p);
    ASSERT_TRUE(page && page->ffi());
    FFI& ffi = *page->ffi();
    WindowContext& ctx = *WindowContext::of(page);
    // A row of its own, as the monitor dropdown's display buttons and the custom scale are.
    const auto entries = [](IconSubmenuButton&) {
        std::vector<ToolbarMenuEntry> e;
        e.push_back({MenuWidgetEntry{[](QWidget* parent) -> QWidget* {
            auto* row = new QWidget(parent);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(6, 12, 6, 12);
            for (const char* name : {"first", "second"}) {
                auto* b = new QToolButton(row);
                b->setObjectName(QString::fromLatin1(name));
                b->setAutoRaise(true);
                b->setFixedSize(44, 44);
                layout->addWidget(b);
            }
            return row;
        }}});
        e.push_back({ToolbarMenuButton{"Plain", [] {}}});
        return e;
    };
    auto* button = new IconSubmenuButton(ctx, &ffi, QStringLiteral("Select Monitor"), entries, page);
    button->setPicture(QStringLiteral("pinned"));
    button->setGeometry(QRect(QPoint(200, 100), button->sizeHint()));
    button->show();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ToolbarDropdown* menu = button->dropdown();
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        auto* b = menu->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(b);
        // The point is off the button's centre so the check also covers the mapping of a
        // non-centred position.
        const QPoint at = b->rect().center() + QPoint(3, -2);
        // A position no real move produces, so a match below proves this move recorded it.
        ffi.inputModel.mouse().lastMousePos = QPointF(-1, -1);
        // A plain move as the window system delivers it to the widget under the pointer.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(b->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // The event goes straight to the button, bypassing the dropdown, so recording must happen
        // for child widgets of a row too.
        QApplication::sendEvent(b, &move);
        EXPECT_EQ(ffi.inputModel.mouse().lastMousePos, page->window()->mapFromGlobal(QPointF(b->mapToGlobal(at))));
    }
    menu->close();
}

// Holds a menu's build until the test lets it end.
class Gate final : public QObject {
    Q_OBJECT

public:
    // One emit resumes every build currently waiting on the gate.
    void open() { Q_EMIT opened(); }

Q_SIGNALS:
    void opened();
};

// Suspends until the gate opens, then returns one entry labelled with its build number so the test
// can tell which build reached the dropdown.
QCoro::Task<std::vector<ToolbarMenuEntry>> gatedEntries(Gate* gate, int build)
{
    co_await qCoro(gate, &Gate::opened);
    std::vector<ToolbarMenuEntry> e;
    e.push_back({ToolbarMenuButton{QStringLiteral("Build %1").arg(build), [] {}}});
    co_return std::vector<ToolbarMenuEntry>(e);
}

TEST(ToolbarMenuEntries, ThePressesDropdownOpensWithTheNewestBuildUnlessItsButtonWentMeanwhile)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    RemotePage* page = openPage(p);
    ASSERT_TRUE(page && page->ffi());
    WindowContext& ctx = *WindowContext::of(page);
    Gate gate;
    int builds = 0;
    auto* button = new IconSubmenuButton(
        ctx, page->ffi(), QStringLiteral("Display Settings"),
        IconSubmenuButton::AsyncEntries([&gate, &builds](QPointer<IconSubmenuButton>) {
            return gatedEntries(&gate, ++builds);
        }),
        page);
    button->setPicture(QStringLiteral("pinned"));
    button->setGeometry(QRect(QPoint(200, 100), button->sizeHint()));
    button->show();

    // A press, and before its build ends another one (an entry of the last opening asked for it).
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // The refill starts a second build while the press's build still waits. Both resume at the one
    // gate.open, and only the newest may fill the dropdown.
    button->refill();
    ASSERT_EQ(builds, 2);
    gate.open();
    ToolbarDropdown* menu = button->dropdown();
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); })) << "the press opened nothing";
    EXPECT_TRUE(actionNamed(menu, "Build 2")) << "the newest build is shown";
    menu->close();

    // A refill for a dropdown nobody opened builds nothing into view.
    button->refill();
    gate.open();
    QCoreApplication::processEvents();
    // Two passes let the resumed coroutine finish and any show it would queue run before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());

    // A press whose button goes away before its build ends opens nothing.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // The button is hidden while its build waits, so when the gate opens the finished build must
    // not open the dropdown.
    button->hide();
    gate.open();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
}

} // namespace

#include "test_toolbar_menu_buttons.moc"
