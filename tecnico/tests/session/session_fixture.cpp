/*
 * Records what each session's event stream delivers into a shared StreamLog and gives tests waits
 * over those records. SetUp writes the scenario file, makes window context 1 "remote" and
 * initializes its platform FFI. open() adds a session and then starts it, and start() launches
 * consume(), which appends every item to the log until the stream ends or throws. TearDown resets
 * the StandIn stores and waits until every log is marked ended before it destroys the context, so
 * no reader is still running when the window goes.
 */
#include "session_fixture.h"

#include "common/platform_model.h"
#include "standin.h"
#include "wait_for.h"

using talvoren::EventToUI;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace sessiontest {

// In "222" the cancel_msgbox tag is the message box's type, title, text and empty link joined by
// hyphens. "off" is offline, and "333" reports a display of size 0 × 0.
const QByteArray SessionTest::kScenario = R"({
  "peers": {
    "111": {"hostname": "pc-111", "username": "ana", "platform": "Windows", "version": "1.3.2",
            "displays": [{"width": 64, "height": 48}, {"x": 64, "width": 32, "height": 16}],
            "frame_interval_ms": 0},
    "222": {"password": "s3cret", "displays": [{"width": 8, "height": 8}], "frame_interval_ms": 0,
            "events": [{"name": "msgbox", "type": "custom-nocancel", "title": "Note", "text": "Hello", "link": ""},
                       {"name": "cancel_msgbox", "tag": "custom-nocancel-Note-Hello-"}]},
    "333": {"displays": [{"width": 0, "height": 0}], "frame_interval_ms": 0},
    "fs": {"platform": "Linux", "frame_interval_ms": 0},
    "pm": {"privacy_mode": true, "frame_interval_ms": 0},
    "off": {"offline": true},
    "timed": {"displays": [{"width": 8, "height": 4}], "frame_interval_ms": 20}
  }
})";

QList<QJsonObject> StreamLog::events(const QString& name) const
{
    QList<QJsonObject> out;
    for (const auto& item : items) {
        if (const auto* e = item.as<EventToUI::Event>()) {
            // Items whose text is not a JSON object give an empty object, so they match only an
            // empty name.
            const QJsonObject o = QJsonDocument::fromJson(e->field0.toUtf8()).object();
            if (o.value(QStringLiteral("name")).toString() == name) {
                out << o;
            }
        }
    }
    return out;
}

QStringList StreamLog::eventNames() const
{
    QStringList out;
    for (const auto& item : items) {
        if (const auto* e = item.as<EventToUI::Event>()) {
            const QJsonDocument doc = QJsonDocument::fromJson(e->field0.toUtf8());
            // Text that is not a JSON object is listed as it stands, so closing texts still appear
            // among the names.
            out << (doc.isObject() ? doc.object().value(QStringLiteral("name")).toString() : e->field0);
        }
    }
    return out;
}

int StreamLog::rgbaCount(int display) const
{
    int n = 0;
    for (const auto& item : items) {
        // Counts frames of the given display only. A display index that does not exist gives 0.
        if (const auto* r = item.as<EventToUI::Rgba>(); r && r->field0 == display) {
            ++n;
        }
    }
    return n;
}

QList<EventToUI::Cursor> StreamLog::cursors() const
{
    QList<EventToUI::Cursor> out;
    for (const auto& item : items) {
        if (const auto* c = item.as<EventToUI::Cursor>()) {
            out << *c;
        }
    }
    return out;
}

// The stream and the log are taken by value, so the coroutine keeps both alive after start() has
// returned.
QCoro::Task<void> consume(QCoro::AsyncGenerator<EventToUI> stream, std::shared_ptr<StreamLog> log)
{
    try {
        QCORO_FOREACH (const EventToUI& item, stream) {
            log->items << item;
        }
    } catch (const std::exception& e) {
        // A throwing stream still ends up marked ended. Only the text of the exception is kept.
        log->error = QString::fromUtf8(e.what());
    }
    log->ended = true;
}

void SessionTest::SetUp()
{
    m_scenario = std::make_unique<testsupport::ScenarioFile>(kScenario);
    m_ctx = std::make_unique<WindowContext>(1, QStringLiteral("remote"));
    waitForTask(m_ctx->platformFFI().init(QStringLiteral("remote")));
}

void SessionTest::TearDown()
{
    // Closing every session ends every stream; the readers finish before the window goes.
    testsupport::StandIn::resetWithEmptyStores();
    for (const auto& log : m_logs) {
        EXPECT_TRUE(spinUntil([&] { return log->ended; }));
    }
    // Only after every reader has ended.
    m_ctx.reset();
    m_scenario.reset();
}

QString SessionTest::add(const QUuid& id, const QString& peer, Kind kind, const QString& password)
{
    // Only the kind flags and the password vary; every other argument is fixed.
    return api().sessionAddSync(id, peer, kind.fileTransfer, kind.viewCamera, kind.portForward, kind.rdp,
                                kind.terminal, QString(), false, password, false, std::nullopt, QString());
}

std::shared_ptr<StreamLog> SessionTest::open(const QUuid& id, const QString& peer, Kind kind, const QString& password)
{
    // An empty answer means the session was added.
    EXPECT_EQ(add(id, peer, kind, password), QString());
    return start(id, peer);
}

std::shared_ptr<StreamLog> SessionTest::start(const QUuid& id, const QString& peer, std::optional<QList<int>> displays)
{
    auto log = std::make_shared<StreamLog>();
    // Registered before the stream starts, so TearDown waits for it even if the test fails early.
    m_logs << log;
    // The returned task is not kept; the log is the only record of the stream.
    consume(displays ? api().sessionStartWithDisplays(id, peer, *displays) : api().sessionStart(id, peer), log);
    return log;
}

QJsonObject SessionTest::waitEvent(const StreamLog& log, const QString& name, int n, int timeoutMs)
{
    // n is 0-based, so n = 1 waits for two events of that name. On a timeout it returns an empty
    // object and lists every event name seen.
    const bool seen = spinUntil([&] { return log.events(name).size() > n; }, timeoutMs);
    EXPECT_TRUE(seen) << "no event " << name.toStdString() << " #" << n << "; got "
                      << log.eventNames().join(QLatin1Char(',')).toStdString();
    return seen ? log.events(name).at(n) : QJsonObject();
}

void SessionTest::waitRgba(const StreamLog& log, int display, int count)
{
    EXPECT_TRUE(spinUntil([&] { return log.rgbaCount(display) >= count; }))
        << "display " << display << ": " << log.rgbaCount(display) << " of " << count << " frames";
}

void SessionTest::firstFrame(const QUuid& id, const StreamLog& log, int display)
{
    waitEvent(log, "peer_info");
    // Checks that the frame timer ticked at least once, between the peer information and the first
    // frame.
    EXPECT_GE(testsupport::StandIn::tick(id), 1);
    waitRgba(log, display, 1);
}

} // namespace sessiontest
