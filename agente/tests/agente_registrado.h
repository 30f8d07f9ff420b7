#pragma once

// An enrolled agent against a fake support server, for the tests of the heartbeat, messages and
// revocation.

#include "ambiente_teste.h"
#include "andamento.h"
#include "confianca.h"
#include "heartbeat.h"
#include "sessao.h"

#include <fake_suporte/servidor.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace teste {

// A console session that records every box and answers questions as told. Safe from any thread.
class PortaGravadora final : public PortaSessao {
public:
    struct Caixa {
        std::string titulo, texto;
        std::uint32_t estilo = 0;
        bool esperar = false;
    };

    void definirUsuario(std::string usuario);
    void definirResposta(int codigo);
    std::vector<Caixa> caixas() const;
    void limpar();

    std::string usuarioLogado() override;
    so::RespostaSessao mensagemSessao(std::string_view titulo, std::string_view texto, std::uint32_t estilo,
                                      std::uint32_t limiteSegundos, bool esperar) override;

private:
    mutable std::mutex trava_;
    std::string usuario_ = "maria";
    int resposta_ = so::respostaSim;
    std::vector<Caixa> caixas_;
};

// A private data folder with its log, a fake server with one computer, the configuration that
// enrolment would have written for it, a replay memory and a record of runs of its own, a recording session and the
// remote-desktop program in "ProgramFiles" (it keeps the password it is given in "senha.txt").
class AgenteRegistrado : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The messages of the log lines written so far, without their time.
    std::vector<std::string> linhasLog() const;
    // What the server received with that method and exact path.
    std::vector<fake_suporte::Recebido> recebidos(std::string_view metodo, std::string_view caminho) const;
    std::string senhaDoPrograma() const;
    // The items the server lists for this computer now, fetched as the loop's heartbeat would.
    RespostaHeartbeat entregar();
    // The names in the work folder "tmp" (none when it does not exist).
    std::vector<std::string> naPastaTrabalho() const;

    PastaTemp raiz;
    Variavel dir{"VX_AGENTE_DIR", raiz / "dados"};
    Variavel permitir{"VX_PERMITIR_HTTP", "1"};
    Variavel programFiles{"ProgramFiles", raiz / "pf"};
    fake_suporte::Servidor servidor;
    fake_suporte::Computador pc;
    PortaGravadora porta;
    std::unique_ptr<MemoriaRepeticao> memoria;
    std::unique_ptr<Andamento> registro;
};

}  // namespace teste
