// The cursor model: shapes received and selected, the painting cache, fetching dropped shapes,
// system cursors, clear, and the peer's cursor moves with their protection.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "common/shared_state.h"
#include "common/window_context.h"
#include "log_capture.h"
#include "models/cursor_model.h"
#include "models/predefined_cursor.h"
#include "native/custom_cursor.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "virtual_clock.h"
#include "wait_for.h"

using testsupport::waitForTask;

namespace {

// Used as both peerId and bundleId, so this id appears in every cursor key.
const QString kPeer = QStringLiteral("123456789");

// Records what the model registers and deletes.
class RecordingCursors final : public CustomCursorFacility {
public:
    // Keeps the key, size and hotspot of each registration in parallel lists and ignores the
    // pixels.
    void registerCursor(const QString& key, const QByteArray& bgra, int width, int height, double hotx,
                        double hoty) override
    {
        registeredKeys << key;
        sizes << QSize(width, height);
        hotspots << QPointF(hotx, hoty);
        Q_UNUSED(bgra)
    }
    void deleteCursor(const QString& key) override { deleted << key; }
    // Always answers a cross cursor and records the key, so tests can see which registration the
    // model asked for.
    QCursor cursor(const QString& key) const override
    {
        QCursor c(Qt::CrossCursor);
        lastAsked = key;
        return c;
    }
    QStringList registeredKeys;
    QList<QSize> sizes;
    QList<QPointF> hotspots;
    QStringList deleted;
    // mutable because cursor() is const.
    mutable QString lastAsked;
};

QByteArray pixels(int w, int h, char fill = '\x40')
{
    // w × h × 4 bytes of one value: exactly the size a w × h shape needs.
    return QByteArray(qsizetype(w) * h * 4, fill);
}

struct Fixture {
    explicit Fixture(WindowContext& ctx) : model(ctx)
    {
        // The model finds its cursor facility in the context's registry, so registering the
        // recorder here sends the model's calls to it.
        ctx.registry().put<CustomCursorFacility>(&cursors);
        model.peerId = kPeer;
        model.bundleId = kPeer;
    }
    void receive(const QString& id, int w = 8, int h = 8)
    {
        model.setId(id);
        // Every received shape has hotspot 1, 2.
        waitForTask(model.updateCursorData(id, 1, 2, w, h, pixels(w, h)));
    }
    RecordingCursors cursors;
    CursorModel model;
};

} // namespace

TEST(CursorModel, AReceivedShapeBecomesTheCurrentImageAndData)
{
    WindowContext ctx(1, QStringLiteral("remote"));
    Fixture f(ctx);
    int notified = 0;
    // changed must fire at least once.
    QObject::connect(&f.model, &CursorModel::changed, [&] { ++notified; });
    f.receive("5");
    EXPECT_EQ(f.model.currentImage().size(), QSize(8, 8));
    EXPECT_EQ(f.model.hotx, 1);
    EXPECT_EQ(f.model.hoty, 2);
    ASSERT_TRUE(f.model.cursorData);
    EXPECT_EQ(f.model.cursorData->id, "5");
    EXPECT_EQ(f.model.cursorData->peerId, kPeer);
    EXPECT_GE(notified, 1);
}

