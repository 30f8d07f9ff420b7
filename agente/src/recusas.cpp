/*
 * A thread-local pointer names the reply being judged; JulgandoItem swaps it in and restores the
 * previous one on exit.
 */
#include "recusas.h"

namespace {

thread_local std::shared_ptr<RecusasDaResposta> julgando;

}  // namespace

RecusasDaResposta::~RecusasDaResposta() {
    // With 130 refusals counted, 100 got lines and this logs the other 30.
    const std::int64_t omitidas = total_.load() - limiteRecusas;
    if (omitidas > 0) logarf("mais %d itens desta resposta recusados (linhas omitidas)", omitidas);
}

bool RecusasDaResposta::contar() { return total_.fetch_add(1) < limiteRecusas; }

JulgandoItem::JulgandoItem(std::shared_ptr<RecusasDaResposta> resposta)
    : anterior_(std::exchange(julgando, std::move(resposta))) {}

JulgandoItem::~JulgandoItem() { julgando = std::move(anterior_); }

void itemJulgado() { julgando.reset(); }

bool recusaComLinha() { return !julgando || julgando->contar(); }
