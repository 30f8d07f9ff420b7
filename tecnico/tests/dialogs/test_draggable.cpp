// Floating boxes: stored positions, the debounced store, keeping boxes inside the window,
// dragging and the mobile action bar's placement.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>

#include <algorithm>

#include "desktop/widgets/draggable.h"
#include "dialog_fixture.h"
#include "generated_bridge/talvoren_impl.h"
#include "qt_printers.h"

using dialogtest::DialogWindow;
using testsupport::spinUntil;

namespace {

DialogWindow watchingUiOptions()
{
    // The engine records every set_local_ui_option call, so a test can count the positions stored
    // and read their arguments.
    return DialogWindow("{}", [](testsupport::EngineOverrides& o) { o.watch("set_local_ui_option"); });
}

} // namespace

TEST(DraggablePosition, StoredTextsReadAsTwoNumbersAndAreWrittenWithAFraction)
{
    struct Case {
        const char* stored;
        std::optional<QPointF> pos;
    };
    // A valid text is exactly two numbers separated by one comma. A single number, three parts, an
    // empty text, letters, or a missing second number all give nullopt.
    const Case cases[] = {
        {"100.0,200.0", QPointF(100, 200)}, {"120.0,45.5", QPointF(120, 45.5)}, {"-3.25,0.0", QPointF(-3.25, 0)},
        {"100", std::nullopt},              {"1,2,3", std::nullopt},             {"", std::nullopt},
        {"a,b", std::nullopt},              {"1,", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(parseStoredPosition(c.stored), c.pos);
    }
    EXPECT_EQ(formatStoredPosition(QPointF(120, 45.5)), "120.0,45.5");
    // Whole numbers get a ".0" fraction, so -7 is written "-7.0". Fractions keep their digits: 0.1
    // stays "0.1" and 613.75 stays "613.75".
    EXPECT_EQ(formatStoredPosition(QPointF(0.1, -7)), "0.1,-7.0");
    // A value as large as 1e21 is written in exponent form, as "1e+21".
    EXPECT_EQ(formatStoredPosition(QPointF(613.75, 1e21)), "613.75,1e+21");
}

TEST(DraggablePosition, LoadReadsTheOptionAndAnUnreadableOneIsUnset)
{
    DialogWindow w;
    auto& positions = DraggablePositions::of(w.ctx());
    // of() returns the same object for a context every time; the test checks this by comparing
    // addresses.
    EXPECT_EQ(&positions, &DraggablePositions::of(w.ctx()));
    // Each option write is awaited, so load() reads the stored values rather than racing the
    // writes.
    testsupport::waitForTask(w.ctx().engine().setLocalUiOption("draggablePositionChat", "100.0,200.0"));
    testsupport::waitForTask(w.ctx().engine().setLocalUiOption("draggablePositionMobile", "1,2,3"));
    testsupport::waitForTask(w.ctx().engine().setLocalUiOption("draggablePositionIOS", ""));
    // One key holds a valid pair, one has three parts and one is empty. The last two leave their
    // positions invalid.
    positions.load();
    EXPECT_EQ(positions.chatWindow.pos(), QPointF(100, 200));
    EXPECT_TRUE(positions.mobileActions.isInvalid());
    EXPECT_TRUE(positions.iosActions.isInvalid());
}

TEST(DraggablePosition, ARunOfUpdatesIsStoredOnceHalfASecondAfterTheLast)
{
    DialogWindow w = watchingUiOptions();
    DraggableKeyPosition pos(w.ctx(), "draggablePositionChat");
    pos.load();
    QElapsedTimer clock;
    // Ten updates are made 40 ms apart, with x = 0, 10, ..., 90. The clock restarts after each
    // one, so it measures time since the last update.
    for (int i = 0; i < 10; ++i) {
        if (i > 0) {
            // The predicate never holds, so this only runs the event loop for 40 ms.
            spinUntil([] { return false; }, 40);
        }
        pos.update(QPointF(10 * i, 5.5));
        clock.start();
    }
    auto calls = [&] { return w.standIn.overrides.calls("set_local_ui_option"); };
    ASSERT_TRUE(spinUntil([&] { return !calls().empty(); }, 2000));
    // The single store comes at least 490 ms after the last update, which is the half-second delay
    // less 10 ms of slack.
    EXPECT_GE(clock.elapsed(), 490);
    // A further 600 ms of waiting shows that no second store follows the first.
    spinUntil([] { return false; }, 600);
    ASSERT_EQ(calls().size(), 1u);
    // Only the last value of the run is stored, written as "90.0,5.5".
    EXPECT_EQ(calls()[0], (std::vector<std::string>{"draggablePositionChat", "90.0,5.5"}));
}

TEST(DraggablePosition, TryAdjustKeepsTheBoxInsideAndTheTabBarFree)
{
    DialogWindow w = watchingUiOptions();
    struct Case {
        QPointF from;
        QPointF to;
        bool moved;
    };
    // In a 1000x700 area with width 200, (900,690) is pulled back to x = 1000 - 200 = 800, and
    // negative coordinates become 0. Positions already inside, including the clamped one, stay
    // where they are.
    const Case cases[] = {
        {QPointF(900, 690), QPointF(800, 627), true},
        {QPointF(-5, -5), QPointF(0, 0), true},
        {QPointF(100, 100), QPointF(100, 100), false},
        {QPointF(800, 627), QPointF(800, 627), false},
    };
    // One position per case, each under its own key, all adjusted together.
    std::vector<std::unique_ptr<DraggableKeyPosition>> positions;
    for (const Case& c : cases) {
        positions.push_back(
            std::make_unique<DraggableKeyPosition>(w.ctx(), QString("case%1").arg(positions.size())));
        positions.back()->update(c.from);
    }
    // Wait for the debounced stores themselves, not for a time a loaded machine can outrun.
    const auto stores = [&w] { return w.standIn.overrides.calls("set_local_ui_option").size(); };
    // Each update leads to one debounced store. All four are awaited before the record is cleared,
    // so later counts see only the stores made by tryAdjust.
    ASSERT_TRUE(spinUntil([&] { return stores() >= std::size(cases); }, 10000));
    w.standIn.overrides.clearCalls();
    for (auto& pos : positions) {
        pos->tryAdjust(QSizeF(1000, 700), 200, 45, 1);
    }
    const auto moved = std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.moved; });
    // Two cases move, so the test waits for at least two new stores.
    ASSERT_TRUE(spinUntil([&] { return stores() >= size_t(moved); }, 10000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(QString("%1,%2").arg(c.from.x()).arg(c.from.y()).toStdString());
        EXPECT_EQ(positions[i]->pos(), c.to);
        int stores = 0;
        for (const auto& call : w.standIn.overrides.calls("set_local_ui_option")) {
            // This counts stores whose first argument is this position's key. A moved position
            // must be stored exactly once, and an unmoved one not at all.
            stores += call[0] == positions[i]->key().toStdString() ? 1 : 0;
        }
        EXPECT_EQ(stores, c.moved ? 1 : 0);
    }
}

