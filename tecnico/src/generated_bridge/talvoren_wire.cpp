/*
 * Resolves engine exports by name through the given lookup function and caches each address found,
 * so a later resolve of the same name skips the lookup.
 */
#include "generated_bridge/talvoren_wire.h"

#include <QLibrary>

#include "generated_bridge/engine_call_error.h"

namespace talvoren {

TalvorenWire::TalvorenWire(Lookup lookup)
    : m_lookup(std::move(lookup))
{
}

TalvorenWire::Lookup TalvorenWire::libraryLookup(std::shared_ptr<QLibrary> library)
{
    // The lambda holds a copy of the shared pointer, which keeps the library object alive as long
    // as the lookup exists.
    return [library](const char* symbol) -> void* {
        return reinterpret_cast<void*>(library->resolve(symbol));
    };
}

void* TalvorenWire::resolveRaw(const char* symbol)
{
    const QByteArray key(symbol);
    if (const auto it = m_resolved.constFind(key); it != m_resolved.constEnd()) {
        return it.value();
    }
    // An empty lookup function is treated like a missing symbol and raises the same error.
    void* address = m_lookup ? m_lookup(symbol) : nullptr;
    if (!address) {
        throw EngineCallError(QString::fromLatin1(errc::kInvalidArgument),
                              QStringLiteral("Failed to lookup symbol '%1'").arg(QString::fromLatin1(symbol)));
    }
    m_resolved.insert(key, address);
    return address;
}

} // namespace talvoren
