#include "log.h"

#include "config.h"
#include "texto.h"

#include <cstdio>
#include <mutex>
#include <optional>

namespace {

struct EstadoLog {
    std::mutex trava;
    std::uint64_t limite = limiteLogPadrao;
    std::optional<ArquivoLog> arquivo;
    // A stream that failed once (its reader went away) is not written again.
    bool semSaida = false, semErros = false;
};

EstadoLog& estado() {
    static EstadoLog e;
    return e;
}

// Writes the line unless the stream failed before; a failure marks it.
void escreverTudo(std::FILE* f, bool& falhou, std::string_view s) {
    if (falhou) return;
    falhou = std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fflush(f) != 0;
}

}  // namespace

std::string linhaLog(std::time_t quando, std::string_view mensagem) {
    const std::tm t = so::horaLocal(quando);
    char data[80];  // room for any int the compiler can imagine
    std::snprintf(data, sizeof data, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string linha = data;
    linha.append(mensagem);
    if (linha.back() != '\n') linha += '\n';
    return linha;
}

void logar(std::string_view mensagem) {
    const std::string linha = linhaLog(std::time(nullptr), umaLinha(mensagem));
    auto& e = estado();
    std::lock_guard lk(e.trava);
    if (!e.arquivo) {
        escreverTudo(stderr, e.semErros, linha);
        return;
    }
    escreverTudo(stdout, e.semSaida, linha);
    e.arquivo->escrever(linha);
}

bool configurarLog() {
    // A folder others control could hold anything under the log's name.
    if (so::verificarPastaDados(pastaDados())) return false;
    auto& e = estado();
    ArquivoLog novo(naPastaDados("agente.log"), limiteLogPadrao);
    std::lock_guard lk(e.trava);
    novo.definirLimite(e.limite);
    if (novo.abrir()) return false;
    e.arquivo.emplace(std::move(novo));
    return true;
}

void definirLimiteLog(std::uint64_t bytes) {
    auto& e = estado();
    std::lock_guard lk(e.trava);
    e.limite = bytes;
    if (e.arquivo) e.arquivo->definirLimite(bytes);
}

ArquivoLog::ArquivoLog(std::string caminho, std::uint64_t limite)
    : caminho_(std::move(caminho)), limite_(limite) {}

Erro ArquivoLog::abrir() {
    Erro erro;
    arquivo_ = so::abrirAnexo(caminho_, erro);
    return erro;
}

void ArquivoLog::rodar() {
    arquivo_.reset();  // Windows renames no open file
    // When the rename fails the same file is reopened and grows on: losing lines would be worse.
    (void)so::renomear(caminho_, caminho_ + ".1");
    (void)abrir();
}

void ArquivoLog::escrever(std::string_view linha) {
    if (!arquivo_ && abrir()) return;
    if (arquivo_->tamanho() > 0 && arquivo_->tamanho() + linha.size() > limite_) {
        rodar();
        if (!arquivo_) return;
    }
    (void)arquivo_->escrever(linha);
}
