// The logged-in panel: sidebar, content, who sees what, and the reloads.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "desktop/pages/ondaro/od_area.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_login.h"
#include "desktop/pages/ondaro/od_painel_page.h"
#include "panel_fixture.h"
#include "qt_printers.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using console::botao;
using console::PanelFixture;
using console::recusa;
using console::resposta;
using console::textosVisiveis;
using testsupport::spinUntil;

namespace {

// Fixture for the logged-in panel; the PanelFixture helpers used below (abrir, clicar, entrada,
// cartao, sessao, computador, gets) drive the panel against the fake.
class Principal : public PanelFixture {
protected:
    QStringList textos(const QWidget* raiz) const
    {
        // Empty strings from visible widgets are dropped so the exact list comparisons below do
        // not depend on them.
        QStringList t = textosVisiveis(raiz);
        t.removeAll(QString());
        return t;
    }

    // The panel's reload timer, found by object name; null when the panel has none.
    QTimer* relogio() const { return painel->findChild<QTimer*>(QStringLiteral("odRelogio")); }

    // Waits for `n` ticks of the panel's timer.
    bool tiques(int n) const
    {
        // The spy is attached now, so only ticks after this call count toward `n`.
        QSignalSpy spy(relogio(), &QTimer::timeout);
        return spinUntil([&] { return spy.count() >= n; });
    }
};

} // namespace

TEST_F(Principal, TheSidebarListsTheTechnicianTheOpenAttendancesAndTheCompanies)
{
    const auto padaria = fake->criarGrupo("Padaria Pão Quente");
    const auto escritorio = fake->criarGrupo("Escritório Lima");
    const auto caixa = computador("Caixa 01", padaria);
    const auto estoque = computador("Estoque", escritorio);
    // A computer with no name and no company, which is what makes the sidebar show "Aguardando
    // vínculo (1)".
    const auto novo = computador("", std::nullopt);
    // The session on "Caixa 01" has OS 77; the one on "Estoque" has none, so its entry shows the
    // name alone.
    const qint64 comOs = sessao(caixa.id, QStringLiteral("77"));
    sessao(estoque.id);
    abrir();
    const QString eu = api->nome();

    // Sidebar order: technician name, "Vincular número", then each open attendance as two lines
    // ("computer · OS n", "company · technician"), then Biblioteca, Técnicos, EMPRESAS, the
    // waiting count, and each company followed by its computer count.
    EXPECT_EQ(textos(painel->lateral()),
              (QStringList{eu, QStringLiteral("Vincular número"), QStringLiteral("EM ATENDIMENTO"),
                           QStringLiteral("Caixa 01 · OS 77"), QStringLiteral("Padaria Pão Quente · ") + eu,
                           QStringLiteral("Estoque"), QStringLiteral("Escritório Lima · ") + eu, QStringLiteral("Biblioteca"),
                           QStringLiteral("Técnicos"), QStringLiteral("EMPRESAS"), QStringLiteral("Aguardando vínculo (1)"),
                           QStringLiteral("Padaria Pão Quente"), QStringLiteral("1"), QStringLiteral("Escritório Lima"),
                           QStringLiteral("1")}));
    // With companies present and none chosen, the content holds only the hint.
    EXPECT_EQ(textos(painel->conteudo()), QStringList{QStringLiteral("Escolha uma empresa à esquerda.")});

    // A company: its heading, activation code and cards.
    clicar(entrada(QStringLiteral("Padaria Pão Quente")));
    ASSERT_TRUE(spinUntil([&] { return cartao(caixa.id) != nullptr; }));
    // Choosing a company asks for its equipment by id, e.g. "grupo_id=" plus the Padaria's id.
    EXPECT_EQ(ultimo("GET", "/api/equipamentos").query, "grupo_id=" + std::to_string(padaria));
    const QStringList conteudo = textos(painel->conteudo());
    // The first four content texts: heading, both company buttons and the activation code the fake
    // issued for that company.
    EXPECT_EQ(conteudo.mid(0, 4),
              (QStringList{QStringLiteral("Padaria Pão Quente"), QStringLiteral("Editar empresa"), QStringLiteral("Apagar empresa"),
                           QStringLiteral("Código de ativação (instalação direta no grupo): ")
                               + QString::fromStdString(fake->codigoAtivacao(padaria))}));
    EXPECT_TRUE(entrada(QStringLiteral("Padaria Pão Quente"))->selecionada());
    EXPECT_FALSE(entrada(QStringLiteral("Escritório Lima"))->selecionada());
    EXPECT_TRUE(botao(cartao(caixa.id), QStringLiteral("Atender")));

    // An open attendance takes the content area; no company stays highlighted.
    clicar(entrada(QStringLiteral("Caixa 01 · OS 77")));
    // `atendimentos` records the attendance pages opened; clicking the entry opens one for session
    // comOs.
    ASSERT_EQ(atendimentos.size(), 1u);
    EXPECT_EQ(atendimentos[0].id, comOs);
    EXPECT_EQ(painel->conteudo()->objectName(), QStringLiteral("OdAtendimentoPage"));
    EXPECT_TRUE(entrada(QStringLiteral("Caixa 01 · OS 77"))->selecionada());
    EXPECT_FALSE(entrada(QStringLiteral("Padaria Pão Quente"))->selecionada());

    // The waiting list: its own heading, no company buttons, "Vincular" on its cards.
    clicar(entrada(QStringLiteral("Aguardando vínculo (1)")));
    ASSERT_TRUE(spinUntil([&] { return cartao(novo.id) != nullptr; }));
    // The waiting list asks with "sem_grupo=true" instead of a company id.
    EXPECT_EQ(ultimo("GET", "/api/equipamentos").query, "sem_grupo=true");
    EXPECT_EQ(textos(painel->conteudo()).first(), QStringLiteral("Aguardando vínculo"));
    EXPECT_FALSE(botao(painel->conteudo(), QStringLiteral("Editar empresa")));
    EXPECT_FALSE(botao(painel->conteudo(), QStringLiteral("Código de ativação")));
    EXPECT_TRUE(botao(cartao(novo.id), QStringLiteral("Vincular")));
    // Waiting cards offer Vincular in place of Atender.
    EXPECT_FALSE(botao(cartao(novo.id), QStringLiteral("Atender")));
    EXPECT_TRUE(entrada(QStringLiteral("Aguardando vínculo (1)"))->selecionada());
    EXPECT_FALSE(entrada(QStringLiteral("Caixa 01 · OS 77"))->selecionada());
}

