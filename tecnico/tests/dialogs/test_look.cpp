// Colours from texts, avatars, logos, platform pictures and icon tints.
#include <gtest/gtest.h>

#include <QBuffer>

#include "common/str_color.h"
#include "common/theme.h"
#include "common/widgets/app_look.h"
#include "dialog_fixture.h"
#include "qt_printers.h"

using dialogtest::DialogWindow;

namespace {

QString pngDataUrl()
{
    // This builds a data URL holding a real 4x4 red PNG in base64, so the avatar cases have a
    // picture that decodes.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

} // namespace

TEST(StrColor, HashesEveryUnitAndKeepsGreenBelow0x80)
{
    struct Case {
        const char* text;
        int alpha;
        quint32 color;
    };
    // Empty text gives black at full alpha. The alpha goes into the top byte, so 127 gives 0x7F
    // over the same 0x017862.
    const Case cases[] = {
        {"", 255, 0xFF000000},
        {"abc", 255, 0xFF017862},
        {"abc", 127, 0x7F017862},
        {"abc", 175, 0xAF017862},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str2color(c.text, c.alpha), c.color);
    }
    // Long texts wrap; green's top bit is always clear.
    for (const QString& text : {QString("192.168.0.1Windows"), QString(300, QChar(0xFFFF)), QString("ação")}) {
        // 0x8000 is the top bit of the green byte and must be clear; the top byte stays fully
        // opaque.
        EXPECT_EQ(str2color(text) & 0x8000u, 0u) << text.toStdString();
        EXPECT_EQ(str2color(text) >> 24, 0xFFu);
    }
}

TEST(StrColor, TagColoursComeFromNamesOrTheSumAndAvoidColoursInUse)
{
    const quint32 red = 0xFFF44336;
    const quint32 green = 0xFF4CAF50;
    const quint32 grey = 0xFF9E9E9E;
    // This collects every palette colour, so the last cases can mark every candidate as taken.
    QList<quint32> all;
    for (const auto& entry : tagPalette()) {
        all << entry.second;
    }
    struct Case {
        const char* name;
        const char* text;
        QList<quint32> inUse;
        quint32 color;
    };
    // A palette name, matched without regard to case, wins even when in use. Otherwise the sum of
    // the text's units picks the candidate, the first free colour replaces a taken one, and the
    // candidate stays when all are taken.
    const Case cases[] = {
        {"palette name in any case", "Red", {}, red},
        {"palette name even when in use", "red", {red}, red},
        {"sum 120 is index 0", "x", {}, red},
        {"taken candidate gives the first free", "x", {red}, green},
        {"yellow in capitals is named", "YELLOW", all, kYellow},
        {"every colour taken keeps the candidate", "x", all, red},
        {"the sum is of the text as given", "A", {}, grey},
        {"a lower-case letter sums differently", "a", {}, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str2color2(c.text, c.inUse), c.color);
    }
}

