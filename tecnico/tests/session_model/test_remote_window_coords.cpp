// The coordinates a remote-desktop window gives the others, their JSON form, and the mapping of
// view positions to remote points through them.
#include <gtest/gtest.h>

#include <cmath>

#include "common/checked_json.h"
#include "models/input/remote_mapping.h"
#include "models/remote_window_coords.h"
#include "qt_printers.h"

namespace {

// The fields are positional in the order of the golden text: x -140, y -10, scale 0.5, scrollX
// 0.25, scrollY 0, scrollbar style, size 1000×700.
CanvasCoords sampleCanvas()
{
    return {-140, -10, 0.5, 0.25, 0, ScrollStyle::scrollbar, QSizeF(1000, 700)};
}

// Parses while keeping the literal kinds, so the fromJson readers can refuse integers.
QJsonObject parse(const QString& text)
{
    return checkedjson::parseObjectKeepingLiterals(text.toUtf8(), "test");
}

} // namespace

// Each writer must give exactly the golden text, with its key order and ".0" floats. The matching
// reader must rebuild an equal value from that text.
TEST(RemoteWindowCoords, GoldenTextsReadBackUnchanged)
{
    const QString canvas =
        R"({"x":-140.0,"y":-10.0,"scale":0.5,"scrollX":0.25,"scrollY":0.0,"scrollStyle":"scrollbar","size":{"w":1000.0,"h":700.0}})";
    EXPECT_EQ(sampleCanvas().toJson(), canvas);
    EXPECT_EQ(CanvasCoords::fromJson(parse(canvas)), sampleCanvas());

    // The rect is built from two corners, (10,20) and (110,70), and is written as left, top, width
    // and height: w 100, h 50.
    const QRectF rect(QPointF(10, 20), QPointF(110, 70));
    EXPECT_EQ(rectToJson(rect), R"({"l":10.0,"t":20.0,"w":100.0,"h":50.0})");
    EXPECT_EQ(rectFromJson(parse(rectToJson(rect))), rect);

    // The constructor takes the window rect, canvas, cursor and remote rect in that order. The
    // text orders them canvas, cursor, windowRect, remoteRect.
    const RemoteWindowCoords coords(QRectF(1920, 0, 1280, 720), sampleCanvas(), CursorCoords{QPointF(100, 50)},
                                    QRectF(0, 0, 3840, 1080));
    const std::optional<QString> text = coords.toJson();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral(R"({"canvas":)") + canvas +
                         R"(,"cursor":{"offset_x":100.0,"offset_y":50.0},"windowRect":{"l":1920.0,"t":0.0,"w":1280.0,"h":720.0},"remoteRect":{"l":0.0,"t":0.0,"w":3840.0,"h":1080.0}})");
    // relativeOffset is never written. Changing it leaves the text identical, and reading the text
    // back gives (0,0) for it.
    EXPECT_FALSE(text->contains("relative"));
    RemoteWindowCoords moved = coords;
    moved.relativeOffset = QPointF(5, 5);
    EXPECT_EQ(moved.toJson(), text);
    const RemoteWindowCoords back = RemoteWindowCoords::fromText(*text);
    EXPECT_EQ(back.canvas, coords.canvas);
    EXPECT_EQ(back.cursor, coords.cursor);
    EXPECT_EQ(back.windowRect, coords.windowRect);
    EXPECT_EQ(back.remoteRect, coords.remoteRect);
    EXPECT_EQ(back.relativeOffset, QPointF(0, 0));

    // A value no JSON number can carry writes nothing.
    RemoteWindowCoords broken = coords;
    broken.canvas.scale = std::nan("");
    EXPECT_FALSE(broken.toJson());
}

