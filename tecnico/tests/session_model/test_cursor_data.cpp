// Cursor rasters and native keys: limits, the hotspot, area averaging, the built-in cursors and
// the cursor facility.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cmath>

#include "log_capture.h"
#include "models/cursor_data.h"
#include "models/predefined_cursor.h"
#include "native/custom_cursor.h"

namespace {

// Builds a w × h RGBA image filled with one colour.
QImage solid(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(c);
    return image;
}

CursorData shape(int w, int h, double hotx = 0, double hoty = 0)
{
    // Every test shape has peer "123" and id "7". That is why each key begins "123_7_" and each
    // log line names "Cursor 7".
    return CursorData::fromRgba(QStringLiteral("123"), QStringLiteral("7"), solid(w, h, Qt::red), hotx, hoty);
}

} // namespace

TEST(CursorData, RasterAndKeyFollowTheRequestedScale)
{
    struct Case {
        const char* name;
        int w, h;
        double hotx, hoty, scale;
        int rw, rh;
        double rhotx, rhoty;
        QString keyTail;
    };
    // The key's tail is width and height times 10^7, then the raster size: 32 × 1.5 = 48 gives
    // 480000000 and 48. 300 × 200 at 2.0 would be 600 wide, so the scale drops to 512/300 ≈
    // 1.7067. The height becomes 341.33, kept in the key as 3413333333 but rounded up to 342 for
    // the raster. 8 × 8 at 0.5 would be 4, below the minimum of 12, so it rises to 12 and hotspot
    // 4 scales to 6. A scale of exactly 1 keeps 8 × 8; zero, NaN and negatives keep the present
    // raster.
    const Case cases[] = {
        {"1.5 enlarges, the hotspot follows", 32, 32, 8, 4, 1.5, 48, 48, 12, 6, "480000000_480000000_48_48"},
        {"2.0 of 300 x 200 is limited to 512", 300, 200, 0, 0, 2.0, 512, 342, 0, 0, "5120000000_3413333333_512_342"},
        {"0.5 of 8 x 8 is raised to 12", 8, 8, 4, 4, 0.5, 12, 12, 6, 6, "120000000_120000000_12_12"},
        {"exactly 1 keeps 8 x 8", 8, 8, 4, 4, 1.0, 8, 8, 4, 4, "80000000_80000000_8_8"},
        {"0 keeps the present raster", 32, 32, 8, 4, 0.0, 32, 32, 8, 4, "320000000_320000000_32_32"},
        {"NaN keeps the present raster", 32, 32, 8, 4, std::nan(""), 32, 32, 8, 4, "320000000_320000000_32_32"},
        {"a negative scale keeps it too", 32, 32, 8, 4, -2.0, 32, 32, 8, 4, "320000000_320000000_32_32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CursorData d = shape(c.w, c.h, c.hotx, c.hoty);
        const QString key = d.updateGetKey(c.scale);
        EXPECT_EQ(key, QStringLiteral("123_7_") + c.keyTail);
        EXPECT_EQ(d.width, c.rw);
        EXPECT_EQ(d.height, c.rh);
        EXPECT_DOUBLE_EQ(d.hotx, c.rhotx);
        EXPECT_DOUBLE_EQ(d.hoty, c.rhoty);
        ASSERT_TRUE(d.data.has_value());
        // At four bytes per pixel, the raster must match the reported size exactly.
        EXPECT_EQ(d.data->size(), qsizetype(c.rw) * c.rh * 4);
    }
}

TEST(CursorData, ARunOfRejectedScalesWarnsOnce)
{
    CursorData d = shape(300, 200);
    testsupport::LogCapture log("ondaro.session");
    d.updateGetKey(2.0);
    // The warning names the requested scale, the shape's size, the scale actually used and the 512
    // limit.
    EXPECT_EQ(log.lines(), QStringList{"Cursor 7: rejected scale 2.0 for 300x200; using 1.7066666666666668 (maximum "
                                       "raster side 512)."});
    d.updateGetKey(2.0);
    // Repeating the same rejected request adds no line.
    EXPECT_EQ(log.lines().size(), 1);
    // An accepted request ends the run; the next rejection warns again.
    d.updateGetKey(1.0);
    // The accepted 1.0 closed the earlier run. NaN then starts a new run, falls back to 1.0 and
    // logs a second line.
    d.updateGetKey(std::nan(""));
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().last().startsWith("Cursor 7: rejected scale NaN for 300x200; using 1.0"));
}

TEST(CursorData, WithoutItsImageANewSizeDropsTheRaster)
{
    CursorData d = shape(32, 32);
    d.image = QImage();
    // Without a source image there is nothing to resample. The raster is dropped, while width and
    // scale keep their previous values.
    d.updateGetKey(2.0);
    EXPECT_FALSE(d.data.has_value());
    EXPECT_EQ(d.width, 32);
    EXPECT_DOUBLE_EQ(d.scale, 1.0);
}