TEST(AppLook, AvatarsFallBackUnlessTheyHoldAPicture)
{
    struct Case {
        const char* name;
        QString avatar;
        bool withFallback;
        const char* shows;
    };
    const Case cases[] = {
        {"blanks without fallback", "   ", false, "empty"},
        {"blanks with fallback", "  ", true, "fallback"},
        {"data without a comma", "data:image/png;base64", true, "fallback"},
        {"data that is not base64", "data:image/png;base64,@@@", true, "fallback"},
        {"another scheme", "ftp://a.example/me.png", true, "fallback"},
        {"a relative name", "me.png", true, "fallback"},
        {"a picture in the text", pngDataUrl(), true, "picture"},
        {"a picture with blanks around", "  " + pngDataUrl() + " ", false, "picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        // The fallback label is created without a parent; only the shown widget's identity with it
        // matters to the check.
        auto* fallback = c.withFallback ? new QLabel("AB") : nullptr;
        QWidget* w = buildAvatarWidget(c.avatar, 40, std::nullopt, fallback, &parent);
        // A returned widget is the fallback when it is that label. Otherwise it is a picture when
        // named "avatar", and empty in every other case.
        const QString shows = w == fallback ? "fallback" : w->objectName() == "avatar" ? "picture" : "empty";
        EXPECT_EQ(shows, c.shows);
        if (shows == "empty") {
            EXPECT_EQ(w->size(), QSize(0, 0));
        }
        if (shows == "picture") {
            EXPECT_EQ(w->size(), QSize(40, 40));
        }
    }
}

TEST(AppLook, LogoPlatformPicturesAndTheHardDrive)
{
    EXPECT_EQ(logoAsset(true), "assets/logo.png") << "no dark logo: the plain one";
    EXPECT_EQ(logoAsset(false), "assets/logo.png");
    struct Case {
        const char* platform;
        const char* name;
    };
    // Platform names match exactly: lower-case "linux" gets the same "win" picture as "iOS".
    const Case cases[] = {{"Windows", "win"}, {"iOS", "win"}, {"Mac OS", "mac"}, {"Linux", "linux"},
                          {"Android", "android"}, {"linux", "win"}};
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        QWidget* image = getPlatformImage(c.platform, 32, &parent);
        EXPECT_EQ(image->property("assetName").toString(), c.name);
        EXPECT_FALSE(static_cast<QLabel*>(image)->pixmap().isNull());
        EXPECT_EQ(image->size(), QSize(32, 32));
    }
    // An empty platform gives an "emptyBox" sized to the requested 50.
    QWidget* none = getPlatformImage("", 50, &parent);
    EXPECT_EQ(none->objectName(), "emptyBox");
    EXPECT_EQ(none->size(), QSize(50, 50));
    EXPECT_EQ(iconHardDrive().size(), QSize(200, 200));
    // iconHardDrive returns the same object on every call.
    EXPECT_EQ(&iconHardDrive(), &iconHardDrive());
}

TEST(AppLook, TintsPaintOnlyOpaquePartsAndDisabledTextIsTheTitleColourAt60Percent)
{
    EXPECT_FALSE(svgColor(std::nullopt).has_value());
    // The left pixel is opaque black and the right pixel transparent, so the tint's effect on each
    // can be told apart.
    QPixmap picture(2, 1);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.fillRect(0, 0, 1, 1, Qt::black);
    }
    const QImage tinted = svgColor(QColor(Qt::red))->apply(picture).toImage();
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(Qt::red));
    // The tint recolours the opaque pixel and leaves the transparent one transparent.
    EXPECT_EQ(tinted.pixelColor(1, 0).alpha(), 0);

    QWidget plain;
    // With the flag true there is no colour. With it false, the result is the theme's text colour
    // at 60 percent of its alpha.
    EXPECT_FALSE(disabledTextColor(&plain, true).has_value());
    const auto grey = disabledTextColor(&plain, false);
    ASSERT_TRUE(grey.has_value());
    QColor expected = MyTheme::colors(&plain).text;
    EXPECT_EQ(grey->rgb(), expected.rgb());
    EXPECT_NEAR(grey->alphaF(), expected.alphaF() * 0.6, 0.01);
}

TEST(AppLook, PoweredByOpensTheSiteUnlessTheBuildHidesIt)
{
    {
        DialogWindow w;
        QWidget* line = loadPowered(w.ctx(), w.page);
        ASSERT_EQ(line->objectName(), "poweredBy");
        line->show();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(2, 8));
        ASSERT_EQ(w.launcher.opened.size(), 1);
        EXPECT_TRUE(w.launcher.opened[0].startsWith("https://"));
    }
    // The build option "hide-powered-by-me" set to "Y" turns the line into a zero-size "emptyBox".
    DialogWindow hidden(R"({"buildin_options": {"hide-powered-by-me": "Y"}})");
    QWidget* line = loadPowered(hidden.ctx(), hidden.page);
    EXPECT_EQ(line->objectName(), "emptyBox");
    EXPECT_EQ(line->size(), QSize(0, 0));
}

TEST(AppLook, RadioRowsReportTheirValue)
{
    QVariant chosen;
    QWidget parent;
    QWidget* a = getRadio("Name", "name", "size", [&](const QVariant& v) { chosen = v; }, true, &parent);
    // A row starts checked when its value equals the current value, here "size". Clicking a row
    // reports that row's value to the callback.
    QWidget* b = getRadio("Size", "size", "size", [&](const QVariant& v) { chosen = v; }, true, &parent);
    EXPECT_FALSE(a->findChild<QRadioButton*>()->isChecked());
    EXPECT_TRUE(b->findChild<QRadioButton*>()->isChecked());
    a->findChild<QRadioButton*>()->click();
    EXPECT_EQ(chosen, QVariant("name"));
}
