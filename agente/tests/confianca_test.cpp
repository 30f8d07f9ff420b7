/*
 * Tests the checks the agent applies before accepting signed work. These are Ed25519 verification
 * over exact bytes in standard base64, RFC 3339 expiry, content digests, the persistent replay
 * memory, the full verificar pipeline, and JSON decoding of heartbeat records. ChaveTeste keys
 * make every signature repeatable. Repeticao drives MemoriaRepeticao with an injected clock and a
 * file in a temporary folder. Verificacao installs such a memory globally and sets the
 * configuration's key and equipment ID, then undoes both in TearDown.
 */
#include "ambiente_teste.h"
#include "chave_teste.h"

#include "config.h"
#include "confianca.h"
#include "registros_json.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The result is dereferenced without a check, so the text must be valid RFC 3339.
Instante em(std::string_view rfc3339) { return *lerRfc3339(rfc3339); }

// A signature is valid only for the exact payload bytes, a 32-byte key and a 64-byte signature,
// each in padded standard base64. Any re-encoding, whitespace or length change is refused.
TEST(Assinatura, SoOsBytesExatosNaCodificacaoPadrao) {
    // RFC 8032, section 7.1, test 1: the empty message.
    const std::string chaveRfc =
        codificarBase64(teste::deHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    const std::string sigRfc = codificarBase64(teste::deHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555"
        "fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));

    const teste::ChaveTeste chave(7);
    const std::string payload = R"({"execucao_id":12,"equipamento_id":7,"script":"limpeza"})";
    const std::string sig = chave.assinar(payload);
    // Seed 7 is fixed, so whether the signature contains + or / is the same on every run. Without
    // one, the URL-safe case would not differ.
    ASSERT_NE(sig.find_first_of("+/"), std::string::npos) << "the URL-safe row needs a '+' or '/' to change";
    std::string urlSegura = sig;
    for (char& c : urlSegura) c = c == '+' ? '-' : c == '/' ? '_' : c;
    std::string umByte = payload;
    // Replaces the 1 of 12, so execucao_id becomes 32.
    umByte[umByte.find("12")] = '3';
    const std::string outroBranco = R"({"execucao_id": 12, "equipamento_id": 7, "script": "limpeza"})";
    const std::string bruta = chave.assinaturaBruta(payload);
    std::string chave31;
    ASSERT_TRUE(decodificarBase64(chave.publica(), chave31));
    // Dropping the last decoded byte leaves a 31-byte key.
    chave31.pop_back();

    struct Caso {
        const char* nome;
        std::string chave, payload, assinatura;
        bool valida;
    } casos[] = {
        {"vetor 1 da RFC 8032", chaveRfc, "", sigRfc, true},
        {"chave fixa", chave.publica(), payload, sig, true},
        {"um byte do payload trocado", chave.publica(), umByte, sig, false},
        {"o mesmo JSON com outros espaços", chave.publica(), outroBranco, sig, false},
        {"outra chave", teste::ChaveTeste(8).publica(), payload, sig, false},
        {"alfabeto seguro para URL", chave.publica(), payload, urlSegura, false},
        {"sem o preenchimento", chave.publica(), payload, sig.substr(0, sig.find('=')), false},
        {"quebra de linha no meio", chave.publica(), payload, sig.substr(0, 40) + "\n" + sig.substr(40), false},
        {"espaço no fim", chave.publica(), payload, sig + " ", false},
        {"assinatura de 63 bytes", chave.publica(), payload, codificarBase64(bruta.substr(0, 63)), false},
        {"assinatura de 65 bytes", chave.publica(), payload, codificarBase64(bruta + "x"), false},
        {"chave de 31 bytes", codificarBase64(chave31), payload, sig, false},
        {"chave vazia", "", payload, sig, false},
        {"chave que não é base64", "não é base64", payload, sig, false},
        {"assinatura vazia", chave.publica(), payload, "", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(assinaturaValida(c.chave, c.payload, c.assinatura), c.valida);
    }

    // The one-argument form uses the configuration's key.
    configAtual().ChavePublica = chave.publica();
    EXPECT_TRUE(assinaturaValida(payload, sig));
    // With another key configured, the same signature fails.
    configAtual().ChavePublica = chaveRfc;
    EXPECT_FALSE(assinaturaValida(payload, sig));
    configAtual() = Config{};
}

// A time equal to now is not expired, and instants are compared across offsets and fractions;
// lowercase t and z are accepted. Anything unparsable counts as expired: no offset, a space
// separator, an offset without a colon, an empty fraction, trailing space, an invalid day, hour 24
// or offset 24:00. For example, 09:00-03:00 is 12:00 UTC, equal to now.
TEST(Expiracao, InstantesComparados) {
    const Instante agora = em("2025-03-10T12:00:00Z");
    struct Caso {
        const char* expiraEm;
        bool expirado;
    } casos[] = {
        {"2025-03-10T12:00:00Z", false},        // exactly now
        {"2025-03-10T12:00:01Z", false},        // a second later
        {"2025-03-10T11:59:59Z", true},         // a second earlier
        {"2025-03-10T11:59:59.999999999Z", true},
        {"2025-03-10T12:00:00.5Z", false},
        {"2025-03-10T09:00:00-03:00", false},   // the same instant with an offset
        {"2025-03-10T08:59:59-03:00", true},
        {"2025-03-10T14:30:00+02:30", false},
        {"2025-03-10t12:00:00z", false},
        {"2025-03-10T12:00:00", true},          // no offset
        {"2025-03-10 12:00:00Z", true},
        {"2025-03-10T12:00:00+0300", true},
        {"2025-03-10T12:00:00.Z", true},
        {"2025-03-10T12:00:00Z ", true},
        {"2025-02-29T12:00:00Z", true},         // not a leap year
        {"2025-03-10T24:00:00Z", true},
        {"2025-03-10T12:00:00+24:00", true},
        {"", true},
        {"amanhã", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.expiraEm);
        EXPECT_EQ(expirou(c.expiraEm, agora), c.expirado);
    }
    // A .25 fraction keeps sub-second precision, so the two instants are 250 ms apart.
    EXPECT_EQ(em("2024-02-29T23:59:59.25+00:00") - em("2024-02-29T23:59:59Z"), 250ms);
    // The one-argument form compares against the current clock.
    EXPECT_FALSE(expirou("2999-01-01T00:00:00Z"));
    EXPECT_TRUE(expirou("2000-01-01T00:00:00Z"));
}

TEST(Digest, HexMinusculo) {
    // The result is 64 lowercase hex characters.
    EXPECT_EQ(digestConteudo(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestConteudo("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class Repeticao : public ::testing::Test {
protected:
    std::string arquivo() const { return pasta.str() + "/repeticao.json"; }
    // Each memory from nova reads the same file and the fixture's clock. Creating another one
    // simulates a restart, and setting agora moves time.
    MemoriaRepeticao nova() {
        return MemoriaRepeticao(arquivo(), [this] { return agora.load(); });
    }
    teste::PastaTemp pasta;
    // Atomic, because the clock lambda may be called from the worker threads.
    std::atomic<Instante> agora{em("2025-03-10T12:00:00Z")};
};

// Eight threads race on one key. primeiraVez must be atomic, so exactly one gets true, later calls
// for that key get false, and other keys are unaffected.
TEST_F(Repeticao, DuasThreadsNaMesmaChaveSoUmaVence) {
    auto memoria = nova();
    std::atomic<int> vencedoras{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (memoria.primeiraVez("x42", em("2025-03-10T13:00:00Z"))) ++vencedoras;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(vencedoras.load(), 1);
    EXPECT_FALSE(memoria.primeiraVez("x42", em("2025-03-10T13:00:00Z")));
    EXPECT_TRUE(memoria.primeiraVez("m42", em("2025-03-10T13:00:00Z")));
}

// Keys with an expiry are saved to a 0600 file and are still known to a new instance. A key
// without expiry lives only in memory, so a new instance accepts it again. A key is kept while its
// expiry is not past.
TEST_F(Repeticao, ChaveSobreviveAoReinicioAteExpirar) {
    {
        auto antes = nova();
        EXPECT_TRUE(antes.primeiraVez("x1", em("2025-03-10T12:00:10Z")));
        EXPECT_TRUE(antes.primeiraVez("p2", em("2025-03-10T13:00:00Z")));
        EXPECT_TRUE(antes.primeiraVez("m3", std::nullopt));  // memory only
    }
    struct stat st {};
    ASSERT_EQ(::stat(arquivo().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    {
        auto depois = nova();  // a restart
        EXPECT_FALSE(depois.primeiraVez("x1", em("2025-03-10T12:00:10Z")));
        EXPECT_FALSE(depois.primeiraVez("p2", em("2025-03-10T13:00:00Z")));
        EXPECT_TRUE(depois.primeiraVez("m3", std::nullopt));
    }

    agora = em("2025-03-10T12:00:10Z");  // x1 expires now, not yet past
    EXPECT_FALSE(nova().primeiraVez("x1", em("2025-03-10T12:00:10Z")));

    agora = em("2025-03-10T12:00:11Z");
    // A memory created after x1's expiry has passed drops it from the file before any call, while
    // p2 stays.
    auto tarde = nova();
    const std::string disco = teste::lerTudo(arquivo());
    EXPECT_EQ(disco.find("x1"), std::string::npos) << disco;
    EXPECT_NE(disco.find("p2"), std::string::npos) << disco;
    // Once dropped, the key is accepted again with a new expiry.
    EXPECT_TRUE(tarde.primeiraVez("x1", em("2025-03-10T14:00:00Z")));
}

// A file that is not JSON is read as empty, then rewritten with the new key. A failed save is
// reported on standard error, but the key stays in memory, so a repeat is still refused.
TEST_F(Repeticao, ArquivoIlegivelOuGravacaoFalhaNaoAbremPassagem) {
    {
        std::ofstream(arquivo()) << "isto não é JSON";
        auto memoria = nova();
        EXPECT_TRUE(memoria.primeiraVez("x1", em("2025-03-10T13:00:00Z")));
        EXPECT_FALSE(memoria.primeiraVez("x1", em("2025-03-10T13:00:00Z")));
    }
    EXPECT_NE(teste::lerTudo(arquivo()).find("x1"), std::string::npos);

    MemoriaRepeticao semPasta(pasta.str() + "/nao/existe/repeticao.json", [this] { return agora.load(); });
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(semPasta.primeiraVez("x9", em("2025-03-10T13:00:00Z")));
    const std::string erro = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(erro.find("memória de pedidos: falha ao gravar"), std::string::npos) << erro;
    EXPECT_FALSE(semPasta.primeiraVez("x9", em("2025-03-10T13:00:00Z")));
}

// verificar over items signed by a fixed key, for computer 7.
class Verificacao : public ::testing::Test {
protected:
    void SetUp() override {
        configAtual() = Config{};
        configAtual().ChavePublica = chave.publica();
        configAtual().EquipamentoID = 7;
        instalarMemoriaRepeticao(&memoria);
    }
    void TearDown() override {
        instalarMemoriaRepeticao(nullptr);
        configAtual() = Config{};
    }

    struct Item {
        // The defaults describe an acceptable request for item 5. Each case changes only the
        // fields it tests.
        std::int64_t id = 5;
        std::int64_t execucaoId = 5;
        std::int64_t equipamento = 7;
        std::string conteudo = "Get-Date\nexit 0";
        std::string digest = "";  // empty: the content's
        std::string expiraEm = "2999-01-01T00:00:00Z";
        bool assinar = true;
    };
    // The item id given to verificar may differ from execucao_id in the payload. An unsigned item
    // is signed with seed 9, which is not the configured key.
    Erro verificarItem(const Item& i, Pedido& pedido) const {
        const std::string payload =
            formatar(R"({"execucao_id":%d,"equipamento_id":%d,"sessao_id":3,"script":"Data","descricao":"mostra a )"
                     R"(data","tecnico":"Ana","conteudo_sha256":"%s","requer_autorizacao":true,"notificar":false,)"
                     R"("timeout_s":30,"expira_em":"%s"})",
                     i.execucaoId, i.equipamento, i.digest.empty() ? digestConteudo(i.conteudo) : i.digest, i.expiraEm);
        const std::string sig = i.assinar ? chave.assinar(payload) : teste::ChaveTeste(9).assinar(payload);
        return verificar(i.id, i.conteudo, payload, sig, pedido);
    }

    teste::ChaveTeste chave{7};
    teste::PastaTemp pasta;
    MemoriaRepeticao memoria{pasta.str() + "/repeticao.json"};
};

std::string maiusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Cases share one memory and run in order. Signature, id match, equipment and digest are each
// checked before expiry, and replay is checked last. The digest comparison is case-sensitive.
// Refused cases use distinct ids, and the last case reuses id 1, so it fails as a repeat.
TEST_F(Verificacao, ChecagensNaOrdem) {
    const std::string passado = "2000-01-01T00:00:00Z";
    struct Caso {
        const char* nome;
        Item item;
        const char* erro;  // empty: accepted
    } casos[] = {
        {"válida", Item{.id = 1, .execucaoId = 1}, ""},
        {"outra chave", Item{.id = 2, .execucaoId = 2, .equipamento = 8, .assinar = false}, "assinatura inválida"},
        {"id do item diferente do payload", Item{.id = 3, .execucaoId = 4, .expiraEm = passado}, "id não confere"},
        {"outro equipamento antes da expiração",
         Item{.id = 5, .execucaoId = 5, .equipamento = 8, .expiraEm = passado}, "pedido de outro equipamento"},
        {"digest antes da expiração",
         Item{.id = 6, .execucaoId = 6, .digest = std::string(64, '0'), .expiraEm = passado}, "conteúdo alterado"},
        {"digest em maiúsculas",
         Item{.id = 7, .execucaoId = 7, .digest = maiusculas(digestConteudo("Get-Date\nexit 0"))},
         "conteúdo alterado"},
        {"expirado", Item{.id = 8, .execucaoId = 8, .expiraEm = passado}, "pedido expirado"},
        {"sem offset conta como expirado", Item{.id = 9, .execucaoId = 9, .expiraEm = "2999-01-01T00:00:00"},
         "pedido expirado"},
        {"a primeira válida de novo", Item{.id = 1, .execucaoId = 1}, "pedido repetido"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Pedido p;
        const Erro e = verificarItem(c.item, p);
        EXPECT_EQ(e.mensagem(), c.erro);
        if (!e) {
            EXPECT_EQ(p.ExecucaoID, c.item.execucaoId);
            EXPECT_EQ(p.SessaoID, 3);
            EXPECT_EQ(p.Tecnico, "Ana");
            EXPECT_TRUE(p.RequerAutorizacao);
            EXPECT_EQ(p.TimeoutS, 30);
        }
    }
}

TEST_F(Verificacao, RecusadaAntesDaRepeticaoPodeVoltarValida) {
    const std::string passado = "2000-01-01T00:00:00Z";
    Pedido p;
    // Copies refused for expiry, digest, equipment or signature record no replay key. So the valid
    // item 5 is accepted once and then refused as a repeat.
    for (const Item& recusado : {Item{.expiraEm = passado}, Item{.digest = std::string(64, 'a')},
                                 Item{.equipamento = 8}, Item{.assinar = false}}) {
        // A non-empty Erro converts to true.
        EXPECT_TRUE(static_cast<bool>(verificarItem(recusado, p)));
    }
    EXPECT_FALSE(verificarItem(Item{}, p)) << "key 'x5' recorded by a refused copy";
    EXPECT_EQ(verificarItem(Item{}, p).mensagem(), "pedido repetido");
}

TEST_F(Verificacao, PayloadAssinadoQueNaoEPedido) {
    // A correctly signed payload that is not JSON, not an object, or has a field of the wrong type
    // gets a "payload inválido: " error.
    for (const std::string& payload : {std::string("não é JSON"), std::string("[1,2]"),
                                      std::string(R"({"execucao_id":"5"})")}) {
        SCOPED_TRACE(payload);
        Pedido p;
        const Erro e = verificar(5, "", payload, chave.assinar(payload), p);
        EXPECT_TRUE(e.mensagem().starts_with("payload inválido: ")) << e.mensagem();
    }
}

TEST(Registros, ItensDoHeartbeat) {
    // The payload arrives as a JSON string: what is signed is the text after unescaping.
    const std::string texto = R"({"id":9,"payload":"{\"plano_id\":9,\"descricao\":\"limpeza \u00e9 r\u00e1pida\"}",)"
                              R"("assinatura":"c2ln","extra":[1],"passos":[{"indice":0,"conteudo":"a"},)"
                              R"({"indice":1,"conteudo":"b\r\nc"}]})";
    Plano plano;
    ASSERT_FALSE(json::lerObjeto(texto, plano));
    EXPECT_EQ(plano.ID, 9);
    EXPECT_EQ(plano.Payload, "{\"plano_id\":9,\"descricao\":\"limpeza é rápida\"}");
    EXPECT_EQ(plano.Assinatura, "c2ln");
    ASSERT_EQ(plano.Passos.size(), 2u);
    EXPECT_EQ(plano.Passos[1].Indice, 1);
    EXPECT_EQ(plano.Passos[1].Conteudo, "b\r\nc");

    Tarefa tarefa;
    // A null string field reads as empty.
    ASSERT_FALSE(json::lerObjeto(R"({"id":3,"conteudo":null})", tarefa));
    EXPECT_EQ(tarefa.ID, 3);
    EXPECT_EQ(tarefa.Conteudo, "");

    Mensagem mensagem;
    mensagem.ID = 1;
    // A string id, an object where a list is expected and a fractional id are all errors.
    EXPECT_TRUE(static_cast<bool>(json::lerObjeto(R"({"id":"2"})", mensagem)));
    EXPECT_TRUE(static_cast<bool>(json::lerObjeto(R"({"id":2,"passos":{}})", plano)));
    EXPECT_TRUE(static_cast<bool>(json::lerObjeto(R"({"id":1.5})", mensagem)));
    EXPECT_EQ(mensagem.ID, 1) << "a record is left as it was on error";
}

}  // namespace
