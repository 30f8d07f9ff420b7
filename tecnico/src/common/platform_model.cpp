/*
 * Holds a window's link to the engine library. init opens the library through a replaceable
 * opener, binds the raw frame function and the optional sink pair, builds the engine API object
 * and starts the global event stream before the engine's start-up calls. Each streamed text is
 * parsed as a JSON object and passed to the handlers registered under its "name", or to the
 * fallback when none takes it. The API object must exist before ffiBind, the stream or the frame
 * forwarders are used.
 */
#include "common/platform_model.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>
#include <QSysInfo>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <coroutine>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/window_context.h"
#include "generated_bridge/engine_call_error.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/native_model.h"
#include "common/stream_loop.h"
#include "native/build_number.h"
#include "ondaro_version.h"

Q_LOGGING_CATEGORY(lcPlatform, "ondaro.platform")

namespace {

// A text from the C allocator, released whatever the engine answers.
struct CText {
    // Takes ownership of t, which may be null; r must match the allocator that produced it.
    CText(char* t, void (*r)(void*))
        : text(t)
        , release(r)
    {
    }
    char* text;
    void (*release)(void*);
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;
    ~CText()
    {
        if (text) {
            release(text);
        }
    }
};

} // namespace

PlatformFFI::PlatformFFI(WindowContext& context)
    : m_context(context)
    , m_opener([] { return talvoren::TalvorenWire::libraryLookup(openEngineLibrary()); })
    , m_allocator{&std::malloc, &std::free}
{
}

PlatformFFI::~PlatformFFI()
{
    // The stream first: it closes its port while the engine API object still exists.
    m_streamLoop.reset();
    // Both are gone before the body ends, ahead of the handler registry and the fallback, which
    // are destroyed afterwards.
    m_ffiBind.reset();
}

talvoren::TalvorenImpl& PlatformFFI::ffiBind() const
{
    if (!m_ffiBind) {
        throw std::logic_error("Field '_ffiBind' has not been initialized.");
    }
    return *m_ffiBind;
}

talvoren::TalvorenImpl& PlatformFFI::createEngineApi(talvoren::TalvorenWire::Lookup lookup)
{
    auto platform = std::make_unique<talvoren::TalvorenPlatform>(
        this, std::make_unique<talvoren::TalvorenWire>(std::move(lookup)));
    m_ffiBind = std::make_unique<talvoren::TalvorenImpl>(std::move(platform));
    return *m_ffiBind;
}

QCoro::Task<void> PlatformFFI::init(QString kind)
{
    m_appType = kind;
    // Outside every guard: without the library the window cannot start.
    const talvoren::TalvorenWire::Lookup lookup = m_opener();
    m_lookup = lookup;
    qCDebug(lcPlatform).noquote() << "initializing FFI " + kind;

    // Checked after every await, so a window destroyed while the engine answers ends the coroutine
    // without touching members or the context.
    QPointer<PlatformFFI> self(this);
    try {
        // A null lookup gives a null fetcher and the same failure, which the catch below only
        // logs; the API object and the stream are then never created.
        auto fetcher = reinterpret_cast<RgbaFetcher>(lookup ? lookup("session_get_rgba") : nullptr);
        if (!fetcher) {
            throw talvoren::EngineCallError(QString::fromLatin1(talvoren::errc::kInvalidArgument),
                                            QStringLiteral("Failed to lookup symbol 'session_get_rgba'"));
        }
        m_rgbaFetcher = fetcher;
        m_sinkOpen = reinterpret_cast<SinkOpen>(lookup("dz_pixelbuffer_sink_open"));
        m_sinkClose = reinterpret_cast<SinkClose>(lookup("dz_pixelbuffer_sink_close"));
        // The sinks are kept only as a pair: if either symbol is missing, both stay null.
        if (!m_sinkOpen || !m_sinkClose) {
            m_sinkOpen = nullptr;
            m_sinkClose = nullptr;
        }

        m_documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // An empty path is only warned about; mainInit then receives the empty string.
        if (m_documentsDir.isEmpty()) {
            qCWarning(lcPlatform).noquote() << "Failed to get documents directory: no documents folder is known";
        }

        auto& api = createEngineApi(lookup);
        // Needs the API object just created, because it goes through ffiBind.
        startGlobalEventStream();

        QString device = QStringLiteral("unknown");
        // A failure here keeps "unknown" as the device and skips the build number, without
        // stopping start-up.
        try {
            m_context.setWindowsBuildNumber(getWindowsTargetBuildNumber());
            if (const QString host = QSysInfo::machineHostName(); !host.isEmpty()) {
                device = host;
            }
        } catch (const std::exception& e) {
            qCWarning(lcPlatform).noquote() << "get windows device info failed: " + QString::fromUtf8(e.what());
        }
        qCDebug(lcPlatform).noquote() << "_appType:" + kind + ",info1-id:" + device + ",info2-name:" + device +
                                             ",dir:" + m_documentsDir;

        if (kind == QLatin1String("cm")) {
            co_await api.cmInit();
            if (!self) {
                co_return;
            }
        }
        co_await api.mainDeviceId(device);
        if (!self) {
            co_return;
        }
        co_await api.mainDeviceName(device);
        if (!self) {
            co_return;
        }
        co_await api.mainSetHomeDir();
        if (!self) {
            co_return;
        }
        co_await api.mainInit(m_documentsDir);
    } catch (const std::exception& e) {
        qCWarning(lcPlatform).noquote() << "initialize failed: " + QString::fromUtf8(e.what());
    }
    // Runs after success and after a logged failure, but only while the object lives, since
    // m_context is reached through it.
    if (self) {
        m_context.setAppVersion(getVersion());
    }
}

