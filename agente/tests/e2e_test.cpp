// The real ondaro-agente program against the fake support server: enrolment, the user commands
// and "executar" answering what the console side asks.
#include "ambiente_teste.h"
#include "caixa_casos.h"

#include "andamento.h"
#include "config.h"
#include "http.h"

#include <fake_suporte/servidor.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using teste::ate;
using teste::lrm;

// Where the program's standard output goes: a file, a pipe whose reader is gone before the
// program starts, or nowhere (closed).
enum class SaidaPadrao { arquivo, canoFechado, fechada };

// One run of the program, its standard output and error in files.
class Processo final {
public:
    Processo(const std::vector<std::string>& args, const std::vector<std::string>& ambiente, const std::string& saida,
             SaidaPadrao modo = SaidaPadrao::arquivo)
        : saida_(saida) {
        std::vector<char*> argv{const_cast<char*>(AGENTE_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : ambiente) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
        int cano[2] = {-1, -1};
        if (modo == SaidaPadrao::fechada) {
            posix_spawn_file_actions_addclose(&acoes, 1);
        } else if (modo == SaidaPadrao::canoFechado && ::pipe2(cano, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&acoes, cano[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&acoes, 1, saida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&acoes, 2, (saida_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The signals as a fresh session gives them: this test process ignores SIGPIPE.
        posix_spawnattr_t atributos;
        posix_spawnattr_init(&atributos);
        sigset_t padrao;
        sigemptyset(&padrao);
        sigaddset(&padrao, SIGPIPE);
        posix_spawnattr_setsigdefault(&atributos, &padrao);
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid_, AGENTE_EXE, &acoes, &atributos, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&atributos);
        posix_spawn_file_actions_destroy(&acoes);
        for (int fd : cano) {
            if (fd >= 0) ::close(fd);
        }
    }
    ~Processo() { parar(); }
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    // The exit status, or -1 when it did not end in time (it is then killed).
    int esperar(std::chrono::milliseconds prazo = 30s) {
        int st = 0;
        const bool fim = ate([&] { return pid_ < 0 || ::waitpid(pid_, &st, WNOHANG) == pid_; }, prazo);
        if (!fim || pid_ < 0) {
            parar();
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Ends the process by its id, as a service manager would.
    void parar() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool ativo() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }
    // Its resident memory in bytes (VmRSS); 0 when it cannot be read.
    std::size_t memoriaResidente() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string linha; std::getline(status, linha);) {
            if (linha.starts_with("VmRSS:")) return std::stoull(linha.substr(6)) * 1024;
        }
        return 0;
    }
    std::string saida() const { return teste::lerTudo(saida_); }
    std::string erros() const { return teste::lerTudo(saida_ + ".err"); }

private:
    std::string saida_;
    pid_t pid_ = -1;
};

struct Resultado {
    int status;
    std::string saida, erros;
};

class PontaAPonta : public ::testing::Test {
protected:
    // With `demo`, the server holds its demo desk: plugins with shell steps and library files.
    explicit PontaAPonta(bool demo = false) : servidor(opcoes(demo)) {}

    static fake_suporte::Opcoes opcoes(bool demo) {
        fake_suporte::Opcoes o;
        o.demo = demo;
        return o;
    }

    void SetUp() override {
        ::chmod(raiz.str().c_str(), 0700);
        teste::instalarProgramaRemoto(raiz / "pf");
        servidor.start();
    }

    std::vector<std::string> ambiente() const {
        const std::vector<std::pair<std::string, std::string>> nossas{
            {"VX_AGENTE_DIR", dados},       {"VX_PERMITIR_HTTP", "1"},  {"ProgramFiles", raiz / "pf"},
            {"VX_AGENTE_RESPOSTAS", "sim"}, {"VX_AGENTE_USUARIO", "maria"}, {"USERDOMAIN", "ESCRITORIO"},
            {"USERNAME", "maria"},
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            const std::string nome = v.substr(0, v.find('='));
            if (std::none_of(nossas.begin(), nossas.end(), [&](const auto& n) { return n.first == nome; })) {
                env.push_back(v);
            }
        }
        for (const auto& [n, v] : nossas) env.push_back(n + "=" + v);
        return env;
    }

    std::unique_ptr<Processo> iniciar(const std::vector<std::string>& args, SaidaPadrao modo = SaidaPadrao::arquivo) {
        return std::make_unique<Processo>(args, ambiente(), raiz / ("saida" + std::to_string(++execucoes)), modo);
    }

    Resultado rodar(const std::vector<std::string>& args) {
        auto p = iniciar(args);
        const int status = p->esperar();
        return {status, p->saida(), p->erros()};
    }

    // Enrols through the program; returns the formatted number and this computer's id.
    std::pair<std::string, std::int64_t> registrar(const std::string& codigo) {
        const Resultado r = rodar({"registrar", "-servidor", servidor.base() + "/", "-codigo", codigo, "-silencioso"});
        EXPECT_EQ(r.status, 0) << r.erros;
        const std::string prefixo = "Registrado. Número de acesso: ";
        EXPECT_TRUE(r.saida.starts_with(prefixo) && r.saida.ends_with("\n")) << r.saida;
        const std::string numero = r.saida.substr(prefixo.size(), r.saida.size() - prefixo.size() - 1);
        const Json estado = Json::parse(servidor.estado());
        for (const auto& e : estado["equipamentos"]) {
            if (e["numero_fmt"] == numero) return {numero, e["id"].get<std::int64_t>()};
        }
        ADD_FAILURE() << "the server does not know " << numero;
        return {numero, 0};
    }

    Json equipamento(std::int64_t id) const {
        const Json estado = Json::parse(servidor.estado());
        for (const auto& e : estado["equipamentos"]) {
            if (e["id"] == id) return e;
        }
        return {};
    }

    // The id of the latest message of that kind the server queued.
    std::int64_t mensagem(const std::string& tipo) const {
        std::int64_t id = 0;
        const Json estado = Json::parse(servidor.estado());
        for (const auto& m : estado["mensagens"]) {
            if (m["tipo"] == tipo) id = m["id"].get<std::int64_t>();
        }
        return id;
    }

    std::string resposta(std::int64_t mensagemId) const {
        const auto r = servidor.esperarRecebido("POST", "/agente/mensagens/" + std::to_string(mensagemId) + "/resposta",
                                                20s);
        return r ? r->corpo : "";
    }

    std::vector<Json> caixas() const {
        std::stringstream ss(teste::lerTudo(dados + "/caixas.log"));
        std::vector<Json> v;
        for (std::string l; std::getline(ss, l);) v.push_back(Json::parse(l));
        return v;
    }

    // A title is one line: the box gets it after one mark.
    std::size_t caixasComTitulo(const std::string& titulo) const {
        const auto v = caixas();
        return static_cast<std::size_t>(
            std::count_if(v.begin(), v.end(), [&](const Json& c) { return c["titulo"] == lrm + titulo; }));
    }

    // What the server received on that exact path, in order.
    std::vector<fake_suporte::Recebido> recebidosEm(const std::string& metodo, const std::string& caminho) const {
        std::vector<fake_suporte::Recebido> v;
        for (auto& r : servidor.recebidos()) {
            if (r.metodo == metodo && r.caminho == caminho) v.push_back(std::move(r));
        }
        return v;
    }

    // A console request as the technician "ana".
    void console(const std::string& caminho, const Json& corpo) {
        Config tecnico;
        tecnico.Servidor = servidor.base();
        tecnico.Token = servidor.criarToken("ana");
        const Erro e = ClienteHttp().requisicao(tecnico, "POST", caminho, corpo.dump(), {});
        ASSERT_FALSE(e) << e.mensagem();
    }

    teste::PastaTemp raiz;
    const std::string dados = raiz / "dados";
    teste::Variavel permitir{"VX_PERMITIR_HTTP", "1"};
    fake_suporte::Servidor servidor;
    int execucoes = 0;
};

TEST_F(PontaAPonta, RegistraFicaOnlineAtendeEEncerraOAcessoContinuo) {
    const auto [numero, id] = registrar(servidor.codigoAtivacao(servidor.criarGrupo("Padaria Central")));
    ASSERT_EQ(numero.size(), 11u);

    Resultado r = rodar({"status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.saida.find("Número de acesso: " + numero + "\nGrupo: Padaria Central\n"), std::string::npos)
        << r.saida;
    r = rodar({"numero"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.saida, numero + "\n");

    // The console opens an attendance and asks for continuous access before the agent runs.
    servidor.criarLogin({"ana", "senha-da-ana", false});
    console("/api/sessoes", {{"equipamento_id", id}, {"tipo_problema", "Impressora"}});
    console("/api/equipamentos/" + std::to_string(id) + "/continuo", {{"modo", "autorizar"}});
    const std::int64_t pedido = mensagem("pedir_inicio"), continuo = mensagem("pedir_continuo");

    auto agente = iniciar({"executar"});
    EXPECT_EQ(resposta(pedido), R"({"aceito":true,"usuario":"maria","detalhe":""})");
    EXPECT_EQ(resposta(continuo), R"({"aceito":true,"usuario":"maria","detalhe":"modo autorizar"})");
    ASSERT_TRUE(agente->ativo()) << agente->erros();
    EXPECT_EQ(equipamento(id)["online"], true);
    EXPECT_EQ(equipamento(id)["usuario_windows"], "maria");
    EXPECT_EQ(equipamento(id)["talvoren_id"], "111222333");
    EXPECT_EQ(caixasComTitulo("Ondaro – pedido de atendimento"), 1u);
    EXPECT_TRUE(ate([&] { return caixasComTitulo("Ondaro") == 1; })) << "the confirmation of continuous access";

    // Accepted continuous access brings a new password in the next heartbeat.
    ASSERT_TRUE(ate([&] { return mensagem("senha") != 0; }));
    EXPECT_EQ(resposta(mensagem("senha")), R"({"aceito":true,"usuario":"sistema","detalhe":""})");
    EXPECT_EQ(teste::lerTudo(raiz / "pf/Ondaro/senha.txt"), equipamento(id)["senha_remota"]);

    // The user cancels it; the running agent forwards the request before its next heartbeat.
    r = rodar({"revogar"});
    EXPECT_EQ(r.status, 0) << r.erros;
    const auto revogar = servidor.esperarRecebido("POST", "/agente/revogar", 20s);
    ASSERT_TRUE(revogar);
    EXPECT_EQ(revogar->corpo, R"({"usuario":"ESCRITORIO\\maria"})");
    EXPECT_TRUE(ate([&] { return !fs::exists(dados + "/pedidos/revogar.txt"); }));
    EXPECT_TRUE(ate([&] { return equipamento(id)["continuo"] == "inativo"; }));
    EXPECT_TRUE(ate([&] { return caixasComTitulo("Ondaro – acesso contínuo") == 2; }))
        << "the question, then the server's notice that it ended";

    agente->parar();
    const std::string log = teste::lerTudo(dados + "/agente.log");
    EXPECT_NE(log.find("Ondaro Agente 0.7.0 iniciado – equipamento " + std::to_string(id)), std::string::npos);
    EXPECT_NE(log.find(R"(acesso contínuo cancelado pelo usuário "ESCRITORIO\\maria")"), std::string::npos) << log;
}

TEST_F(PontaAPonta, DepoisDeReiniciarAMesmaMensagemNaoEPerguntadaDeNovo) {
    const auto [numero, id] = registrar("");
    // The server lists the question again in the heartbeat after the one that delivered it.
    servidor.injetarFalhaItem(fake_suporte::FalhaItem::Duplicado);
    const std::int64_t pedido = servidor.enfileirarMensagem({id, "pedir_inicio", {{"texto", "Posso entrar?"}}});

    auto agente = iniciar({"executar"});
    EXPECT_EQ(resposta(pedido), R"({"aceito":true,"usuario":"maria","detalhe":""})");
    agente->parar();
    EXPECT_EQ(caixasComTitulo("Ondaro – pedido de atendimento"), 1u);

    // A notice queued now comes after the listed question: once it is shown, the question was seen.
    servidor.enfileirarMensagem({id, "aviso", {{"titulo", "Marcador"}, {"texto", "fim"}}});
    agente = iniciar({"executar"});
    EXPECT_TRUE(ate([&] { return caixasComTitulo("Marcador") == 1; }));
    agente->parar();
    EXPECT_EQ(caixasComTitulo("Ondaro – pedido de atendimento"), 1u);
    std::size_t respostas = 0;
    for (const auto& rec : servidor.recebidos()) {
        respostas += rec.caminho == "/agente/mensagens/" + std::to_string(pedido) + "/resposta";
    }
    EXPECT_EQ(respostas, 1u);
}

TEST_F(PontaAPonta, TarefaComConsentimentoRodaEOResultadoChega) {
    const auto id = registrar("").second;
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = id;
    nova.script = "Conferir a rede";
    nova.descricao = "Mostra o gateway";
    nova.conteudo = "echo \"gateway: ok\"\necho aviso >&2\nexit 3";
    nova.requerAutorizacao = true;
    const std::int64_t tarefa = servidor.enfileirarTarefa(nova);
    const std::string base = "/agente/execucoes/" + std::to_string(tarefa);

    auto agente = iniciar({"executar"});
    const auto resultado = servidor.esperarRecebido("POST", base + "/resultado", 20s);
    ASSERT_TRUE(resultado) << agente->erros();
    const Json r = Json::parse(resultado->corpo);
    EXPECT_EQ(r["exit_code"], 3);
    EXPECT_EQ(r["saida"], "gateway: ok\naviso\n");
    const auto resposta = recebidosEm("POST", base + "/resposta");
    ASSERT_EQ(resposta.size(), 1u);
    EXPECT_EQ(resposta[0].corpo, R"({"autorizado":true,"usuario":"maria"})");
    EXPECT_EQ(caixasComTitulo("Ondaro – autorização"), 1u);
    EXPECT_TRUE(ate([&] {
        return teste::lerTudo(dados + "/agente.log").find("tarefa " + std::to_string(tarefa) + " concluída (código 3)") !=
               std::string::npos;
    }));
    agente->parar();
    EXPECT_TRUE(teste::nomesEm(dados + "/tmp").empty());
    const Json estado = Json::parse(servidor.estado());
    for (const auto& x : estado["execucoes"]) {
        if (x["id"] == tarefa) {
            EXPECT_EQ(x["status"], "concluida");
        }
    }
}

// What the box shows is what runs: every line the shell runs is a line of the box, and no
// value of the server draws lines of its own.
TEST_F(PontaAPonta, ConsentimentoMostraEmLinhasOQueRoda) {
    const auto id = registrar("").second;
    const std::string a = raiz / "a", b = raiz / "b", c = raiz / "c";
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = id;
    nova.tecnico = "Ana";
    nova.script = "Data";
    // Its own question, then the real one 60 lines down, out of view.
    nova.descricao = "Mostra a data\n\nComandos:\nGet-Date\n\nDeseja autorizar?" + std::string(60, '\n') + ".";
    // Where a box broke these lines the shell runs on: "# ; touch" would show as a comment.
    nova.conteudo = "date\ntrue\u2028# ; touch '" + a + "'\ntrue\r# ; touch '" + b + "'\ntrue\u2029# ; touch '" + c + "'";
    nova.requerAutorizacao = true;
    const std::int64_t tarefa = servidor.enfileirarTarefa(nova);

    auto agente = iniciar({"executar"});
    ASSERT_TRUE(servidor.esperarRecebido("POST", "/agente/execucoes/" + std::to_string(tarefa) + "/resultado", 20s))
        << agente->erros();
    agente->parar();
    std::string texto;
    for (const Json& caixa : caixas()) {
        if (caixa["titulo"] == lrm + "Ondaro – autorização") texto = caixa["texto"];
    }
    std::vector<std::string> linhas;
    std::stringstream ss(texto);
    for (std::string l; std::getline(ss, l);) linhas.push_back(l);
    // Longer than a line of the box: cut there.
    std::string descricao = "Mostra a data␊␊Comandos:␊Get-Date␊␊Deseja autorizar?";
    for (int i = 0; i < 13; ++i) descricao += "␊";
    descricao += "[...]";
    EXPECT_EQ(linhas, (std::vector<std::string>{
                          lrm + "O técnico Ana, da Vexmora, pede autorização para executar neste computador:",
                          "",
                          lrm + "Data",
                          lrm + descricao,
                          "",
                          lrm + "Comandos:",
                          lrm + "date",
                          lrm + "true␤# ; touch '" + a + "'",
                          lrm + "true␍# ; touch '" + b + "'",
                          lrm + "true␤# ; touch '" + c + "'",
                          "",
                          lrm + "A execução e o resultado ficam registrados no relatório do atendimento (LGPD).",
                          lrm + "Deseja autorizar?",
                      }));
    // After "Sim" every one of them ran, as the box showed.
    for (const std::string& marca : {a, b, c}) EXPECT_TRUE(fs::exists(marca)) << marca;
}

#if defined(__SANITIZE_ADDRESS__)
#define AGENTE_COM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AGENTE_COM_ASAN 1
#endif
#endif

// A reply of nothing but "[" was built into a tree of millions of levels, one of "{}," into
// millions of tasks (hundreds of MB each, most of it kept); a reply past the size limit is cut and
// fails. Each is an error line, and the memory goes back.
TEST_F(PontaAPonta, RespostaAninhadaOuGrandeDemaisNaoTomaAMemoria) {
    registrar("");
    // Under the sanitizer a small quarantine lets the agent reuse what it freed, so the bound below
    // measures the agent and not the 256 MB the sanitizer would keep; without it the setting is unread.
    const char* const opcoesAntes = std::getenv("ASAN_OPTIONS");
    const std::optional<std::string> asanAntes = opcoesAntes ? std::optional<std::string>(opcoesAntes) : std::nullopt;
    ::setenv("ASAN_OPTIONS", (asanAntes ? *asanAntes + ":" : std::string()).append("quarantine_size_mb=8").c_str(), 1);
    auto agente = iniciar({"executar"});
    if (asanAntes) {
        ::setenv("ASAN_OPTIONS", asanAntes->c_str(), 1);
    } else {
        ::unsetenv("ASAN_OPTIONS");
    }
    // The first heartbeat goes through: a failed one would carry the machine information again.
    ASSERT_TRUE(servidor.esperarRecebido("POST", "/agente/heartbeat", 60s)) << agente->erros();
    const std::size_t antes = agente->memoriaResidente();
    ASSERT_GT(antes, 0u);
    fake_suporte::FalhaRota aninhada;
    aninhada.metodo = "POST";
    aninhada.prefixo = "/agente/heartbeat";
    aninhada.status = 200;
    aninhada.corpo = fake_suporte::CorpoFalha::Json;
    // 3 MB each are enough to take well over 100 MB without the limits, and quick to send.
    aninhada.texto = std::string(3 << 20, '[');
    servidor.injetarFalha(aninhada);
    fake_suporte::FalhaRota larga = aninhada;
    larga.texto = "{\"tarefas\":[";
    while (larga.texto.size() < (3u << 20)) larga.texto += "{},";
    larga.texto += "{}]}";
    servidor.injetarFalha(larga);
    fake_suporte::FalhaRota grande = aninhada;
    grande.corpo = fake_suporte::CorpoFalha::Gigante;
    grande.tamanho = limiteRespostaHttp + 4096;
    servidor.injetarFalha(grande);

    auto linhas = [&](const std::string& trecho) {
        std::vector<std::string> v;
        std::stringstream ss(teste::lerTudo(dados + "/agente.log"));
        for (std::string l; std::getline(ss, l);) {
            if (l.find(trecho) != std::string::npos) v.push_back(l.substr(l.find(trecho) + 1));
        }
        return v;
    };
    ASSERT_TRUE(ate([&] { return linhas(" heartbeat: ").size() == 3; }, 120s)) << agente->erros();
    const auto erros = linhas(" heartbeat: ");
    EXPECT_EQ(erros[0], "heartbeat: JSON aninhado além de 64 níveis");
    EXPECT_EQ(erros[1], "heartbeat: JSON com mais de 20000 valores");
    EXPECT_TRUE(erros[2].starts_with("heartbeat: ")) << erros[2];
    EXPECT_LT(erros[2].size(), 400u);
    EXPECT_TRUE(linhas("RECUSADA").empty()) << "no task was started";
    ASSERT_TRUE(agente->ativo());
#ifdef AGENTE_COM_ASAN
    // The sanitizer's allocator gives nothing back, so no absolute bound holds; the growth does: the
    // bodies and their copies and the small quarantine, against hundreds of MB for the tree of levels
    // or the million tasks.
    EXPECT_LT(agente->memoriaResidente(), antes + (100u << 20)) << antes;
#else
    std::size_t rss = 0;
    EXPECT_TRUE(ate([&] { return (rss = agente->memoriaResidente()) < (32u << 20); }, 10s))
        << rss << " bytes resident, " << antes << " before";
#endif
}

TEST_F(PontaAPonta, SemQuemLeiaASaidaOAgenteSegueERelataATarefa) {
    const auto id = registrar("").second;
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = id;
    nova.conteudo = "echo feito";
    const std::int64_t tarefa = servidor.enfileirarTarefa(nova);

    // Whatever read the agent's output is gone before its first line.
    auto agente = iniciar({"executar"}, SaidaPadrao::canoFechado);
    const auto resultado = servidor.esperarRecebido("POST", "/agente/execucoes/" + std::to_string(tarefa) + "/resultado", 20s);
    ASSERT_TRUE(resultado) << agente->erros();
    EXPECT_EQ(Json::parse(resultado->corpo)["exit_code"], 0);
    EXPECT_TRUE(agente->ativo());
    EXPECT_TRUE(ate([&] {
        return teste::lerTudo(dados + "/agente.log").find("tarefa " + std::to_string(tarefa) + " concluída (código 0)") !=
               std::string::npos;
    })) << "the log file goes on";
}

TEST_F(PontaAPonta, SemSaidaPadraoOLogNaoCaiEmOutroArquivo) {
    const auto id = registrar("").second;
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = id;
    nova.conteudo = "echo feito";
    const std::int64_t tarefa = servidor.enfileirarTarefa(nova);

    // Started with its standard output closed: a file or socket it opens must not take its number,
    // or the lines meant for the console would be written into it.
    auto agente = iniciar({"executar"}, SaidaPadrao::fechada);
    const auto resultado = servidor.esperarRecebido("POST", "/agente/execucoes/" + std::to_string(tarefa) + "/resultado", 20s);
    ASSERT_TRUE(resultado) << agente->erros();
    EXPECT_EQ(Json::parse(resultado->corpo)["exit_code"], 0);
    const std::string linha = "tarefa " + std::to_string(tarefa) + " concluída (código 0)";
    ASSERT_TRUE(ate([&] { return teste::lerTudo(dados + "/agente.log").find(linha) != std::string::npos; }));
    agente->parar();
    const std::string log = teste::lerTudo(dados + "/agente.log");
    EXPECT_EQ(log.find(linha), log.rfind(linha)) << "a line written twice into the log file";
    for (const char* arquivo : {"/repeticao.json", "/andamento.json"}) {
        if (fs::exists(dados + arquivo)) {
            EXPECT_TRUE(Json::accept(teste::lerTudo(dados + arquivo))) << arquivo;
        }
    }
}

TEST_F(PontaAPonta, TarefaInterrompidaPeloFimDoAgenteERelatadaNaPartidaSeguinteENuncaRepetida) {
    const auto id = registrar("").second;
    const std::string marca = raiz / "rodou";
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = id;
    nova.conteudo = "echo rodou >> '" + marca + "'\nsleep 30";
    const std::int64_t tarefa = servidor.enfileirarTarefa(nova);
    const std::string caminho = "/agente/execucoes/" + std::to_string(tarefa) + "/resultado";

    auto agente = iniciar({"executar"});
    ASSERT_TRUE(ate([&] { return fs::exists(marca); })) << agente->erros();
    agente->parar();  // mid-run, as a shutdown or a crash would
    ASSERT_TRUE(recebidosEm("POST", caminho).empty());

    agente = iniciar({"executar"});
    const auto resultado = servidor.esperarRecebido("POST", caminho, 20s);
    ASSERT_TRUE(resultado) << agente->erros();
    const Json r = Json::parse(resultado->corpo);
    EXPECT_EQ(r["exit_code"], -1);
    EXPECT_EQ(r["saida"], textoInterrompido);
    // Two more heartbeats: nothing runs again and nothing is reported twice.
    const std::size_t depois = servidor.totalRecebidos();
    ASSERT_TRUE(servidor.esperarRecebido("POST", "/agente/heartbeat", 20s, depois));
    ASSERT_TRUE(servidor.esperarRecebido("POST", "/agente/heartbeat", 20s, servidor.totalRecebidos()));
    agente->parar();
    EXPECT_EQ(recebidosEm("POST", caminho).size(), 1u);
    EXPECT_EQ(teste::lerTudo(marca), "rodou\n");
}

class PontaAPontaDemo : public PontaAPonta {
protected:
    PontaAPontaDemo() : PontaAPonta(true) {}
};

TEST_F(PontaAPontaDemo, PluginDeDemonstracaoBaixaOArquivoERodaOsPassos) {
    const auto id = registrar("").second;
    std::int64_t plugin = 0;
    const Json demo = Json::parse(servidor.estado());
    for (const auto& p : demo["plugins"]) {
        if (p["nome"] == "Instalar impressora") plugin = p["id"].get<std::int64_t>();
    }
    ASSERT_NE(plugin, 0);
    // The defaults: the driver "driver_tm-t20.zip" from the library, printer "EPSON TM-T20" on COM1.
    const std::int64_t plano = servidor.enfileirarPlano(id, plugin);
    const std::string base = "/agente/planos/" + std::to_string(plano);

    auto agente = iniciar({"executar"});
    const auto fim = servidor.esperarRecebido("POST", base + "/fim", 30s);
    ASSERT_TRUE(fim) << agente->erros();
    EXPECT_EQ(fim->corpo, R"({"detalhe":""})");

    EXPECT_EQ(recebidosEm("GET", "/agente/arquivos/driver_tm-t20.zip").size(), 1u);
    const auto passos = recebidosEm("POST", base + "/passo");
    ASSERT_EQ(passos.size(), 2u);
    const std::string pasta = dados + "/tmp/plano_" + std::to_string(plano);
    const Json primeiro = Json::parse(passos[0].corpo), segundo = Json::parse(passos[1].corpo);
    EXPECT_EQ(primeiro["exit_code"], 0);
    EXPECT_EQ(primeiro["saida"], pasta + "/driver_tm-t20.zip\n");
    EXPECT_EQ(segundo["saida"], "Impressora EPSON TM-T20 criada na porta COM1.\n");
    EXPECT_EQ(caixasComTitulo("Ondaro – procedimento em execução"), 1u);
    EXPECT_TRUE(ate([&] { return !fs::exists(pasta); }));
    agente->parar();
    const Json estado = Json::parse(servidor.estado());
    for (const auto& p : estado["planos"]) {
        if (p["id"] == plano) {
            EXPECT_EQ(p["status"], "ok");
        }
    }
}

}  // namespace
