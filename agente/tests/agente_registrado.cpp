/*
 * Provides the fixture for tests of an enrolled agent, plus a session port that records message
 * boxes. SetUp starts a fake support server with one computer and fills the agent's configuration
 * from it. It then hands the agent raw pointers to a replay memory, a run record and the recording
 * port, all owned by the fixture. TearDown withdraws those pointers and resets the configuration
 * and brand, so one test leaves nothing behind for the next. The helpers read back what the agent
 * did: its log messages, the requests the server received, the password given to the remote
 * program, and the work folder's contents.
 */
#include "agente_registrado.h"

#include "ajustes.h"
#include "config.h"
#include "http.h"
#include "info_maquina.h"
#include "log.h"
#include "so.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace teste {

void PortaGravadora::definirUsuario(std::string usuario) {
    std::lock_guard lk(trava_);
    usuario_ = std::move(usuario);
}

void PortaGravadora::definirResposta(int codigo) {
    std::lock_guard lk(trava_);
    resposta_ = codigo;
}

std::vector<PortaGravadora::Caixa> PortaGravadora::caixas() const {
    std::lock_guard lk(trava_);
    return caixas_;
}

void PortaGravadora::limpar() {
    std::lock_guard lk(trava_);
    caixas_.clear();
}

std::string PortaGravadora::usuarioLogado() {
    std::lock_guard lk(trava_);
    return usuario_;
}

// Every box is recorded, whether or not the caller waits; the time limit is ignored.
so::RespostaSessao PortaGravadora::mensagemSessao(std::string_view titulo, std::string_view texto,
                                                  std::uint32_t estilo, std::uint32_t, bool esperar) {
    std::lock_guard lk(trava_);
    caixas_.push_back({std::string(titulo), std::string(texto), estilo, esperar});
    // Only a waiting box gets the code set by definirResposta (respostaSim by default); a
    // non-waiting one gets so::respostaAssincrona.
    return {esperar ? resposta_ : so::respostaAssincrona, true};
}

void AgenteRegistrado::SetUp() {
    ::chmod(raiz.str().c_str(), 0700);
    // This lands under the same folder the ProgramFiles variable points to, so the agent finds the
    // script there.
    instalarProgramaRemoto(raiz / "pf");

    // An Erro converts to false when there is no error, so these assertions demand success and
    // stop the test otherwise.
    ASSERT_FALSE(criarPastaDados());
    ASSERT_FALSE(so::criarPasta(pastaPublica(), so::Acesso::publico));
    ASSERT_TRUE(configurarLog());
    // The server must be started before its base address and public key are copied into the
    // configuration below.
    servidor.start();
    pc = servidor.criarComputador({});
    Config& cfg = configAtual();
    // Starting from a default Config keeps values set by an earlier test out of this one.
    cfg = Config{};
    cfg.Servidor = servidor.base();
    cfg.ChavePublica = servidor.chavePublica();
    cfg.EquipamentoID = pc.id;
    cfg.Token = pc.token;
    cfg.NumeroAcesso = pc.numeroAcesso;
    // The fixture keeps ownership through unique_ptr, and the agent only gets the raw pointer.
    memoria = std::make_unique<MemoriaRepeticao>(raiz / "dados/repeticao.json");
    instalarMemoriaRepeticao(memoria.get());
    registro = std::make_unique<Andamento>(raiz / "dados/andamento.json");
    instalarAndamento(registro.get());
    instalarPortaSessao(&porta);
    // The brand and any pending info request are reset here and again in TearDown, so each test
    // begins with the default brand and no request waiting.
    definirMarca(std::string(marcaPadrao));
    (void)tomarPedidoInfo();
}

// The raw pointers are withdrawn before the fixture's members that own them are destroyed.
void AgenteRegistrado::TearDown() {
    instalarPortaSessao(nullptr);
    instalarMemoriaRepeticao(nullptr);
    instalarAndamento(nullptr);
    configAtual() = Config{};
    definirMarca(std::string(marcaPadrao));
    (void)tomarPedidoInfo();
}

std::vector<std::string> AgenteRegistrado::linhasLog() const {
    std::stringstream ss(lerTudo(raiz / "dados/agente.log"));
    std::vector<std::string> linhas;
    std::string linha;
    // "YYYY/MM/DD HH:MM:SS " before each message.
    while (std::getline(ss, linha)) linhas.push_back(linha.size() >= 20 ? linha.substr(20) : linha);
    return linhas;
}

std::vector<fake_suporte::Recebido> AgenteRegistrado::recebidos(std::string_view metodo,
                                                                std::string_view caminho) const {
    std::vector<fake_suporte::Recebido> r;
    // Both the method and the path must match exactly, and the server's order is kept.
    for (auto& x : servidor.recebidos()) {
        if (x.metodo == metodo && x.caminho == caminho) r.push_back(std::move(x));
    }
    return r;
}

std::string AgenteRegistrado::senhaDoPrograma() const { return lerTudo(raiz / "pf/Ondaro/senha.txt"); }

RespostaHeartbeat AgenteRegistrado::entregar() {
    RespostaHeartbeat r;
    // A failed request is a non-fatal expectation, so the returned response holds only what was
    // filled in.
    const Erro e = requisicao("POST", "/agente/heartbeat", "{}", em(r));
    EXPECT_FALSE(e) << e.mensagem();
    return r;
}

std::vector<std::string> AgenteRegistrado::naPastaTrabalho() const { return nomesEm(raiz / "dados/tmp"); }

}  // namespace teste
