#pragma once

#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "generated_bridge/talvoren_wire.h"

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

class WindowContext;
struct dz_pixelbuffer_sink;

namespace talvoren {
class TalvorenImpl;
}

class StreamLoop;

// The window's platform object: opens the engine, owns the window's engine API object, reads
// the window's global event stream and routes each event by name, and gives sessions direct
// access to frame buffers. Owned by the window's WindowContext; never shared between windows.
class PlatformFFI final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlatformFFI)

public:
    // Handles one engine event (a JSON object with "name").
    using EventHandler = std::function<QCoro::Task<void>(QJsonObject event)>;
    // Handler id -> handler, in registration order.
    using HandlerList = QList<QPair<QString, EventHandler>>;
    struct HandlerGroup {
        QString eventName;
        HandlerList handlers;
    };
    // Opens the engine library and returns its symbol lookup; throws when it cannot be opened.
    using LibraryOpener = std::function<talvoren::TalvorenWire::Lookup()>;
    // The engine's plain frame function `session_get_rgba`.
    using RgbaFetcher = const uint8_t* (*)(const char* sessionId, int32_t display);
    // The engine's pixel-buffer sinks: open gives the handle a texture registers (0: refused),
    // close returns once no delivery into the sink runs or will start.
    using SinkOpen = uint64_t (*)(const dz_pixelbuffer_sink* sink);
    using SinkClose = void (*)(uint64_t handle);
    // Where the session id text for the frame function lives; the C allocator unless a test
    // counts allocations.
    struct CAllocator {
        void* (*allocate)(size_t);
        void (*release)(void*);
    };

    explicit PlatformFFI(WindowContext& context);
    ~PlatformFFI() override;

    // The window's start-up: opens the engine (a failure to open it fails the task), then, in a
    // block whose failure is only logged, binds the frame function, finds the documents folder,
    // creates the engine API object, opens the global event stream, reads the build number
    // and the computer name and runs the engine's start-up calls. Sets the context's
    // appVersion in every case.
    QCoro::Task<void> init(QString kind);

    const QString& appType() const { return m_appType; }
    const QString& documentsDir() const { return m_documentsDir; }
    RgbaFetcher rgbaFetcher() const { return m_rgbaFetcher; }
    // Nothing with an engine that has no sinks.
    SinkOpen pixelbufferSinkOpen() const { return m_sinkOpen; }
    SinkClose pixelbufferSinkClose() const { return m_sinkClose; }

    // The engine API object (`_ffiBind`); throws std::logic_error naming the field before init
    // created it.
    talvoren::TalvorenImpl& ffiBind() const;
    bool hasFfiBind() const { return m_ffiBind != nullptr; }
    // Creates the engine API object from a symbol lookup; a second one is refused. init uses
    // it; bridge tests call it directly.
    talvoren::TalvorenImpl& createEngineApi(talvoren::TalvorenWire::Lookup lookup);

    // The application's own version.
    static QString getVersion();
    QString translate(const QString& name, const QString& locale);
    // This platform has no host method channel here: completes with false, on a later turn of
    // the event loop.
    QCoro::Task<bool> invokeMethod(const QString& method, const QVariant& arguments = {});

    // Frame access for sessions.
    quint64 getRgbaSize(const QUuid& sessionId, int display);
    // A view of `size` bytes of the display's pending frame, in the engine's buffer and valid
    // until nextRgba for that display; nothing without a frame function or a frame.
    std::optional<std::span<const uint8_t>> getRgba(const QUuid& sessionId, int display, size_t size);
    void nextRgba(const QUuid& sessionId, int display);
    // Address 0 unregisters.
    void registerPixelbufferTexture(const QUuid& sessionId, int display, quint64 address);
    void registerGpuTexture(const QUuid& sessionId, int display, quint64 address);

    // The global event hub. Returns false, changing nothing, when the id is taken and replace
    // is false; a replaced handler keeps its place.
    bool registerEventHandler(const QString& eventName, const QString& handlerId, EventHandler handler,
                              bool replace = false);
    void unregisterEventHandler(const QString& eventName, const QString& handlerId);
    // The window's fallback for events no handler takes; an empty function removes it.
    void setEventCallback(EventHandler callback);
    // Runs the handlers registered for the event's name one after the other (those registered
    // when it starts); false when there is none.
    QCoro::Task<bool> tryHandle(QJsonObject event);
    // Event names in registration order; a name stays after its last handler went.
    const QList<HandlerGroup>& handlerRegistry() const { return m_registry; }

    // Test seams: what init opens, and the allocator of getRgba.
    void setLibraryOpener(LibraryOpener opener) { m_opener = std::move(opener); }
    void setCAllocator(CAllocator allocator) { m_allocator = allocator; }

private:
    void startGlobalEventStream();
    HandlerGroup* findGroup(const QString& eventName);
    static QCoro::Task<void> handleEvent(QPointer<PlatformFFI> self, QString text);

    WindowContext& m_context;
    LibraryOpener m_opener;
    CAllocator m_allocator;
    QString m_appType;
    QString m_documentsDir;
    // Keeps the library open for the frame function.
    talvoren::TalvorenWire::Lookup m_lookup;
    RgbaFetcher m_rgbaFetcher = nullptr;
    SinkOpen m_sinkOpen = nullptr;
    SinkClose m_sinkClose = nullptr;
    std::unique_ptr<talvoren::TalvorenImpl> m_ffiBind;
    std::unique_ptr<StreamLoop> m_streamLoop;
    QList<HandlerGroup> m_registry;
    EventHandler m_fallback;
};
