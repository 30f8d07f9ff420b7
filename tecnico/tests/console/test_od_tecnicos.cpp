// The technicians page offscreen against the fake.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include "console_fixture.h"
#include "desktop/pages/ondaro/od_biblioteca.h"
#include "panel_fixture.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_tecnicos.h"
#include "qt_printers.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using console::botao;
using console::ConsoleFixture;
using console::textosVisiveis;
using fake_suporte::FalhaRota;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Tests OdTecnicosPage offscreen inside the ConsoleFixture host, talking to the fake server
// through api. Each test seeds technicians and open sessions through the API or directly in fake,
// then opens the page with abrir(). It reads cards back by object name ("odTecnico",
// "odTecnicoNome", "odAtendimento") and checks which requests the page sent through recebidos and
// ultimo. The cases cover card texts, the create and edit dialog with its request bodies and
// reloads, failed, abandoned and out-of-order loads, and the page hosted in the real panel.
class Tecnicos : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // Every test starts logged in; the refused-load test later calls api->sair() and entrar
        // with technician credentials to change who the page loads as.
        entrar();
    }

    OdTecnicosPage* abrir()
    {
        // The open callback only records the id in abertas, so a test can check which session a
        // tap asked for without any navigation happening.
        auto* pagina = new OdTecnicosPage(*api, [this](qint64 id) { abertas.push_back(id); });
        // The page is placed in the host before the wait, so its cards are shown and the isVisible
        // filters in cartao and nomes can see them.
        host->setConteudo(pagina);
        // EXPECT rather than ASSERT: on a timeout the page is still returned, and the later checks
        // report what it shows.
        EXPECT_TRUE(spinUntil([&] { return !pagina->carregando(); }));
        console::mostrarPendentes();
        return pagina;
    }

    // The card of the technician with that name, or null.
    static QWidget* cartao(const QWidget* pagina, const QString& nome)
    {
        console::mostrarPendentes();
        // A card matches when one of its visible texts equals nome exactly; the first match in
        // findChildren order wins, and hidden cards are skipped.
        for (auto* c : pagina->findChildren<QWidget*>(QStringLiteral("odTecnico"))) {
            if (c->isVisible() && textosVisiveis(c).contains(nome)) {
                return c;
            }
        }
        return nullptr;
    }

    static QStringList nomes(const QWidget* pagina)
    {
        console::mostrarPendentes();
        QStringList lista;
        for (auto* c : pagina->findChildren<QWidget*>(QStringLiteral("odTecnico"))) {
            if (c->isVisible()) {
                // The list keeps findChildren order, which the first test compares with the order
                // the server returned.
                lista << c->findChild<QLabel*>(QStringLiteral("odTecnicoNome"))->text();
            }
        }
        return lista;
    }

    static QStringList atendimentos(const QWidget* c)
    {
        QStringList linhas;
        // Lines come back in findChildren order; the first test relies on it to pair them with the
        // sessions in creation order and to tap index 1.
        for (auto* b : c->findChildren<QPushButton*>(QStringLiteral("odAtendimento"))) {
            linhas << b->text();
        }
        return linhas;
    }

    // A technician through the API, as an administrator would create one.
    qint64 criarTecnico(const QJsonObject& corpo)
    {
        const auto r = waitForTask(api->post(QStringLiteral("/api/tecnicos"), corpo));
        // A failed request yields 0 here instead of failing at once, so a missing technician shows
        // up later as an absent card.
        return r ? r->toObject().value(QStringLiteral("id")).toInteger() : 0;
    }

    // An open attendance of the logged-in technician on a new computer of that company.
    QJsonObject atender(std::int64_t grupo, const char* pc, const char* tipo, const char* os)
    {
        fake_suporte::NovoComputador novo;
        novo.nome = pc;
        novo.grupoId = grupo;
        // The computer is created directly in fake under that group, so only the session itself
        // goes through the API as the logged-in user.
        const auto computador = fake->criarComputador(novo);
        QJsonObject corpo {{QStringLiteral("equipamento_id"), static_cast<qint64>(computador.id)},
            {QStringLiteral("tipo_problema"), QString::fromUtf8(tipo)}};
        // An empty os string leaves os_numero out of the body, which the page then shows as "sem
        // OS".
        if (*os) {
            corpo.insert(QStringLiteral("os_numero"), QString::fromUtf8(os));
        }
        const auto r = waitForTask(api->post(QStringLiteral("/api/sessoes"), corpo));
        EXPECT_TRUE(r);
        // The returned session object supplies the "id" and "inicio" the tests compare with the
        // page.
        return r ? r->toObject() : QJsonObject();
    }

    QWidget* dialogo()
    {
        // Waits until dialogos reports an open dialog; after a timeout this returns null and the
        // caller's ASSERT stops the case.
        EXPECT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
        return dialogos->dialogoAtual();
    }

    // Ids passed to the page's open callback, in the order the taps happened.
    std::vector<qint64> abertas;
};

