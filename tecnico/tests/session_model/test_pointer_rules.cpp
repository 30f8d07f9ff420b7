// The pointer path's pure rules: mouse events from button masks, message texts, limiting to
// the displays and the nearest edge; and floating-literal JSON.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "common/checked_json.h"
#include "models/input/mouse_message.h"
#include "models/input/pointer_mapping.h"
#include "qt_printers.h"

// Runs one sequence of pointer events through mouseEventFromPointer and carries last from row to
// row. Each row's expected event therefore depends on every row before it, and reordering or
// removing a row changes the rows after it.
TEST(MouseEvents, ButtonChangesBecomePressesAndReleasesOfTheDifference)
{
    // mask is the pointer's current button mask and type the incoming event. buttons and sentType
    // are the event expected back, and lastAfter is the value the in/out last argument must hold
    // afterwards.
    struct Step {
        int mask;
        const char* type;
        int buttons;
        const char* sentType;
        int lastAfter;
    };
    // Row 3 traced: last is 1 and the mask is 3, so bit 2 is newly held and the move is sent as a
    // mousedown of 2, leaving last at 3. Row 4 drops bit 2 again, which gives a mouseup of 2. The
    // last row's up has mask 0, so it releases the 2 still held.
    const Step steps[] = {
        {1, "mousedown", 1, "mousedown", 1}, // left down
        {1, "mousemove", 1, "mousemove", 1}, // drag
        {3, "mousemove", 2, "mousedown", 3}, // right pressed during the move
        {1, "mousemove", 2, "mouseup", 1},   // right released during the move
        {1, "mouseup", 1, "mouseup", 0},     // left up with the same mask: lastButtons 0
        {0, "mousemove", 0, "mousemove", 0}, // plain move
        {2, "mousedown", 2, "mousedown", 2},
        {0, "mouseup", 2, "mouseup", 0}, // an up with no mask releases what was held
    };
    // Starts with nothing held. The variable is passed by reference so that each call can update
    // it for the next row.
    int last = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        EXPECT_EQ(mouseEventFromPointer(s.mask, s.type, last), (MouseEvent{s.buttons, s.sentType}));
        EXPECT_EQ(last, s.lastAfter);
    }
}

TEST(MouseMessages, KeysKeepTheirFirstPlaceAndModifiersFollowInOrder)
{
    // Both keys are inserted here, so they take the first two places that later set calls keep.
    MouseMessage m{{"buttons", "1"}, {"type", "mousedown"}};
    // Overwriting an existing key replaces its value but leaves its position, as the "buttons" key
    // shows once it is reset to "left".
    m.set("type", "down");
    m.set("x", "0");
    m.set("y", "0");
    m.set("buttons", "left");
    EXPECT_EQ(m.toJson(), R"({"buttons":"left","type":"down","x":"0","y":"0"})");
    KeyModifiers held;
    // modify appends only the modifiers that are held, after the existing keys, in the order ctrl,
    // alt, command, each with the text "true".
    held.ctrl = held.alt = held.command = true;
    EXPECT_EQ(modify(m, held).toJson(),
              R"({"buttons":"left","type":"down","x":"0","y":"0","ctrl":"true","alt":"true","command":"true"})");
    // A quote inside a value is escaped in the written JSON.
    EXPECT_EQ((MouseMessage{{"id", "a\"b"}}).toJson(), R"({"id":"a\"b"})");

    // Indexed by mask. Only the single-bit masks 1, 2, 4, 8 and 16 have names, and 0 and every
    // combination give an empty text.
    const char* names[] = {"", "left", "right", "", "wheel", "", "", "", "back"};
    for (int mask = 0; mask < 9; ++mask) {
        EXPECT_EQ(buttonMaskText(mask), names[mask]) << mask;
    }
    EXPECT_EQ(buttonMaskText(16), "forward");
    EXPECT_EQ(buttonMaskText(3), "");
    EXPECT_EQ(mouseButtonName(MouseButtons::back), "back");

    // Unlike a MouseMessage, whose values are texts, the payload keeps its numbers. It is nested
    // under "v" beside the type "t", and the kind goes under "k".
    EXPECT_EQ((PointerEventToEngine{"touch", "pan_update", QJsonObject{{"x", 1}, {"y", 2}}}).toJson(),
              R"({"k":"touch","v":{"t":"pan_update","v":{"x":1,"y":2}}})");
}