TEST(Draggable, DraggingStopsAtTheWindowEdgesAndTellsTheChatModel)
{
    DialogWindow w;
    DraggableKeyPosition pos(w.ctx(), "draggablePositionChat");
    pos.update(QPointF(500, 100));
    QList<QPointF> told;
    QObject::connect(&w.ffi->chatModel, &ChatModel::chatWindowPositionChanged, [&](QPointF p) { told << p; });
    DragHandler handle;
    auto* layer = new Draggable(pos,
                                {.checkKeyboard = true,
                                 .checkScreenSize = true,
                                 .width = 250,
                                 .height = 350,
                                 .chatModel = &w.ffi->chatModel,
                                 .builder = [&](QWidget* p, const DragHandler& drag) {
                                     // The builder receives the drag handler. The test keeps a
                                     // copy so it can call the handler directly, as a pointer drag
                                     // would.
                                     handle = drag;
                                     return new DragArea(drag, p);
                                 }},
                                w.page);
    layer->setGeometry(0, 0, 800, 600);
    layer->show();
    // The handler takes an offset: (500,100) + (100,0) = (550,100). The 250-wide box then ends
    // exactly at the 800-wide layer's edge.
    handle(QPointF(100, 0));
    EXPECT_EQ(pos.pos(), QPointF(550, 100));
    // (550 - 700, 100 + 400) = (-150, 500) is clamped to x = 0 and y = 600 - 350 = 250.
    handle(QPointF(-700, 400));
    EXPECT_EQ(pos.pos(), QPointF(0, 250)) << "a drag may use the full height";
    EXPECT_EQ(told, (QList<QPointF>{QPointF(550, 100), QPointF(0, 250)}));
    EXPECT_EQ(layer->box()->pos(), QPoint(0, 250));
    // The mask covers only the box, which sits at (0,250) with size 250x350. So (10,260) is inside
    // it and (400,100) is not.
    EXPECT_TRUE(layer->mask().contains(QPoint(10, 260)));
    EXPECT_FALSE(layer->mask().contains(QPoint(400, 100))) << "the page keeps the pointer outside the box";

    // An on-screen keyboard pushes the box up and its leaving puts it back.
    layer->setBottomInset(100);
    // savedHeight records the y the box had before the inset moved it, which is 250.
    EXPECT_EQ(layer->savedHeight(), 250);
    layer->setBottomInset(300);
    // 600 - 300 - 350 = -50: the box's bottom sits on the inset even though its top leaves the
    // window.
    EXPECT_EQ(pos.pos(), QPointF(0, 600 - 300 - 350));
    layer->setBottomInset(0);
    // With the inset gone, the box returns to the saved y of 250.
    EXPECT_EQ(pos.pos(), QPointF(0, 250));
}