TEST_F(Tecnicos, CardsShowEachTechnicianWithTagsAndOpenAttendances)
{
    criarTecnico({{QStringLiteral("nome"), QStringLiteral("Ana Souza")},
        {QStringLiteral("usuario"), QStringLiteral("ana")}, {QStringLiteral("senha"), QStringLiteral("12345678")},
        {QStringLiteral("funcao"), QStringLiteral("Suporte N2")},
        {QStringLiteral("telefone"), QStringLiteral("(11) 5555-0000")}});
    // Bruno gets only the required fields and is then switched off with a PATCH, so his card shows
    // the deactivated state and empty role and phone.
    const qint64 bruno = criarTecnico({{QStringLiteral("nome"), QStringLiteral("Bruno")},
        {QStringLiteral("usuario"), QStringLiteral("bruno")}, {QStringLiteral("senha"), QStringLiteral("12345678")}});
    waitForTask(api->patch(QStringLiteral("/api/tecnicos/%1").arg(bruno), {{QStringLiteral("ativo"), false}}));
    const std::int64_t padaria = fake->criarGrupo("Padaria");
    const QJsonObject comOs = atender(padaria, "PC-Caixa", "Impressora", "123");
    // Both sessions belong to the logged-in admin: one with OS 123, one without an OS.
    const QJsonObject semOs = atender(padaria, "PC-Escritorio", "Lentidão", "");

    OdTecnicosPage* pagina = abrir();
    const QStringList textos = textosVisiveis(pagina);
    for (const QString& t : {QStringLiteral("Técnicos"), QStringLiteral("Novo técnico"),
             QStringLiteral(
                 "Cada técnico entra no app com o próprio usuário. Abaixo, quem está com qual atendimento agora.")}) {
        EXPECT_TRUE(textos.contains(t)) << t.toStdString();
    }
    EXPECT_EQ(pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar"))->toolTip(), QStringLiteral("Atualizar"));
    EXPECT_FALSE(pagina->findChild<QProgressBar*>(QStringLiteral("odCarregando"))->isVisible());
    // admin and tec already exist before the test, so they come before the two technicians created
    // here.
    EXPECT_EQ(nomes(pagina),
        (QStringList {
            QStringLiteral("admin"), QStringLiteral("tec"), QStringLiteral("Ana Souza"), QStringLiteral("Bruno")}))
        << "the server's order";

    struct Case {
        QString nome;
        QString detalhe;
        bool administrador;
        bool desativado;
    };
    // The detail reads usuario · funcao · telefone · count; an empty field keeps its slot, so
    // separators meet. For example, Bruno has no role or phone, giving "bruno ·  ·  · 0
    // atendimentos".
    const Case cases[] = {
        {QStringLiteral("admin"), QStringLiteral("admin · Técnico de suporte ·  · 2 atendimentos"), true, false},
        {QStringLiteral("tec"), QStringLiteral("tec · Técnico de suporte ·  · 0 atendimentos"), false, false},
        {QStringLiteral("Ana Souza"), QStringLiteral("ana · Suporte N2 · (11) 5555-0000 · 0 atendimentos"), false,
            false},
        {QStringLiteral("Bruno"), QStringLiteral("bruno ·  ·  · 0 atendimentos"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome.toStdString());
        QWidget* card = cartao(pagina, c.nome);
        ASSERT_TRUE(card);
        const QStringList t = textosVisiveis(card);
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("odTecnicoDetalhe"))->text(), c.detalhe);
        EXPECT_EQ(t.contains(QStringLiteral("administrador")), c.administrador);
        EXPECT_EQ(t.contains(QStringLiteral("desativado")), c.desativado);
        // The odTecnicoInativo label exists only on a deactivated card, so its presence must match
        // c.desativado.
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("odTecnicoInativo")) != nullptr, c.desativado)
            << "grey person";
        EXPECT_TRUE(botao(card, QStringLiteral("Editar")));
    }
    // Each line is "Em atendimento: group / computer", then "OS n" or "sem OS", then the problem,
    // then "desde" plus odData of the session start.
    EXPECT_EQ(atendimentos(cartao(pagina, QStringLiteral("admin"))),
        (QStringList {QStringLiteral("Em atendimento: Padaria / PC-Caixa · OS 123 · Impressora · desde ")
                + odData(comOs.value(QStringLiteral("inicio"))),
            QStringLiteral("Em atendimento: Padaria / PC-Escritorio · sem OS · Lentidão · desde ")
                + odData(semOs.value(QStringLiteral("inicio")))}));
    EXPECT_TRUE(atendimentos(cartao(pagina, QStringLiteral("tec"))).isEmpty());

    // A tap opens that attendance.
    auto linhas = cartao(pagina, QStringLiteral("admin"))->findChildren<QPushButton*>(QStringLiteral("odAtendimento"));
    ASSERT_EQ(linhas.size(), 2);
    // Tapping the second line must pass the id of the session without an OS to the callback, and
    // nothing else.
    QTest::mouseClick(linhas[1], Qt::LeftButton);
    EXPECT_EQ(abertas, (std::vector<qint64> {semOs.value(QStringLiteral("id")).toInteger()}));

    const auto pedido = ultimo("GET", "/api/sessoes");
    // The page asks only for sessions in progress, capped at 200.
    EXPECT_EQ(pedido.query, "status=em_andamento&limite=200");
}