void PlatformFFI::startGlobalEventStream()
{
    // Only a remote-desktop window tells the engine its id.
    const QString appType = m_appType == QLatin1String("remote")
                                ? QStringLiteral("remote,%1").arg(m_context.windowId())
                                : m_appType;
    // The hub reacts neither to an error of the stream nor to its end.
    auto onEnd = [](std::exception_ptr failure) {
        if (!failure) {
            return;
        }
        // Only std::exception messages are logged; anything else is swallowed.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            qCDebug(lcPlatform).noquote() << "global event stream ended: " + QString::fromUtf8(e.what());
        } catch (...) {
        }
    };
    // Example: a "remote" window whose id is 3 opens the stream as "remote,3". Each text goes to
    // handleEvent with a guarded pointer, which drops texts that arrive after destruction.
    m_streamLoop = std::make_unique<StreamLoop>(consumeStream<QString>(
        std::make_shared<StreamLoopState>(), ffiBind().startGlobalEventStream(appType),
        [self = QPointer<PlatformFFI>(this)](QString text) { handleEvent(self, std::move(text)); }, onEnd));
}

QCoro::Task<void> PlatformFFI::handleEvent(QPointer<PlatformFFI> self, QString text)
{
    if (!self) {
        co_return;
    }
    try {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        // Parse failures and non-object documents become exceptions so that the single catch below
        // logs them; a handler's exception lands there too.
        if (error.error != QJsonParseError::NoError) {
            throw std::runtime_error(
                QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset).toStdString());
        }
        if (!doc.isObject()) {
            throw std::runtime_error("the event is not a JSON object");
        }
        const QJsonObject event = doc.object();
        const bool handled = co_await self->tryHandle(event);
        // self is checked again because the handlers may have destroyed the object. The fallback
        // is copied first, so replacing it during the await does not destroy the running function.
        if (!handled && self && self->m_fallback) {
            const EventHandler fallback = self->m_fallback;
            co_await fallback(event);
        }
    } catch (const std::exception& e) {
        qCWarning(lcPlatform).noquote() << "json.decode fail(): " + QString::fromUtf8(e.what());
    } catch (...) {
        qCWarning(lcPlatform).noquote() << "json.decode fail(): unknown error";
    }
}

PlatformFFI::HandlerGroup* PlatformFFI::findGroup(const QString& eventName)
{
    for (auto& group : m_registry) {
        if (group.eventName == eventName) {
            return &group;
        }
    }
    return nullptr;
}