TEST_F(Principal, TheContentHintsWhatToDoAndSaysWhenAListIsEmpty)
{
    abrir();
    // With no company at all, the hint asks to create one; the attendance header and the waiting
    // entry are left out while their lists are empty.
    EXPECT_EQ(textos(painel->conteudo()),
              QStringList{QStringLiteral("Crie a primeira empresa (+) e vincule o número de acesso do cliente.")});
    EXPECT_FALSE(textos(painel->lateral()).contains(QStringLiteral("EM ATENDIMENTO")));
    for (const QString& t : textos(painel->lateral())) {
        EXPECT_FALSE(t.startsWith(QStringLiteral("Aguardando vínculo"))) << t.toStdString();
    }

    const auto vazia = fake->criarGrupo("Empresa Vazia");
    computador("", std::nullopt);
    // _carregar reloads the lists at once; waitForTask returns when it has finished, so no tick is
    // needed for the new company and waiting computer to show.
    testsupport::waitForTask(painel->_carregar());
    EXPECT_EQ(textos(painel->conteudo()), QStringList{QStringLiteral("Escolha uma empresa à esquerda.")});
    ASSERT_TRUE(entrada(QStringLiteral("Aguardando vínculo (1)")));

    clicar(entrada(QStringLiteral("Empresa Vazia")));
    ASSERT_TRUE(ocioso());
    EXPECT_TRUE(textos(painel->conteudo()).contains(QStringLiteral("Nenhum equipamento nesta empresa.")));

    // The equipment reply is forced to an empty list although one computer waits, to reach the
    // waiting list's empty text; the entry still reads "(1)".
    fake->injetarFalha(resposta("GET", "/api/equipamentos", "[]"));
    clicar(entrada(QStringLiteral("Aguardando vínculo (1)")));
    ASSERT_TRUE(ocioso());
    EXPECT_TRUE(textos(painel->conteudo()).contains(QStringLiteral("Nenhum equipamento aguardando.")));

    // A company that is gone: an empty heading and an empty list.
    testsupport::waitForTask(painel->_selecionar(vazia + 1000));
    const auto titulos = painel->conteudo()->findChildren<QLabel*>(QStringLiteral("odTituloLista"));
    ASSERT_EQ(titulos.size(), 1);
    EXPECT_EQ(titulos[0]->text(), QString());
    EXPECT_TRUE(textos(painel->conteudo()).contains(QStringLiteral("Nenhum equipamento nesta empresa.")));
}

