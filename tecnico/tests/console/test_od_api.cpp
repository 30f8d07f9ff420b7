// The support server client against the fake: replies and errors, headers and bodies, limits,
// the kept login, reports and uploads.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/stat.h>

#include <functional>

#include "chunked_floods.h"
#include "console_fixture.h"
#include "desktop/pages/ondaro/od_config.h"
#include "desktop/pages/ondaro/od_sessao.h"
#include "qt_printers.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using console::ConsoleFixture;
using fake_suporte::CorpoFalha;
using fake_suporte::FalhaRota;
using testsupport::waitForTask;

namespace {

// Builds the text expected when a request gets no usable answer; the tests pair it with codigo 0.
// The base is inserted as given, so callers pass the same string the client was configured with,
// such as fake->base() or a server's url("").
QString semConexao(const std::string& base)
{
    return QStringLiteral("Sem conexão com o servidor Ondaro (%1)").arg(QString::fromStdString(base));
}

// The failure a task ends with; fails the test when it ends otherwise.
template <typename T>
OdErro erroDe(QCoro::Task<T>&& tarefa, int prazoMs = 5000)
{
    // Waits up to prazoMs for the task and returns the OdErro it throws. Any other exception type
    // passes through uncaught, so an unexpected failure still ends the test.
    try {
        waitForTask(std::move(tarefa), prazoMs);
    } catch (const OdErro& e) {
        return e;
    }
    // A task that finished normally records a failure and yields code -1, which no case expects,
    // so the caller's later comparisons fail as well.
    ADD_FAILURE() << "no OdErro";
    return OdErro(-1, {});
}

unsigned modo(const QString& caminho)
{
    // Zero-initialised so that when stat fails, the EXPECT below records it and the function
    // returns 0 instead of reading garbage.
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(caminho).constData(), &st), 0) << caminho.toStdString();
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a regular file made with 0600 compares equal to 0600u.
    return st.st_mode & 07777;
}

QByteArray sha256(const QByteArray& bytes)
{
    // Lower-case hex digest, the same form as the fake's recorded sha256 of an upload, so the two
    // compare as strings.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

using Api = ConsoleFixture;

} // namespace

TEST_F(Api, ErrorRepliesBecomeCodeAndMessage)
{
    // Logs in first so a token exists; every case then checks that the token outlives any status
    // other than 401.
    entrar();
    struct Case {
        const char* name;
        int status;
        CorpoFalha corpo;
        const char* texto;
        std::vector<std::string> mensagens;
        int codigo;
        // The "2xx not JSON" case leaves this empty and expects codigo 0: a 200 whose body is not
        // JSON counts as no answer rather than as a value.
        QString mensagem;  // empty: "Sem conexão…"
    };
    const Case cases[] = {
        {"detail text", 400, CorpoFalha::Detalhe, "Nome já existe.", {}, 400, "Nome já existe."},
        {"detail list of two", 422, CorpoFalha::ListaDetalhe, "", {"campo a", "campo b"}, 422, "campo a; campo b"},
        {"detail empty list", 422, CorpoFalha::Json, R"({"detail": []})", {}, 422, "Erro 422"},
        {"null detail beside erro", 409, CorpoFalha::Json, R"({"detail": null, "erro": "em uso"})", {}, 409, "em uso"},
        {"erro only", 500, CorpoFalha::Erro, "falhou lá", {}, 500, "falhou lá"},
        {"body not JSON", 502, CorpoFalha::NaoJson, "<html>Bad gateway</html>", {}, 502, "Erro 502"},
        {"detail a number", 400, CorpoFalha::Json, R"({"detail": 5})", {}, 400, "Erro 400"},
        {"detail an object", 400, CorpoFalha::Json, R"({"detail": {"x": 1}})", {}, 400, "Erro 400"},
        {"a list, not an object", 400, CorpoFalha::Json, R"(["a"])", {}, 400, "Erro 400"},
        {"mixed list entries", 422, CorpoFalha::Json, R"({"detail": [{"msg": "a"}, "b", {"loc": 1}, {"msg": null}, 7]})",
         {}, 422, "a; b; {loc: 1}; {msg: null}; 7"},
        {"empty error body", 503, CorpoFalha::Vazio, "", {}, 503, "Erro 503"},
        {"2xx not JSON", 200, CorpoFalha::NaoJson, "tudo certo", {}, 0, {}},
    };
    // Each case injects one failure for GET on the /api/grupos prefix before the request. The
    // expected messages show the rules: a detail string is used as is; a list of details is joined
    // with "; ", taking "msg" strings, bare strings and compact renderings of other entries; a
    // null detail falls back to "erro"; anything else gives "Erro <status>".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FalhaRota f;
        f.metodo = "GET";
        f.prefixo = "/api/grupos";
        f.status = c.status;
        f.corpo = c.corpo;
        f.texto = c.texto;
        f.mensagens = c.mensagens;
        fake->injetarFalha(f);
        const OdErro e = erroDe(api->get(QStringLiteral("/api/grupos")));
        EXPECT_EQ(e.codigo, c.codigo);
        EXPECT_EQ(e.mensagem, c.mensagem.isEmpty() ? semConexao(fake->base()) : c.mensagem);
        EXPECT_TRUE(api->token().has_value()) << "only a 401 drops the token";
    }
}

