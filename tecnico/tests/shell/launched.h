/*
 * Launches one window through runWindow for a test and waits up to 10000 on spinUntil for the
 * launch to finish, keeping the scenario file alive for the whole launch. The prepare callback
 * runs inside runWindow before the window starts. It installs engine overrides, a recording
 * WindowOperations and the fake system theme into the window's context. RecordingOperations logs
 * each window request by name and tracks its own maximised flag. FakeSystemTheme lets a test flip
 * `dark` and emit the source's change itself.
 */
#pragma once

#include <QStringList>

#include <memory>

#include "app/run_window.h"
#include "utils/shell_window.h"
#include "common/window_context.h"
#include "engine_overrides.h"
#include "common/platform_model.h"
#include "common/state_model.h"
#include "native/system_theme.h"
#include "scenario_file.h"
#include "standin.h"
#include "common/window_operations.h"
#include "wait_for.h"

namespace shelltest {

// Records what the tab host asks of its window and keeps a maximised flag of its own.
struct RecordingOperations final : WindowOperations {
    // Fullscreen requests are neither logged nor stored, so `calls` never holds an entry for them.
    void setFullscreen(int, bool) override {}
    void maximize(int) override
    {
        calls << QStringLiteral("maximize");
        maximized = true;
    }
    void unmaximize(int) override
    {
        calls << QStringLiteral("unmaximize");
        maximized = false;
    }
    // Answers from the flag that maximize and unmaximize set, so the reported state follows only
    // the logged calls and not a real window.
    bool isMaximized(int) override { return maximized; }
    void minimize(int) override { calls << QStringLiteral("minimize"); }
    void show(int) override { calls << QStringLiteral("show"); }
    void hide(int) override { calls << QStringLiteral("hide"); }
    void focus(int) override { calls << QStringLiteral("focus"); }
    void close(int) override { calls << QStringLiteral("close"); }
    QStringList calls;
    bool maximized = false;
};

class FakeSystemTheme final : public SystemThemeSource {
public:
    bool isDark() const override { return dark; }
    bool dark = false;
};

// One launch of a window on the stand-in, with its scenario, and the engine's calls answered or
// watched as `setUp` chooses (then the only window with overrides); `recording` puts a recording
// WindowOperations in place.
class Launched {
public:
    Launched(QStringList args, const QByteArray& scenario,
             const std::function<void(testsupport::EngineOverrides&)>& setUp = {}, bool recording = false)
        : m_scenario(scenario)
    {
        if (setUp) {
            overrides = std::make_unique<testsupport::EngineOverrides>(
                talvoren::TalvorenWire::libraryLookup(testsupport::StandIn::library()));
            setUp(*overrides);
        }
        running = runWindow(std::move(args), RunOptions{.prepare = [this, recording](WindowContext& ctx) {
                                // The opener captures a raw pointer; the overrides outlive the
                                // window because `running`, declared after `overrides`, is
                                // destroyed first.
                                if (overrides) {
                                    auto* o = overrides.get();
                                    ctx.platformFFI().setLibraryOpener([o] { return o->lookup(); });
                                }
                                if (recording) {
                                    auto ops = std::make_unique<RecordingOperations>();
                                    // Ownership moves into the context's state, so `operations` is
                                    // a non-owning pointer that stays null unless `recording` is
                                    // true.
                                    operations = ops.get();
                                    ctx.stateGlobal().setWindowOperations(std::move(ops));
                                }
                                // The fake theme is passed by address and outlives the window for
                                // the same reason of declaration order.
                                ctx.theme().setSystemThemeSource(&system);
                            }});
        // Stays false if the launch did not finish in time, so tests assert it before touching the
        // window or context.
        finished = testsupport::spinUntil([this] { return running->finished(); }, 10000);
    }

    WindowContext& ctx() const { return running->context(); }
    ShellWindow* window() const { return running->window(); }

private:
    testsupport::ScenarioFile m_scenario;

public:
    FakeSystemTheme system;
    std::unique_ptr<testsupport::EngineOverrides> overrides;
    RecordingOperations* operations = nullptr;
    std::unique_ptr<RunningWindow> running;
    bool finished = false;
};

} // namespace shelltest