TEST_F(Principal, ACardShowsTheComputerOnThreeLines)
{
    const auto grupo = fake->criarGrupo("Padaria");
    const std::string g = std::to_string(grupo);
    // A canned equipment list served in place of the fake's data, with the fields each card line
    // is built from.
    fake->injetarFalha(resposta("GET", "/api/equipamentos", R"([
        {"id": 1, "nome": "Caixa 01", "hostname": "PC-CAIXA", "online": true, "talvoren_id": "123 456 789",
         "continuo": "ativo", "modo_acesso": "notificar", "usuario_windows": "ana", "info": {"windows": "Windows 11 Pro"},
         "numero_acesso": "111222333", "numero_fmt": "111 222 333", "ultimo_contato": "2025-03-05T12:07:00Z", "grupo_id": )" + g + R"(},
        {"id": 2, "hostname": "PC-SEM-NOME", "online": false, "talvoren_id": "", "continuo": "pedido", "modo_acesso": "",
         "numero_fmt": "444 555 666", "ultimo_contato": "2025-03-05T12:07:00Z", "grupo_id": )" + g + R"(},
        {"id": 3, "nome": "Balcão", "hostname": "PC-B", "online": 1, "continuo": "ativo", "modo_acesso": "autorizar",
         "usuario_windows": "", "info": {}, "numero_fmt": "777", "ultimo_contato": null, "grupo_id": )" + g + R"(}])"));
    abrir();
    testsupport::waitForTask(painel->_selecionar(grupo));

    struct Case {
        const char* name;
        qint64 id;
        QStringList linhas;
        bool online;
        bool telaRemota;
    };
    // Dates are expected as odData formats them, so the test does not fix that format itself.
    const QString quando = odData(QStringLiteral("2025-03-05T12:07:00Z"));
    // Computer 1 has a name, "ativo" with "notificar" gives "contínuo: notificar", and its remote
    // ID enables Tela remota; computer 2 falls back to its hostname, shows no contínuo line for
    // "pedido", leaves empty slots for user and Windows and shows its last contact; computer 3 has
    // "online": 1, which counts as offline, and a null contact gives an empty date.
    const Case cases[] = {
        {"online, continuous, remote ID",
         1,
         {QStringLiteral("Caixa 01"), QStringLiteral("contínuo: notificar"), QStringLiteral("PC-CAIXA · ana · Windows 11 Pro"),
          QStringLiteral("Nº de acesso 111 222 333  ·  ID remoto 123 456 789  ·  online")},
         true,
         true},
        {"offline, no name, no remote ID",
         2,
         {QStringLiteral("PC-SEM-NOME"), QStringLiteral("PC-SEM-NOME ·  · "),
          QStringLiteral("Nº de acesso 444 555 666  ·  último contato ") + quando},
         false,
         false},
        {"online only for true; authorising",
         3,
         {QStringLiteral("Balcão"), QStringLiteral("contínuo: autorizar"), QStringLiteral("PC-B ·  · "),
          QStringLiteral("Nº de acesso 777  ·  último contato ")},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* card = cartao(c.id);
        ASSERT_TRUE(card);
        const QStringList t = textos(card);
        // Only the leading lines are compared; the card's buttons add more texts after them.
        EXPECT_EQ(t.mid(0, c.linhas.size()), c.linhas);
        EXPECT_EQ(card->findChild<OdPonto*>()->online(), c.online);
        QPushButton* tela = botao(card, QStringLiteral("Tela remota"));
        ASSERT_TRUE(tela);
        EXPECT_EQ(tela->isEnabled(), c.telaRemota);
        EXPECT_TRUE(botao(card, QStringLiteral("Atender")));
        EXPECT_TRUE(icone(card, QStringLiteral("Mais")));
    }
}

TEST_F(Principal, ServerTextsShowAsTheyAreNeverAsMarkup)
{
    // What technicians typed and customers' computers reported, marked up.
    entrar();
    testsupport::waitForTask(
        api->patch(QStringLiteral("/api/tecnicos/1"), {{QStringLiteral("nome"), QStringLiteral("<b>Ana</b>")}}));
    const auto servir = [&](const std::string& prefixo, const std::string& corpo) {
        auto f = resposta("GET", prefixo, corpo);
        // Serves the same canned reply up to 100 times, so reloads during the test keep getting
        // the marked-up texts.
        f.vezes = 100;
        fake->injetarFalha(f);
    };
    servir("/api/grupos", R"({"grupos": [{"id": 5, "nome": "<b>Padaria</b> & Cia", "qtd": "<i>1</i>",
        "codigo_ativacao": "<u>ABC</u>"}], "aguardando_vinculo": 0})");
    servir("/api/sessoes", R"([{"id": 9, "equip_nome": "<i>Caixa</i>", "os_numero": "<em>77</em>",
        "grupo_nome": "<b>Padaria</b> & Cia", "tecnico_nome": "<b>Ana</b>"}])");
    servir("/api/equipamentos", R"([{"id": 1, "nome": "<i>Caixa</i>", "hostname": "<u>PC</u>", "online": false,
        "talvoren_id": "<b>123</b>", "continuo": "", "usuario_windows": "<s>joao</s>",
        "info": {"windows": "<h1>Windows</h1>"}, "numero_fmt": "<tt>111</tt>", "ultimo_contato": "<b>ontem</b>",
        "grupo_id": 5}])");
    abrir();
    testsupport::waitForTask(painel->_selecionar(5));

    // textosLidos reads each text by its format, so any tag that was rendered would be missing and
    // fail the match.
    const QStringList lidos = console::textosLidos(painel);
    for (const QString& t :
         {QStringLiteral("<b>Ana</b>"), QStringLiteral("<i>Caixa</i> · OS <em>77</em>"),
          QStringLiteral("<b>Padaria</b> & Cia · <b>Ana</b>"), QStringLiteral("<b>Padaria</b> & Cia"), QStringLiteral("<i>1</i>"),
          QStringLiteral("Código de ativação (instalação direta no grupo): <u>ABC</u>"), QStringLiteral("<i>Caixa</i>"),
          QStringLiteral("<u>PC</u> · <s>joao</s> · <h1>Windows</h1>"),
          QStringLiteral("Nº de acesso <tt>111</tt>  ·  ID remoto <b>123</b>  ·  último contato <b>ontem</b>")}) {
        EXPECT_TRUE(lidos.contains(t)) << t.toStdString() << " in " << lidos.join(QStringLiteral(" | ")).toStdString();
    }
    // The sidebar cuts long texts and offers them whole in a tooltip, which reads as typed too.
    int dicas = 0;
    // Every visible cut label in the sidebar must offer its full text as a tooltip that, read by
    // format, equals the label's own text.
    for (const auto* rotulo : painel->lateral()->findChildren<OdRotuloCortado*>()) {
        if (rotulo->isVisible()) {
            ++dicas;
            EXPECT_EQ(console::lido(rotulo->toolTip()), rotulo->text());
        }
    }
    // At least four such labels are required, so the loop cannot pass by checking nothing.
    EXPECT_GE(dicas, 4);
}