TEST(CursorData, RastersAreBgraAndAreaAveraged)
{
    // Red is 255, 0, 0 in RGBA and 0, 0, 255 in BGRA.
    const CursorData d = shape(2, 2);
    ASSERT_TRUE(d.data.has_value());
    EXPECT_EQ(d.data->left(4), QByteArray("\x00\x00\xff\xff", 4));

    // Left column opaque white, right column transparent black: halving averages the alpha
    // and keeps white (premultiplied, the transparent pixel lends no black).
    QImage image(2, 1, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, QColor(255, 255, 255, 255));
    image.setPixelColor(1, 0, QColor(0, 0, 0, 0));
    EXPECT_EQ(resizeAreaAveragingBgra(image, 1, 1), QByteArray("\xff\xff\xff\x80", 4));
    // Enlarging 1 x 1 to 3 x 3 repeats the pixel; no interpolation.
    const QByteArray big = resizeAreaAveragingBgra(solid(1, 1, QColor(10, 20, 30, 255)), 3, 3);
    for (int i = 0; i < 9; ++i) {
        // Each of the nine pixels equals the single source pixel in BGRA byte order.
        EXPECT_EQ(big.mid(i * 4, 4), QByteArray("\x1e\x14\x0a\xff", 4)) << i;
    }
    // 3 to 2 covers one and a half source pixels each.
    QImage row(3, 1, QImage::Format_RGBA8888);
    row.setPixelColor(0, 0, QColor(0, 0, 0));
    row.setPixelColor(1, 0, QColor(90, 90, 90));
    row.setPixelColor(2, 0, QColor(180, 180, 180));
    const QByteArray two = resizeAreaAveragingBgra(row, 2, 1);
    // The first output pixel spans source pixel 0 and half of pixel 1: (0 + 90 × 0.5)/1.5 = 30.
    // The second spans the other half of pixel 1 and all of pixel 2: (45 + 180)/1.5 = 150.
    EXPECT_EQ(quint8(two[0]), 30);
    EXPECT_EQ(quint8(two[4]), 150);
}

TEST(PredefinedCursor, BothBuiltInCursorsDecodeWithTheirHotspots)
{
    // The built-in cursors have fixed negative ids and an empty peer id.
    const PredefinedCursor& def = preDefaultCursor();
    ASSERT_TRUE(def.cursorData.has_value());
    EXPECT_EQ(def.id, "-1");
    EXPECT_EQ(def.image.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(def.cursorData->hotx, 16);
    EXPECT_DOUBLE_EQ(def.cursorData->hoty, 16);
    EXPECT_EQ(def.cursorData->peerId, "");
    // The centre is translucent blue, a corner transparent.
    const QColor centre = def.image.pixelColor(16, 16);
    EXPECT_EQ(centre.blue(), 255);
    // Requiring alpha between 60 and 140 checks translucency without pinning one exact value.
    EXPECT_GT(centre.alpha(), 60);
    EXPECT_LT(centre.alpha(), 140);
    EXPECT_EQ(def.image.pixelColor(0, 0).alpha(), 0);

    const PredefinedCursor& forbidden = preForbiddenCursor();
    ASSERT_TRUE(forbidden.cursorData.has_value());
    EXPECT_EQ(forbidden.id, "-2");
    EXPECT_EQ(forbidden.decoded.format(), QImage::Format_RGBA8888);
    EXPECT_DOUBLE_EQ(forbidden.cursorData->hotx, 0);
    EXPECT_DOUBLE_EQ(forbidden.cursorData->hoty, 0);
    EXPECT_EQ(forbidden.image.pixelColor(11, 1), QColor(216, 30, 6));
    EXPECT_EQ(forbidden.image.pixelColor(16, 20), QColor(255, 255, 255));
}

TEST(PredefinedCursor, APngThatDoesNotDecodeLeavesNoData)
{
    testsupport::LogCapture log("ondaro.session");
    // The constructor must cope with data that does not decode: it leaves cursorData empty and the
    // image null instead of throwing.
    const PredefinedCursor broken(QStringLiteral("bm90IGEgcG5n"), QStringLiteral("-1"), nullptr, nullptr);
    EXPECT_FALSE(broken.cursorData.has_value());
    EXPECT_TRUE(broken.image.isNull());
}

TEST(CustomCursors, RegisteredPixelsBecomeTheCursorWithItsHotspot)
{
    QtCustomCursors cursors;
    const CursorData d = shape(4, 2, 3, 1);
    // Registers the BGRA raster and hotspot 3, 1 under key "k"; the facility builds its QCursor
    // from these bytes.
    cursors.registerCursor("k", *d.data, d.width, d.height, d.hotx, d.hoty);
    const QCursor c = cursors.cursor("k");
    EXPECT_EQ(c.hotSpot(), QPoint(3, 1));
    EXPECT_EQ(c.pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
    cursors.deleteCursor("k");
    // After deletion, as for any key never registered, the facility answers the arrow cursor.
    EXPECT_EQ(cursors.cursor("k").shape(), Qt::ArrowCursor);
    // Too few bytes register nothing.
    cursors.registerCursor("short", QByteArray(7, '\0'), 2, 2, 0, 0);
    EXPECT_EQ(cursors.cursor("short").shape(), Qt::ArrowCursor);
}