TEST(CursorModel, ShapesThatCannotBeDecodedAreUnavailable)
{
    WindowContext ctx(1, QStringLiteral("remote"));
    struct Case {
        const char* name;
        int w, h;
        QByteArray colors;
    };
    // A 4 × 4 shape needs 64 colour bytes; 63 is one short.
    const Case cases[] = {
        {"0 x 0", 0, 0, QByteArray()},
        {"width 0", 0, 12, QByteArray()},
        {"colours short of w x h x 4", 4, 4, QByteArray(63, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(ctx);
        f.model.setId("9");
        waitForTask(f.model.updateCursorData("9", 0, 0, c.w, c.h, c.colors));
        EXPECT_EQ(f.model.unavailableId, "9");
        // A refused shape is marked unavailable under its id and stored nowhere.
        EXPECT_TRUE(f.model.cursorDataById.isEmpty());
        EXPECT_TRUE(f.model.currentImage().isNull());
        // A new id forgets it.
        f.model.setId("10");
        EXPECT_FALSE(f.model.unavailableId);
    }
}

TEST(CursorModel, WithoutTheRemoteCursorOnlyTheCurrentImageStaysCached)
{
    WindowContext ctx(1, QStringLiteral("remote"));
    initSharedStates(ctx, kPeer);
    Fixture f(ctx);
    // Each new shape replaces the single cached image, so the cache holds only the latest id.
    for (int i = 0; i < 65; ++i) {
        f.receive(QString::number(i));
        ASSERT_EQ(f.model.cache.size(), 1) << i;
        EXPECT_EQ(f.model.cache.first().id, QString::number(i));
    }
    // Former shapes keep their pixels, at most 64 of them: the oldest drops its own.
    EXPECT_EQ(f.model.switchedAwayIds.size(), 64);
    EXPECT_TRUE(f.model.cursorDataById.value("0")->data.has_value());
    f.receive("65");
    EXPECT_EQ(f.model.switchedAwayIds.size(), 64);
    EXPECT_FALSE(f.model.cursorDataById.value("0")->data.has_value());
    EXPECT_TRUE(f.model.cursorDataById.value("1")->data.has_value());

    // With the remote cursor shown, 64 images stay.
    ShowRemoteCursorState::find(ctx, kPeer).setValue(true);
    // 70 more shapes fill the cache to its limit of 64, with the last one received at the end.
    for (int i = 100; i < 170; ++i) {
        f.receive(QString::number(i));
    }
    EXPECT_EQ(f.model.cache.size(), 64);
    EXPECT_EQ(f.model.cache.last().id, "169");
}

TEST(CursorModel, SystemCursorsRegisterOncePerRasterAndReleaseFormerPixels)
{
    WindowContext ctx(1, QStringLiteral("remote"));
    Fixture f(ctx);
    f.receive("5", 32, 32);
    // With no shape passed and nothing shown yet, there is no cursor to return.
    EXPECT_FALSE(buildCursorOfCache(f.model, nullptr, 1.0).has_value()); // nothing shown yet
    ASSERT_TRUE(buildCursorOfCache(f.model, f.model.cursorData.get(), 1.5).has_value());
    ASSERT_EQ(f.cursors.registeredKeys.size(), 1);
    const QString key = f.cursors.registeredKeys.first();
    // The key joins the model's serial, the peer, the id and the scaled size: 32 × 1.5 = 48, and
    // the hotspot 1, 2 scales to 1.5, 3.
    EXPECT_TRUE(key.endsWith("_123456789_5_480000000_480000000_48_48")) << key.toStdString();
    EXPECT_TRUE(key.startsWith(QString::number(f.model.serial) + "_"));
    EXPECT_EQ(f.cursors.sizes.first(), QSize(48, 48));
    EXPECT_EQ(f.cursors.hotspots.first(), QPointF(1.5, 3));
    EXPECT_EQ(f.model.shownKey, key);
    // Again at the same scale: nothing new.
    buildCursorOfCache(f.model, f.model.cursorData.get(), 1.5);
    EXPECT_EQ(f.cursors.registeredKeys.size(), 1);
    // Without data the shown cursor answers.
    buildCursorOfCache(f.model, nullptr, 1.0);
    EXPECT_EQ(f.cursors.lastAsked, key);

    // The forbidden cursor is never the shown one.
    buildCursorOfCache(f.model, &*preForbiddenCursor().cursorData, 1.0);
    EXPECT_EQ(f.model.shownKey, key);
    const QString forbiddenKey = f.cursors.registeredKeys.last();

    // Switching away from a registered shape drops its pixels: the system holds its cursor.
    const std::shared_ptr<CursorData> five = f.model.cursorData;
    f.receive("6");
    // Once "6" arrives, the old "5" shape has neither raster nor image left.
    EXPECT_FALSE(five->data.has_value());
    EXPECT_TRUE(five->image.isNull());

    // A second model of the window takes the next serial.
    CursorModel other(ctx);
    // Each new model in the same window takes the next serial. Because keys start with the serial,
    // the keys of these two models cannot coincide.
    EXPECT_EQ(other.serial, f.model.serial + 1);

    // clear deletes every key.
    testsupport::LogCapture log("ondaro.session");
    f.model.clear();
    // Exactly the two registered keys are deleted, in any order.
    EXPECT_EQ(QSet<QString>(f.cursors.deleted.begin(), f.cursors.deleted.end()), (QSet<QString>{forbiddenKey, key}));
    EXPECT_TRUE(log.lines().contains("deleting cursor with key " + key));
    EXPECT_TRUE(f.model.cacheKeys.isEmpty());
    EXPECT_FALSE(f.model.shownKey);
    EXPECT_EQ(f.model.x, CursorModel::kOffScreen);
}

TEST(CursorModel, AnUnknownIdFetchesOnceAndTheDefaultCursorShows)
{
    testsupport::StandInWindow w("{}", [](testsupport::EngineOverrides& o) { o.watch("session_get_cursor_shape"); });
    Fixture f(w.ctx);
    f.model.sessionId = QUuid::createUuid();
    testsupport::LogCapture log("ondaro.session");
    // setId alone does not fetch. updateCursorId finds no known shape for the id, starts the fetch
    // and marks the id in restoring.
    f.model.setId("77");
    f.model.updateCursorId();
    EXPECT_TRUE(f.model.restoring.contains("77"));
    // The fetch returns no usable shape here, so restoring empties and the id is marked
    // unavailable.
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.model.restoring.isEmpty(); }));
    EXPECT_EQ(f.model.unavailableId, "77");
    EXPECT_TRUE(f.model.currentImage().isNull());
    // No second fetch for an unavailable id.
    f.model.updateCursorId();
    EXPECT_TRUE(f.model.restoring.isEmpty());
    // Only one fetch call is made in total.
    EXPECT_EQ(w.overrides.calls("session_get_cursor_shape").size(), 1u);
}