TEST_F(Principal, OnlyAdministratorsSeeTheDeleteControlsAndTheTechnicians)
{
    const auto grupo = fake->criarGrupo("Padaria");
    const auto caixa = computador("Caixa 01", grupo);
    // kPapeis gives each role's login and whether it is an administrator; each case opens the
    // panel as that role.
    for (const auto& c : console::kPapeis) {
        SCOPED_TRACE(c.name);
        abrir(c.usuario, c.senha);
        clicar(entrada(QStringLiteral("Padaria")));
        ASSERT_TRUE(spinUntil([&] { return cartao(caixa.id) != nullptr; }));
        // Delete controls (sidebar icon, content button, card icon, menu item) and the Técnicos
        // entry follow the admin flag; editing, the library and "Nova empresa" are there for every
        // role.
        EXPECT_EQ(icone(painel->lateral(), QStringLiteral("Apagar empresa")) != nullptr, c.admin);
        EXPECT_EQ(botao(painel->conteudo(), QStringLiteral("Apagar empresa")) != nullptr, c.admin);
        EXPECT_TRUE(botao(painel->conteudo(), QStringLiteral("Editar empresa")));
        EXPECT_EQ(icone(cartao(caixa.id), QStringLiteral("Apagar este acesso (equipamento)")) != nullptr, c.admin);
        EXPECT_EQ(entrada(QStringLiteral("Técnicos")) != nullptr, c.admin);
        EXPECT_TRUE(entrada(QStringLiteral("Biblioteca")));
        EXPECT_TRUE(icone(painel->lateral(), QStringLiteral("Nova empresa")));
        // menuMais opens the card's "Mais" menu; its items are compared in order, with "Apagar
        // equipamento" last and only for administrators.
        QWidget* menu = menuMais(caixa.id);
        ASSERT_TRUE(menu);
        QStringList esperado{QStringLiteral("Renomear / mover"), QStringLiteral("Pedir acesso contínuo…")};
        if (c.admin) {
            esperado << QStringLiteral("Apagar equipamento");
        }
        EXPECT_EQ(textos(menu), esperado);
        // Closed so the next role starts without it open.
        menu->close();
    }
}