TEST(Draggable, MobileActionBarIsScaledAndCentredNearTheBottomAtFirst)
{
    // A canvas scale of 0.3 gives a bar scale of 0.85; a scale of 0.5 gives 1.0.
    EXPECT_EQ(mobileActionsScale(0.3), 0.85);
    EXPECT_EQ(mobileActionsScale(0.5), 1.0);
    DialogWindow w("{}", [](testsupport::EngineOverrides& o) { o.watch("session_send_mouse"); });
    auto& pos = DraggablePositions::of(w.ctx()).mobileActions;
    FFI session(w.ctx());
    session.canvasModel.scale = 0.3;
    int hides = 0;
    QWidget* entry = makeMobileActionsOverlayEntry([&] { ++hides; }, session, w.page);
    entry->setGeometry(0, 0, 1280, 720);
    entry->show();
    // The first placement in the 1280x720 entry, with canvas scale 0.3, comes from the stored
    // mobileActions position.
    EXPECT_EQ(pos.pos(), QPointF(555, 613.75));
    // Back and home are taps of the back and wheel buttons; apps holds the wheel down.
    auto sent = [&w] { return w.standIn.overrides.calls("session_send_mouse"); };
    struct Case {
        const char* button;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"mobileBack", {R"({"type":"down","buttons":"back"})", R"({"type":"up","buttons":"back"})"}},
        {"mobileHome", {R"({"type":"down","buttons":"wheel"})", R"({"type":"up","buttons":"wheel"})"}},
        {"mobileApps", {R"({"type":"down","buttons":"wheel"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        w.standIn.overrides.clearCalls();
        entry->findChild<QAbstractButton*>(c.button)->click();
        ASSERT_TRUE(spinUntil([&] { return sent().size() >= c.messages.size(); }));
        std::vector<std::string> messages;
        for (const auto& call : sent()) {
            // The second argument of each recorded session_send_mouse call is the JSON message
            // sent.
            messages.push_back(call.at(1));
        }
        // Only as many messages as the case expects are compared, taken from the front of the
        // list.
        EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + qsizetype(c.messages.size())),
                  c.messages);
    }
    entry->findChild<QAbstractButton*>("mobileHide")->click();
    // The hide button calls the callback given to makeMobileActionsOverlayEntry exactly once.
    EXPECT_EQ(hides, 1);
    entry->resize(900, 500);
    // After shrinking the entry to 900x500, y becomes 500 - 28 - 38.25 = 433.75, while x stays
    // 555.
    EXPECT_EQ(pos.pos(), QPointF(555, 500 - 28 - 45 * 0.85)) << "kept inside, clear of the tab bar";
}