TEST_F(Api, SuccessfulRepliesGiveTheirValueAndNothingForAnEmptyBody)
{
    // A POST whose reply body is empty must yield nullopt, not a null QJsonValue, while a bare
    // top-level scalar such as "feito" or 42 is a value.
    entrar();
    struct Case {
        const char* name;
        CorpoFalha corpo;
        const char* texto;
        std::optional<QJsonValue> esperado;
    };
    const Case cases[] = {
        {"empty body", CorpoFalha::Vazio, "", std::nullopt},
        {"a scalar", CorpoFalha::Json, "\"feito\"", QJsonValue(QStringLiteral("feito"))},
        {"a number", CorpoFalha::Json, "42", QJsonValue(42)},
        {"an object", CorpoFalha::Json, R"({"id": 3})", QJsonValue(QJsonObject{{QStringLiteral("id"), 3}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FalhaRota f;
        f.metodo = "POST";
        f.prefixo = "/api/grupos";
        f.corpo = c.corpo;
        f.texto = c.texto;
        fake->injetarFalha(f);
        EXPECT_EQ(waitForTask(api->post(QStringLiteral("/api/grupos"))), c.esperado);
    }
}

TEST_F(Api, SendsItsHeadersAndBodiesAsTheServerReceivesThem)
{
    // Every request below runs first so the fake records it; the table then checks what arrived.
    // The token is read right after login, before any other call could drop it.
    entrar();
    const std::string bearer = "Bearer " + api->token()->toStdString();
    const auto grupo = waitForTask(api->post(QStringLiteral("/api/grupos"), QJsonObject{{QStringLiteral("nome"), QStringLiteral("Padaria São João")}}));
    ASSERT_TRUE(grupo);
    const QString caminhoGrupo = QStringLiteral("/api/grupos/%1").arg(grupo->toObject().value(QStringLiteral("id")).toInteger());
    waitForTask(api->patch(caminhoGrupo, QJsonObject{{QStringLiteral("cnpj"), QJsonValue::Null}}));
    waitForTask(api->get(QStringLiteral("/api/grupos")));
    // The session does not exist, so a 404 is expected; the fake still records the request, and it
    // stands for a POST sent without a body.
    EXPECT_EQ(erroDe(api->post(QStringLiteral("/api/sessoes/999/pedir-novamente"))).codigo, 404);
    waitForTask(api->del(caminhoGrupo));

    struct Case {
        const char* name;
        std::string metodo;
        std::string caminho;
        const char* tipo;
        bool autorizado;
        const char* corpo;  // JSON compared as values; "" compared as text
    };
    // The password is serialised through QJsonDocument so its escaping matches the client's;
    // substr(1) drops the leading brace and the user key is put in front, giving {"usuario":
    // "admin", "senha": …}.
    const std::string senha = QJsonDocument(QJsonObject{{QStringLiteral("senha"), QString::fromUtf8(console::kSenhaAdmin)}})
                                  .toJson(QJsonDocument::Compact)
                                  .toStdString();
    const std::string corpoLogin = R"({"usuario": "admin", )" + senha.substr(1);
    // Only the login goes without Authorization. GET carries "application/json" and no body; every
    // other method carries the charset and a JSON body, with "{}" when the call passed none.
    const Case cases[] = {
        {"login", "POST", "/api/login", "application/json; charset=utf-8", false, corpoLogin.c_str()},
        {"who am I", "GET", "/api/eu", "application/json", true, ""},
        {"post with a body", "POST", "/api/grupos", "application/json; charset=utf-8", true, R"({"nome": "Padaria São João"})"},
        {"patch", "PATCH", caminhoGrupo.toStdString(), "application/json; charset=utf-8", true, R"({"cnpj": null})"},
        {"get", "GET", "/api/grupos", "application/json", true, ""},
        {"post without a body", "POST", "/api/sessoes/999/pedir-novamente", "application/json; charset=utf-8", true, "{}"},
        {"delete", "DELETE", caminhoGrupo.toStdString(), "application/json; charset=utf-8", true, "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ultimo gives the last recorded request for that method and path; its path is also
        // compared so the group id built at caminhoGrupo is the one used.
        const auto r = ultimo(c.metodo, c.caminho);
        EXPECT_EQ(r.caminho, c.caminho);
        EXPECT_EQ(r.cabecalho("Content-Type"), std::optional<std::string>(c.tipo));
        EXPECT_EQ(r.cabecalho("Authorization"), c.autorizado ? std::optional(bearer) : std::nullopt);
        // A non-empty expectation is compared as parsed JSON, so spacing and key order in the sent
        // body do not matter; an empty one must match byte for byte.
        if (*c.corpo) {
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.corpo)),
                      QJsonDocument::fromJson(QByteArray(c.corpo)))
                << r.corpo;
        } else {
            EXPECT_EQ(r.corpo, "");
        }
    }
}

TEST_F(Api, A401DropsOnlyTheTokenAndLaterRequestsGoWithoutIt)
{
    // Once a 401 arrives, the token alone is cleared: the user record and the kept session file
    // stay, so a later restore or login still has them.
    entrar();
    FalhaRota f;
    f.metodo = "GET";
    f.prefixo = "/api/grupos";
    f.status = 401;
    f.texto = "Sessão expirada. Entre novamente.";
    fake->injetarFalha(f);
    const OdErro e = erroDe(api->get(QStringLiteral("/api/grupos")));
    EXPECT_EQ(e.codigo, 401);
    EXPECT_EQ(e.mensagem, QStringLiteral("Sessão expirada. Entre novamente."));
    EXPECT_FALSE(api->token());
    EXPECT_EQ(api->nome(), QStringLiteral("admin")) << "the record stays";
    EXPECT_TRUE(QFile::exists(api->arquivoSessao())) << "the session file stays";

    // The second GET must reach the server too; two recordings show the client still sends after a
    // 401, and the last one carries no Authorization header.
    EXPECT_EQ(erroDe(api->get(QStringLiteral("/api/grupos"))).codigo, 401);
    const auto depois = recebidos("GET", "/api/grupos");
    ASSERT_EQ(depois.size(), 2u);
    EXPECT_FALSE(depois.back().cabecalho("Authorization"));
}

TEST_F(Api, A401ToARequestSentBeforeANewLoginKeepsTheNewToken)
{
    entrar();
    FalhaRota f;
    f.metodo = "GET";
    f.prefixo = "/api/grupos";
    f.status = 401;
    // A 300 ms delay holds the refusal back long enough for a second login to finish while the
    // first request is still in flight.
    f.atraso = 300ms;
    fake->injetarFalha(f);
    // Sent with the old token; refused only after the technician logged in again.
    auto antiga = api->get(QStringLiteral("/api/grupos"));
    // Waiting until the fake has recorded the GET makes sure it left with the old token before
    // entrar() replaces it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !recebidos("GET", "/api/grupos").empty(); }));
    entrar();
    const QString novo = *api->token();
    EXPECT_EQ(erroDe(std::move(antiga)).codigo, 401);
    // A late 401 for a request sent with the old token must not clear the token from the newer
    // login; the next GET then goes out with the new one.
    EXPECT_EQ(api->token(), std::optional<QString>(novo));
    EXPECT_NO_THROW(waitForTask(api->get(QStringLiteral("/api/grupos"))));
    EXPECT_EQ(*recebidos("GET", "/api/grupos").back().cabecalho("Authorization"), "Bearer " + novo.toStdString());
}

TEST_F(Api, AnAnswerPastTheTimeLimitIsNoConnection)
{
    entrar();
    struct Case {
        const char* name;
        const char* metodo;
    };
    const Case cases[] = {{"get", "GET"}, {"post", "POST"}, {"patch", "PATCH"}, {"delete", "DELETE"}};
    // Both the read and the send limits are cut to 200 ms, so whichever one a method uses ends it
    // long before the fake's 1500 ms delay.
    OdOpcoes curtas = opcoes();
    curtas.limites.get = 200ms;
    curtas.limites.envio = 200ms;
    auto apressada = novaApi(curtas);
    waitForTask(apressada->login(QString::fromUtf8(console::kAdmin), QString::fromUtf8(console::kSenhaAdmin)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FalhaRota f;
        f.metodo = c.metodo;
        f.prefixo = "/api/grupos";
        f.atraso = 1500ms;
        fake->injetarFalha(f);
        const QString caminho = QStringLiteral("/api/grupos/1");
        // Picks the call that matches the case's method; PATCH sends an empty object and POST and
        // DELETE send no body.
        QCoro::Task<std::optional<QJsonValue>> tarefa = std::string_view(c.metodo) == "GET" ? apressada->get(caminho)
            : std::string_view(c.metodo) == "POST"                                           ? apressada->post(caminho)
            : std::string_view(c.metodo) == "PATCH" ? apressada->patch(caminho, QJsonObject{})
                                                    : apressada->del(caminho);
        const OdErro e = erroDe(std::move(tarefa));
        // A time-out is reported like an unreachable server: code 0 and the no-connection text,
        // not a status.
        EXPECT_EQ(e.codigo, 0);
        EXPECT_EQ(e.mensagem, semConexao(fake->base()));
    }
}

TEST_F(Api, AReplyPastTheSizeLimitIsNoConnectionWhateverItsStatus)
{
    // The reply body limit is lowered to 4096 bytes on a separate client so the fixture's own api
    // keeps its default.
    OdOpcoes pequenas = opcoes();
    pequenas.limites.corpo = 4096;
    auto api4k = novaApi(pequenas);
    waitForTask(api4k->login(QString::fromUtf8(console::kAdmin), QString::fromUtf8(console::kSenhaAdmin)));
    // A JSON list of about that many bytes.
    const auto numeros = [](size_t bytes) {
        std::string s = "[0";
        while (s.size() + 3 < bytes) {
            s += ",0";
        }
        return s + "]";
    };
    struct Case {
        const char* name;
        int status;
        size_t bytes;
        bool chega;
    };
    const Case cases[] = {
        {"a list within the limit", 200, 4000, true},
        {"a list past the limit", 200, 9000, false},
        {"an error body past the limit", 500, 9000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FalhaRota f;
        f.metodo = "GET";
        f.prefixo = "/api/grupos";
        f.status = c.status;
        f.corpo = CorpoFalha::Json;
        const std::string corpo = numeros(c.bytes);
        f.texto = corpo;
        fake->injetarFalha(f);
        // A list under the limit arrives as an array; both lists past it, even with a 500 status
        // that would otherwise carry a message, must end as no connection.
        if (c.chega) {
            const auto valor = waitForTask(api4k->get(QStringLiteral("/api/grupos")));
            ASSERT_TRUE(valor.has_value());
            EXPECT_TRUE(valor->isArray());
            continue;
        }
        const OdErro e = erroDe(api4k->get(QStringLiteral("/api/grupos")));
        EXPECT_EQ(e.codigo, 0);
        EXPECT_EQ(e.mensagem, semConexao(fake->base()));
    }
}

// A fast server that sends far more than the limit in chunks: reading stops once the limit is
// passed, and the request ends at once, not at its time limit, with the words of any reply past
// the limit. A request with a body (the login's, an upload's) starts later than one without, and
// is bounded the same.
TEST_F(Api, AChunkedFloodIsCutOffWithinTheLimitHoweverLongItIs)
{
    // A separate fake HTTP server acts as the flooding peer; the client is pointed at it instead
    // of the support fake.
    fakehttp::Server inundador;
    OdOpcoes o = opcoes();
    o.base = QString::fromStdString(inundador.url(""));
    // Longer than the test waits: a reply that stalls is not ended by it.
    o.limites.get = 60s;
    o.limites.envio = 60s;
    // The default body limit of 32 MiB is 33554432 bytes, the number the upload's failure text
    // below must name.
    ASSERT_EQ(o.limites.corpo, 32 * 1024 * 1024) << "the program's own limit";
    auto cliente = novaApi(o);
    // A three-byte file gives the upload case something to send before the flood begins.
    QFile arquivo(caminho(QStringLiteral("envio.bin")));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.write("abc");
    arquivo.close();

    struct Case {
        const char* name;
        const char* caminho;
        // Every case is a callable returning the same task type; the login is wrapped in a
        // coroutine that returns nullopt so it fits the table.
        std::function<QCoro::Task<std::optional<QJsonValue>>()> pedido;
        QString falha;
    };
    const QString semResposta = semConexao(inundador.url(""));
    const Case cases[] = {
        {"get", "/api/grupos", [&] { return cliente->get(QStringLiteral("/api/grupos")); }, semResposta},
        {"login (post)", "/api/login",
         [&]() -> QCoro::Task<std::optional<QJsonValue>> {
             co_await cliente->login(QString::fromUtf8(console::kAdmin), QString::fromUtf8(console::kSenhaAdmin));
             co_return std::nullopt;
         },
         semResposta},
        {"patch", "/api/grupos/1", [&] { return cliente->patch(QStringLiteral("/api/grupos/1"), QJsonObject{}); },
         semResposta},
        {"delete", "/api/grupos/1", [&] { return cliente->del(QStringLiteral("/api/grupos/1")); }, semResposta},
        {"upload (put)", "/api/arquivos/a.bin",
         [&] { return cliente->enviarArquivo(arquivo.fileName(), QStringLiteral("a.bin"), {}, {}, {}); },
         QStringLiteral("Falha ao enviar: resposta maior que 33554432 bytes")},
        {"post redirected (307)", "/api/grupos/1", [&] { return cliente->post(QStringLiteral("/api/grupos/2")); },
         semResposta},
    };
    // Sending the POST to /api/grupos/2 with a 307 to /api/grupos/1 makes the client follow the
    // redirect into the flood, so a redirected request is bounded the same way.
    inundador.respond("/api/grupos/2", {307, "", {{"Location", inundador.url("/api/grupos/1")}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback runs a case's request, allowing it at most kFloodWaitMs, and expects code 0
        // with that case's text; only the upload names the size in its message.
        testsupport::checkChunkedFloods(inundador, c.caminho, o.limites.corpo, [&] {
            const OdErro e = erroDe(c.pedido(), testsupport::kFloodWaitMs);
            EXPECT_EQ(e.codigo, 0);
            EXPECT_EQ(e.mensagem, c.falha);
        });
    }
    // Among the cases is a login whose reply was cut off, and it must leave the client without a
    // token.
    EXPECT_FALSE(cliente->token()) << "a login whose reply never ended holds no token";
}

// A status came, but the reply ended short of its body: what arrived is no answer, even a whole
// JSON token; past the limit in the last read it is no answer either, never "no content".
TEST_F(Api, AReplyThatEndsShortIsNoConnection)
{
    fakehttp::Server servidor;
    OdOpcoes o = opcoes();
    o.base = QString::fromStdString(servidor.url(""));
    // Below the size past which Qt takes a compressed body for a bomb (10 MiB), so a body that
    // passes it is one only this limit stops.
    o.limites.corpo = 1024 * 1024;
    auto cliente = novaApi(o);
    // A complete JSON object holding a token, used to show that even a parseable prefix of a short
    // reply is not accepted.
    const std::string token = R"({"token":"tok-curto"})";

    struct Case {
        const char* name;
        fakehttp::Response resposta;
    };
    const Case cases[] = {
        {"Content-Length 1000, 15 bytes, then close", fakehttp::cutShort(200, std::string(15, ' '), 1000 - 15, false)},
        {"a whole JSON token 1000 bytes short of its length", fakehttp::cutShort(200, token, 1000, false)},
        {"a compressed bomb the toolkit refuses", fakehttp::gzipOfZeros(1ull << 30)},
        {"compressed, one byte past the limit", fakehttp::gzipOfZeros(1024 * 1024 + 1)},
    };
    // Both the login and a plain GET get the same broken reply; each must fail as no connection,
    // and the failed login leaves no token.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        servidor.respond("/api/login", c.resposta);
        servidor.respond("/api/grupos", c.resposta);
        const OdErro login =
            erroDe(cliente->login(QString::fromUtf8(console::kAdmin), QString::fromUtf8(console::kSenhaAdmin)));
        EXPECT_EQ(login.codigo, 0);
        EXPECT_EQ(login.mensagem, semConexao(servidor.url("")));
        EXPECT_FALSE(cliente->token());
        const OdErro get = erroDe(cliente->get(QStringLiteral("/api/grupos")));
        EXPECT_EQ(get.codigo, 0);
        EXPECT_EQ(get.mensagem, semConexao(servidor.url("")));
    }

    // A report is its body as it came: at the limit a compressed one arrives whole; past it, cut
    // short or refused by the toolkit, none does.
    servidor.respond("/api/sessoes/7/relatorio", fakehttp::gzipOfZeros(1024 * 1024));
    QFile relatorio(waitForTask(cliente->baixarRelatorio(7)));
    ASSERT_TRUE(relatorio.open(QIODevice::ReadOnly));
    EXPECT_EQ(relatorio.readAll(), QByteArray(1024 * 1024, '\0'));
    struct Recusa {
        const char* name;
        fakehttp::Response resposta;
        std::string falha;
    };
    const Recusa recusas[] = {
        {"compressed, one byte past the limit", fakehttp::gzipOfZeros(1024 * 1024 + 1),
         "Falha ao baixar o relatório: resposta maior que 1048576 bytes"},
        // Few bytes on the wire, far more than Qt decompresses before it calls it a bomb.
        {"a compressed bomb the toolkit refuses", fakehttp::gzipOfZeros(64 * 1024 * 1024),
         "Falha ao baixar o relatório: Decompression failed"},
        {"Content-Length 1000, 15 bytes, then close", fakehttp::cutShort(200, std::string(15, ' '), 1000 - 15, false),
         "Falha ao baixar o relatório: "},
    };
    // Each refusal must throw std::runtime_error whose text starts with the case's prefix. The
    // short reply's detail after the prefix is not fixed, so only "Falha ao baixar o relatório: "
    // is checked.
    for (const auto& r : recusas) {
        SCOPED_TRACE(r.name);
        servidor.respond("/api/sessoes/7/relatorio", r.resposta);
        try {
            const QString salvo = waitForTask(cliente->baixarRelatorio(7));
            ADD_FAILURE() << "a report arrived: " << QFileInfo(salvo).size() << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(r.falha)) << e.what();
        }
    }
    // An error status is the server's answer.
    servidor.respond("/api/grupos", {422, R"({"detail":"nome repetido"})", {{"Content-Type", "application/json"}}});
    const OdErro recusa = erroDe(cliente->get(QStringLiteral("/api/grupos")));
    EXPECT_EQ(recusa.codigo, 422);
    EXPECT_EQ(recusa.mensagem, QStringLiteral("nome repetido"));
}

TEST_F(Api, ASendWaitsOnlyForTheHeadersAndThenForAsLongAsTheBodyTakes)
{
    // A server that answers its headers at once and the body well after the send limit.
    QTcpServer servidor;
    // Port 0 lets the system pick a free port, which is read back into the base below.
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&servidor, &QTcpServer::newConnection, &servidor, [&servidor] {
        QTcpSocket* conexao = servidor.nextPendingConnection();
        // Shared so the buffer outlives each readyRead call and collects a request that arrives in
        // pieces.
        auto pedido = std::make_shared<QByteArray>();
        QObject::connect(conexao, &QTcpSocket::readyRead, conexao, [conexao, pedido] {
            pedido->append(conexao->readAll());
            const qsizetype fim = pedido->indexOf("\r\n\r\n");
            // Replies only once the header block and the two bytes of the "{}" body have arrived,
            // so the client has finished sending.
            if (fim < 0 || pedido->size() < fim + 4 + 2) {  // the body is "{}"
                return;
            }
            // Headers go out at once; Content-Length 11 is the length of {"ok":true}, sent 1600 ms
            // later, twice the 800 ms send limit.
            conexao->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n");
            conexao->flush();
            // With the socket as context, the timer's callback is dropped if the connection is
            // gone by then.
            QTimer::singleShot(1600ms, conexao, [conexao] { conexao->write(R"({"ok":true})"); });
            // Cleared so a later request on the same connection is read from the start.
            pedido->clear();
        });
    });
    OdOpcoes o = opcoes();
    o.base = QStringLiteral("http://127.0.0.1:%1").arg(servidor.serverPort());
    o.limites.envio = 800ms;
    auto apressada = novaApi(o);
    // The POST must succeed even though the body arrives after the send limit, because that limit
    // covers only the wait for the headers.
    const auto valor = waitForTask(apressada->post(QStringLiteral("/api/grupos")));
    ASSERT_TRUE(valor.has_value());
    EXPECT_EQ(*valor, QJsonValue(QJsonObject{{QStringLiteral("ok"), true}}));
}

TEST_F(Api, ServersOtherThanHttpsOrLoopbackAreRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        QString base;
        bool aceita;
    };
    // Accepted bases are https, http on any 127.x.x.x address, [::1], and "localhost" matched
    // whole and without regard to case; a private address, a longer host name ending in localhost,
    // another scheme or no scheme are refused.
    const Case cases[] = {
        {"https", QStringLiteral("https://painel.example.com"), true},
        {"loopback IPv4", QStringLiteral("http://127.0.0.1:8000"), true},
        {"anywhere in 127/8", QStringLiteral("http://127.8.9.10"), true},
        {"loopback IPv6", QStringLiteral("http://[::1]:8000"), true},
        {"localhost", QStringLiteral("http://localhost:8000"), true},
        {"localhost in capitals", QStringLiteral("HTTP://LOCALHOST"), true},
        {"private network", QStringLiteral("http://10.0.0.1"), false},
        {"a name ending like localhost", QStringLiteral("http://localhost.example.com"), false},
        {"another scheme on loopback", QStringLiteral("ftp://127.0.0.1"), false},
        {"no scheme", QStringLiteral("painel.example.com"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // odRecusaBase gives nullopt for an accepted base and the refusal text otherwise; the text
        // quotes the base exactly as given.
        const auto recusa = odRecusaBase(c.base);
        EXPECT_EQ(!recusa, c.aceita);
        if (recusa) {
            EXPECT_EQ(*recusa, QStringLiteral("O servidor precisa usar https:// (%1)").arg(c.base));
        }
    }

    // Every call of a refused client fails at once, and the fake on that port hears nothing;
    // a kept login for that base is not even tried.
    OdOpcoes o = opcoes();
    // The fake's own port with ftp, so any request that did leave would show up in the fake's
    // count.
    o.base = QStringLiteral("ftp://127.0.0.1:%1").arg(fake->porta());
    auto recusada = novaApi(o);
    // A kept login for that very base is written first; restaurar must still return false without
    // contacting the server.
    ASSERT_TRUE(odGravarSessao(o.pastaSessao, {o.base, QStringLiteral("token-guardado")}));
    const QString esperado = QStringLiteral("O servidor precisa usar https:// (%1)").arg(o.base);
    // An empty but existing file, so the upload fails for the base and not for a missing file.
    QFile vazio(caminho(QStringLiteral("vazio.bin")));
    ASSERT_TRUE(vazio.open(QIODevice::WriteOnly));
    vazio.close();
    EXPECT_EQ(erroDe(recusada->get(QStringLiteral("/api/grupos"))).mensagem, esperado);
    EXPECT_EQ(erroDe(recusada->post(QStringLiteral("/api/grupos"))).mensagem, esperado);
    EXPECT_EQ(erroDe(recusada->del(QStringLiteral("/api/grupos/1"))).mensagem, esperado);
    EXPECT_EQ(erroDe(recusada->login(QStringLiteral("admin"), QStringLiteral("x"))).mensagem, esperado);
    EXPECT_EQ(erroDe(recusada->baixarRelatorio(1)).mensagem, esperado);
    EXPECT_EQ(erroDe(recusada->enviarArquivo(vazio.fileName(), QStringLiteral("a.txt"), {}, {}, {})).mensagem, esperado);
    EXPECT_FALSE(waitForTask(recusada->restaurar()));
    EXPECT_FALSE(recusada->token());
    // A count of zero proves none of the calls, including the restore, sent anything.
    EXPECT_EQ(fake->totalRecebidos(), 0u);
}

TEST(OdBase, PainelTxtIsTrimmedAndLosesItsTrailingSlashes)
{
    // Each case reads painel.txt in a new temporary folder, so no file carries over from the case
    // before.
    struct Case {
        const char* name;
        std::optional<QByteArray> conteudo;  // nothing: no file
        QString base;
    };
    const Case cases[] = {
        {"blanks, line breaks and two slashes", QByteArray(" \n https://suporte.example.com// \r\n"),
         QStringLiteral("https://suporte.example.com")},
        {"a path keeps its inner slashes", QByteArray("http://127.0.0.1:8000/painel/"), QStringLiteral("http://127.0.0.1:8000/painel")},
        {"as it is", QByteArray("https://a.example"), QStringLiteral("https://a.example")},
        {"blanks only", QByteArray(" \t\n "), odBasePadrao()},
        {"empty", QByteArray(), odBasePadrao()},
        {"no file", std::nullopt, odBasePadrao()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir pasta;
        if (c.conteudo) {
            // The QFile closes when the if block ends, flushing its bytes before odLerBase reads
            // the file.
            QFile f(pasta.filePath(QStringLiteral("painel.txt")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.conteudo);
        }
        // Blanks and line breaks are trimmed and every trailing slash removed, while inner slashes
        // of a path stay; blank, empty or missing content falls back to odBasePadrao().
        EXPECT_EQ(odLerBase(pasta.path()), c.base);
    }
    EXPECT_TRUE(odBasePadrao().startsWith(QStringLiteral("https://")));
}

TEST(OdBase, TheSessionFolderIsPerUserAndNeverTheSharedTemporaryFolder)
{
    // qgetenv returns a null array for an unset variable, which lets the end of the test tell
    // unset from empty and restore each one exactly.
    const QByteArray antesLocal = qgetenv("LOCALAPPDATA");
    const QByteArray antesXdg = qgetenv("XDG_STATE_HOME");
    struct Case {
        const char* name;
        const char* local;  // null: unset
        const char* xdg;
        QString pasta;
    };
    // LOCALAPPDATA wins over XDG_STATE_HOME, and with neither set the folder goes under the home
    // directory's .local/state; each case sets or unsets both so nothing leaks between cases.
    const Case cases[] = {
        {"LOCALAPPDATA", "/dados/local", "/estado", QStringLiteral("/dados/local/Ondaro-Tecnico")},
        {"XDG_STATE_HOME", nullptr, "/estado", QStringLiteral("/estado/Ondaro-Tecnico")},
        {"neither", nullptr, nullptr, QDir::home().filePath(QStringLiteral(".local/state/Ondaro-Tecnico"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.local ? qputenv("LOCALAPPDATA", c.local) : qunsetenv("LOCALAPPDATA");
        c.xdg ? qputenv("XDG_STATE_HOME", c.xdg) : qunsetenv("XDG_STATE_HOME");
        EXPECT_EQ(odPastaSessaoPadrao(), c.pasta);
    }
    antesLocal.isNull() ? qunsetenv("LOCALAPPDATA") : qputenv("LOCALAPPDATA", antesLocal);
    antesXdg.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", antesXdg);
}

TEST_F(Api, LoginKeepsThePrivateSessionFileThatARestoreUses)
{
    // Logging in as the technician instead of the admin shows that nome and admin() come from the
    // server's reply.
    entrar(console::kTecnico, console::kSenhaTecnico);
    EXPECT_EQ(api->nome(), QString::fromUtf8(console::kTecnico));
    EXPECT_FALSE(api->admin());
    ASSERT_TRUE(QFile::exists(api->arquivoSessao()));
    // The session file must be 0600 and its folder 0700, so only the owner can read the kept
    // token.
    EXPECT_EQ(modo(api->arquivoSessao()), 0600u);
    EXPECT_EQ(modo(pastaSessao()), 0700u);
    const auto guardada = odLerSessao(pastaSessao());
    ASSERT_TRUE(guardada);
    EXPECT_EQ(guardada->base, api->base());
    EXPECT_EQ(guardada->token, *api->token());

    // A second client with the same options finds the kept file, takes its token and confirms it
    // with GET /api/eu, sent with that token as a bearer.
    auto outra = novaApi(opcoes());
    ASSERT_TRUE(waitForTask(outra->restaurar()));
    EXPECT_EQ(outra->token(), api->token());
    EXPECT_EQ(outra->nome(), QString::fromUtf8(console::kTecnico));
    EXPECT_EQ(ultimo("GET", "/api/eu").cabecalho("Authorization"), "Bearer " + api->token()->toStdString());

    // Logging out clears token and user record and removes the file, so a later client has nothing
    // to restore.
    outra->sair();
    EXPECT_FALSE(outra->token());
    EXPECT_TRUE(outra->eu().isEmpty());
    EXPECT_FALSE(QFile::exists(api->arquivoSessao()));
    EXPECT_FALSE(waitForTask(novaApi(opcoes())->restaurar()));
}

TEST_F(Api, ARestoreThatFailsLeavesTheKeptFileInPlace)
{
    struct Case {
        const char* name;
        QString base;  // kept in the file
        QString token;
        bool pedeEu;   // the kept token reaches the server
    };
    const QString base = QString::fromStdString(fake->base());
    // A base that differs from the client's, even by a trailing slash, is not used and its token
    // is never sent; a matching base sends the token once to /api/eu, which refuses it.
    const Case cases[] = {
        {"another server", QStringLiteral("https://outro.example.com"), QStringLiteral("token-de-outro"), false},
        {"the same server with a slash", base + u'/', QStringLiteral("token-de-outro"), false},
        {"a refused token", base, QStringLiteral("token-recusado"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the fake's log makes the /api/eu count belong to this case alone.
        fake->limparRecebidos();
        ASSERT_TRUE(odGravarSessao(pastaSessao(), {c.base, c.token}));
        auto restaurada = novaApi(opcoes());
        EXPECT_FALSE(waitForTask(restaurada->restaurar()));
        EXPECT_FALSE(restaurada->token());
        EXPECT_TRUE(restaurada->eu().isEmpty());
        const auto guardada = odLerSessao(pastaSessao());
        ASSERT_TRUE(guardada);
        // In every case the kept file still holds the token it was written with after the restore
        // fails.
        EXPECT_EQ(guardada->token, c.token);
        EXPECT_EQ(recebidos("GET", "/api/eu").size(), c.pedeEu ? 1u : 0u);
    }
    // Unreadable content counts as no kept login.
    QFile f(odArquivoSessao(pastaSessao()));
    // Content that is not JSON makes odLerSessao return nothing, and a restore then fails just as
    // it does when there is no file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("não é JSON");
    f.close();
    EXPECT_FALSE(odLerSessao(pastaSessao()));
    EXPECT_FALSE(waitForTask(novaApi(opcoes())->restaurar()));
}

TEST_F(Api, AFailedLoginHoldsNoTokenAndKeepsNoFile)
{
    // A wrong password gives the server's 401 and its message, and no session file is written.
    const OdErro e = erroDe(api->login(QString::fromUtf8(console::kAdmin), QStringLiteral("errada")));
    EXPECT_EQ(e.codigo, 401);
    EXPECT_EQ(e.mensagem, QStringLiteral("Usuário ou senha inválidos."));
    EXPECT_FALSE(api->token());
    EXPECT_FALSE(QFile::exists(api->arquivoSessao()));

    // A failure of the second step drops the token the first one gave.
    FalhaRota f;
    f.metodo = "GET";
    f.prefixo = "/api/eu";
    f.status = 500;
    f.texto = "banco fora do ar";
    fake->injetarFalha(f);
    EXPECT_EQ(erroDe(api->login(QString::fromUtf8(console::kAdmin), QString::fromUtf8(console::kSenhaAdmin))).mensagem,
              QStringLiteral("banco fora do ar"));
    EXPECT_FALSE(api->token());
    EXPECT_FALSE(QFile::exists(api->arquivoSessao()));
}

TEST_F(Api, ReportsGoToNewFilesInAPrivateFolder)
{
    entrar();
    // Builds a group and a computer in the fake, opens a session for it and closes it, so a real
    // report exists for the session's id.
    const std::int64_t grupo = fake->criarGrupo("Padaria");
    fake_suporte::NovoComputador novo;
    novo.grupoId = grupo;
    const auto pc = fake->criarComputador(novo);
    const auto sessao = waitForTask(api->post(QStringLiteral("/api/sessoes"),
                                              QJsonObject{{QStringLiteral("equipamento_id"), static_cast<qint64>(pc.id)},
                                                          {QStringLiteral("tipo_problema"), QStringLiteral("Lentidão")}}));
    ASSERT_TRUE(sessao);
    const qint64 id = sessao->toObject().value(QStringLiteral("id")).toInteger();
    ASSERT_TRUE(waitForTask(api->post(QStringLiteral("/api/sessoes/%1/encerrar").arg(id),
                                      QJsonObject{{QStringLiteral("status"), QStringLiteral("concluido")}})));

    const QString primeiro = waitForTask(api->baixarRelatorio(id));
    const QString segundo = waitForTask(api->baixarRelatorio(id));
    // Two downloads of the same report get different file names, so a new download never
    // overwrites an earlier one.
    EXPECT_NE(primeiro, segundo);
    for (const QString& arquivo : {primeiro, segundo}) {
        const QFileInfo info(arquivo);
        // Each file sits directly in the report folder, is named ondaro-relatorio-<id>-….html, is
        // 0600 and holds the group's name from the server's report.
        EXPECT_EQ(info.absolutePath(), QDir(pastaRelatorios()).absolutePath());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("ondaro-relatorio-%1-").arg(id))) << info.fileName().toStdString();
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".html")));
        EXPECT_EQ(modo(arquivo), 0600u);
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("Padaria"));
    }
    EXPECT_EQ(modo(pastaRelatorios()), 0700u);
    EXPECT_EQ(ultimo("GET", "/api/sessoes/").cabecalho("Authorization"), "Bearer " + api->token()->toStdString());

    // An error status is the server's message.
    EXPECT_EQ(erroDe(api->baixarRelatorio(9999)).codigo, 404);
}

TEST_F(Api, AReportFolderThatIsNotPrivateIsTightenedAndALinkIsRefused)
{
    entrar();
    ASSERT_TRUE(QDir().mkpath(pastaRelatorios()));
    // The folder is made readable and searchable by others, 0705, to show the download narrows it
    // back to 0700.
    ASSERT_TRUE(QFile::setPermissions(pastaRelatorios(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                             | QFileDevice::ReadOther | QFileDevice::ExeOther));
    FalhaRota f;
    f.metodo = "GET";
    f.prefixo = "/api/sessoes/";
    f.corpo = CorpoFalha::NaoJson;
    f.texto = "<html>relatório</html>";
    // vezes is set to 2 so the injected HTML reply covers both downloads in this test.
    f.vezes = 2;
    fake->injetarFalha(f);
    const QString arquivo = waitForTask(api->baixarRelatorio(7));
    EXPECT_EQ(modo(pastaRelatorios()), 0700u);

    // A link put in the folder's place is never followed.
    QTemporaryDir alheia;
    ASSERT_TRUE(QDir(pastaRelatorios()).removeRecursively());
    // The folder is replaced by a symbolic link to another directory; the download must throw, and
    // that directory must stay empty.
    ASSERT_TRUE(QFile::link(alheia.path(), pastaRelatorios()));
    EXPECT_THROW(waitForTask(api->baixarRelatorio(7)), std::runtime_error);
    EXPECT_TRUE(QDir(alheia.path()).isEmpty());
}

TEST_F(Api, UploadsStreamTheFileAndReportProgressEndingAtOne)
{
    entrar();
    struct Case {
        const char* name;
        qsizetype tamanho;
    };
    // An empty file and a 3 MiB one; the empty file still must report progress that ends at 1.
    const Case cases[] = {{"empty file", 0}, {"3 MB", 3 * 1024 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes(c.tamanho, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // Filler that varies with position, so the hash check catches reordered or dropped
            // bytes.
            bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
        }
        QFile arquivo(caminho(QStringLiteral("envio.bin")));
        ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
        arquivo.write(bytes);
        arquivo.close();

        std::vector<double> progresso;
        const auto resposta = waitForTask(api->enviarArquivo(arquivo.fileName(), QStringLiteral("ferramenta_1.bin"),
                                                             QStringLiteral("Utilitários"), QStringLiteral("versão & nova"),
                                                             [&](double p) { progresso.push_back(p); }),
                                          10000);
        ASSERT_TRUE(resposta);
        ASSERT_FALSE(progresso.empty());
        // Progress must rise without going back, start above zero and end at exactly 1.0.
        EXPECT_EQ(progresso.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(progresso.begin(), progresso.end()));
        EXPECT_GT(progresso.front(), 0.0);

        const auto r = ultimo("PUT", "/api/arquivos/");
        EXPECT_EQ(r.caminho, "/api/arquivos/ferramenta_1.bin");
        // Category and description go in the query, percent-encoded as UTF-8, with a space as %20
        // and an ampersand as %26.
        EXPECT_EQ(r.query, "categoria=Utilit%C3%A1rios&descricao=vers%C3%A3o%20%26%20nova");
        EXPECT_EQ(r.tamanho, static_cast<std::size_t>(c.tamanho));
        EXPECT_EQ(r.sha256, sha256(bytes).toStdString());
        EXPECT_EQ(r.cabecalho("Content-Type"), "application/octet-stream");
        // The file is sent as raw octets with a Content-Length equal to its size; hash and size
        // recorded by the fake must match what was written.
        EXPECT_EQ(r.cabecalho("Content-Length"), std::to_string(c.tamanho));
        EXPECT_EQ(r.cabecalho("Authorization"), "Bearer " + api->token()->toStdString());
    }
}

TEST_F(Api, UploadNamesAreOneEncodedComponentAndLocalFailuresSayWhy)
{
    entrar();
    QFile arquivo(caminho(QStringLiteral("nome.txt")));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.write("abc");
    arquivo.close();
    // The fake takes only plain names; what matters is how the name travelled.
    const OdErro recusado = erroDe(api->enviarArquivo(arquivo.fileName(), QStringLiteral("Relatório nº 1/../#a?.txt"), {}, {}, {}));
    EXPECT_EQ(recusado.codigo, 400);
    EXPECT_EQ(ultimo("PUT", "/api/arquivos/").caminho, "/api/arquivos/Relat%C3%B3rio%20n%C2%BA%201%2F..%2F%23a%3F.txt");

    // A file that cannot be opened fails before any reply: code 0 and a message starting with
    // "Falha ao enviar: ".
    const OdErro local = erroDe(api->enviarArquivo(caminho(QStringLiteral("não existe.bin")), QStringLiteral("a.bin"), {}, {}, {}));
    EXPECT_EQ(local.codigo, 0);
    EXPECT_TRUE(local.mensagem.startsWith(QStringLiteral("Falha ao enviar: "))) << local.mensagem.toStdString();

    FalhaRota f;
    f.metodo = "PUT";
    f.prefixo = "/api/arquivos/";
    f.corpo = CorpoFalha::NaoJson;
    f.texto = "ok";
    fake->injetarFalha(f);
    // A 2xx reply to an upload whose body is not JSON also fails with code 0 and the upload
    // prefix, not with a value.
    const OdErro ilegivel = erroDe(api->enviarArquivo(arquivo.fileName(), QStringLiteral("a.txt"), {}, {}, {}));
    EXPECT_EQ(ilegivel.codigo, 0);
    EXPECT_TRUE(ilegivel.mensagem.startsWith(QStringLiteral("Falha ao enviar: "))) << ilegivel.mensagem.toStdString();
}
