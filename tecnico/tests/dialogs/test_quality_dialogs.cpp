// The custom image quality and trackpad speed dialogs, driven through their real controls on
// the window clock.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <cstring>

#include "common/shared_state.h"
#include "models/session_dialogs.h"
#include "qt_printers.h"
#include "session_dialog_fixture.h"
#include "standin.h"
#include "virtual_clock.h"

using dialogtest::buttonKey;
using dialogtest::labelsText;
using dialogtest::SessionDialogWindow;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

using Args = std::vector<std::string>;

dz::Value intList(int value)
{
    dz::Bytes list{DZ_TYPED_INT32, std::vector<uint8_t>(sizeof(int32_t))};
    std::memcpy(list.data.data(), &value, sizeof(int32_t));
    return dz::Value(std::move(list));
}

struct Stored {
    std::optional<int> quality;
    std::string fps;
    bool publicServer = false;
};

// The context owns the virtual clock, and clock is only a pointer to it for advancing time, so it
// is valid only while w lives.
struct QualityWindow {
    explicit QualityWindow(Stored stored)
        : w({}, "{}", [stored](testsupport::EngineOverrides& o) {
            o.answer("session_get_custom_image_quality",
                     [stored](const auto&) { return stored.quality ? intList(*stored.quality) : dz::Value(); });
            o.answer("session_get_option", [stored](const auto&) { return dz::Value(stored.fps); });
            o.answer("main_is_using_public_server", [stored](const auto&) { return dz::Value(stored.publicServer); });
        })
    {
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        w.ctx().setClock(std::move(owned));
    }

    // Opens the dialog for a peer of that version; its view once shown.
    QWidget* open(const QString& version)
    {
        w.ffi->ffiModel.pi.version = version;
        testsupport::waitForTask(customImageQualityDialog(w.sid(), "123456789", *w.ffi));
        return w.dm().tags().isEmpty() ? nullptr : w.view(w.dm().tags().first());
    }
    std::vector<Args> sent(const char* f) { return w.calls(f); }

    SessionDialogWindow w;
    testsupport::VirtualClock* clock = nullptr;
};

// The frame rate slider appears from 1.2.0, and the extended range box from 1.2.2. The public
// server hides both unless the connection to that peer is known to be direct. Close sends the
// quality, and it sends the frame rate only when its slider was shown.
TEST(QualityDialogs, OldPeersAndThePublicServerHideTheFrameRateAndTheExtendedRange)
{
    struct Case {
        const char* name;
        const char* version;
        bool publicServer;
        bool directConnection;
        bool fps;
        bool more;
    };
    const Case cases[] = {
        {"older than 1.2.0", "1.1.9", false, false, false, false},
        {"1.2.0", "1.2.0", false, false, true, false},
        {"1.2.2", "1.2.2", false, false, true, true},
        {"public server", "1.3.0", true, false, false, false},
        {"public server, known direct", "1.3.0", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QualityWindow q({.quality = 70, .fps = "25", .publicServer = c.publicServer});
        if (c.directConnection) {
            // The state is set up for the same peer id that open passes to the dialog.
            ConnectionTypeState::init(q.w.ctx(), "123456789");
            ConnectionTypeState::find(q.w.ctx(), "123456789").setDirect(true);
        }
        QWidget* dialog = q.open(c.version);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QSlider*>("fpsSlider") != nullptr, c.fps);
        EXPECT_EQ(dialog->findChild<QCheckBox*>("moreQuality") != nullptr, c.more);
        buttonKey(dialog, "Close")->click();
        ASSERT_TRUE(spinUntil([&] { return q.w.dm().tags().isEmpty(); }));
        EXPECT_EQ(q.sent("session_set_custom_image_quality"), (std::vector<Args>{{q.w.sidText().toStdString(), "70"}}));
        const std::vector<Args> wantFps =
            c.fps ? std::vector<Args>{{q.w.sidText().toStdString(), "25"}} : std::vector<Args>{};
        EXPECT_EQ(q.sent("session_set_custom_fps"), wantFps);
    }
}

// A stored quality of 500 is kept only with the extended range, which also ticks the box. Without
// that range, and for a quality of 5, the dialog opens at 50%. A frame rate that is not a number,
// or is 200, opens at 30.
TEST(QualityDialogs, StoredValuesOutsideTheirRangeOpenAtTheDefaults)
{
    struct Case {
        const char* name;
        std::optional<int> quality;
        const char* fps;
        const char* version;
        const char* quality_shown;
        bool moreTicked;
        const char* fpsShown;
    };
    const Case cases[] = {
        {"500 with the extended range", 500, "60", "1.2.2", "500%", true, "60"},
        {"500 without it", 500, "60", "1.2.1", "50%", false, "60"},
        {"no quality, fps not a number", std::nullopt, "fast", "1.2.2", "50%", false, "30"},
        {"fps too high, quality too low", 5, "200", "1.2.2", "50%", false, "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QualityWindow q({.quality = c.quality, .fps = c.fps});
        QWidget* dialog = q.open(c.version);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel*>("qualityValue")->text(), c.quality_shown);
        if (auto* more = dialog->findChild<QCheckBox*>("moreQuality")) {
            EXPECT_EQ(more->isChecked(), c.moreTicked);
        }
        EXPECT_EQ(dialog->findChild<QLabel*>("fpsValue")->text(), c.fpsShown);
    }
}