bool PlatformFFI::registerEventHandler(const QString& eventName, const QString& handlerId, EventHandler handler,
                                       bool replace)
{
    qCDebug(lcPlatform).noquote() << "registerEventHandler " + eventName + " " + handlerId;
    HandlerGroup* group = findGroup(eventName);
    if (!group) {
        // A new name gets its own group at the end of the registry, holding just this handler.
        m_registry.append({eventName, {{handlerId, std::move(handler)}}});
        return true;
    }
    for (auto& entry : group->handlers) {
        if (entry.first == handlerId) {
            // With replace unset, the call fails and the old handler stays.
            if (!replace) {
                return false;
            }
            entry.second = std::move(handler);
            return true;
        }
    }
    group->handlers.append({handlerId, std::move(handler)});
    return true;
}

void PlatformFFI::unregisterEventHandler(const QString& eventName, const QString& handlerId)
{
    qCDebug(lcPlatform).noquote() << "unregisterEventHandler " + eventName + " " + handlerId;
    if (HandlerGroup* group = findGroup(eventName)) {
        // Removes every entry with this id; the group itself stays even when left empty.
        group->handlers.removeIf([&](const auto& entry) { return entry.first == handlerId; });
    }
}

void PlatformFFI::setEventCallback(EventHandler callback)
{
    m_fallback = std::move(callback);
}

QCoro::Task<bool> PlatformFFI::tryHandle(QJsonObject event)
{
    const QJsonValue name = event.value(QLatin1String("name"));
    const HandlerGroup* group = name.isString() ? findGroup(name.toString()) : nullptr;
    // A missing or non-string name, an unknown name and an emptied group all report unhandled,
    // which lets handleEvent try the fallback.
    if (!group || group->handlers.isEmpty()) {
        co_return false;
    }
    // A handler may change the registry, or end the window; this event keeps its handlers.
    const HandlerList handlers = group->handlers;
    // Awaited one at a time in registration order; a throwing handler stops the rest, and its
    // exception reaches handleEvent.
    for (const auto& entry : handlers) {
        co_await entry.second(event);
    }
    co_return true;
}

QString PlatformFFI::getVersion()
{
    return QStringLiteral(ONDARO_VERSION);
}

QString PlatformFFI::translate(const QString& name, const QString& locale)
{
    return ffiBind().translate(name, locale);
}

QCoro::Task<bool> PlatformFFI::invokeMethod(const QString& method, const QVariant& arguments)
{
    Q_UNUSED(method)
    Q_UNUSED(arguments)
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The zero-length sleep moves completion to a later turn of the event loop.
    co_return false;
}

quint64 PlatformFFI::getRgbaSize(const QUuid& sessionId, int display)
{
    return ffiBind().sessionGetRgbaSize(sessionId, static_cast<quint64>(display));
}

std::optional<std::span<const uint8_t>> PlatformFFI::getRgba(const QUuid& sessionId, int display, size_t size)
{
    if (!m_rgbaFetcher) {
        return std::nullopt;
    }
    // The 36-character form, NUL-terminated.
    const QByteArray id = sessionId.toByteArray(QUuid::WithoutBraces);
    // Room for the 36 characters plus the NUL that QByteArray keeps after its data; CText returns
    // the buffer to the allocator's release when this function leaves, on every path.
    const CText text{static_cast<char*>(m_allocator.allocate(size_t(id.size()) + 1)), m_allocator.release};
    if (!text.text) {
        throw std::bad_alloc();
    }
    std::memcpy(text.text, id.constData(), size_t(id.size()) + 1);
    const uint8_t* data = m_rgbaFetcher(text.text, display);
    if (!data) {
        return std::nullopt;
    }
    // The span's length is the caller's size as given; the bytes stay in the engine's buffer and
    // are not copied.
    return std::span<const uint8_t>(data, size);
}

void PlatformFFI::nextRgba(const QUuid& sessionId, int display)
{
    ffiBind().sessionNextRgba(sessionId, static_cast<quint64>(display));
}

void PlatformFFI::registerPixelbufferTexture(const QUuid& sessionId, int display, quint64 address)
{
    ffiBind().sessionRegisterPixelbufferTexture(sessionId, static_cast<quint64>(display), address);
}

void PlatformFFI::registerGpuTexture(const QUuid& sessionId, int display, quint64 address)
{
    ffiBind().sessionRegisterGpuTexture(sessionId, static_cast<quint64>(display), address);
}
