// The pure rules of session input: wheel and trackpad steps, the relative-mode accumulator,
// lock modes and the native scan codes of keys.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "models/input/hardware_keyboard.h"
#include "models/input/relative_mouse_accumulator.h"
#include "models/input/wheel_trackpad.h"
#include "native/key_codes.h"
#include "qt_printers.h"

using namespace wheel_trackpad;

TEST(WheelStep, OneStepOnTheDominantAxisWithTheSignReversed)
{
    struct Case {
        const char* name;
        QPointF delta;
        qint64 elapsedUs;
        const char* platform;
        QPoint step;
    };
    // The step is the negated sign of the larger axis, with y on a tie. Mac OS peers get 3 steps
    // within 40 ms and 2 within 80 ms of the previous event, but only for a large enough delta:
    // 150 bursts while 100 does not. An elapsed time of 0 counts as a first event.
    const Case cases[] = {
        {"down", {0, 120}, 0, "Windows", {0, -1}},
        {"up", {0, -120}, 0, "Windows", {0, 1}},
        {"x dominates", {-40, 10}, 0, "Windows", {1, 0}},
        {"half a unit truncates to nothing", {0, 0.5}, 0, "Windows", {0, 0}},
        {"equal axes take y", {5, -5}, 0, "Windows", {0, 1}},
        {"Mac OS burst within 40 ms", {0, 150}, 30000, "Mac OS", {0, -3}},
        {"Mac OS burst within 80 ms", {0, 150}, 60000, "Mac OS", {0, -2}},
        {"Mac OS after 80 ms", {0, 150}, 90000, "Mac OS", {0, -1}},
        {"Mac OS too slow", {0, 100}, 60000, "Mac OS", {0, -1}},
        {"Mac OS first event", {0, 150}, 0, "Mac OS", {0, -1}},
        {"Windows never bursts", {0, 150}, 30000, "Windows", {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wheelStep(c.delta, c.elapsedUs, QString::fromUtf8(c.platform)), c.step);
    }
    // x and y go as quoted strings inside the message.
    EXPECT_EQ(stepMessage(QStringLiteral("wheel"), {0, -1}), QStringLiteral(R"({"type": "wheel", "x": "0", "y": "-1"})"));
}

TEST(Trackpad, SpeedAxisLockAndSteps)
{
    // Missing or out-of-range speeds fall back to 100: 5 and 2000 are rejected, while 10 and 250
    // are kept.
    EXPECT_EQ(trackpadSpeedFrom(std::nullopt), 100);
    EXPECT_EQ(trackpadSpeedFrom(5), 100);
    EXPECT_EQ(trackpadSpeedFrom(2000), 100);
    EXPECT_EQ(trackpadSpeedFrom(10), 10);
    EXPECT_EQ(trackpadSpeedFrom(250), 250);

    struct Case {
        const char* name;
        QPointF delta;
        QPointF filtered;
        QPoint step;
    };
    // Clearly one-axis deltas drop the other axis and a diagonal stays. The filtered delta,
    // truncated, is the step. A larger axis of 0.15 still makes a one-pixel step in its sign,
    // while 0.08 makes none.
    const Case cases[] = {
        {"clearly vertical locks to y", {3, 10}, {0, 10}, {0, 10}},
        {"clearly horizontal locks to x", {-10, 2}, {-10, 0}, {-10, 0}},
        {"diagonal stays", {3, 4}, {3, 4}, {3, 4}},
        {"tiny stays and makes the minimum step", {0.1, 0.15}, {0.1, 0.15}, {0, 1}},
        {"minimum step along negative x", {-0.15, 0.1}, {-0.15, 0.1}, {-1, 0}},
        {"below the threshold sends nothing", {0.05, 0.08}, {0.05, 0.08}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF filtered = filterTrackpadDeltaAxis(c.delta);
        EXPECT_EQ(filtered, c.filtered);
        // A fresh remainder for each case keeps any carry from reaching the next case.
        QPointF remainder;
        EXPECT_EQ(trackpadStep(filtered, false, remainder), c.step);
    }
}

TEST(Trackpad, LinuxPeersAccumulateScaledSteps)
{
    QPointF remainder;
    int firstStepAt = 0;
    // With the Linux flag each update of 2 adds 0.12 to the remainder: 8 updates reach 0.96 and
    // the ninth 1.08, which sends 1 and keeps 0.08.
    for (int update = 1; update <= 10 && firstStepAt == 0; ++update) {
        if (trackpadStep({0, 2}, true, remainder) == QPoint(0, 1)) {
            firstStepAt = update;
        }
    }
    EXPECT_EQ(firstStepAt, 9);
    EXPECT_NEAR(remainder.y(), 0.08, 1e-9);
}

TEST(Trackpad, PinchAndFlingSteps)
{
    double last = 1.0;
    // A rise from 1 to 1.0125 gives 12 and becomes the new last scale, so the same scale again
    // gives 0.
    EXPECT_EQ(pinchStep(1.0125, last), 12);
    EXPECT_EQ(last, 1.0125);
    EXPECT_EQ(pinchStep(1.0125, last), 0);

    // A decayed 30 truncates to 29; with the Linux flag the same velocity gives 1, and under one
    // pixel on both axes sends nothing.
    EXPECT_EQ(flingStep(QPointF(0, 30) * kFlingDecay, false), QPoint(0, 29));
    EXPECT_EQ(flingStep(QPointF(0, 30) * kFlingDecay, true), QPoint(0, 1));
    EXPECT_EQ(flingStep(QPointF(0.9, -0.9), false), QPoint(0, 0));
}

TEST(RelativeMouseAccumulator, CarriesFractionsAndLimitsEachStep)
{
    RelativeMouseAccumulator a;
    // Three 0.4 moves: the third reaches 1.2, sends 1 and carries 0.2.
    EXPECT_EQ(a.add(0.4, 0), std::nullopt);
    EXPECT_EQ(a.add(0.4, 0), std::nullopt);
    EXPECT_EQ(a.add(0.4, 0), (RelativeMouseDelta{1, 0}));
    EXPECT_NEAR(a.accumulatedX, 0.2, 1e-9);

    RelativeMouseAccumulator negative;
    // -0.6 sends nothing either and is carried with its sign.
    EXPECT_EQ(negative.add(-0.6, 0), std::nullopt);
    EXPECT_NEAR(negative.accumulatedX, -0.6, 1e-9);

    RelativeMouseAccumulator huge;
    // Each step is capped at 10000: 25000.7 sends 10000 and keeps 15000.7, and the next empty add
    // sends another 10000. After that, 5000.7 plus 0.3 is exactly 5001. A NaN input sends nothing,
    // and after reset 0.5 alone is too little to send.
    EXPECT_EQ(huge.add(25000.7, -3), (RelativeMouseDelta{10000, -3}));
    EXPECT_NEAR(huge.accumulatedX, 15000.7, 1e-6);
    EXPECT_EQ(huge.add(0, 0), (RelativeMouseDelta{10000, 0}));
    EXPECT_EQ(huge.add(0.3, 0), (RelativeMouseDelta{5001, 0}));
    EXPECT_EQ(huge.add(std::nan(""), 1), std::nullopt);
    huge.reset();
    EXPECT_EQ(huge.add(0.5, 0), std::nullopt);
}

TEST(HardwareKeyboard, LockModesAndHeldKeys)
{
    // Lock modes combine as flags: Scroll Lock adds 8 to the 6 of Caps and Num Lock.
    EXPECT_EQ(lockModesOf({}), 0);
    EXPECT_EQ(lockModesOf({.capsLock = true, .numLock = true}), 6);
    EXPECT_EQ(lockModesOf({.capsLock = true, .numLock = true, .scrollLock = true}), 14);

    HardwareKeyboard k;
    k.setLockReader([] { return KeyLockState{.scrollLock = true}; });
    EXPECT_EQ(k.lockModes(), 8);
    UiKeyEvent e;
    e.physicalKey = hid::kControlLeft;
    k.onKeyEvent(e);
    // A repeat keeps Control held; only the up releases it.
    e.kind = UiKeyEvent::Kind::repeat;
    k.onKeyEvent(e);
    EXPECT_TRUE(k.state().controlPressed());
    e.kind = UiKeyEvent::Kind::up;
    k.onKeyEvent(e);
    EXPECT_FALSE(k.state().controlPressed());
}

TEST(KeyCodes, NativeScanCodesToUsages)
{
    struct Case {
        const char* name;
        std::uint32_t scanCode;
        std::uint32_t usage;
    };
    // X11 key codes: evdev + 8.
    const Case cases[] = {
        {"a", 38, 0x70004},          {"escape", 9, 0x70029},          {"left control", 37, 0x700E0},
        {"right control", 105, 0x700E4}, {"left GUI", 133, 0x700E3}, {"right GUI", 134, 0x700E7},
        {"volume up", 123, 0xC00E9}, {"F12", 96, 0x70045},            {"keypad enter", 104, 0x70058},
        {"arrow up", 111, 0x70052}, {"unknown", 3, 0},               {"below the offset", 2, 0},
    };
    // Codes with no mapping, including those below the offset of 8, give 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usbHidFromNativeScanCode(c.scanCode), c.usage);
    }
    EXPECT_TRUE(isLeftShiftScanCode(50));
}

TEST(KeyCodes, ToolkitEventsBecomeUiKeyEvents)
{
    // Scan code 38 maps to usage 0x70004 as in the table above, and the text is kept.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    const auto a = uiKeyEventFrom(down);
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(a->isDown());
    EXPECT_EQ(a->physicalKey, 0x70004u);
    EXPECT_EQ(a->character, QStringLiteral("a"));

    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"), true);
    EXPECT_EQ(uiKeyEventFrom(repeat)->kind, UiKeyEvent::Kind::repeat);
    // An auto-repeated release yields no event, while an auto-repeated press becomes a repeat.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"), true);
    EXPECT_FALSE(uiKeyEventFrom(repeatRelease).has_value());

    // With Control held the control character is dropped, leaving the character empty.
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, 38, 0, 0, QStringLiteral("\x01"));
    EXPECT_EQ(uiKeyEventFrom(ctrlA)->character, QString());

    // Code 105 sets the logical key to the right Control, although the Qt key does not tell the
    // two sides apart.
    QKeyEvent rightCtrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 105, 0, 0);
    const auto ctrl = uiKeyEventFrom(rightCtrlUp);
    EXPECT_TRUE(ctrl->isUp());
    EXPECT_EQ(ctrl->logicalKey, LogicalKey::controlRight);
    QKeyEvent altGr(QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier, 108, 0, 0);
    EXPECT_EQ(uiKeyEventFrom(altGr)->logicalKey, LogicalKey::altGraph);
}
