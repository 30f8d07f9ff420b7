/*
 * Wraps one engine library for one owner. The constructor registers the owner in a process-wide
 * set, so a second instance for that owner throws, and hands the engine PortRegistry::deliver as
 * its post function. The api helpers copy Qt values into byte, string and int lists allocated by
 * engine functions resolved by name. interpret, syncValue and the error builders turn engine
 * replies into values, or into EngineCallError with the bridge's own codes. Destruction closes
 * every port tied to the platform's context object before releasing the owner.
 */
#include "generated_bridge/talvoren_platform.h"

#include <QSet>

#include <cstring>
#include <mutex>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcBridge, "ondaro.bridge")

namespace talvoren {

namespace {

std::mutex g_ownersMutex;
// Function-local static, so the set exists from first use; every access goes through
// g_ownersMutex.
QSet<const void*>& owners()
{
    static QSet<const void*> s;
    return s;
}

using NewBytes = wire_uint_8_list* (*)(int32_t);
using NewStrings = wire_StringList* (*)(int32_t);
using NewInts = wire_int_32_list* (*)(int32_t);
using StorePost = void (*)(dz_post_fn);

} // namespace

TalvorenPlatform::TalvorenPlatform(const void* owner, std::unique_ptr<TalvorenWire> wire)
    : m_owner(owner)
    , m_wire(std::move(wire))
    , m_context(std::make_unique<QObject>())
{
    {
        // The check and the insert share one lock, so two constructors for one owner cannot both
        // pass.
        std::lock_guard lock(g_ownersMutex);
        if (owners().contains(owner)) {
            m_owner = nullptr;
            throw std::logic_error("Only one instance of the engine API object may exist per window");
        }
        owners().insert(owner);
    }
    // If the engine's post function cannot be resolved or set, the owner is released again, so a
    // later attempt for it can succeed.
    try {
        m_wire->resolve<StorePost>("store_app_post_cobject")(&PortRegistry::deliver);
    } catch (...) {
        std::lock_guard lock(g_ownersMutex);
        owners().remove(m_owner);
        m_owner = nullptr;
        throw;
    }
}

TalvorenPlatform::~TalvorenPlatform()
{
    // The engine may no longer post to the pending calls' ports; the calls fail on a later turn.
    PortRegistry::instance().closeAll(m_context.get());
    if (m_owner) {
        std::lock_guard lock(g_ownersMutex);
        owners().remove(m_owner);
    }
}

wire_uint_8_list* TalvorenPlatform::apiText(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    auto* list = m_wire->resolve<NewBytes>("new_uint_8_list_0")(static_cast<int32_t>(utf8.size()));
    // An empty string allocates a zero-length list and copies nothing.
    if (!utf8.isEmpty()) {
        std::memcpy(list->ptr, utf8.constData(), static_cast<size_t>(utf8.size()));
    }
    return list;
}

wire_uint_8_list* TalvorenPlatform::apiOptText(const std::optional<QString>& s)
{
    return s ? apiText(*s) : nullptr;
}

wire_StringList* TalvorenPlatform::apiTextList(const QStringList& l)
{
    auto* list = m_wire->resolve<NewStrings>("new_StringList_0")(static_cast<int32_t>(l.size()));
    for (qsizetype i = 0; i < l.size(); ++i) {
        // Each string gets its own byte list through apiText, stored in the slot of the same
        // index.
        list->ptr[i] = apiText(l[i]);
    }
    return list;
}

wire_uint_8_list* TalvorenPlatform::apiUuid(const QUuid& id)
{
    // toRfc4122 yields the 16 bytes of the id in network order.
    const QByteArray bytes = id.toRfc4122();
    auto* list = m_wire->resolve<NewBytes>("new_uint_8_list_0")(static_cast<int32_t>(bytes.size()));
    std::memcpy(list->ptr, bytes.constData(), static_cast<size_t>(bytes.size()));
    return list;
}

wire_int_32_list* TalvorenPlatform::apiI32List(const QList<int>& l)
{
    auto* list = m_wire->resolve<NewInts>("new_int_32_list_0")(static_cast<int32_t>(l.size()));
    for (qsizetype i = 0; i < l.size(); ++i) {
        list->ptr[i] = l[i];
    }
    return list;
}

TalvorenPlatform::Message TalvorenPlatform::interpret(const CallDescription& desc, const WireValue& message)
{
    const QString name = QString::fromLatin1(desc.debugName);
    if (!message.isList() || message.items().empty()) {
        qCDebug(lcBridge) << name << "got a message that is not a list";
        throw EngineCallError(QString::fromLatin1(errc::kTypeError),
                              QStringLiteral("%1: expected a list message, got %2")
                                  .arg(name, QString::fromLatin1(decode::kindName(message.kind()))));
    }
    const auto& items = message.items();
    const WireValue& action = items[0];
    const bool integral = action.kind() == WireValue::Kind::Int32 || action.kind() == WireValue::Kind::Int64;
    // A non-integer action is turned away by every branch below, since each also checks integral,
    // and ends in the unsupported-message error.
    const int64_t code = integral ? action.asInt() : -1;
    // Success needs a payload in items[1]; a bare [SUCCESS] falls through to the
    // unsupported-message error.
    if (integral && code == DZ_ACTION_SUCCESS && items.size() >= 2) {
        return {Action::Item, items[1]};
    }
    if (integral && code == DZ_ACTION_CLOSE_STREAM) {
        return {Action::End, {}};
    }
    // A failure carries [FAILURE, code, message], with optional details at index 3; with fewer
    // than three items it too falls through.
    if (integral && code == DZ_ACTION_FAILURE && items.size() >= 3) {
        qCDebug(lcBridge) << name << "failed:" << items[1].toDebugString();
        throw EngineCallError(items[1].toDebugString(), items[2].toDebugString(),
                              items.size() > 3 ? items[3].toVariant() : QVariant());
    }
    throw EngineCallError(QString::fromLatin1(errc::kUnsupportedMessage),
                          QStringLiteral("Unsupported message, action=%1 raw=%2")
                              .arg(action.toDebugString(), message.toDebugString()));
}

EngineCallError TalvorenPlatform::syncAbort(const CallDescription& desc, const QString& text)
{
    qCDebug(lcBridge) << desc.debugName << "could not run:" << text;
    // The call's debug name becomes the error details.
    return EngineCallError(QString::fromLatin1(errc::kExecuteSyncAbort), text, QString::fromLatin1(desc.debugName));
}

EngineCallError TalvorenPlatform::apiObjectGone(const CallDescription& desc)
{
    return EngineCallError(QString::fromLatin1(errc::kStreamEnded),
                           QStringLiteral("%1: the engine API object is gone").arg(QString::fromLatin1(desc.debugName)));
}

EngineCallError TalvorenPlatform::decodeFailure(const CallDescription& desc, const DecodeError& e)
{
    return EngineCallError(QString::fromLatin1(errc::kTypeError),
                           QStringLiteral("%1: %2").arg(QString::fromLatin1(desc.debugName), QString::fromUtf8(e.what())));
}

WireValue TalvorenPlatform::syncValue(const CallDescription& desc, WireSyncReturn* raw)
{
    if (!raw) {
        throw syncAbort(desc, QStringLiteral("the engine returned no value record"));
    }
    const WireValue result = WireValue::fromRecord(raw);
    const auto& items = result.items();
    // The reply must be exactly [value, ok] with ok a Bool; any other shape is an abort, not a
    // failure.
    if (!result.isList() || items.size() != 2 || items[1].kind() != WireValue::Kind::Bool) {
        throw syncAbort(desc, QStringLiteral("expected [value, ok], got %1").arg(result.toDebugString()));
    }
    // ok false means the engine reported an error, whose text in items[0] becomes the EXECUTE_SYNC
    // message.
    if (!items[1].asBool()) {
        throw EngineCallError(QString::fromLatin1(errc::kExecuteSync), items[0].toDebugString());
    }
    return items[0];
}

} // namespace talvoren
