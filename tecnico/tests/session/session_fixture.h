#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "common/window_context.h"
#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/talvoren_impl.h"
#include "scenario_file.h"

namespace sessiontest {

// What a session's stream delivered so far.
struct StreamLog {
    QList<talvoren::EventToUI> items;
    bool ended = false;
    QString error;

    // The event objects of that name, in order.
    QList<QJsonObject> events(const QString& name) const;
    // Names of the event items in order ("close" for the closing text).
    QStringList eventNames() const;
    int rgbaCount(int display) const;
    QList<talvoren::EventToUI::Cursor> cursors() const;
};

// Reads the stream into the log until it ends.
QCoro::Task<void> consume(QCoro::AsyncGenerator<talvoren::EventToUI> stream, std::shared_ptr<StreamLog> log);

// The kind of connection of a new session; all false is remote control.
struct Kind {
    bool fileTransfer = false;
    bool viewCamera = false;
    bool portForward = false;
    bool rdp = false;
    bool terminal = false;
};

// A remote-desktop window on the real stand-in with a scenario of simulated peers.
class SessionTest : public ::testing::Test {
protected:
    // 111: two displays, no password. 222: a password and scripted events. 333: a display of
    // size 0. "fs": file transfer. "pm": can hide its screen (privacy mode). "timed": one display and a frame every 20 ms. Frames of
    // the others only on test_session_tick.
    static const QByteArray kScenario;

    void SetUp() override;
    void TearDown() override;

    talvoren::TalvorenImpl& api() { return m_ctx->engine(); }
    WindowContext& ctx() { return *m_ctx; }

    // session_add_sync with the defaults of a new connection; the answer.
    QString add(const QUuid& id, const QString& peer, Kind kind = {}, const QString& password = {});
    // Adds and starts a session and returns its stream's log.
    std::shared_ptr<StreamLog> open(const QUuid& id, const QString& peer, Kind kind = {},
                                    const QString& password = {});
    std::shared_ptr<StreamLog> start(const QUuid& id, const QString& peer,
                                     std::optional<QList<int>> displays = std::nullopt);

    // Waits for the n-th event of that name (0-based).
    QJsonObject waitEvent(const StreamLog& log, const QString& name, int n = 0, int timeoutMs = 5000);
    // Waits until `count` frames of the display were announced.
    void waitRgba(const StreamLog& log, int display, int count);
    // The display's first frame: after the peer information, on the frame timer's first tick.
    void firstFrame(const QUuid& id, const StreamLog& log, int display = 0);

    std::unique_ptr<testsupport::ScenarioFile> m_scenario;
    std::unique_ptr<WindowContext> m_ctx;
    QList<std::shared_ptr<StreamLog>> m_logs;
};

} // namespace sessiontest
