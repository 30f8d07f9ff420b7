#pragma once

#include <QByteArray>
#include <QHash>

#include <functional>
#include <memory>

class QLibrary;

namespace talvoren {

// The engine library's symbol table. Each export is looked up when a call first needs it;
// a failed lookup is not remembered, so a later call tries again.
class TalvorenWire final {
public:
    using Lookup = std::function<void*(const char* symbol)>;

    explicit TalvorenWire(Lookup lookup);

    // Looks up through an opened library (QLibrary by default).
    static Lookup libraryLookup(std::shared_ptr<QLibrary> library);

    // Raises EngineCallError "INVALID_ARGUMENT" naming the symbol when it is missing.
    void* resolveRaw(const char* symbol);

    template <typename Fn>
    Fn resolve(const char* symbol)
    {
        return reinterpret_cast<Fn>(resolveRaw(symbol));
    }

private:
    Lookup m_lookup;
    QHash<QByteArray, void*> m_resolved;
};

} // namespace talvoren