TEST_F(Principal, TicksReloadExceptWhileAnAttendanceIsShownAndBackReloadsAtOnce)
{
    const auto grupo = fake->criarGrupo("Padaria");
    const auto caixa = computador("Caixa 01", grupo);
    const qint64 s = sessao(caixa.id);
    // A 60 ms tick makes reloads frequent enough to count within the test.
    abrir(console::kAdmin, console::kSenhaAdmin, 60ms);

    const auto antes = gets("/api/grupos");
    // Three more company requests show the ticks reload with no user action.
    ASSERT_TRUE(spinUntil([&] { return gets("/api/grupos") >= antes + 3; }));

    // The library does not pause them.
    clicar(entrada(QStringLiteral("Biblioteca")));
    EXPECT_EQ(painel->conteudo()->objectName(), QStringLiteral("OdBibliotecaPage"));
    const auto naBiblioteca = gets("/api/grupos");
    ASSERT_TRUE(spinUntil([&] { return gets("/api/grupos") >= naBiblioteca + 2; }));

    clicar(entrada(QStringLiteral("Caixa 01")));
    ASSERT_EQ(painel->sessaoAberta(), std::optional<qint64>(s));
    ASSERT_TRUE(ocioso());
    const auto noAtendimento = gets("/api/grupos");
    // Four ticks pass with the attendance shown and the request count must not move.
    ASSERT_TRUE(tiques(4));
    EXPECT_EQ(gets("/api/grupos"), noAtendimento) << "ticks while an attendance is shown reload nothing";

    ASSERT_EQ(atendimentos.size(), 1u);
    // aoVoltar leaves the attendance; a reload is already running right after the call, without
    // waiting for a tick.
    atendimentos[0].aoVoltar();
    EXPECT_FALSE(painel->sessaoAberta());
    EXPECT_EQ(painel->recargasEmCurso(), 1) << "back reloads at once";
    ASSERT_TRUE(spinUntil([&] { return gets("/api/grupos") >= noAtendimento + 3; }));
}