TEST_F(Tecnicos, ServerTextsReadAsTyped)
{
    criarTecnico({{QStringLiteral("nome"), QStringLiteral("<b>Ana</b>")}, {QStringLiteral("usuario"), QStringLiteral("ana")},
        {QStringLiteral("senha"), QStringLiteral("12345678")}, {QStringLiteral("funcao"), QStringLiteral("<i>N2</i>")}});
    // Names with tags and an ampersand check that server texts are not read as markup anywhere on
    // the card.
    atender(fake->criarGrupo("<b>Padaria</b> & Cia"), "Caixa & Balcão", "Impressora", "1");
    OdTecnicosPage* pagina = abrir();
    const QStringList lidos = console::textosLidos(pagina);
    EXPECT_TRUE(lidos.contains(QStringLiteral("<b>Ana</b>")));
    EXPECT_TRUE(lidos.contains(QStringLiteral("ana · <i>N2</i> ·  · 0 atendimentos")));
    // The line is matched by prefix because its tail holds the start time formatted by odData.
    EXPECT_TRUE(std::any_of(lidos.begin(), lidos.end(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Em atendimento: <b>Padaria</b> & Cia / Caixa & Balcão · OS 1 · "));
    })) << lidos.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(Tecnicos, AnEmptyOsNumberAndAbsentTextsShowAsEmpty)
{
    FalhaRota lista;
    lista.metodo = "GET";
    lista.prefixo = "/api/sessoes";
    lista.corpo = fake_suporte::CorpoFalha::Json;
    // The list request is answered with a crafted session for technician id 1 (the admin card).
    // Its os_numero is empty and it has no group, problem or start fields.
    lista.texto = R"([{"id": 7, "tecnico_id": 1, "os_numero": "", "equip_nome": "PC"}])";
    fake->injetarFalha(lista);
    OdTecnicosPage* pagina = abrir();
    // An empty os_numero counts as no OS, and each absent text becomes an empty slot, so " / PC"
    // and " ·  · desde " appear with nothing filled in.
    EXPECT_EQ(atendimentos(cartao(pagina, QStringLiteral("admin"))),
        QStringList {QStringLiteral("Em atendimento:  / PC · sem OS ·  · desde ")});
}

TEST_F(Tecnicos, SavingSendsTheFormsBodiesAndReloadsOnlyAfterASuccess)
{
    // Carla is created as an administrator without a role; the edit case expects the form to fill
    // in the default role.
    const qint64 semFuncao = criarTecnico(
        {{QStringLiteral("nome"), QStringLiteral("Carla")}, {QStringLiteral("usuario"), QStringLiteral("carla")},
            {QStringLiteral("senha"), QStringLiteral("12345678")}, {QStringLiteral("admin"), true}});
    struct Case {
        const char* name;
        QString tecnico;  // empty: "Novo técnico"
        std::function<void(QWidget*)> preencher;
        std::string metodo;
        std::string caminho;
        QJsonObject corpo;
        QString aviso;  // after the save
    };
    // Form fields are found by object name; a missing field makes the case crash rather than fail.
    auto campo = [](QWidget* d, const char* nome) { return d->findChild<QLineEdit*>(QString::fromLatin1(nome)); };
    const Case cases[] = {
        {"new, texts trimmed, password as typed, default role", {},
            [&](QWidget* d) {
                campo(d, "nome")->setText(QStringLiteral("  Davi Lima "));
                campo(d, "usuario")->setText(QStringLiteral(" davi "));
                campo(d, "telefone")->setText(QStringLiteral(" 9999 "));
                // The password is typed with surrounding spaces, and the expected body keeps them,
                // while the other fields arrive trimmed.
                campo(d, "senha")->setText(QStringLiteral(" senha 123 "));
                d->findChild<QCheckBox*>(QStringLiteral("admin"))->setChecked(true);
            },
            "POST", "/api/tecnicos",
            QJsonObject {{QStringLiteral("nome"), QStringLiteral("Davi Lima")},
                {QStringLiteral("usuario"), QStringLiteral("davi")},
                {QStringLiteral("senha"), QStringLiteral(" senha 123 ")},
                {QStringLiteral("funcao"), QStringLiteral("Técnico de suporte")},
                {QStringLiteral("telefone"), QStringLiteral("9999")}, {QStringLiteral("admin"), true}},
            QStringLiteral("Técnico cadastrado.")},
        {"new with an empty password still sends it (refused)", {},
            [&](QWidget* d) {
                campo(d, "nome")->setText(QStringLiteral("Eva"));
                campo(d, "usuario")->setText(QStringLiteral("eva"));
            },
            "POST", "/api/tecnicos",
            QJsonObject {{QStringLiteral("nome"), QStringLiteral("Eva")},
                {QStringLiteral("usuario"), QStringLiteral("eva")}, {QStringLiteral("senha"), QString()},
                {QStringLiteral("funcao"), QStringLiteral("Técnico de suporte")},
                {QStringLiteral("telefone"), QString()}, {QStringLiteral("admin"), false}},
            QStringLiteral("a senha precisa ter pelo menos 8 caracteres")},
        {"edit, empty password absent, no user, admin 1 saved as true, default role", QStringLiteral("Carla"),
            [&](QWidget* d) { campo(d, "telefone")->setText(QStringLiteral(" 1234 ")); }, "PATCH",
            "/api/tecnicos/" + std::to_string(semFuncao),
            QJsonObject {{QStringLiteral("nome"), QStringLiteral("Carla")},
                {QStringLiteral("funcao"), QStringLiteral("Técnico de suporte")},
                {QStringLiteral("telefone"), QStringLiteral("1234")}, {QStringLiteral("admin"), true},
                {QStringLiteral("ativo"), true}},
            QStringLiteral("Técnico atualizado.")},
        {"edit, a password of spaces is sent, switched off", QStringLiteral("tec"),
            [&](QWidget* d) {
                // Eight spaces are not empty, so the edit sends them as the new password
                // unchanged.
                campo(d, "senha")->setText(QStringLiteral("        "));
                d->findChild<QCheckBox*>(QStringLiteral("ativo"))->setChecked(false);
            },
            "PATCH", "/api/tecnicos/2",
            QJsonObject {{QStringLiteral("nome"), QStringLiteral("tec")},
                {QStringLiteral("funcao"), QStringLiteral("Técnico de suporte")},
                {QStringLiteral("telefone"), QString()}, {QStringLiteral("admin"), false},
                {QStringLiteral("ativo"), false}, {QStringLiteral("senha"), QStringLiteral("        ")}},
            QStringLiteral("Técnico atualizado.")},
    };
    OdTecnicosPage* pagina = abrir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's notice may read the same.
        ASSERT_TRUE(spinUntil([&] { return host->avisoAtual().isEmpty(); }));
        // An empty tecnico selects the create path, with the "Novo técnico" button and a POST.
        const bool novo = c.tecnico.isEmpty();
        QTest::mouseClick(novo ? botao(pagina, QStringLiteral("Novo técnico"))
                               : botao(cartao(pagina, c.tecnico), QStringLiteral("Editar")),
            Qt::LeftButton);
        QWidget* d = dialogo();
        ASSERT_TRUE(d);
        const QStringList textos = textosVisiveis(d);
        EXPECT_TRUE(textos.contains(novo ? QStringLiteral("Novo técnico") : QStringLiteral("Editar ") + c.tecnico));
        EXPECT_TRUE(textos.contains(
            novo ? QStringLiteral("Senha (mínimo 8)") : QStringLiteral("Nova senha (deixe vazio para manter)")));
        // Only the edit form shows the active checkbox, which matches ativo appearing only in the
        // PATCH bodies.
        EXPECT_EQ(textos.contains(QStringLiteral("Ativo (pode entrar no app)")), !novo);
        for (const QString& t :
            {QStringLiteral("Nome completo"), QStringLiteral("Usuário de login (letras, números, . _ -)"),
                QStringLiteral("Função"), QStringLiteral("Telefone"), QStringLiteral("Administrador"),
                QStringLiteral("Pode cadastrar técnicos e apagar empresas/equipamentos"),
                QStringLiteral("Nome, função e telefone aparecem na tela do cliente e no relatório."),
                QStringLiteral("Cancelar"), QStringLiteral("Salvar")}) {
            EXPECT_TRUE(textos.contains(t)) << t.toStdString();
        }
        EXPECT_EQ(campo(d, "usuario")->isReadOnly(), !novo);
        // The role field starts with the default even for Carla, who was created without one; that
        // is why her body carries it.
        EXPECT_EQ(campo(d, "funcao")->text(), QStringLiteral("Técnico de suporte"));
        EXPECT_EQ(campo(d, "senha")->text(), QString());
        EXPECT_EQ(campo(d, "senha")->echoMode(), QLineEdit::Password);
        c.preencher(d);
        const std::size_t listas = recebidos("GET", "/api/tecnicos").size();
        // Request counts taken before saving show whether a save triggered a reload of both lists.
        const std::size_t abertos = recebidos("GET", "/api/sessoes").size();
        QTest::mouseClick(botao(d, QStringLiteral("Salvar")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return host->avisoAtual() == c.aviso; })) << host->avisoAtual().toStdString();
        // The last request of the case's method to /api/tecnicos is the save itself, since list
        // reloads use GET.
        const auto pedido = ultimo(c.metodo, "/api/tecnicos");
        EXPECT_EQ(pedido.caminho, c.caminho);
        EXPECT_EQ(corpo(pedido), c.corpo);
        const bool ok = !host->avisoDeErro();
        if (ok) {
            // After a successful save, both lists are fetched exactly once more.
            ASSERT_TRUE(spinUntil([&] { return recebidos("GET", "/api/sessoes").size() == abertos + 1; }));
            EXPECT_EQ(recebidos("GET", "/api/tecnicos").size(), listas + 1);
            waitForTask(api->get(QStringLiteral("/api/eu")));
        } else {
            // A round trip to /api/eu gives any late reload time to arrive before the count shows
            // that none was sent.
            waitForTask(api->get(QStringLiteral("/api/eu")));
            EXPECT_EQ(recebidos("GET", "/api/tecnicos").size(), listas) << "a failed save does not reload";
        }
    }
    // A cancelled form sends nothing.
    const std::size_t antes = fake->totalRecebidos();
    QTest::mouseClick(botao(pagina, QStringLiteral("Novo técnico")), Qt::LeftButton);
    QTest::mouseClick(botao(dialogo(), QStringLiteral("Cancelar")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialogos->abertos() == 0; }));
    waitForTask(api->get(QStringLiteral("/api/eu")));
    EXPECT_EQ(fake->totalRecebidos(), antes + 1);
}

