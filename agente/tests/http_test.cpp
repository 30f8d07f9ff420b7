#include "ambiente_teste.h"

#include "ajustes.h"
#include "config.h"
#include "http.h"
#include "registro.h"

#include <fake_suporte/certificado.h>
#include <fake_http/server.h>
#include <fake_suporte/servidor.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A loopback port nobody listens on: bound, read and closed again.
int portaFechada() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    auto* endereco = reinterpret_cast<sockaddr*>(&a);
    if (::bind(s, endereco, n) != 0 || ::getsockname(s, endereco, &n) != 0) std::abort();
    ::close(s);
    return ntohs(a.sin_port);
}

fake_suporte::FalhaRota falha(std::string metodo, std::string prefixo) {
    fake_suporte::FalhaRota f;
    f.metodo = std::move(metodo);
    f.prefixo = std::move(prefixo);
    return f;
}

class Http : public ::testing::Test {
protected:
    void SetUp() override {
        servidor.start();
        cfg.Servidor = servidor.base();
    }
    fake_suporte::Recebido ultimo() const {
        const auto r = servidor.recebidos();
        if (r.empty()) return {};
        return r.back();
    }

    teste::Variavel permitir{"VX_PERMITIR_HTTP", "1"};
    fake_suporte::Servidor servidor;
    // Gone before the server, so no kept-alive connection holds up its stop.
    ClienteHttp cliente;
    Config cfg;
};