TEST_F(Principal, ATickDuringAReloadSendsNothing)
{
    abrir(console::kAdmin, console::kSenhaAdmin, 40ms);
    // Holds the company reply back 1.5 s so one reload stays pending across many 40 ms ticks.
    fake->injetarFalha(console::demora("GET", "/api/grupos", 1500ms));
    const auto antes = gets("/api/grupos");
    ASSERT_TRUE(spinUntil([&] { return gets("/api/grupos") == antes + 1; }));
    ASSERT_EQ(painel->recargasEmCurso(), 1);
    // Five ticks, about 200 ms, pass while that reload is pending; the count of reloads and of
    // requests must not grow, so a tick skips while a reload runs.
    ASSERT_TRUE(tiques(5));
    EXPECT_EQ(painel->recargasEmCurso(), 1);
    EXPECT_EQ(gets("/api/grupos"), antes + 1);
}

TEST_F(Principal, AStaleReplyNeverBringsBackTheOldSelection)
{
    const auto a = fake->criarGrupo("Empresa A");
    const auto b = fake->criarGrupo("Empresa B");
    const auto deA = computador("Micro da A", a);
    const auto deB = computador("Micro da B", b);
    abrir();
    // Equipment replies are held back 700 ms so Empresa A's reply is still pending when Empresa B
    // is chosen.
    fake->injetarFalha(console::demora("GET", "/api/equipamentos", 700ms));

    clicar(entrada(QStringLiteral("Empresa A")));
    // B is clicked only after A's request reached the fake, so both replies really overlap.
    ASSERT_TRUE(spinUntil([&] { return recebidos("GET", "/api/equipamentos").size() == 1; }));
    clicar(entrada(QStringLiteral("Empresa B")));
    ASSERT_TRUE(spinUntil([&] { return cartao(deB.id) != nullptr; }));
    ASSERT_TRUE(ocioso());
    EXPECT_EQ(recebidos("GET", "/api/equipamentos").size(), 2u);
    EXPECT_TRUE(cartao(deB.id));
    EXPECT_FALSE(cartao(deA.id));
    // After both replies are in, the selection and the stored list belong to B and A's late reply
    // changed nothing.
    EXPECT_EQ(painel->grupoId(), std::optional<qint64>(b));
    ASSERT_EQ(painel->equipamentos().size(), 1);
    EXPECT_EQ(painel->equipamentos()[0].toObject().value(QStringLiteral("id")).toInteger(), deB.id);
}

TEST_F(Principal, AFailedReloadShowsTheServersTextInRedAndKeepsTheLists)
{
    const auto grupo = fake->criarGrupo("Padaria");
    const auto caixa = computador("Caixa 01", grupo);
    abrir();
    clicar(entrada(QStringLiteral("Padaria")));
    ASSERT_TRUE(spinUntil([&] { return cartao(caixa.id) != nullptr; }));

    // Sessions fail with 500 and a text while a new company is created, so a kept "Outra" would
    // show that part of the failed reload was applied.
    fake->injetarFalha(recusa("GET", "/api/sessoes", 500, "Banco fora do ar"));
    fake->criarGrupo("Outra");
    testsupport::waitForTask(painel->_carregar());
    // The server's text becomes the host's notice, marked as an error.
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("Banco fora do ar"));
    EXPECT_TRUE(host->avisoDeErro());
    EXPECT_EQ(painel->grupos().size(), 1) << "nothing of a failed reload is kept";
    EXPECT_TRUE(cartao(caixa.id));
    EXPECT_FALSE(entrada(QStringLiteral("Outra")));
    // `saidas` counts logouts; a 500 must not log out.
    EXPECT_EQ(saidas, 0);
}