TEST(CursorModel, ClearDuringAFetchDropsItsResult)
{
    testsupport::StandInWindow w("{}", [](testsupport::EngineOverrides& o) {
        o.answer("session_get_cursor_shape", [](const std::vector<std::string>&) {
            // The fetch answers with an empty value and is held until it is released after clear.
            return dz::Value();
        });
        o.hold("session_get_cursor_shape");
    });
    Fixture f(w.ctx);
    f.model.sessionId = QUuid::createUuid();
    f.model.setId("3");
    f.model.updateCursorId();
    ASSERT_TRUE(f.model.restoring.contains("3"));
    f.model.clear();
    w.overrides.release("session_get_cursor_shape");
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.model.restoring.isEmpty(); }));
    // Without clear, this empty answer would mark "3" unavailable as in the previous test. clear
    // makes the late result drop.
    EXPECT_FALSE(f.model.unavailableId); // the late answer marked nothing
}

TEST(CursorModel, PeerMovesProtectOnlyAfterTheFirstTwoSeconds)
{
    WindowContext ctx(1, QStringLiteral("remote"));
    auto clock = std::make_unique<testsupport::VirtualClock>();
    testsupport::VirtualClock* c = clock.get();
    ctx.setClock(std::move(clock));
    initSharedStates(ctx, kPeer);
    CursorModel model(ctx);
    const QJsonObject evt{{"x", "10.5"}, {"y", "20"}};
    // Coordinates arrive as JSON strings, and "10.5" parses to 10.5. The first move also sets the
    // shared moved flag.
    waitForTask(model.updateCursorPosition(evt, kPeer));
    EXPECT_EQ(model.x, 10.5);
    EXPECT_EQ(model.y, 20);
    EXPECT_TRUE(RemoteCursorMovedState::find(ctx, kPeer).value());
    EXPECT_FALSE(model.isPeerControlProtected());
    // Protection starts only once the peer's moves span more than two seconds. At 1.9 s the model
    // still has gotMouseControl; at 2.1 s it gives it up.
    c->advance(1900);
    waitForTask(model.updateCursorPosition(evt, kPeer));
    EXPECT_FALSE(model.isPeerControlProtected());
    EXPECT_TRUE(model.gotMouseControl);
    c->advance(200); // 2.1 s
    waitForTask(model.updateCursorPosition(evt, kPeer));
    EXPECT_TRUE(model.isPeerControlProtected());
    EXPECT_FALSE(model.gotMouseControl);
    // Protection lasts 1000 ms from that move: 999 ms later it still holds, and one more
    // millisecond ends it.
    c->advance(999);
    EXPECT_TRUE(model.isPeerControlProtected());
    c->advance(1);
    EXPECT_FALSE(model.isPeerControlProtected());

    // Texts that are no numbers (also those that parse to no finite one) fail and keep the position.
    const QList<QJsonObject> bad{QJsonObject{{"x", 5}, {"y", "1"}},      QJsonObject{{"x", "a"}, {"y", "1"}},
                                 QJsonObject{{"x", "nan"}, {"y", "1"}},  QJsonObject{{"x", "1"}, {"y", "inf"}},
                                 QJsonObject{{"x", "-inf"}, {"y", "1"}}, QJsonObject{{"x", "1e999"}, {"y", "1"}}};
    // The first event carries x as a JSON number, not text, and fails as well; "1e999" overflows
    // to infinity. Each failure leaves x and y as they were.
    for (const QJsonObject& evt : bad) {
        EXPECT_THROW(waitForTask(model.updateCursorPosition(evt, kPeer)), std::exception) << QJsonDocument(evt).toJson().constData();
        EXPECT_EQ(model.x, 10.5);
        EXPECT_EQ(model.y, 20);
    }
}