// An unknown scrollStyle text such as "other" reads as scrollauto rather than failing. Integers,
// missing keys and wrong types all throw JsonTypeError.
TEST(RemoteWindowCoords, ReadsRefuseIntegersMissingKeysAndWrongTypes)
{
    const QString good =
        R"({"x":0.0,"y":0.0,"scale":1.0,"scrollX":0.0,"scrollY":0.0,"scrollStyle":"other","size":{"w":1.0,"h":1.0}})";
    EXPECT_EQ(CanvasCoords::fromJson(parse(good)).scrollStyle, ScrollStyle::scrollauto);
    struct Case {
        const char* name;
        QString text;
    };
    // Each case edits exactly one spot of the good text, so each failure has exactly one cause.
    const Case cases[] = {
        {"x an integer", QString(good).replace(R"("x":0.0)", R"("x":3)")},
        {"x missing", QString(good).replace(R"("x":0.0,)", "")},
        {"scrollStyle not a text", QString(good).replace(R"("other")", "1.0")},
        {"size not a map", QString(good).replace(R"({"w":1.0,"h":1.0})", "[1.0]")},
        {"h an integer", QString(good).replace(R"("h":1.0)", R"("h":1)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(CanvasCoords::fromJson(parse(c.text)), JsonTypeError);
    }
    // Both an incomplete canvas and a text that is not JSON throw JsonTypeError, so a caller of
    // fromText catches one type.
    EXPECT_THROW(RemoteWindowCoords::fromText(R"({"canvas":{}})"), JsonTypeError);
    EXPECT_THROW(RemoteWindowCoords::fromText("not json"), JsonTypeError);
    // The cursor reader applies the same integer refusal to offset_x.
    EXPECT_THROW(CursorCoords::fromJson(parse(R"({"offset_x":1,"offset_y":2.0})")), JsonTypeError);
}

// Scroll-auto traced: (300−100)/0.5 = 400 and (250−50)/0.5 = 400. Within 3 px of the view's right
// edge, 1/0.5 − 1 = 1 is added: (998−100)/0.5 + 1 = 1797. With scrolledge at 0.25, the view's
// centre (500,350) lands on the displays' centre (960,540).
TEST(RemoteMapping, ViewPositionsMapThroughEveryScrollStyle)
{
    const QRectF displays(0, 0, 1920, 1080);
    // The context is an ordinary Windows mouse move with no type and no buttons, and its last flag
    // is false.
    const PointerContext move{"Windows", "mouse", "", 0, false};
    struct Case {
        const char* name;
        CanvasCoords canvas;
        double x, y;
        std::optional<QPointF> want;
    };
    const Case cases[] = {
        {"scroll-auto at 0.5", {100, 50, 0.5, 0, 0, ScrollStyle::scrollauto, QSizeF(1000, 700)}, 300, 250, QPointF(400, 400)},
        {"within 3 px of the right edge adds 1/s - 1", {100, 50, 0.5, 0, 0, ScrollStyle::scrollauto, QSizeF(1000, 700)}, 998, 250,
         QPointF(1797, 400)},
        {"scrollbar at 1 with fractions", {0, 0, 1, 0.5, 0.25, ScrollStyle::scrollbar, QSizeF(960, 540)}, 10, 20,
         QPointF(970, 290)},
        {"scrollbar centring margin", {0, 0, 0.25, 0, 0, ScrollStyle::scrolledge, QSizeF(1000, 700)}, 500, 350,
         QPointF(960, 540)},
        {"scale 0 sends nothing", {0, 0, 0, 0, 0, ScrollStyle::scrollauto, QSizeF(1000, 700)}, 10, 10, std::nullopt},
        {"scale NaN sends nothing", {0, 0, std::nan(""), 0, 0, ScrollStyle::scrollauto, QSizeF(1000, 700)}, 10, 10,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(viewToRemote(c.canvas, displays, move, c.x, c.y), c.want);
    }
    // Without a displays rect there is nothing to map into, so the result is nullopt.
    EXPECT_EQ(viewToRemote(cases[0].canvas, std::nullopt, move, 300, 250), std::nullopt);
    // Leaving through the left edge near the top-left corner puts the point on the strictly
    // nearer edge; a tie leaves it where it was.
    const CanvasCoords one{0, 0, 1, 0, 0, ScrollStyle::scrollauto, QSizeF(1000, 700)};
    const PointerContext exit{"Linux", "mouse", "", 0, true};
    EXPECT_EQ(viewToRemote(one, displays, exit, 2, 10), QPointF(0, 10));
    EXPECT_EQ(viewToRemote(one, displays, exit, 4, 4), QPointF(4, 4));
}

// The ratio converts logical view positions to physical ones. 1600 × 1.25 = 2000 is beyond the
// current window's 1920, while 1536 × 1.25 = 1920 and 864 × 1.25 = 1080 lie on its edge and still
// count as inside.
TEST(RemoteMapping, AnotherWindowTakesPositionsOverItsFrame)
{
    RemoteWindowCoords right(QRectF(1920, 0, 1920, 1080), {0, 0, 0.5, 0, 0, ScrollStyle::scrollauto, QSizeF(1536, 864)},
                             CursorCoords{QPointF(100, 50)}, QRectF(0, 0, 3840, 1080));
    right.relativeOffset = QPointF(1920, 0);
    const QList<RemoteWindowCoords> list{right};
    const double ratio = 1.25;
    EXPECT_FALSE(isInCurrentWindow(QRectF(0, 0, 1920, 1080), ratio, 1600, 100));
    EXPECT_TRUE(isInCurrentWindow(QRectF(0, 0, 1920, 1080), ratio, 1536, 864));
    const RemoteWindowCoords* found = findRemoteCoords(list, 1600, 100, ratio);
    ASSERT_NE(found, nullptr);
    // 228 equals (2000 − 1920) / 1.25 / 0.5 + 100, and 250 equals 100 × 1.25 / 1.25 / 0.5 + 50.
    EXPECT_EQ(remotePointInOtherWindow(*found, 1600, 100, ratio), QPointF(228, 250));
    // Edges belong to the window; beyond them nothing.
    EXPECT_NE(findRemoteCoords(list, 3840 / ratio, 1080 / ratio, ratio), nullptr);
    EXPECT_EQ(findRemoteCoords(list, 3841 / ratio, 10, ratio), nullptr);
    EXPECT_EQ(findRemoteCoords(list, 1500, 100, ratio), nullptr);
}