TEST_F(Tecnicos, AFailedLoadShowsARedNoticeAndKeepsBothLists)
{
    const std::int64_t padaria = fake->criarGrupo("Padaria");
    atender(padaria, "PC-Caixa", "Impressora", "1");
    OdTecnicosPage* pagina = abrir();
    // The initial load shows the one session of the admin.
    ASSERT_EQ(atendimentos(cartao(pagina, QStringLiteral("admin"))).size(), 1);

    // The technicians arrive, the attendances fail: neither list changes.
    fake->criarLogin({"novo", "", false});
    FalhaRota falha;
    falha.metodo = "GET";
    falha.prefixo = "/api/sessoes";
    falha.status = 500;
    falha.texto = "banco fora do ar";
    // Sessions fail with status 500, and the body text becomes the notice.
    fake->injetarFalha(falha);
    QTest::mouseClick(pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return host->avisoAtual() == QStringLiteral("banco fora do ar"); }));
    EXPECT_TRUE(host->avisoDeErro());
    // The technicians answer did arrive (the initial GET plus the refresh), yet the names at 347
    // stay as before: neither list is replaced unless both loads succeed.
    EXPECT_EQ(recebidos("GET", "/api/tecnicos").size(), 2u);
    EXPECT_EQ(nomes(pagina), (QStringList {QStringLiteral("admin"), QStringLiteral("tec")}));
    EXPECT_EQ(atendimentos(cartao(pagina, QStringLiteral("admin"))).size(), 1);

    // A failure of the first load leaves the header and the line.
    api->sair();
    entrar(console::kTecnico, console::kSenhaTecnico);
    OdTecnicosPage* recusada = abrir();
    EXPECT_TRUE(nomes(recusada).isEmpty());
    EXPECT_TRUE(host->avisoDeErro());
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("Somente administradores podem fazer isso."));
}

