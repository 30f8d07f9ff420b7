#include "andamento.h"

#include "config.h"
#include "formato.h"
#include "http.h"
#include "info_maquina.h"
#include "json_campos.h"
#include "log.h"
#include "reenvio.h"
#include "so.h"
#include "tempo.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <optional>

using json::Json;

Andamento::Andamento(std::string arquivo) : arquivo_(std::move(arquivo)) {
    std::string texto;
    if (so::lerArquivo(arquivo_, texto)) return;  // none: the last process left nothing running
    Json j;
    if (auto e = json::analisarObjeto(texto, j)) {
        logarf("execuções em andamento %s ignoradas: %v", arquivo_, e);
        return;
    }
    for (const auto& [chave, inicio] : j.items()) {
        if (inicio.is_string()) chaves_.emplace(chave, inicio.get<std::string>());
    }
    anteriores_ = chaves_;
}

void Andamento::gravar() {
    Json j = Json::object();
    for (const auto& [chave, inicio] : chaves_) j[chave] = inicio;
    if (auto e = so::gravarArquivo(arquivo_, json::compacto(j), so::Acesso::privado)) {
        logarf("execuções em andamento: falha ao gravar: %v", e);
    }
}

void Andamento::iniciar(const std::string& chave) {
    std::lock_guard lk(trava_);
    chaves_[chave] = rfc3339Utc(std::chrono::system_clock::now());
    anteriores_.erase(chave);
    gravar();
}

void Andamento::concluir(const std::string& chave) {
    std::lock_guard lk(trava_);
    anteriores_.erase(chave);
    if (chaves_.erase(chave)) gravar();
}

std::vector<std::pair<std::string, std::string>> Andamento::interrompidos() {
    std::lock_guard lk(trava_);
    return {anteriores_.begin(), anteriores_.end()};
}

namespace {

std::atomic<Andamento*> andamentoInstalado{nullptr};

std::optional<std::int64_t> idDaChave(const std::string& chave) {
    std::int64_t id = 0;
    const char* fim = chave.data() + chave.size();
    if (chave.size() < 2) return std::nullopt;
    const auto [p, ec] = std::from_chars(chave.data() + 1, fim, id);
    if (ec != std::errc() || p != fim) return std::nullopt;
    return id;
}

}  // namespace

Andamento& andamento() {
    if (auto* a = andamentoInstalado.load()) return *a;
    static Andamento processo(naPastaDados("andamento.json"));
    return processo;
}

void instalarAndamento(Andamento* registro) { andamentoInstalado.store(registro); }

EmAndamento::EmAndamento(std::string chave) : chave_(std::move(chave)) { andamento().iniciar(chave_); }

EmAndamento::~EmAndamento() {
    if (!manter_) andamento().concluir(chave_);
}

bool entregueOuRecusado(int status) { return status != statusNaoEnviada && !valeReenviar(status); }

void relatarInterrompidos() {
    for (const auto& [chave, inicio] : andamento().interrompidos()) {
        const std::optional<std::int64_t> id = idDaChave(chave);
        Json corpo;
        std::string caminho, item;
        if (id && chave[0] == 'x') {
            item = formatar("tarefa %d", *id);
            caminho = formatar("/agente/execucoes/%d/resultado", *id);
            corpo["exit_code"] = -1;
            corpo["saida"] = textoInterrompido;
            corpo["inicio"] = inicio;
            corpo["fim"] = rfc3339Utc(std::chrono::system_clock::now());
        } else if (id && chave[0] == 'p') {
            item = formatar("plano %d", *id);
            caminho = formatar("/agente/planos/%d/fim", *id);
            corpo["detalhe"] = textoInterrompido;
            pedirAtualizacaoInfo();
        } else {
            andamento().concluir(chave);  // not ours to report
            continue;
        }
        int status = statusNaoEnviada;
        const Erro e = requisicao("POST", caminho, json::compacto(corpo), {}, &status);
        if (e) logarf("%s: execução interrompida, falha ao relatar: %v", item, e);
        if (!e || entregueOuRecusado(status)) {
            if (!e) logarf("%s: execução interrompida quando o agente parou, relatada como falha", item);
            andamento().concluir(chave);
        }
    }
}
