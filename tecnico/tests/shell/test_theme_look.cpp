// The settings page read on the main window's own pixels in both themes: started in a theme (as
// after a restart) and switched live through its own Theme card.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include "app/run_window.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "generated_bridge/talvoren_impl.h"
#include "pixel_contrast.h"
#include "qt_printers.h"
#include "scenario_file.h"
#include "utils/shell_window.h"
#include "wait_for.h"

using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Both directions are enabled, and one scenario file built from this serves every window the test
// starts.
const QByteArray kBothWays = R"({"flags": {"outgoing_only": false, "incoming_only": false}})";

// Text of this pixel size and up (or bold from 14) needs 3:1, other text 4.5:1.
double needed(const QWidget* w)
{
    const QFont f = w->font();
    // A font sized in points reports -1 from pixelSize(), so the resolved size comes from
    // QFontInfo instead. For example, a bold 16px font needs 3.0 (bold and at least 14), while a
    // regular 16px font needs 4.5.
    const int px = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    return px >= 18 || (f.bold() && px >= 14) ? 3.0 : 4.5;
}

bool shownInside(QWidget* w, QWidget* area)
{
    // Hidden widgets and widgets under 4 px in either direction are not counted as shown.
    if (!w->isVisible() || w->width() < 4 || w->height() < 4) {
        return false;
    }
    // The widget's origin is mapped into the area, and it counts only if its whole rectangle lies
    // inside. A label that has scrolled partly out of view is therefore skipped.
    const QRect r(w->mapTo(area, QPoint()), w->size());
    return area->rect().contains(r);
}

struct MainWindow {
    MainWindow()
        : running(runWindow({}))
    {
        // finished is false when the run does not end within the wait or ends with an error; every
        // caller asserts it before using the window. Resizing happens only on success.
        finished = spinUntil([this] { return running->finished(); }, 10000) && running->error().isEmpty();
        if (finished) {
            running->window()->resize(1100, 900);
        }
    }
    WindowContext& ctx() const { return running->context(); }
    DesktopSettingPage* openSettings()
    {
        DesktopTabPage::onAddSetting(ctx(), SettingsTabKey::general);
        DesktopSettingPage* page = running->window()->findChild<DesktopSettingPage*>();
        if (page) {
            // The wait lets the page show and grow wider than 600 before it is used. A null page
            // is returned as is and the caller asserts on it.
            spinUntil([page] { return page->isVisible() && page->width() > 600; });
        }
        return page;
    }
    // Owns the run, so a MainWindow going out of scope ends that window before the next one
    // starts.
    std::unique_ptr<RunningWindow> running;
    bool finished = false;
};

// Every label of the tab in view and every unselected tab name, on the window's pixels.
void expectReadable(DesktopSettingPage* page, const char* theme)
{
    // Pending events, repaints included, are handled before the window's pixels are grabbed.
    QCoreApplication::processEvents();
    const QImage pixels = testsupport::windowPixels(page);
    auto* area = page->pageOf(SettingsTabKey::general)->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    int checked = 0;
    for (QLabel* label : area->widget()->findChildren<QLabel*>()) {
        if (label->text().trimmed().isEmpty() || !shownInside(label, area->viewport())) {
            continue;
        }
        const auto seen = testsupport::textOnBackground(pixels, testsupport::rectOnWindow(label));
        // A greyed label (a control that does not react now) needs 3:1.
        const bool greyed = !label->isEnabled() || label->property("textRole").toString() == u"disabled";
        const double floor = greyed ? 3.0 : needed(label);
        EXPECT_GE(seen.ratio, floor) << theme << ": label \"" << label->text().toStdString() << "\" "
                                     << seen.text.name().toStdString() << " on "
                                     << seen.background.name().toStdString();
        ++checked;
    }
    // Requiring at least five checked labels stops a pass when no label was found or sampled.
    EXPECT_GE(checked, 5) << theme;

    auto* list = page->findChild<QListWidget*>(QStringLiteral("settingsTabList"));
    ASSERT_NE(list, nullptr);
    // The light set's accent is used in both themes, so the selected tab's colour must match it
    // whichever theme is on.
    const QColor accent = MyTheme::colors(false).accent;
    for (int row = 0; row < list->count(); ++row) {
        // The name, right of its icon.
        QRect r = list->visualItemRect(list->item(row));
        // The left edge moves past the icon width plus 8 px so that only the name's text is
        // sampled.
        r.setLeft(r.left() + list->iconSize().width() + 8);
        const auto seen = testsupport::textOnBackground(pixels, testsupport::rectOnWindow(list->viewport(), r));
        const bool selected = row == list->currentRow();
        // The selected name is in the accent the page fixes for it.
        EXPECT_GE(seen.ratio, selected ? 3.0 : 4.5)
            << theme << ": tab \"" << list->item(row)->text().toStdString() << "\" " << seen.text.name().toStdString()
            << " on " << seen.background.name().toStdString();
        if (selected) {
            // A contrast of at most 1.2 against the accent means the text is practically that
            // accent colour.
            EXPECT_LE(testsupport::contrastRatio(seen.text, accent), 1.2) << seen.text.name().toStdString();
        }
    }
}

} // namespace