TEST_F(Tecnicos, APageLeftDuringItsFirstRequestAsksNothingMore)
{
    // The technicians request is held for 200 ms, so the page can be removed while it is still
    // pending.
    fake->injetarFalha(console::demora("GET", "/api/tecnicos", 200ms));
    host->setConteudo(new OdTecnicosPage(*api, {}));
    ASSERT_TRUE(spinUntil([&] { return !recebidos("GET", "/api/tecnicos").empty(); }));
    host->setConteudo(nullptr);
    // Deferred deletes are flushed so the page is destroyed before the delayed answer comes back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The sessions request comes after the technicians answer; none within 1000 ms shows that the
    // destroyed page's load went no further.
    EXPECT_FALSE(spinUntil([&] { return !recebidos("GET", "/api/sessoes").empty(); }, 1000));
}

TEST_F(Tecnicos, AnOlderLoadThatAnswersLastDoesNotBringItsListsBack)
{
    OdTecnicosPage* pagina = abrir();
    FalhaRota velha = console::resposta("GET", "/api/tecnicos", R"([{"id": 99, "nome": "Velho"}])");
    velha.atraso = 300ms;
    // Clearing the record makes the wait at 377 see only the request of this refresh.
    fake->limparRecebidos();
    fake->injetarFalha(velha);
    QTest::mouseClick(pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !recebidos("GET", "/api/tecnicos").empty(); }));

    fake->criarLogin({"novo", "", false});
    QTest::mouseClick(pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return nomes(pagina).contains(QStringLiteral("novo")); }));
    // Past the older answer.
    fake->injetarFalha(console::demora("GET", "/api/eu", 700ms));
    waitForTask(api->get(QStringLiteral("/api/eu")));
    EXPECT_EQ(nomes(pagina), (QStringList {QStringLiteral("admin"), QStringLiteral("tec"), QStringLiteral("novo")}));
}

