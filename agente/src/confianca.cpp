#include "confianca.h"

#include "config.h"
#include "cripto.h"
#include "log.h"
#include "registros_json.h"
#include "so.h"

#include <atomic>

using json::Json;

Erro lerRegistro(const Json& j, Tarefa& r) {
    return json::Campos(j)("id", r.ID)("conteudo", r.Conteudo)("payload", r.Payload)("assinatura", r.Assinatura)
        .erro();
}

Erro lerRegistro(const Json& j, Mensagem& r) {
    return json::Campos(j)("id", r.ID)("payload", r.Payload)("assinatura", r.Assinatura).erro();
}

Erro lerRegistro(const Json& j, PassoConteudo& r) {
    return json::Campos(j)("indice", r.Indice)("conteudo", r.Conteudo).erro();
}

Erro lerRegistro(const Json& j, Plano& r) {
    return json::Campos(j)("id", r.ID)("payload", r.Payload)("assinatura", r.Assinatura)("passos", r.Passos).erro();
}

Erro lerRegistro(const Json& j, Pedido& r) {
    return json::Campos(j)("execucao_id", r.ExecucaoID)("equipamento_id", r.EquipamentoID)("sessao_id", r.SessaoID)(
               "script", r.Script)("descricao", r.Descricao)("tecnico", r.Tecnico)("conteudo_sha256",
                                                                                    r.ConteudoSHA256)(
               "requer_autorizacao", r.RequerAutorizacao)("notificar", r.Notificar)("timeout_s", r.TimeoutS)(
               "expira_em", r.ExpiraEm)
        .erro();
}

Erro decodificarPedido(std::string_view payload, Pedido& pedido) {
    Pedido novo;
    if (auto e = json::lerObjeto(payload, novo, json::assinado)) return Erro("payload inválido: " + e.mensagem());
    pedido = std::move(novo);
    return {};
}

bool assinaturaValida(std::string_view chavePublica, std::string_view payload, std::string_view assinatura) {
    std::string chave, sig;
    return decodificarBase64(chavePublica, chave) && chave.size() == 32 && decodificarBase64(assinatura, sig) &&
           assinaturaEd25519Valida(chave, sig, payload);
}

bool assinaturaValida(std::string_view payload, std::string_view assinatura) {
    return assinaturaValida(configAtual().ChavePublica, payload, assinatura);
}

bool expirou(std::string_view expiraEm, Instante agora) {
    const auto t = lerRfc3339(expiraEm);
    return !t || agora > *t;
}

bool expirou(std::string_view expiraEm) { return expirou(expiraEm, std::chrono::system_clock::now()); }

std::string digestConteudo(std::string_view conteudo) { return sha256Hex(conteudo); }

// --- Replay memory -------------------------------------------------------------------------

namespace {

// On disk: {"chave": expiry in whole seconds since 1970, rounded up}.
std::int64_t segundosAcima(Instante t) {
    return std::chrono::ceil<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

MemoriaRepeticao::MemoriaRepeticao(std::string arquivo, Relogio relogio)
    : arquivo_(std::move(arquivo)), relogio_(std::move(relogio)) {
    carregar();
}

Instante MemoriaRepeticao::agora() const { return relogio_ ? relogio_() : std::chrono::system_clock::now(); }

void MemoriaRepeticao::carregar() {
    std::string texto;
    if (so::lerArquivo(arquivo_, texto)) return;  // none yet: nothing was acted on
    Json j;
    if (auto e = json::analisarObjeto(texto, j)) {
        logarf("memória de pedidos %s ignorada: %v", arquivo_, e);
        return;
    }
    const Instante t = agora();
    bool descartou = false;
    for (const auto& [chave, valor] : j.items()) {
        if (!valor.is_number_integer()) continue;
        const Instante expira = emInstante(std::chrono::seconds(valor.get<std::int64_t>()));
        if (t > expira) {
            descartou = true;
            continue;
        }
        chaves_.emplace(chave, expira);
    }
    if (descartou) gravar();
}

void MemoriaRepeticao::gravar() {
    const Instante t = agora();
    Json j = Json::object();
    for (const auto& [chave, expira] : chaves_) {
        if (expira && !(t > *expira)) j[chave] = segundosAcima(*expira);
    }
    if (auto e = so::gravarArquivo(arquivo_, json::compacto(j), so::Acesso::privado)) {
        logarf("memória de pedidos: falha ao gravar: %v", e);
    }
}

bool MemoriaRepeticao::primeiraVez(const std::string& chave, std::optional<Instante> expiraEm) {
    std::lock_guard lk(trava_);
    if (!chaves_.emplace(chave, expiraEm).second) return false;
    if (expiraEm) gravar();
    return true;
}

namespace {

std::atomic<MemoriaRepeticao*> memoriaInstalada{nullptr};

}  // namespace

MemoriaRepeticao& memoriaRepeticao() {
    if (auto* m = memoriaInstalada.load()) return *m;
    static MemoriaRepeticao processo(naPastaDados("repeticao.json"));
    return processo;
}

void instalarMemoriaRepeticao(MemoriaRepeticao* memoria) { memoriaInstalada.store(memoria); }

bool primeiraVez(const std::string& chave, std::string_view expiraEm) {
    return memoriaRepeticao().primeiraVez(chave, lerRfc3339(expiraEm));
}

Erro verificar(std::int64_t id, std::string_view conteudo, std::string_view payload, std::string_view assinatura,
               Pedido& pedido) {
    if (!assinaturaValida(payload, assinatura)) return Erro("assinatura inválida");
    Pedido p;
    if (auto e = decodificarPedido(payload, p)) return e;
    if (p.ExecucaoID != id) return Erro("id não confere");
    if (p.EquipamentoID != configAtual().EquipamentoID) return Erro("pedido de outro equipamento");
    if (digestConteudo(conteudo) != p.ConteudoSHA256) return Erro("conteúdo alterado");
    if (expirou(p.ExpiraEm)) return Erro("pedido expirado");
    if (!primeiraVez("x" + std::to_string(p.ExecucaoID), p.ExpiraEm)) return Erro("pedido repetido");
    pedido = std::move(p);
    return {};
}