TEST_F(Principal, A401DuringAReloadShowsTheLoginCard)
{
    entrar();
    auto janela = std::make_unique<QWidget>();
    janela->resize(1000, 700);
    // The page carries the real panel with 50 ms ticks, so the 401 reaches it through a tick
    // reload.
    auto* pagina = new OndaroPainelPage(*api, janela.get(), [](OdApi& a, std::function<void()> sair) -> QWidget* {
        return new OdPrincipal(a, std::move(sair), odPaginasPadrao(), 50ms);
    });
    pagina->resize(janela->size());
    janela->show();
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<OdPrincipal*>(pagina->conteudoAtual()) != nullptr; }));
    // A dialog of the panel, left open when the login ends.
    QToolButton* nova = nullptr;
    // The button is searched by tooltip among visible tool buttons and polled, since it exists
    // only once the panel is shown.
    ASSERT_TRUE(spinUntil([&] {
        for (auto* b : pagina->findChildren<QToolButton*>()) {
            if (b->isVisible() && b->toolTip() == QStringLiteral("Nova empresa")) {
                nova = b;
            }
        }
        return nova != nullptr;
    }));
    QTest::mouseClick(nova, Qt::LeftButton);
    // OdDialogos::de gives the dialog layer of the current content, where the form just opened is
    // counted.
    OdDialogos* camada = OdDialogos::de(pagina->conteudoAtual());
    ASSERT_TRUE(camada);
    ASSERT_TRUE(spinUntil([&] { return camada->abertos() == 1; }));

    // The next company reload gets 401: the page must fall back to the card and clear the token.
    fake->injetarFalha(recusa("GET", "/api/grupos", 401, "Sessão expirada. Entre novamente."));
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<OdLogin*>(pagina->conteudoAtual()) != nullptr; }));
    EXPECT_FALSE(api->token());
    EXPECT_EQ(camada->abertos(), 0) << "the logged-out panel's dialogs go with it";
    // The panel and its timer are gone: nothing more is asked.
    const auto depois = gets("/api/grupos");
    // Waits until no panel is left under the page; the company request count taken before must
    // still hold afterwards.
    ASSERT_TRUE(spinUntil([&] { return pagina->findChildren<OdPrincipal*>().isEmpty(); }));
    EXPECT_EQ(gets("/api/grupos"), depois);
}

TEST_F(Principal, ALongCompanyNameIsCutWithItsWholeNameInATooltipAndPushesNothingAway)
{
    // A name long enough that, whole, it would push the heading buttons and form fields past their
    // containers.
    const std::string longo = "Comercial de Equipamentos e Servicos de Informatica do Vale do Sol";
    const QString nome = QString::fromStdString(longo);
    const auto grupo = fake->criarGrupo(longo);
    const auto caixa = computador("Caixa 01", grupo);
    abrir();
    clicar(entrada(nome));
    ASSERT_TRUE(spinUntil([&] { return cartao(caixa.id) != nullptr; }));
    QWidget* conteudo = painel->conteudo();
    auto* titulo = conteudo->findChild<QLabel*>(QStringLiteral("odTituloLista"));
    ASSERT_TRUE(titulo);
    EXPECT_EQ(titulo->toolTip(), nome);
    for (const char* texto : {"Editar empresa", "Apagar empresa"}) {
        QPushButton* b = botao(conteudo, QString::fromUtf8(texto));
        ASSERT_TRUE(b) << texto;
        // Maps each button's right edge into content coordinates; it must not pass the content's
        // width.
        EXPECT_LE(b->mapTo(conteudo, QPoint(b->width(), 0)).x(), conteudo->width()) << texto << " falls off the page";
    }

    // The form keeps its width: its lines and fields stay whole, the name in the drop-down is cut.
    clicar(botao(painel->lateral(), QStringLiteral("Vincular número")));
    QWidget* dialogoAberto = dialogo();
    ASSERT_TRUE(dialogoAberto);
    QWidget* formulario = dialogoAberto->objectName() == QStringLiteral("odFormulario")
                              ? dialogoAberto
                              : dialogoAberto->findChild<QWidget*>(QStringLiteral("odFormulario"));
    ASSERT_TRUE(formulario);
    // The form keeps its 380-pixel width whatever the company name.
    EXPECT_EQ(formulario->width(), 380);
    QComboBox* empresa = escolha(QStringLiteral("grupo_id"));
    ASSERT_TRUE(empresa);
    // The company drop-down offers the whole name as a tooltip.
    EXPECT_EQ(empresa->toolTip(), nome);
    for (QWidget* w : formulario->findChildren<QWidget*>()) {
        if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))) {
            // Each visible label, line edit and drop-down must end within the form's width.
            EXPECT_LE(w->mapTo(formulario, QPoint(w->width(), 0)).x(), formulario->width())
                << w->metaObject()->className() << " " << w->objectName().toStdString() << " is cut at the right";
        }
    }
}