TEST_F(Http, CabecalhosComESemToken) {
    const fake_suporte::Computador pc = servidor.criarComputador({});
    struct Caso {
        const char* nome;
        const char* metodo;
        const char* caminho;
        std::string token;
        std::optional<std::string> corpo;
    } casos[] = {
        {"GET sem token", "GET", "/agente/chave-publica", "", std::nullopt},
        {"GET com token", "GET", "/agente/chave-publica", pc.token, std::nullopt},
        {"POST sem token", "POST", "/agente/registrar", "", R"({"codigo_ativacao":"","hostname":"pc"})"},
        {"POST com token", "POST", "/agente/heartbeat", pc.token, R"({"usuario_windows":"ana","talvoren_id":""})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        cfg.Token = c.token;
        Json resposta;
        std::string corpo;
        const Erro e = cliente.requisicao(cfg, c.metodo, c.caminho, c.corpo, [&](std::string_view t) {
            corpo = t;
            return Erro();
        });
        EXPECT_FALSE(e) << e.mensagem();
        EXPECT_FALSE(corpo.empty());
        const auto r = ultimo();
        EXPECT_EQ(r.metodo, c.metodo);
        EXPECT_EQ(r.caminho, c.caminho);
        EXPECT_EQ(r.cabecalho("Content-Type"), "application/json");
        EXPECT_EQ(r.cabecalho("User-Agent"), "OndaroAgente/" + std::string(versaoAgente));
        if (c.token.empty()) {
            EXPECT_EQ(r.cabecalho("Authorization"), std::nullopt);
        } else {
            EXPECT_EQ(r.cabecalho("Authorization"), "Bearer " + c.token);
        }
        EXPECT_EQ(r.corpo, c.corpo.value_or(""));
    }
}

TEST_F(Http, ErroComCaminhoStatusECorpoAparado) {
    auto f = falha("POST", "/agente/x");
    f.status = 404;
    f.corpo = fake_suporte::CorpoFalha::NaoJson;
    f.texto = "  texto\n";
    servidor.injetarFalha(f);
    EXPECT_EQ(cliente.requisicao(cfg, "POST", "/agente/x", "{}", {}).mensagem(), "POST /agente/x: HTTP 404 texto");
}

TEST_F(Http, RespostaGrandeDemaisECortadaEFalhaNaDecodificacao) {
    auto gigante = falha("GET", "/agente/chave-publica");
    gigante.corpo = fake_suporte::CorpoFalha::Gigante;
    gigante.tamanho = limiteRespostaHttp + 4096;
    servidor.injetarFalha(gigante);
    std::size_t lidos = 0;
    RespostaChave chave;
    const Erro e = cliente.requisicao(cfg, "GET", "/agente/chave-publica", std::nullopt,
                                            [&](std::string_view corpo) {
                                                lidos = corpo.size();
                                                return lerJson(corpo, chave);
                                            });
    EXPECT_EQ(lidos, limiteRespostaHttp);
    ASSERT_TRUE(static_cast<bool>(e));
    EXPECT_FALSE(e.mensagem().starts_with("GET ")) << "not a transport error: " << e.mensagem().substr(0, 200);
    EXPECT_LT(e.mensagem().size(), 300u) << "the parser's excerpt is cut";

    // Exactly at the limit the reply is whole.
    gigante.tamanho = limiteRespostaHttp;
    servidor.injetarFalha(gigante);
    EXPECT_FALSE(cliente.requisicao(cfg, "GET", "/agente/chave-publica", std::nullopt, em(chave)));
}

TEST_F(Http, FalhasDeTransporte) {
    Config fechado = cfg;
    fechado.Servidor = "http://127.0.0.1:" + std::to_string(portaFechada());
    const Erro recusado = cliente.requisicao(fechado, "GET", "/agente/chave-publica", std::nullopt, {});
    EXPECT_TRUE(recusado.mensagem().starts_with("GET " + fechado.Servidor + "/agente/chave-publica: "))
        << recusado.mensagem();

    auto lenta = falha("GET", "/agente/chave-publica");
    lenta.atraso = 20s;
    servidor.injetarFalha(lenta);
    const ClienteHttp impaciente(OpcoesHttp{.limite = 200ms});
    const Erro demorado = impaciente.requisicao(cfg, "GET", "/agente/chave-publica", std::nullopt, {});
    EXPECT_NE(demorado.mensagem().find("imed out"), std::string::npos) << demorado.mensagem();
    servidor.limparFalhas();
}

TEST_F(Http, VariasTarefasAoMesmoTempo) {
    std::vector<std::thread> tarefas;
    std::atomic<int> falhas{0};
    for (int i = 0; i < 8; ++i) {
        tarefas.emplace_back([&] {
            for (int j = 0; j < 5; ++j) {
                RespostaChave chave;
                if (cliente.requisicao(cfg, "GET", "/agente/chave-publica", std::nullopt, em(chave)) ||
                    chave.ChavePublica != servidor.chavePublica()) {
                    ++falhas;
                }
            }
        });
    }
    for (auto& t : tarefas) t.join();
    EXPECT_EQ(falhas.load(), 0);
}

TEST(HttpTls, SoComACertificadoraDoTeste) {
    teste::PastaTemp pasta;
    const auto tls = fake_suporte::gerarCertificadoTeste(pasta.str());
    fake_suporte::Opcoes opcoes;
    opcoes.tlsCertificado = tls.certificado;
    opcoes.tlsChave = tls.chave;
    fake_suporte::Servidor servidor(opcoes);
    servidor.start();
    Config cfg;
    cfg.Servidor = servidor.base();
    ASSERT_TRUE(cfg.Servidor.starts_with("https://127.0.0.1:"));

    RespostaChave chave;
    const Erro semCa = ClienteHttp().requisicao(cfg, "GET", "/agente/chave-publica", std::nullopt, em(chave));
    EXPECT_TRUE(static_cast<bool>(semCa));
    EXPECT_TRUE(chave.ChavePublica.empty());

    const ClienteHttp comCa(OpcoesHttp{.arquivoCA = tls.certificado});
    const Erro e = comCa.requisicao(cfg, "GET", "/agente/chave-publica", std::nullopt, em(chave));
    EXPECT_FALSE(e) << e.mensagem();
    EXPECT_EQ(chave.ChavePublica, servidor.chavePublica());
}

// A redirect is held to the rule of the first address, for every request: from the loopback
// server only to https or to loopback. The proxy stands in for the rest of the network: whatever
// reaches it went out in clear.
TEST(HttpRedirecionamento, SoParaOndeOPrimeiroEnderecoPoderiaIr) {
    teste::Variavel permitir{"VX_PERMITIR_HTTP", "1"};
    fakehttp::Server rede, outroLocal;
    rede.respondByDefault({200, R"({"chave_publica":"da rede"})"});
    outroLocal.respondByDefault({200, R"({"chave_publica":"local"})"});
    teste::Variavel proxy{"http_proxy", rede.url("")};
    struct Caso {
        const char* nome;
        std::string alvo;
        bool segue;
    } casos[] = {
        {"http de outro nome", "http://suporte.exemplo.invalid/agente/x", false},
        {"http de um endereço fora do loopback", "http://10.1.2.3:8080/agente/x", false},
        {"http no loopback", outroLocal.url("/agente/x"), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        fakehttp::Server origem;
        origem.respond("/agente/heartbeat", {307, "", {{"Location", c.alvo}}});
        origem.respond("/agente/arquivos/f.bin", {302, "", {{"Location", c.alvo}}});
        Config cfg;
        cfg.Servidor = origem.url("");
        cfg.Token = "segredo";
        const ClienteHttp cliente;
        int status = 0;
        const Erro post = cliente.requisicao(cfg, "POST", "/agente/heartbeat", R"({"usuario_windows":"maria"})", {}, &status);
        std::string baixado;
        const Erro get = baixar(cfg, "/agente/arquivos/f.bin", [&](std::string_view p) {
            baixado += p;
            return true;
        });
        EXPECT_TRUE(rede.requests().empty()) << rede.requests()[0].method << " " << rede.requests()[0].target;
        if (c.segue) {
            EXPECT_FALSE(post) << post.mensagem();
            EXPECT_FALSE(get) << get.mensagem();
            EXPECT_EQ(baixado, R"({"chave_publica":"local"})");
            continue;
        }
        const std::string motivo = ": redirecionado para " + c.alvo + ": o servidor precisa usar https://";
        EXPECT_EQ(post.mensagem(), "POST " + cfg.Servidor + "/agente/heartbeat" + motivo);
        EXPECT_EQ(status, statusNaoEnviada);
        EXPECT_EQ(get.mensagem(), "GET " + cfg.Servidor + "/agente/arquivos/f.bin" + motivo);
        EXPECT_TRUE(baixado.empty());
    }
}

TEST(Servidor, SoHttpsOuLoopbackPermitido) {
    struct Caso {
        const char* url;
        std::optional<std::string> permitir;
        bool aceito;
    } casos[] = {
        {"https://suporte.example", std::nullopt, true},
        {"https://127.0.0.1:8443", std::nullopt, true},
        {"HTTPS://suporte.example", "1", false},
        {"http://suporte.example", std::nullopt, false},
        {"http://suporte.example", "1", false},
        {"http://10.1.2.3:8080", "1", false},
        {"http://127.0.0.1:8080", std::nullopt, false},
        {"http://127.0.0.1:8080", "true", false},
        {"http://127.0.0.1:8080", "1", true},
        {"http://127.8.9.10", "1", true},
        {"http://localhost:8080", "1", true},
        {"http://[::1]:8080", "1", true},
        {"http://127.0.0.1.suporte.example", "1", false},
        {"http://127.0.0.1@suporte.example", "1", false},
        {"http://suporte.example#@127.0.0.1", "1", false},
        {"ftp://127.0.0.1", "1", false},
        {"", "1", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.url + (" VX_PERMITIR_HTTP=" + c.permitir.value_or("(ausente)")));
        teste::Variavel v("VX_PERMITIR_HTTP", c.permitir);
        const Erro e = verificarServidor(c.url);
        EXPECT_EQ(!e, c.aceito);
        if (e) {
            EXPECT_EQ(e.mensagem(), "o servidor precisa usar https://");
        }
    }
}

}  // namespace