TEST(ThemeLook, SettingsLabelsAndTabNamesAreReadableStartedInAThemeAndSwitchedLive)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* switchTo;
        bool dark;
    };
    const Case cases[] = {
        {"started light", "light", nullptr, false},
        {"started dark", "dark", nullptr, true},
        {"light switched to dark", "light", "dark", true},
        {"dark switched to light", "dark", "light", false},
        {"light, dark and back", "light", "dark,light", false},
    };
    // One scenario file lives for the whole loop, so each window below reads the same flags.
    testsupport::ScenarioFile scenario(kBothWays);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The stored choice is what the next start reads.
            MainWindow before;
            ASSERT_TRUE(before.finished);
            waitForTask(before.ctx().engine().mainSetLocalOption(QStringLiteral("theme"), QString::fromLatin1(c.stored)));
        }
        MainWindow main;
        ASSERT_TRUE(main.finished);
        DesktopSettingPage* page = main.openSettings();
        ASSERT_NE(page, nullptr);
        if (c.switchTo) {
            // switchTo lists clicks in order; "dark,light" clicks dark, waits, then clicks light,
            // so the final darkness is false.
            for (const QString& to : QString::fromLatin1(c.switchTo).split(u',')) {
                // The Theme card's own radio, as a user chooses it.
                auto* radio = page->findChild<QWidget*>(QStringLiteral("settingRadio_") + to);
                ASSERT_NE(radio, nullptr);
                QTest::mouseClick(radio->findChild<QRadioButton*>(), Qt::LeftButton);
                const bool dark = to == u"dark";
                // The theme must first turn to the chosen darkness. Then the radios are looked up
                // by name again on every poll, because the tab is rebuilt and the earlier widgets
                // are replaced.
                ASSERT_TRUE(spinUntil([&] { return main.ctx().theme().isDark() == dark; }));
                // The tab is built again once the choice is stored.
                ASSERT_TRUE(spinUntil([&] {
                    auto* chosen = page->findChild<QWidget*>(QStringLiteral("settingRadio_") + to);
                    auto* other = page->findChild<QWidget*>(QStringLiteral("settingRadio_") + (dark ? "light" : "dark"));
                    return chosen && other && chosen->isVisible() && other->isVisible() &&
                           chosen->findChild<QRadioButton*>()->isChecked() &&
                           !other->findChild<QRadioButton*>()->isChecked();
                }));
            }
        }
        ASSERT_EQ(main.ctx().theme().isDark(), c.dark);
        expectReadable(page, c.name);

        // The About tab's links.
        DesktopSettingPage::switch2page(main.ctx(), SettingsTabKey::about);
        // The links come once the tab has read its facts.
        QList<QLabel*> links;
        // Exactly two aboutLink labels must appear; on failure the message reports how many were
        // found.
        ASSERT_TRUE(spinUntil([&] {
            links = page->pageOf(SettingsTabKey::about)->findChildren<QLabel*>("aboutLink");
            return links.size() == 2;
        })) << links.size() << " links";
        // Pixels are grabbed only after the first link is visible, so the links are drawn.
        ASSERT_TRUE(spinUntil([&] { return links.first()->isVisible(); }));
        const QImage pixels = testsupport::windowPixels(page);
        for (QLabel* link : links) {
            const auto seen = testsupport::textOnBackground(pixels, testsupport::rectOnWindow(link));
            // Links need 4.5:1 whatever their size or weight, unlike the labels above.
            EXPECT_GE(seen.ratio, 4.5) << c.name << ": link \"" << link->text().toStdString() << "\" "
                                       << seen.text.name().toStdString() << " on "
                                       << seen.background.name().toStdString();
        }
    }
    MainWindow after;
    ASSERT_TRUE(after.finished);
    // A fresh window clears the theme option to an empty string, which the preference reader
    // treats as system.
    waitForTask(after.ctx().engine().mainSetLocalOption(QStringLiteral("theme"), QString()));
}