using PainelComPaginas = console::PanelFixture;

TEST_F(PainelComPaginas, ThePanelShowsTheRealPagesAndATapOnAnAttendanceOpensItThere)
{
    const auto grupo = fake->criarGrupo("Padaria");
    // A session with OS 77 on computer "Caixa 01" is created before the panel opens.
    const qint64 s = sessao(computador("Caixa 01", grupo).id, QStringLiteral("77"));
    abrir();
    // Passing through the library page first checks that the panel swaps in real page types as
    // entries are tapped.
    clicar(entrada(QStringLiteral("Biblioteca")));
    ASSERT_TRUE(qobject_cast<OdBibliotecaPage*>(painel->conteudo()));
    clicar(entrada(QStringLiteral("Técnicos")));
    auto* pagina = qobject_cast<OdTecnicosPage*>(painel->conteudo());
    ASSERT_TRUE(pagina);
    ASSERT_TRUE(spinUntil([&] { return !pagina->carregando(); }));
    auto* linha = pagina->findChild<QPushButton*>(QStringLiteral("odAtendimento"));
    ASSERT_TRUE(linha);
    // The line is cut to its width, which the layout gives it a turn later.
    EXPECT_TRUE(spinUntil([&] { return linha->text().contains(QStringLiteral(" · OS 77 · ")); })) << linha->text().toStdString();
    clicar(linha);
    // A tap in the panel opens that session in the panel itself and records exactly one attendance
    // with its id.
    EXPECT_EQ(painel->sessaoAberta(), std::optional<qint64>(s));
    ASSERT_EQ(atendimentos.size(), 1u);
    EXPECT_EQ(atendimentos[0].id, s);
}

}  // namespace