// In mode true, a mouse point up to 5 px outside the displays snaps to the edge: to 1920 on
// Windows but to 1919 on Linux. 1926 is 6 px out, so it fails, unless it is an up with buttons 1.
// In mode false the point is clamped when only one axis is outside and fails when both are. Touch
// points pass unchanged.
TEST(RemoteRect, PointsSnapClampOrFailByPlatformKindAndMode)
{
    const QRectF r(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        bool mode;
        const char* platform;
        const char* kind;
        const char* type;
        int buttons;
        double x, y;
        // nullopt means the point is refused and nothing is sent.
        std::optional<QPointF> want;
    };
    const Case cases[] = {
        {"Windows snaps 1922 to 1920", true, "Windows", "mouse", "", 0, 1922, 10, QPointF(1920, 10)},
        {"Linux snaps 1922 to 1919", true, "Linux", "mouse", "", 0, 1922, 10, QPointF(1919, 10)},
        {"1926 is outside", true, "Windows", "mouse", "", 0, 1926, 10, std::nullopt},
        {"except a primary up", true, "Windows", "mouse", "up", 1, 1926, 10, QPointF(1926, 10)},
        {"a right up is not", true, "Windows", "mouse", "up", 2, 1926, 10, std::nullopt},
        {"left snap within 5", true, "Linux", "mouse", "", 0, -5, -3, QPointF(0, 0)},
        {"left beyond 5", true, "Linux", "mouse", "", 0, -5.5, 3, std::nullopt},
        {"bottom snap", true, "Linux", "mouse", "", 0, 3, 1084, QPointF(3, 1079)},
        {"touch kind passes", true, "Linux", "touch", "", 0, 3000, 3000, QPointF(3000, 3000)},
        {"pan clamps one axis", false, "Linux", "mouse", "", 0, 2500, 500, QPointF(1919, 500)},
        {"pan outside both", false, "Linux", "mouse", "", 0, 2500, 1500, std::nullopt},
        {"pan inside", false, "Windows", "mouse", "", 0, 100, 100, QPointF(100, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getPointInRemoteRect(c.mode, c.platform, c.kind, c.type, r, c.buttons, c.x, c.y), c.want);
    }
}

// The point moves only onto the one edge that is strictly nearest. The right and bottom edges land
// on 1919 and 1079, one less than the size. At (5,5) the left and top distances tie at 5, so the
// point stays where it is.
TEST(RemoteRect, OnlyAStrictlyNearestEdgeTakesThePoint)
{
    const QRectF r(0, 0, 1920, 1080);
    EXPECT_EQ(setNearestEdge(r, 3, 10), QPointF(0, 10));        // left
    EXPECT_EQ(setNearestEdge(r, 10, 3), QPointF(10, 0));        // top
    EXPECT_EQ(setNearestEdge(r, 5, 5), QPointF(5, 5));          // tie: stays
    EXPECT_EQ(setNearestEdge(r, 1915, 500), QPointF(1919, 500)); // right
    EXPECT_EQ(setNearestEdge(r, 900, 1070), QPointF(900, 1079)); // bottom
    EXPECT_EQ(setNearestEdge(r, -20, 10), QPointF(0, 10));       // outside the left edge
}

// parseObjectKeepingLiterals records whether each number was written with a fraction or exponent.
// requireFloat accepts 3.0 and -1e2 but throws JsonTypeError for the literal 3, for a text, for a
// missing key, and equally inside nested objects.
TEST(FloatJson, IntegerLiteralsAreRefusedWhereFloatsAreRead)
{
    using namespace checkedjson;
    const QJsonObject o = parseObjectKeepingLiterals(
        R"({"a": 3.0, "b": 3, "c": -1e2, "s": "12", "n": {"w": 7, "h": 7.5}, "l": [1, 2.0]})", "test");
    EXPECT_EQ(requireFloat(o, "a"), 3.0);
    EXPECT_EQ(requireFloat(o, "c"), -100.0);
    EXPECT_THROW(requireFloat(o, "b"), JsonTypeError);
    EXPECT_THROW(requireFloat(o, "s"), JsonTypeError);
    EXPECT_THROW(requireFloat(o, "missing"), JsonTypeError);
    EXPECT_EQ(requireString(o, "s"), "12");
    EXPECT_THROW(requireFloat(o["n"].toObject(), "w"), JsonTypeError);
    EXPECT_EQ(requireFloat(o["n"].toObject(), "h"), 7.5);
    // The top level must be an object, so an array is refused with the same error type.
    EXPECT_THROW(parseObjectKeepingLiterals("[1.0]", "test"), JsonTypeError);

    // Whole values gain ".0" (-140 becomes "-140.0"), 1e21 is written in exponent form, and NaN
    // becomes the text "NaN".
    EXPECT_EQ(floatText(-140), "-140.0");
    EXPECT_EQ(floatText(0.25), "0.25");
    EXPECT_EQ(floatText(1e21), "1e+21");
    EXPECT_EQ(floatText(std::nan("")), "NaN");
}