TEST(QualityDialogs, TheFirstChangeSendsBothValuesLaterOnesOnlyTheirOwn)
{
    QualityWindow q({.quality = 60, .fps = "30"});
    QWidget* dialog = q.open("1.2.2");
    ASSERT_NE(dialog, nullptr);
    const std::string sid = q.w.sidText().toStdString();
    auto* fps = dialog->findChild<QSlider*>("fpsSlider");
    // One Right press moves the frame rate from 30 to 35. Nothing is sent until the slider has
    // rested 1000 ms on the virtual clock, and the first send carries both values.
    QTest::keyClick(fps, Qt::Key_Right);
    q.clock->advance(999);
    EXPECT_TRUE(q.sent("session_set_custom_fps").empty()) << "the slider has not rested a second yet";
    q.clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return q.sent("session_set_custom_image_quality").size() == 1u; }));
    EXPECT_EQ(q.sent("session_set_custom_fps"), (std::vector<Args>{{sid, "35"}}));
    EXPECT_EQ(q.sent("session_set_custom_image_quality"), (std::vector<Args>{{sid, "60"}}));

    QTest::keyClick(fps, Qt::Key_Right);
    // The second press, 35 to 40, sends only the frame rate.
    q.clock->advance(1000);
    ASSERT_TRUE(spinUntil([&] { return q.sent("session_set_custom_fps").size() == 2u; }));
    EXPECT_EQ(q.sent("session_set_custom_fps").back(), (Args{sid, "40"}));
    EXPECT_EQ(q.sent("session_set_custom_image_quality").size(), 1u) << "only the frame rate again";

    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(q.w.dm().tags().isEmpty());
    // One event loop pass gives any queued send the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(q.sent("session_set_custom_fps").size(), 2u) << "Escape sends nothing";
}

// The clock is installed and the speed set to 100 before the dialog opens, so it starts from 100.
struct TrackpadWindow {
    TrackpadWindow()
    {
        auto owned = std::make_unique<testsupport::VirtualClock>();
        w.ctx().setClock(std::move(owned));
        w.ffi->inputModel.trackpadSpeed = 100;
        trackpadSpeedDialog(w.sid(), *w.ffi);
        dialog = w.view(w.dm().tags().first());
    }
    QLineEdit* field() { return dialog->findChild<QWidget*>("trackpadSpeed")->findChild<QLineEdit*>(); }
    // Collects visible, non-empty labels outside the dialog, which is where toast texts appear.
    QStringList toasts()
    {
        QStringList out;
        for (auto* l : w.window->findChildren<QLabel*>()) {
            if (l->isVisible() && !dialog->isAncestorOf(l) && !l->text().isEmpty()) {
                out << l->text();
            }
        }
        return out;
    }
    void type(const QString& text)
    {
        // Selecting everything first makes the typing replace the value instead of adding to it.
        field()->selectAll();
        QTest::keyClicks(field(), text);
    }

    SessionDialogWindow w;
    QWidget* dialog = nullptr;
};

TEST(QualityDialogs, TrackpadSpeedAcceptsWholeNumbersFromTenToAThousand)
{
    struct Case {
        const char* typed;
        bool accepted;
    };
    // 5 and 1001 fall outside 10 to 1000. "12a" and "+50" are not plain digits. The bounds 10 and
    // 1000 are both accepted.
    for (const Case& c : {Case{"5", false}, Case{"1001", false}, Case{"12a", false}, Case{"+50", false},
                          Case{"1000", true}, Case{"10", true}}) {
        SCOPED_TRACE(c.typed);
        TrackpadWindow t;
        t.type(c.typed);
        buttonKey(t.dialog, "OK")->click();
        if (!c.accepted) {
            EXPECT_EQ(t.toasts(), QStringList{"Invalid format: 10-1000"});
            EXPECT_EQ(t.w.dm().tags().size(), 1) << "the dialog stays";
            EXPECT_TRUE(t.w.calls("session_set_trackpad_speed").empty());
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return t.w.dm().tags().isEmpty(); }));
        EXPECT_EQ(t.w.calls("session_set_trackpad_speed"), (std::vector<Args>{{t.w.sidText().toStdString(), c.typed}}));
    }
}

TEST(QualityDialogs, TrackpadSliderUnchangedValueAndAFailedSave)
{
    {
        TrackpadWindow t;
        // OK with the starting 100 unchanged closes the dialog without sending.
        buttonKey(t.dialog, "OK")->click();
        ASSERT_TRUE(spinUntil([&] { return t.w.dm().tags().isEmpty(); }));
        EXPECT_TRUE(t.w.calls("session_set_trackpad_speed").empty()) << "an unchanged value sends nothing";
    }
    {
        TrackpadWindow t;
        auto* slider = t.dialog->findChild<QSlider*>();
        // Slider position p stands for speed 10 + 10p, so position 24 fills the field with 250.
        // Return in the field then saves it like OK.
        slider->setValue((250 - 10) / 10);
        EXPECT_EQ(t.field()->text(), "250");
        QTest::keyClick(t.field(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return t.w.dm().tags().isEmpty(); }));
        EXPECT_EQ(t.w.calls("session_set_trackpad_speed"), (std::vector<Args>{{t.w.sidText().toStdString(), "250"}}));
    }
    {
        TrackpadWindow t;
        testsupport::StandIn::failFunction("session_set_trackpad_speed", "FAILED", "no");
        t.type("300");
        buttonKey(t.dialog, "OK")->click();
        ASSERT_TRUE(spinUntil([&] { return t.toasts().contains("Failed"); }));
        EXPECT_EQ(t.w.dm().tags().size(), 1) << "the dialog stays for another try";
        EXPECT_TRUE(buttonKey(t.dialog, "OK")->isEnabled());
    }
}

} // namespace
