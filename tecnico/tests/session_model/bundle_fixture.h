// A remote-desktop window on the stand-in whose session registrations are recorded, and the
// session bundles a test makes in it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <list>
#include <memory>

#include "common/shared_state.h"
#include "common/window_context.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "common/platform_model.h"
#include "scenario_file.h"
#include "standin.h"
#include "wait_for.h"

namespace bundletest {

// Answers the window calls a session makes and records them.
class FakeWindowServices final : public SessionWindowServices {
public:
    struct Call {
        int windowId;
        QString method;
        QString argument;
    };
    QList<Call> calls;
    QStringList closed;
    std::function<std::optional<QString>(const Call&)> reply = [](const Call&) { return std::nullopt; };

    QCoro::Task<std::optional<QString>> callWindow(int windowId, QString method, QString argument) override
    {
        calls << Call{windowId, method, argument};
        std::optional<QString> answer = reply(calls.last());
        co_return std::optional<QString>(answer);
    }
    void closeConnection(const QString& peerId) override { closed << peerId; }
};

// The placeholder logs of the bundle's models, in the bundle's order.
inline QList<PlaceholderLog*> placeholderLogs(FFI& ffi)
{
    return {&ffi.placeholderCalls,
            &ffi.ffiModel.placeholderCalls};
}

// Every placeholder call of the bundle's models, model by model.
inline QStringList placeholderMembers(FFI& ffi)
{
    QStringList out;
    for (const PlaceholderLog* log : placeholderLogs(ffi)) {
        out << log->members();
    }
    return out;
}

inline void clearPlaceholderCalls(FFI& ffi)
{
    for (PlaceholderLog* log : placeholderLogs(ffi)) {
        log->clear();
    }
}

class BundleTest : public ::testing::Test {
protected:
    // "111": two displays; "333": a display of size 0. Frames only on a tick.
    static constexpr const char* kScenario = R"({
      "peers": {
        "111": {"platform": "Windows", "displays": [{"width": 16, "height": 8}, {"x": 16, "width": 8, "height": 8}],
                "frame_interval_ms": 0},
        "333": {"displays": [{"width": 0, "height": 0}], "frame_interval_ms": 0}
      }
    })";

    void SetUp() override
    {
        m_scenario = std::make_unique<testsupport::ScenarioFile>(scenario());
        for (const char* f : {"session_add_sync", "session_add_existed_sync", "session_start",
                              "session_start_with_displays", "session_close", "session_next_rgba"}) {
            overrides.watch(f);
        }
        m_ctx = std::make_unique<WindowContext>(1, QStringLiteral("remote"));
        m_ctx->launch().currentDesktopType = DesktopType::remote;
        m_ctx->platformFFI().setLibraryOpener([this] { return overrides.lookup(); });
        testsupport::waitForTask(m_ctx->platformFFI().init(QStringLiteral("remote")));
        m_ctx->registry().put<SessionWindowServices>(&services);
    }

    void TearDown() override
    {
        // Stores too: a peer option one test sets must not reach the next.
        testsupport::StandIn::resetWithEmptyStores();
        m_bundles.clear();
        m_ctx.reset();
        m_scenario.reset();
    }

    // The peers the stand-in plays; a fixture may bring its own.
    virtual const char* scenario() const { return kScenario; }

    WindowContext& ctx() { return *m_ctx; }

    FFI& bundle(std::optional<QUuid> sessionId = std::nullopt)
    {
        m_bundles.push_back(std::make_unique<FFI>(*m_ctx, sessionId));
        return *m_bundles.back();
    }

    // Everything the engine posted so far has reached the bundles.
    static void drain()
    {
        testsupport::StandIn::flushPosts();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // A connected session whose peer information arrived (no frame yet).
    FFI& started(const QString& peer)
    {
        initSharedStates(ctx(), peer);
        FFI& ffi = bundle();
        ffi.start(peer);
        EXPECT_TRUE(testsupport::spinUntil([&] { return ffi.ffiModel.pi.isSet; }));
        drain();
        return ffi;
    }

    testsupport::EngineOverrides overrides{talvoren::TalvorenWire::libraryLookup(testsupport::StandIn::library())};
    FakeWindowServices services;

private:
    std::unique_ptr<testsupport::ScenarioFile> m_scenario;
    std::unique_ptr<WindowContext> m_ctx;
    std::list<std::unique_ptr<FFI>> m_bundles;
};

} // namespace bundletest
