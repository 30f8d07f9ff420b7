// The remote screen: what reaches `connect` (a recorder here) and what never reaches a log.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QPushButton>

#include "common/object_registry.h"
#include "desktop/pages/ondaro/od_acesso.h"
#include "log_capture.h"
#include "panel_fixture.h"
#include "qt_printers.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using console::botao;
using console::PanelFixture;
using fake_suporte::CorpoFalha;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

class TelaRemota : public PanelFixture {
protected:
    // The next look-up of the computer answers this instead.
    void detalhe(std::int64_t id, CorpoFalha corpo, const std::string& texto, int status = 0)
    {
        // The fault matches GET paths that start with /api/equipamentos/<id>, and a status of 0 is
        // passed on as it is.
        fake->injetarFalha(console::resposta("GET", "/api/equipamentos/" + std::to_string(id), texto, corpo, status));
    }
};

// Every category, debug included, for the life of a test.
class TodosOsLogs {
public:
    // Turns on every debug category except Qt's own, so that any debug line the console writes is
    // captured and checked.
    TodosOsLogs() { QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*.debug=false")); }
    // An empty rule string clears the rules set by the constructor.
    ~TodosOsLogs() { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace

TEST_F(TelaRemota, TheDigitsGoToConnectWithThePasswordOnlyWhenNotifying)
{
    entrar();
    const auto c = computador("Caixa", fake->criarGrupo("Padaria"), "123 456-789");
    struct Case {
        const char* name;
        CorpoFalha corpo;
        std::string texto;
        int status;
        std::optional<QString> senha;
    };
    // Only the first case, active and notifying with a non-empty password, expects the password to
    // be passed. Authorising mode, an empty or absent password, a requested-only state, a refused
    // look-up and an unreadable body all expect none.
    const Case cases[] = {
        {"active, notifying", CorpoFalha::Json,
         R"({"continuo": "ativo", "modo_acesso": "notificar", "senha_remota": "s3nh@ Forte"})", 0, QStringLiteral("s3nh@ Forte")},
        {"active, authorising", CorpoFalha::Json,
         R"({"continuo": "ativo", "modo_acesso": "autorizar", "senha_remota": "s3nh@"})", 0, std::nullopt},
        {"notifying without a password", CorpoFalha::Json,
         R"({"continuo": "ativo", "modo_acesso": "notificar", "senha_remota": ""})", 0, std::nullopt},
        {"notifying, password absent", CorpoFalha::Json, R"({"continuo": "ativo", "modo_acesso": "notificar"})", 0,
         std::nullopt},
        {"requested only", CorpoFalha::Json,
         R"({"continuo": "pedido", "modo_acesso": "notificar", "senha_remota": "s3nh@"})", 0, std::nullopt},
        {"look-up refused", CorpoFalha::Detalhe, "equipamento não encontrado", 404, std::nullopt},
        {"look-up unreadable", CorpoFalha::NaoJson, "<html>", 200, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        conexoes.clear();
        detalhe(c.id, k.corpo, k.texto, k.status);
        // The remote id arrives with spaces and a dash, and connect must receive only its digits,
        // 123456789.
        waitForTask(odTelaRemota(host.get(), *api, c.id, QStringLiteral("123 456-789")));
        // Exactly one call per case: even a failed look-up still opens the screen, only without a
        // password.
        ASSERT_EQ(conexoes.size(), 1u);
        EXPECT_EQ(conexoes[0].id, QStringLiteral("123456789"));
        EXPECT_EQ(conexoes[0].senha, k.senha);
        // No notice may be left on the host in any case.
        EXPECT_EQ(host->avisoAtual(), QString()) << "a failed look-up is silent";
    }
}

TEST_F(TelaRemota, WithoutARemoteIdItSaysSoAndAsksNothing)
{
    entrar();
    const auto c = computador("Caixa", fake->criarGrupo("Padaria"));
    // Both an empty id and one made only of separators must be refused before any request is made.
    for (const QString& id : {QString(), QStringLiteral(" - . ")}) {
        SCOPED_TRACE(id.toStdString());
        waitForTask(odTelaRemota(host.get(), *api, c.id, id));
        // The refusal must show as an error notice.
        EXPECT_EQ(host->avisoAtual(), QStringLiteral("O app de tela remota do cliente ainda não informou o ID."));
        EXPECT_TRUE(host->avisoDeErro());
    }
    EXPECT_TRUE(conexoes.empty());
    // No look-up request may have reached the fake.
    EXPECT_TRUE(recebidos("GET", "/api/equipamentos/").empty());
}

TEST_F(TelaRemota, NothingOpensOnceTheContextIsGone)
{
    entrar();
    const auto c = computador("Caixa", fake->criarGrupo("Padaria"), "111 222 333");
    // Holds the look-up of any computer for 200 ms, so the page can be deleted while the look-up
    // is pending.
    fake->injetarFalha(console::demora("GET", "/api/equipamentos/", 200ms));
    auto* pagina = new QWidget(host.get());
    auto tarefa = odTelaRemota(pagina, *api, c.id, QStringLiteral("111 222 333"));
    // Waits until the fake has the request, so the deletion below happens during the look-up.
    ASSERT_TRUE(spinUntil([&] { return !recebidos("GET", "/api/equipamentos/").empty(); }));
    // Deletes the widget the task was given; the task must still finish, and connect must never be
    // called.
    delete pagina;
    waitForTask(std::move(tarefa));
    EXPECT_TRUE(conexoes.empty());
}

TEST_F(TelaRemota, TheCardOpensTheScreenWithTheCustomersPasswordAndNeverLogsIt)
{
    const auto grupo = fake->criarGrupo("Padaria");
    const auto c = computador("Caixa", grupo, "987 654 321");
    // Makes continuous access active in notify mode, so the fake holds a remote password for this
    // computer.
    continuoAtivo(c, QStringLiteral("notificar"));
    QString senha;
    // Reads the password the fake holds for this computer, to compare it with what connect
    // receives and with the logs.
    for (const auto& e : estado().value(QStringLiteral("equipamentos")).toArray()) {
        if (e.toObject().value(QStringLiteral("id")).toInteger() == c.id) {
            senha = e.toObject().value(QStringLiteral("senha_remota")).toString();
        }
    }
    ASSERT_FALSE(senha.isEmpty());

    // Both are set up before the panel opens, so every line it logs from the start is captured at
    // debug level.
    TodosOsLogs todos;
    testsupport::LogCapture logs;
    abrir();
    clicar(entrada(QStringLiteral("Padaria")));
    ASSERT_TRUE(spinUntil([&] { return cartao(c.id) != nullptr; }));
    // The card's button must hand connect the computer's id as digits and the customer's password.
    clicar(botao(cartao(c.id), QStringLiteral("Tela remota")));
    ASSERT_TRUE(spinUntil([&] { return !conexoes.empty(); }));
    EXPECT_EQ(conexoes[0].id, QStringLiteral("987654321"));
    EXPECT_EQ(conexoes[0].senha, std::optional<QString>(senha));
    // One look-up per opening of the screen.
    EXPECT_EQ(recebidos("GET", "/api/equipamentos/" + std::to_string(c.id)).size(), 1u);

    // Without a registered `connect` the console says so in the log, still without the password.
    contexto->registry().remove<OdConexao>();
    clicar(botao(cartao(c.id), QStringLiteral("Tela remota")));
    // A second look-up shows the button ran again with no connect registered.
    ASSERT_TRUE(spinUntil([&] { return recebidos("GET", "/api/equipamentos/" + std::to_string(c.id)).size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return !logs.startingWith(QStringLiteral("Failed to open the remote screen")).isEmpty(); }));
    // Still one entry: the recorder is no longer registered, so nothing new was recorded.
    EXPECT_EQ(conexoes.size(), 1u);
    ASSERT_FALSE(logs.lines().isEmpty());
    // Every captured line, the failure message included, is checked for the password.
    for (const QString& linha : logs.lines()) {
        EXPECT_FALSE(linha.contains(senha)) << linha.toStdString();
    }
}
