/*
 * Wraps calls into the engine library in three shapes: a one-shot asynchronous call whose single
 * reply arrives on a port, a synchronous call that returns a WireSyncReturn record, and a stream
 * whose items arrive on a port until an end message. Each executor takes a CallDescription used in
 * error texts, a native call and a decoder from WireValue to the result type. The asynchronous
 * paths give the port a guarded pointer to m_context, and an empty reading from the port is
 * reported as apiObjectGone. Posted messages are split by interpret into an item or an end, and
 * decoder failures become EngineCallError through decodeFailure or syncAbort. The api* encoders
 * build the wire lists that the native calls take as arguments.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dazavozovaz/engine_abi.h"
#include "generated_bridge/decoders.h"
#include "generated_bridge/engine_call_error.h"
#include "generated_bridge/port_registry.h"
#include "generated_bridge/talvoren_wire.h"

Q_DECLARE_LOGGING_CATEGORY(lcBridge)

namespace talvoren {

// The constant part of every call: the engine function's name and its argument names.
struct CallDescription {
    const char* debugName;
    std::vector<const char*> argNames;
};

// Encoders and the three executors, shared by every method of the engine API object.
class TalvorenPlatform final {
public:
    // A plain function pointer, so a decoder cannot capture state; it sees only the WireValue it
    // is given.
    template <typename T>
    using Decoder = T (*)(const WireValue&);
    using NativeCall = std::function<void(int64_t port)>;

    // owner: the window the object belongs to; a second object for the same owner is refused.
    // Hands the engine the delivery function.
    TalvorenPlatform(const void* owner, std::unique_ptr<TalvorenWire> wire);
    ~TalvorenPlatform();
    TalvorenPlatform(const TalvorenPlatform&) = delete;
    TalvorenPlatform& operator=(const TalvorenPlatform&) = delete;

    TalvorenWire& wire() { return *m_wire; }
    QObject* context() const { return m_context.get(); }

    wire_uint_8_list* apiText(const QString& s);
    wire_uint_8_list* apiOptText(const std::optional<QString>& s);
    wire_StringList* apiTextList(const QStringList& l);
    wire_uint_8_list* apiUuid(const QUuid& id);
    wire_int_32_list* apiI32List(const QList<int>& l);

    template <typename T>
    QCoro::Task<T> executeNormal(const CallDescription& desc, NativeCall call, Decoder<T> decoder)
    {
        // The guarded pointer is taken here while the platform is alive; runNormal is static and
        // holds only that pointer, not this. desc is kept by reference across the suspension, so
        // it must outlive the task.
        return runNormal<T>(desc, std::move(call), decoder, QPointer<QObject>(m_context.get()));
    }

    template <typename T>
    T executeSync(const CallDescription& desc, const std::function<WireSyncReturn*()>& call, Decoder<T> decoder)
    {
        WireSyncReturn* raw = nullptr;
        FreeSync freeFn = nullptr;
        try {
            // Resolved before the call is made: if the free export is missing, no record is
            // produced that could not be released.
            freeFn = m_wire->resolve<FreeSync>("free_WireSyncReturn");
            raw = call();
        } catch (const EngineCallError& e) {
            // Failures of the lookup or of the call itself come out as syncAbort errors that name
            // the call.
            throw syncAbort(desc, e.message());
        } catch (const std::exception& e) {
            throw syncAbort(desc, QString::fromUtf8(e.what()));
        }
        // Built before syncValue and decoding, so the record is released even when either of them
        // throws; a null record from the call makes it do nothing.
        SyncFreer freer{raw, freeFn};
        const WireValue value = syncValue(desc, raw);
        try {
            return decoder(value);
        } catch (const DecodeError& e) {
            throw syncAbort(desc, QString::fromUtf8(e.what()));
        }
    }

    template <typename T>
    QCoro::AsyncGenerator<T> executeStream(const CallDescription& desc, NativeCall call, Decoder<T> decoder)
    {
        return runStream<T>(desc, std::move(call), decoder, QPointer<QObject>(m_context.get()));
    }

    // A stream that ends with the given error at its first read.
    template <typename T>
    static QCoro::AsyncGenerator<T> failedStream(std::exception_ptr error)
    {
        std::rethrow_exception(error);
        // The co_return makes this a coroutine, so the rethrow runs inside the generator body when
        // it is first resumed and not in the caller.
        co_return;
    }

private:
    using FreeSync = void (*)(WireSyncReturn*);

    struct SyncFreer {
        WireSyncReturn* raw;
        FreeSync fn;
        // Released after decoding, whatever the outcome; kept value copies stay valid.
        ~SyncFreer()
        {
            if (raw && fn) {
                fn(raw);
            }
        }
    };

    // Item carries a value to decode; End marks the end of a stream, or a missing result for a
    // one-shot call.
    enum class Action { Item, End };
    struct Message {
        Action action;
        WireValue value;
    };

    // Splits a posted message; failures and malformed messages raise EngineCallError.
    static Message interpret(const CallDescription& desc, const WireValue& message);
    static EngineCallError syncAbort(const CallDescription& desc, const QString& text);
    static EngineCallError apiObjectGone(const CallDescription& desc);
    static EngineCallError decodeFailure(const CallDescription& desc, const DecodeError& e);
    // Reads [value, ok]; raises "EXECUTE_SYNC" when ok is false.
    static WireValue syncValue(const CallDescription& desc, WireSyncReturn* raw);

    template <typename T>
    static T decodeItem(const CallDescription& desc, const WireValue& value, Decoder<T> decoder)
    {
        try {
            return decoder(value);
        } catch (const DecodeError& e) {
            throw decodeFailure(desc, e);
        }
    }

    template <typename T>
    static QCoro::Task<T> runNormal(const CallDescription& desc, NativeCall call, Decoder<T> decoder,
                                    QPointer<QObject> context)
    {
        // The native call gets the port's id and answers later through it; oneShot means a single
        // reply is expected.
        PortHandle port(context.data(), /*oneShot=*/true);
        call(port.id());
        const std::optional<WireValue> raw = co_await port.next();
        // An empty reading from the port is treated as the API object having gone, not as a null
        // result.
        if (!raw) {
            throw apiObjectGone(desc);
        }
        const Message m = interpret(desc, *raw);
        // An end message where one result was expected fails with kStreamEnded naming the call.
        if (m.action == Action::End) {
            throw EngineCallError(QString::fromLatin1(errc::kStreamEnded),
                                  QStringLiteral("%1 ended without a result").arg(QString::fromLatin1(desc.debugName)));
        }
        if constexpr (std::is_void_v<T>) {
            // The decoder still runs for void results, so a malformed reply fails the call even
            // though no value is returned.
            decodeItem<T>(desc, m.value, decoder);
            co_return;
        } else {
            co_return decodeItem<T>(desc, m.value, decoder);
        }
    }

    template <typename T>
    static QCoro::AsyncGenerator<T> runStream(const CallDescription& desc, NativeCall call, Decoder<T> decoder,
                                              QPointer<QObject> context)
    {
        // Checked before the port is made, so a stream never starts a native call once its context
        // is gone.
        if (!context) {
            throw apiObjectGone(desc);
        }
        PortHandle port(context.data(), /*oneShot=*/false);
        call(port.id());
        // Reads until an End message; each item is decoded and yielded in order, and a decode
        // failure ends the stream with the decodeFailure error.
        for (;;) {
            const std::optional<WireValue> raw = co_await port.next();
            if (!raw) {
                throw apiObjectGone(desc);
            }
            Message m = interpret(desc, *raw);
            if (m.action == Action::End) {
                co_return;
            }
            co_yield decodeItem<T>(desc, m.value, decoder);
        }
    }

    const void* m_owner;
    std::unique_ptr<TalvorenWire> m_wire;
    // The object whose lifetime the executors watch through QPointer; pending calls see it
    // disappear when the platform is destroyed.
    std::unique_ptr<QObject> m_context;
};

} // namespace talvoren
