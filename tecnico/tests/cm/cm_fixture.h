// A connection-manager window on the real stand-in engine: the scenario, a virtual clock, a
// recording of what it asked of the window system, and its global bundle.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

#include "common/object_registry.h"
#include "common/platform_model.h"
#include "common/state_model.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "desktop/pages/server_page.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "scenario_file.h"
#include "standin.h"
#include "virtual_clock.h"
#include "wait_for.h"

namespace cmtest {

// What the models asked of the window system, one line each ("show", "frame 700x490", ...).
class RecordingOperations final : public WindowOperations {
public:
    explicit RecordingOperations(QStringList* log) : m_log(log) {}
    void setFullscreen(int, bool) override {}
    void show(int) override { *m_log << QStringLiteral("show"); }
    void hide(int) override { *m_log << QStringLiteral("hide"); }
    void focus(int) override { *m_log << QStringLiteral("focus"); }
    void minimize(int) override { *m_log << QStringLiteral("minimize"); }
    void close(int) override { *m_log << QStringLiteral("close"); }
    bool isMinimized(int) override { return minimized; }
    double opacity(int) override { return m_opacity; }
    void setOpacity(int, double opacity) override
    {
        m_opacity = opacity;
        *m_log << QStringLiteral("opacity %1").arg(opacity);
    }
    void setAlwaysOnTop(int, bool onTop) override { *m_log << QStringLiteral("on top %1").arg(onTop); }
    std::optional<QRect> frame(int) override { return std::nullopt; }
    void setFrame(int, const QRect& frame) override
    {
        *m_log << QStringLiteral("frame %1x%2").arg(frame.width()).arg(frame.height());
    }
    void setTitle(int, const QString& title) override { *m_log << QStringLiteral("title ") + title; }

    bool minimized = false;

private:
    QStringList* m_log;
    double m_opacity = 1.0;
};

class CmWindow {
public:
    explicit CmWindow(const QByteArray& scenario = "{}", QString kind = QStringLiteral("cm"),
                      const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : m_scenario(scenario)
        , ctx(0, std::move(kind))
    {
        if (setUp) {
            setUp(overrides);
        }
        ctx.platformFFI().createEngineApi(overrides.lookup());
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        ctx.setClock(std::move(owned));
        auto ops = std::make_unique<RecordingOperations>(&windowLog);
        operations = ops.get();
        ctx.stateGlobal().setWindowOperations(std::move(ops));
        // As the start-up leaves it: shown.
        ctx.stateGlobal().setCmReadyToShow(true);
        global = ctx.registry().adopt(std::make_unique<FFI>(ctx));
    }

    talvoren::TalvorenImpl& engine() { return ctx.engine(); }
    ServerModel& server() { return global->serverModel; }
    ChatModel& chat() { return global->chatModel; }

    // Runs due timers, then lets the engine's answers arrive until the condition holds.
    template <typename Pred>
    bool advanceUntil(qint64 ms, Pred pred, int timeoutMs = 5000)
    {
        clock->advance(ms);
        return testsupport::spinUntil(pred, timeoutMs);
    }

    // A client the stand-in holds from now on; the window hears of it as "add_connection" does.
    static QJsonObject client(int id, const QString& peer, bool authorized, QJsonObject more = {})
    {
        QJsonObject c{{"id", id},
                      {"authorized", authorized},
                      {"is_file_transfer", false},
                      {"is_view_camera", false},
                      {"port_forward", ""},
                      {"name", "User " + peer},
                      {"peer_id", peer},
                      {"keyboard", true},
                      {"clipboard", true},
                      {"audio", true},
                      {"file", true},
                      {"restart", true},
                      {"recording", false},
                      {"block_input", false},
                      {"disconnected", false},
                      {"from_switch", false},
                      {"in_voice_call", false},
                      {"incoming_voice_call", false}};
        for (auto it = more.begin(); it != more.end(); ++it) {
            c.insert(it.key(), it.value());
        }
        return c;
    }
    static QByteArray text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

    // Adds the client to the stand-in's list and hands the window its "add_connection".
    int connect(const QJsonObject& c)
    {
        const int id = testsupport::StandIn::hook<int32_t (*)(const char*)>("test_cm_add_client")(text(c).constData());
        QJsonObject held = c;
        held.insert("id", id);
        server().addConnection(QJsonObject{{"name", "add_connection"}, {"client", QString::fromUtf8(text(held))}});
        return id;
    }
    // The stand-in's client leaves (close) or ends (not close); the window hears "on_client_remove".
    void remove(int id, bool close)
    {
        testsupport::StandIn::hook<bool (*)(int32_t, bool)>("test_cm_remove_client")(id, close);
        server().onClientRemove(QJsonObject{{"name", "on_client_remove"},
                                            {"id", QString::number(id)},
                                            {"close", close ? "true" : "false"}});
    }
    static void setClickTime(double ms) { testsupport::StandIn::hook<void (*)(double)>("test_set_click_time")(ms); }
    static QJsonObject cmState() { return testsupport::StandIn::state().value("cm").toObject(); }

private:
    testsupport::ScenarioFile m_scenario;

public:
    testsupport::EngineOverrides overrides{talvoren::TalvorenWire::libraryLookup(testsupport::StandIn::library())};
    WindowContext ctx;
    testsupport::VirtualClock* clock = nullptr;
    RecordingOperations* operations = nullptr;
    QStringList windowLog;
    FFI* global = nullptr;
};

// The connection-manager page in a 300 × 490 host on that window.
struct CmPage {
    explicit CmPage(const QByteArray& scenario = "{}")
        : w(scenario)
    {
        host.resize(300, 490);
        host.show();
        page = new DesktopServerPage(w.ctx, &host);
        page->resize(300, 490);
        page->show();
        // The page's first read of the client list comes back before a test's client connects.
        testsupport::StandIn::flushPosts();
        QCoreApplication::processEvents();
    }
    QPushButton* button(const ClientPtr& c, const QString& key)
    {
        QWidget* card = w.server().tabController().widget(QString::number(c->id));
        return card ? card->findChild<QPushButton*>("cmButton_" + key) : nullptr;
    }
    // Clicks the button, then lets the guard's 120 ms pass.
    void tap(QPushButton* b)
    {
        const int pending = w.clock->pendingCount();
        QTest::mouseClick(b, Qt::LeftButton);
        if (testsupport::spinUntil([&] { return w.clock->pendingCount() > pending; }, 2000)) {
            w.clock->advance(120);
        }
    }

    CmWindow w;
    QWidget host;
    DesktopServerPage* page = nullptr;
};

} // namespace cmtest
