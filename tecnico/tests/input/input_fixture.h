/*
 * Builds an input model over a StandInWindow, with fake session and window objects whose fields
 * tests set directly, and records the engine calls the model makes. The constructor registers the
 * watched engine functions and canned answers. It then swaps in a virtual clock and points the
 * hardware keyboard's lock reader at the locks field. Only after that does it create the model, so
 * every dependency exists first. Tests drive the model, move time with advance, and read recorded
 * calls through calls, mouse and pointer, which first process pending events so queued sends are
 * counted.
 */
#pragma once

#include <QRect>

#include <memory>

#include "common/state_model.h"
#include "models/input/hardware_keyboard.h"
#include "models/input/input_model.h"
#include "standin_window.h"
#include "virtual_clock.h"
#include "wait_for.h"

namespace inputtest {

// Session facts the model reads through overridable getters. The defaults describe an open,
// controllable session with keyboard permission on a Windows peer of version 1.4.5, the lowest
// Windows version the relative-mouse tests accept. Shortcuts the model fires locally are appended
// to triggered instead of running.
struct FakeBundle final : InputBundle {
    bool closed = false;
    QString peer = QStringLiteral("123456789");
    bool keyboard = true;
    bool viewOnlyFlag = false;
    bool showCursor = false;
    bool camera = false;
    std::optional<QString> platform = QStringLiteral("Windows");
    QString version = QStringLiteral("1.4.5");
    QStringList triggered;

    bool isClosed() const override { return closed; }
    QString peerId() const override { return peer; }
    bool keyboardPerm() const override { return keyboard; }
    bool viewOnly() const override { return viewOnlyFlag; }
    bool showMyCursor() const override { return showCursor; }
    bool isViewCamera() const override { return camera; }
    std::optional<QString> peerPlatform() const override { return platform; }
    QString peerVersion() const override { return version; }
    void onShortcutTriggered(const QString& action) override { triggered << action; }
    std::optional<QRectF> displaysRect() const override { return displays; }
    CanvasCoords canvas() const override { return canvasCoords; }
    CursorModel* cursorModel() const override { return cursor; }

    // One 1920 × 1080 display shown at scale 1 from the view's top-left corner.
    std::optional<QRectF> displays = QRectF(0, 0, 1920, 1080);
    CanvasCoords canvasCoords;
    CursorModel* cursor = nullptr;
};

// A session window 1000 × 800 at (100, 50) whose view is 1000 × 770 at ratio 1: no side border,
// a 30-pixel title bar.
struct FakeWindow final : RelativeMouseWindow {
    // Each optional can be reset to make the window, its frame or its view absent; the
    // relative-mouse tests clear id to run without a window.
    std::optional<int> id = 1;
    std::optional<QRect> windowFrame = QRect(100, 50, 1000, 800);
    std::optional<View> view = View{1.0, QSizeF(1000, 770)};
    QStringList toasts;

    std::optional<int> windowId() override { return id; }
    std::optional<QRect> frame(int) override { return windowFrame; }
    std::optional<View> firstView() override { return view; }
    void toast(const QString& text, bool) override { toasts << text; }
};

// An input model on the stand-in with the calls it makes recorded, on a virtual clock.
class Fixture {
public:
    explicit Fixture(QString inputSource = QStringLiteral("Input source 2"))
        : window("{}", [this, inputSource](testsupport::EngineOverrides& o) {
            for (const char* f : {"session_handle_ui_key_event", "session_send_mouse", "session_send_pointer",
                                  "session_enter_or_leave", "set_cur_session_id", "session_input_key",
                                  "session_get_trackpad_speed"}) {
                o.watch(f);
            }
            o.answer("main_get_input_source", [inputSource](const auto&) { return dz::Value(inputSource.toStdString()); });
            // Both answers read the fields through this at call time, so a test may set clipAnswer
            // or warpAnswer after construction; warpAnswer false makes every cursor warp report
            // failure.
            o.answer("main_clip_cursor", [this](const auto&) { return dz::Value(clipAnswer); });
            o.answer("main_set_cursor_position", [this](const auto&) { return dz::Value(warpAnswer); });
        })
    {
        // The clock replaces the window's own before the model exists, so every timer the model
        // starts runs on virtual time moved only by advance.
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        window.ctx.setClock(std::move(owned));
        // The reader returns locks at each call, so setting locks after construction changes the
        // lock modes of later key events.
        HardwareKeyboard::of(window.ctx).setLockReader([this] { return locks; });
        input = std::make_unique<InputModel>(window.ctx, session, bundle, fakeWindow);
    }

    // The calls of one engine function, without the session id.
    std::vector<std::vector<std::string>> calls(const std::string& function)
    {
        QCoreApplication::processEvents();
        std::vector<std::vector<std::string>> out;
        for (auto c : window.overrides.calls(function)) {
            // Only a leading argument equal to this fixture's session id is dropped, so calls not
            // keyed by session keep their first argument.
            if (!c.empty() && c.front() == session.toString(QUuid::WithoutBraces).toStdString()) {
                c.erase(c.begin());
            }
            out.push_back(std::move(c));
        }
        return out;
    }
    // The messages sent with session_send_mouse, in order.
    std::vector<std::string> mouse()
    {
        std::vector<std::string> out;
        for (const auto& c : calls("session_send_mouse")) {
            out.push_back(c.at(0));
        }
        return out;
    }
    std::vector<std::string> pointer()
    {
        std::vector<std::string> out;
        for (const auto& c : calls("session_send_pointer")) {
            out.push_back(c.at(0));
        }
        return out;
    }
    void clear() { window.overrides.clearCalls(); }
    void advance(int ms)
    {
        // Time moves before events are processed, so timers due at the new time fire and send
        // within this call.
        clock->advance(ms);
        QCoreApplication::processEvents();
    }

    bool clipAnswer = true;
    bool warpAnswer = true;
    KeyLockState locks;
    const QUuid session = QUuid::createUuid();
    std::shared_ptr<FakeBundle> bundle = std::make_shared<FakeBundle>();
    std::shared_ptr<FakeWindow> fakeWindow = std::make_shared<FakeWindow>();
    testsupport::StandInWindow window;
    testsupport::VirtualClock* clock = nullptr;
    std::unique_ptr<InputModel> input;
};

// Builds a key event of one kind; the character defaults to empty and the logical key to other, as
// for keys without text such as modifiers.
inline UiKeyEvent key(UiKeyEvent::Kind kind, PhysicalKey physical, QString character = {},
                      LogicalKey logical = LogicalKey::other)
{
    UiKeyEvent e;
    e.kind = kind;
    e.physicalKey = physical;
    e.logicalKey = logical;
    e.character = std::move(character);
    return e;
}

} // namespace inputtest
