// The combo box, the audio input chooser against the stand-in, and the trackpad speed and
// image quality editors on a virtual clock.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include "common/widgets/setting_widgets.h"
#include "desktop/widgets/setting_controls.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "virtual_clock.h"
#include "wait_for.h"

using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// A window on the stand-in with a virtual clock.
struct ClockWindow {
    explicit ClockWindow(const std::function<void(testsupport::EngineOverrides&)>& setUp = {},
                         const QByteArray& scenario = "{}")
        : standIn(scenario, setUp)
    {
        testsupport::StandIn::resetWithEmptyStores();
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        standIn.ctx.setClock(std::move(owned));
    }
    void advance(int ms)
    {
        clock->advance(ms);
        QCoreApplication::processEvents();
    }
    WindowContext& ctx() { return standIn.ctx; }

    testsupport::StandInWindow standIn;
    testsupport::VirtualClock* clock = nullptr;
};

} // namespace

TEST(ComboBoxControl, ReportsOnlyARealChangeByTheFirstKeyOfItsText)
{
    QStringList reported;
    // The stored value "zz" matches no key, so the box starts on the first text, "Alpha". Two keys
    // share the text "Beta" and one text is empty, which the steps below rely on.
    ComboBox box({"a", "b", "c", "d"}, {"Alpha", "Beta", "", "Beta"}, "zz", [&](const QString& k) { reported << k; });
    EXPECT_EQ(box.shownValue(), "Alpha");
    EXPECT_EQ(box.comboBox()->currentText(), "Alpha");

    struct Step {
        const char* name;
        int index;
        const char* shown;
        QStringList reported;
    };
    // Each step lists every key reported so far. Picking the shown text (0) or the empty text (2)
    // reports nothing. Index 3 reports "b", the first key whose text is "Beta". Index 1 has that
    // same text and adds nothing, and going back to index 0 reports "a".
    const Step steps[] = {
        {"the shown value", 0, "Alpha", {}},
        {"an empty value", 2, "Alpha", {}},
        {"a repeated text reports its first key", 3, "Beta", {"b"}},
        {"the same text again", 1, "Beta", {"b"}},
        {"back to the first", 0, "Alpha", {"b", "a"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        box.comboBox()->setCurrentIndex(s.index);
        // QComboBox emits activated only for user picks, not for setCurrentIndex, so the test
        // emits it itself to act as a pick.
        Q_EMIT box.comboBox()->activated(s.index);
        EXPECT_EQ(box.shownValue(), QString::fromUtf8(s.shown));
        EXPECT_EQ(box.comboBox()->currentText(), QString::fromUtf8(s.shown));
        EXPECT_EQ(reported, s.reported);
    }

    // With false as the fifth argument the box is built disabled; an empty callback is accepted
    // here.
    ComboBox disabled({"x"}, {"X"}, "x", {}, false);
    EXPECT_FALSE(disabled.comboBox()->isEnabled());
}

TEST(AudioInputControl, DevicesCurrentValueAndStoredChoiceFollowLoopbackAndKind)
{
    struct Case {
        const char* name;
        bool loopback;
        std::vector<std::string> devices;
        const char* stored;
        bool voiceCall;
        QStringList shownDevices;
        const char* current;
    };
    // With loopback support "System Sound" is listed before any device, and an empty stored value
    // then shows it as current. Without loopback an empty stored value leaves current empty. The
    // voice call rows store through the voice call setter instead of the "audio-input" option.
    const Case cases[] = {
        {"system sound, no microphone", true, {}, "", false, {"System Sound"}, "System Sound"},
        {"system sound first", true, {"Mic 1"}, "Mic 1", false, {"System Sound", "Mic 1"}, "Mic 1"},
        {"no loopback, nothing stored", false, {"Mic 1"}, "", false, {"Mic 1"}, ""},
        {"no loopback, no device", false, {}, "", false, {}, ""},
        {"voice call, nothing stored", true, {"Mic 1"}, "", true, {"System Sound", "Mic 1"}, "System Sound"},
        {"voice call, stored device", false, {"Mic 1", "Mic 2"}, "Mic 2", true, {"Mic 1", "Mic 2"}, "Mic 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each window answers loopback support and the device list from its case, and records both
        // setters so the arguments of a pick can be checked.
        testsupport::StandInWindow w("{}", [&c](testsupport::EngineOverrides& o) {
            o.answer("main_audio_support_loopback", [&c](const auto&) { return dz::Value(c.loopback); });
            o.answer("main_get_sound_inputs", [&c](const auto&) {
                dz::Value::List l;
                for (const auto& d : c.devices) {
                    l.emplace_back(d);
                }
                return dz::Value(l);
            });
            o.watch("set_voice_call_input_device");
            o.watch("main_set_option");
        });
        // The stores are emptied after the window exists, then the case's value is written through
        // the setter that matches its kind. The recorded calls are then cleared, so only the
        // view's own write is seen below.
        testsupport::StandIn::resetWithEmptyStores();
        if (c.voiceCall) {
            waitForTask(w.engine().setVoiceCallInputDevice(false, QString::fromUtf8(c.stored)));
        } else {
            waitForTask(w.engine().mainSetOption("audio-input", QString::fromUtf8(c.stored)));
        }
        w.overrides.clearCalls();

        // The info is fetched directly here so the view's result can be compared with the same
        // answer.
        const AudioInput::DevicesInfo info = waitForTask(AudioInput::getDevicesInfo(w.ctx, false, c.voiceCall));
        EXPECT_EQ(info.devices, c.shownDevices);
        EXPECT_EQ(info.current, QString::fromUtf8(c.current));

        // The view: nothing without devices, else what the builder makes of them.
        QStringList built;
        AudioInput::Select select;
        // The builder records the device list followed by a "current:" entry, keeps the select
        // callback and returns a label; the no-device branch later checks that no such label
        // exists.
        AudioInput view(w.ctx, [&](const QStringList& devices, const QString& current, const AudioInput::Select& s) {
            built = devices;
            built << "current:" + current;
            select = s;
            return new QLabel(current);
        }, false, c.voiceCall);
        const bool any = !c.shownDevices.isEmpty();
        if (any) {
            // The view calls the builder only after its own asynchronous fetch, so the test spins
            // until select has been handed over.
            ASSERT_TRUE(spinUntil([&] { return bool(select); }));
            EXPECT_EQ(built, QStringList(c.shownDevices) << QStringLiteral("current:") + c.current);
            select(c.shownDevices.first());
            // The first shown device is picked: with loopback that is "System Sound", otherwise
            // the first device. The call's first argument is "false" for voice calls, as passed
            // when seeding, and the option key otherwise.
            const char* fn = c.voiceCall ? "set_voice_call_input_device" : "main_set_option";
            ASSERT_TRUE(spinUntil([&] { return !w.overrides.calls(fn).empty(); }));
            const auto& call = w.overrides.calls(fn).back();
            // The default is stored as an empty text; voice calls never touch "audio-input".
            const std::string expected = c.loopback ? "" : c.shownDevices.first().toStdString();
            EXPECT_EQ(call.back(), expected);
            EXPECT_EQ(call.front(), c.voiceCall ? "false" : "audio-input");
            EXPECT_TRUE(w.overrides.calls(c.voiceCall ? "main_set_option" : "set_voice_call_input_device").empty());
        } else {
            // Without devices the test waits for a second fetch of the same info and drains events
            // around it, so the view's own fetch has finished before it checks that no label was
            // built.
            QCoreApplication::processEvents();
            waitForTask(AudioInput::getDevicesInfo(w.ctx, false, c.voiceCall));
            QCoreApplication::processEvents();
            EXPECT_TRUE(view.findChildren<QLabel*>().isEmpty());
        }
    }
}

TEST(TrackpadSpeed, SliderFieldAndCallbacksFollowTheirRules)
{
    ClockWindow w;
    auto value = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
    std::vector<int> settled;
    TrackpadSpeedWidget speed(w.ctx(), value, {.onDebouncer = [&](int v) { settled.push_back(v); }});
    // The start values fit value = slider × 10 + 10: 100 sits at 9, and later 24 gives 250 and 40
    // gives 410.
    EXPECT_EQ(speed.field()->text(), "100");
    EXPECT_EQ(speed.slider()->value(), 9);

    // Dragging through several values reports the last, once, a second after the last move.
    speed.slider()->setValue(15);
    // The move to 24 after a 500 ms gap starts the wait again. So 999 ms later nothing has
    // settled, and one more millisecond delivers 250 alone.
    w.advance(500);
    speed.slider()->setValue(24);
    // The field and the shared value follow the slider at once; only the settled report waits.
    EXPECT_EQ(speed.field()->text(), "250");
    EXPECT_EQ(value->value, 250);
    w.advance(999);
    EXPECT_TRUE(settled.empty());
    w.advance(1);
    EXPECT_EQ(settled, std::vector<int>{250});

    struct Typed {
        const char* name;
        const char* text;
        int valueAfterTyping;
        int valueAfterEnter;
        const char* fieldAfterEnter;
        std::vector<int> settled;
    };
    // Text is typed one key at a time, and in-range values apply as they come. "350" passes 35,
    // then 350. "5" is below the range, so the value stays 350 until Enter clamps it to 10. "abc"
    // leaves both value and field alone. "2000" passes 20 and 200 before going above the range, so
    // 200 stays until Enter clamps it to 1000.
    const Typed typed[] = {
        {"a number in range moves the slider, Enter reports it", "350", 350, 350, "350", {250, 350}},
        {"below the range stays until Enter clamps it", "5", 350, 10, "10", {250, 350, 10}},
        {"letters change nothing", "abc", 10, 10, "abc", {250, 350, 10}},
        {"above the range clamps", "2000", 200, 1000, "1000", {250, 350, 10, 1000}},
    };
    for (const auto& t : typed) {
        SCOPED_TRACE(t.name);
        speed.field()->clear();
        QTest::keyClicks(speed.field(), QString::fromLatin1(t.text));
        EXPECT_EQ(speed.field()->text(), QString::fromLatin1(t.text));
        EXPECT_EQ(value->value, t.valueAfterTyping);
        // Two seconds before Enter let anything the typing started come due, and the second after
        // Enter covers a delayed report. So settled shows only what Enter added: one entry for a
        // number, none for letters.
        w.advance(2000);
        QTest::keyClick(speed.field(), Qt::Key_Return);
        EXPECT_EQ(value->value, t.valueAfterEnter);
        EXPECT_EQ(speed.field()->text(), QString::fromLatin1(t.fieldAfterEnter));
        w.advance(1000);
        EXPECT_EQ(settled, t.settled);
    }

    // An emptied field refills on the next slider move.
    speed.field()->clear();
    speed.slider()->setValue(40);
    EXPECT_EQ(speed.field()->text(), "410");
}

TEST(TrackpadSpeed, TheSessionDialogsCallbacksGetTheTextAndNoDelayedValue)
{
    ClockWindow w;
    auto value = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
    QStringList changed;
    QStringList submitted;
    TrackpadSpeedWidget speed(w.ctx(), value,
                              {.onTextChanged = [&](const QString& t) { changed << t; },
                               .onSubmitted = [&](const QString& t) { submitted << t; }});
    // With onTextChanged and onSubmitted given, a slider move hands its text, "250", to
    // onTextChanged.
    speed.slider()->setValue(24);
    EXPECT_EQ(changed, QStringList{"250"});
    speed.field()->clear();
    QTest::keyClicks(speed.field(), "x9");
    // Enter hands the raw text "x9" to onSubmitted unparsed and leaves the shared value at 250. No
    // timer is pending afterwards, so nothing arrives later.
    QTest::keyClick(speed.field(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{"x9"});
    EXPECT_EQ(value->value, 250);
    EXPECT_EQ(w.clock->pendingCount(), 0);

    // Only onTextChanged: Enter applies nothing.
    QStringList onlyChanged;
    // This widget shares the first one's value, so the unchanged 250 shows that the below-range
    // "5" was neither applied nor clamped.
    TrackpadSpeedWidget other(w.ctx(), value, {.onTextChanged = [&](const QString& t) { onlyChanged << t; }});
    other.field()->clear();
    QTest::keyClicks(other.field(), "5");
    QTest::keyClick(other.field(), Qt::Key_Return);
    EXPECT_EQ(other.field()->text(), "5");
    EXPECT_EQ(value->value, 250);
}

namespace {

// Expected editor state for one pair of stored texts: the quality shown as a percent label, the
// quality slider's maximum, whether More is checked, and the fps label.
struct QualityCase {
    const char* name;
    const char* storedQuality;
    const char* storedFps;
    double quality;
    int qualityMax;
    bool more;
    double fps;
};

// Finds a descendant slider by object name; Qt's findChild returns null when none matches.
QSlider* sliderNamed(QWidget* w, const char* name)
{
    return w->findChild<QSlider*>(QString::fromLatin1(name));
}

} // namespace

TEST(CustomImageQuality, StartValuesComeFromTheStoredOptionsWithinTheirRanges)
{
    // 150 lies above 100, so it turns More on with a slider maximum of 199. 2500 and a non-number
    // fall back to 50, with More off and a maximum of 18. An fps of 3 or 121, or an empty one,
    // falls back to 30, while 60 is kept.
    const QualityCase cases[] = {
        {"150 turns More on", "150", "30", 150, 199, true, 30},
        {"2500 starts at 50", "2500", "30", 50, 18, false, 30},
        {"not a number starts at 50", "x", "", 50, 18, false, 30},
        {"fps 3 starts at 30", "55", "3", 55, 18, false, 30},
        {"fps 121 starts at 30", "55", "121", 55, 18, false, 30},
        {"fps 60 is kept", "100", "60", 100, 18, false, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockWindow w;
        // Both options are stored before the editor is built, because it takes its start values
        // when created.
        waitForTask(w.ctx().engine().mainSetUserDefaultOption("custom_image_quality", QString::fromLatin1(c.storedQuality)));
        waitForTask(w.ctx().engine().mainSetUserDefaultOption("custom-fps", QString::fromLatin1(c.storedFps)));
        std::unique_ptr<QWidget> editor(customImageQualitySetting(w.ctx()));
        QSlider* quality = sliderNamed(editor.get(), "qualitySlider");
        ASSERT_NE(quality, nullptr);
        EXPECT_EQ(quality->maximum(), c.qualityMax);
        EXPECT_EQ(editor->findChild<QCheckBox*>("moreQuality")->isChecked(), c.more);
        EXPECT_EQ(editor->findChild<QLabel*>("qualityValue")->text(), QStringLiteral("%1%").arg(c.quality));
        EXPECT_EQ(editor->findChild<QLabel*>("fpsValue")->text(), QString::number(c.fps));
        // Nothing is delivered for the start values.
        w.advance(5000);
        EXPECT_EQ(w.clock->pendingCount(), 0);
    }
}

TEST(CustomImageQuality, ASettledValueIsStoredOnceAndARebuiltEditorStillDelivers)
{
    ClockWindow w([](testsupport::EngineOverrides& o) { o.watch("main_set_user_default_option"); });
    waitForTask(w.ctx().engine().mainSetUserDefaultOption("custom_image_quality", "1200"));
    w.standIn.overrides.clearCalls();
    // Drains events first so stores posted by fired timers are recorded, then lists each recorded
    // call as key=value.
    const auto stores = [&w] {
        QCoreApplication::processEvents();
        std::vector<std::string> out;
        for (const auto& c : w.standIn.overrides.calls("main_set_user_default_option")) {
            out.push_back(c.at(0) + "=" + c.at(1));
        }
        return out;
    };

    auto editor = std::unique_ptr<QWidget>(customImageQualitySetting(w.ctx()));
    QSlider* quality = sliderNamed(editor.get(), "qualitySlider");
    // Turning More off at 1200 cuts to 100 and stores 100.0 a second later.
    editor->findChild<QCheckBox*>("moreQuality")->setChecked(false);
    // Without More the slider tops out at 18, which is 100; later 8 gives 50, which fits quality =
    // slider × 5 + 10. The stored text comes out as "100.0".
    EXPECT_EQ(quality->maximum(), 18);
    EXPECT_EQ(quality->value(), 18);
    w.advance(1000);
    EXPECT_EQ(stores(), std::vector<std::string>{"custom_image_quality=100.0"});
    // On again: the quality stays and nothing is stored.
    editor->findChild<QCheckBox*>("moreQuality")->setChecked(true);
    // With More the same 100 sits at 9 on the wider scale. The quality did not change, so two
    // seconds later there is still only one store.
    EXPECT_EQ(quality->value(), 9);
    w.advance(2000);
    EXPECT_EQ(stores().size(), 1u);

    // A drag through several values stores only the last, once.
    editor->findChild<QCheckBox*>("moreQuality")->setChecked(false);
    // Moves at 300 ms gaps each restart the one-second wait. Only slider 8, that is 50, is stored,
    // and only a full second after the last move.
    quality->setValue(5);
    w.advance(300);
    quality->setValue(9);
    w.advance(300);
    quality->setValue(8);
    w.advance(999);
    EXPECT_EQ(stores().size(), 1u);
    w.advance(1);
    EXPECT_EQ(stores().back(), "custom_image_quality=50.0");

    // The page rebuilds while a value waits: the old editor's value still arrives.
    sliderNamed(editor.get(), "fpsSlider")->setValue(11);
    editor.reset(customImageQualitySetting(w.ctx()));
    w.advance(1000);
    EXPECT_EQ(stores().back(), "custom-fps=60.0");
}

TEST(CustomImageQuality, AFixedOptionDisablesOnlyItsSlider)
{
    // The scenario's fixed_options lists "custom-fps", so that option's slider is the only one
    // disabled.
    ClockWindow w({}, R"({"fixed_options":["custom-fps"]})");
    std::unique_ptr<QWidget> editor(customImageQualitySetting(w.ctx()));
    EXPECT_TRUE(sliderNamed(editor.get(), "qualitySlider")->isEnabled());
    EXPECT_FALSE(sliderNamed(editor.get(), "fpsSlider")->isEnabled());

    // Built directly with both trailing flags false, the quality slider is disabled and neither
    // the fps slider nor the More box exists.
    std::unique_ptr<QWidget> plain(customImageQualityWidget(w.ctx(), 70, 30, {}, [](double) {}, false, false));
    EXPECT_FALSE(sliderNamed(plain.get(), "qualitySlider")->isEnabled());
    EXPECT_EQ(sliderNamed(plain.get(), "fpsSlider"), nullptr);
    EXPECT_EQ(plain->findChild<QCheckBox*>("moreQuality"), nullptr);
}

TEST(CustomImageQuality, StoredTextsAreTheShortestDecimalKeepingAPoint)
{
    // Whole numbers keep a ".0", and other values print the shortest text that reads back as the
    // same double, so 0.1 + 0.2 shows all its digits.
    EXPECT_EQ(shortestDecimal(55), "55.0");
    EXPECT_EQ(shortestDecimal(55.5), "55.5");
    EXPECT_EQ(shortestDecimal(2000), "2000.0");
    EXPECT_EQ(shortestDecimal(0.1 + 0.2), "0.30000000000000004");
}
