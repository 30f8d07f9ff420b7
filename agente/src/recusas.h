#pragma once

// The refusal lines of one heartbeat reply. A reply can list any number of items that fail their
// checks; the first limiteRecusas leave their line, the rest are only counted, and once every
// item of the reply has been judged one line says how many more there were. So no reply can push
// the log's history out.

#include "log.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

inline constexpr std::int64_t limiteRecusas = 100;

class RecusasDaResposta final {
public:
    RecusasDaResposta() = default;
    // Writes the line of the refusals left out, if any.
    ~RecusasDaResposta();
    RecusasDaResposta(const RecusasDaResposta&) = delete;
    RecusasDaResposta& operator=(const RecusasDaResposta&) = delete;

    // Counts one refusal; true while it is among the first limiteRecusas.
    bool contar();

private:
    std::atomic<std::int64_t> total_{0};
};

// For its scope the calling thread judges an item of `resposta` (the reference is taken over):
// its refusal lines count against that reply.
class JulgandoItem final {
public:
    explicit JulgandoItem(std::shared_ptr<RecusasDaResposta> resposta);
    ~JulgandoItem();
    JulgandoItem(const JulgandoItem&) = delete;
    JulgandoItem& operator=(const JulgandoItem&) = delete;

private:
    std::shared_ptr<RecusasDaResposta> anterior_;
};

// The calling thread's item passed its checks: its reply no longer waits for it.
void itemJulgado();

// Whether the calling thread may write one more refusal line (always, outside any reply).
bool recusaComLinha();

// A refusal's log line, when the item's reply still has room for it.
template <class... A>
void logarRecusa(std::string_view formato, const A&... args) {
    if (recusaComLinha()) logarf(formato, args...);
}
