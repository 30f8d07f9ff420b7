// The console's root page and login card, offscreen against the fake.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include "console_fixture.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_login.h"
#include "desktop/pages/ondaro/od_painel_page.h"
#include "desktop/pages/ondaro/od_sessao.h"
#include "fake_http/server.h"
#include "qt_printers.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using console::botao;
using console::ConsoleFixture;
using console::textosVisiveis;
using fake_suporte::FalhaRota;
using testsupport::spinUntil;

namespace {

// Fixture for the root page; each test opens it inside a window held in `janela`, with a factory
// that puts a named QLabel where the logged-in content goes, so a test can tell when the page
// switched to it and which account it was built for.
class Painel : public ConsoleFixture {
protected:
    // The root page as the tab shows it, with a plain stand-in for the logged-in content.
    OndaroPainelPage* abrir(OdApi& cliente)
    {
        // A new window for each call; tests that open the page several times reset `janela` at the
        // end of each case, so the next page is not found next to the previous one.
        janela = std::make_unique<QWidget>();
        janela->resize(1000, 700);
        // The factory lambda receives the client and a logout callback; whatever widget it returns
        // becomes the page's logged-in content.
        auto* pagina = new OndaroPainelPage(
            cliente, janela.get(), [this](OdApi& a, std::function<void()> sair) -> QWidget* {
                // The label embeds a.nome(), so the texts "Painel de admin" or "Painel de demo"
                // tell a test which login reached the content.
                auto* principal = new QLabel(QStringLiteral("Painel de ") + a.nome());
                // This object name is what mostraPrincipal matches.
                principal->setObjectName(QStringLiteral("principal"));
                // The callback is kept so a test can log out the way the real panel's Sair would;
                // each new content built overwrites it.
                aoSair = std::move(sair);
                return principal;
            });
        // The page gets the window's size and the window is shown, because the isVisible() checks
        // in the tests only hold for shown widgets.
        pagina->resize(janela->size());
        janela->show();
        return pagina;
    }

    static OdLogin* login(const OndaroPainelPage* pagina)
    {
        // qobject_cast yields null while the current content is anything but the login card (the
        // progress indicator or the label), which is why tests poll it with spinUntil.
        return qobject_cast<OdLogin*>(pagina->conteudoAtual());
    }

    static bool mostraPrincipal(const OndaroPainelPage* pagina)
    {
        // Checks for a current content first, so a page with none yet reads as not showing the
        // label.
        return pagina->conteudoAtual() && pagina->conteudoAtual()->objectName() == QStringLiteral("principal");
    }

    void digitar(OdLogin* card, const QString& usuario, const QString& senha)
    {
        // keyClicks types key by key into the fields found by object name, so leading and trailing
        // spaces reach the fields exactly as a user would type them.
        QTest::keyClicks(card->findChild<QLineEdit*>(QStringLiteral("odUsuario")), usuario);
        QTest::keyClicks(card->findChild<QLineEdit*>(QStringLiteral("odSenha")), senha);
    }

    void TearDown() override
    {
        // The window goes before the base teardown, so the page it contains does not outlive what
        // the fixture tears down.
        janela.reset();
        ConsoleFixture::TearDown();
    }

    std::unique_ptr<QWidget> janela;
    // Logout callback captured by the factory in abrir; empty until logged-in content has been
    // built.
    std::function<void()> aoSair;
};

} // namespace

TEST_F(Painel, AKeptLoginShowsTheProgressIndicatorThenTheLoggedInContent)
{
    // entrar() is called before the client is built, and the test expects the new client to skip
    // the card and go straight to the logged-in content.
    entrar();
    auto restaurada = novaApi(opcoes());
    OndaroPainelPage* pagina = abrir(*restaurada);
    // Checked straight after construction, with no event loop turn, so the page must be loading
    // and show the bar from the start.
    EXPECT_TRUE(pagina->carregando());
    const auto* progresso = pagina->findChild<QProgressBar*>(QStringLiteral("odCarregando"));
    ASSERT_TRUE(progresso);
    EXPECT_TRUE(progresso->isVisible());

    // spinUntil runs the event loop until the condition holds; a false result means it gave up
    // waiting.
    ASSERT_TRUE(spinUntil([&] { return !pagina->carregando(); }));
    EXPECT_TRUE(mostraPrincipal(pagina));
    EXPECT_FALSE(progresso->isVisible());
    EXPECT_TRUE(textosVisiveis(pagina).contains(QStringLiteral("Painel de admin")));
    // findChild searches the whole page, so this holds only if no login card was ever created,
    // hidden or not.
    EXPECT_FALSE(pagina->findChild<OdLogin*>()) << "the login card is never shown";
}

TEST_F(Painel, AFailedRestoreShowsTheLoginCardAndKeepsTheFile)
{
    struct Case {
        const char* name;
        QString base;
        QString token;
    };
    // Three ways a restore fails: no file at all; a file for another base than the client's; a
    // file for the fake's own base with a token the fake does not accept.
    const Case cases[] = {
        {"no kept login", {}, {}},
        {"kept for another server", QStringLiteral("https://outro.example.com"), QStringLiteral("t1")},
        {"token refused", QString::fromStdString(fake->base()), QStringLiteral("t2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left so each case starts from its own state.
        odApagarSessao(pastaSessao());
        // An empty base marks the "no kept login" case, where no file is written.
        if (!c.base.isEmpty()) {
            ASSERT_TRUE(odGravarSessao(pastaSessao(), {c.base, c.token}));
        }
        auto cliente = novaApi(opcoes());
        OndaroPainelPage* pagina = abrir(*cliente);
        ASSERT_TRUE(spinUntil([&] { return !pagina->carregando(); }));
        ASSERT_TRUE(login(pagina));
        // The failed restore leaves the file as it was: present for the two cases that wrote one,
        // absent for the first.
        EXPECT_EQ(QFile::exists(odArquivoSessao(pastaSessao())), !c.base.isEmpty());
        // Closes this case's page before the next case opens its own.
        janela.reset();
    }
}

TEST_F(Painel, TheLoginCardShowsItsTextsAndTheServer)
{
    OndaroPainelPage* pagina = abrir(*api);
    ASSERT_TRUE(spinUntil([&] { return login(pagina) != nullptr; }));
    const QStringList textos = textosVisiveis(pagina);
    for (const QString& t : {QStringLiteral("Ondaro"), QStringLiteral("Atendimentos – entre com o seu usuário de técnico"),
                             QStringLiteral("Usuário"), QStringLiteral("Senha"), QStringLiteral("Entrar"),
                             QStringLiteral("Servidor: ") + api->base()}) {
        EXPECT_TRUE(textos.contains(t)) << t.toStdString();
    }
    auto* senha = pagina->findChild<QLineEdit*>(QStringLiteral("odSenha"));
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    // The error label exists from the start but stays hidden until a login fails.
    EXPECT_FALSE(pagina->findChild<QLabel*>(QStringLiteral("odLoginErro"))->isVisible());
}

TEST_F(Painel, EnterSendsTheTrimmedUserAndThePasswordAsTypedThenShowsThePanel)
{
    // The fake gets an account whose password has leading, inner and trailing spaces, so only an
    // untouched password logs in.
    fake->criarLogin({"demo", "  senha com espacos ", false});
    OndaroPainelPage* pagina = abrir(*api);
    ASSERT_TRUE(spinUntil([&] { return login(pagina) != nullptr; }));
    OdLogin* card = login(pagina);
    // The user is typed as " demo " and must arrive as "demo", while the password must arrive
    // exactly as typed.
    digitar(card, QStringLiteral(" demo "), QStringLiteral("  senha com espacos "));
    // Return in the password field submits like the Entrar button.
    QTest::keyClick(card->findChild<QLineEdit*>(QStringLiteral("odSenha")), Qt::Key_Return);

    ASSERT_TRUE(spinUntil([&] { return mostraPrincipal(pagina); }));
    // Reads the JSON body of the latest POST /api/login the fake received.
    const auto corpo = QJsonDocument::fromJson(QByteArray::fromStdString(ultimo("POST", "/api/login").corpo)).object();
    EXPECT_EQ(corpo.value(QStringLiteral("usuario")).toString(), QStringLiteral("demo"));
    EXPECT_EQ(corpo.value(QStringLiteral("senha")).toString(), QStringLiteral("  senha com espacos "));
    EXPECT_TRUE(textosVisiveis(pagina).contains(QStringLiteral("Painel de demo")));
    // A successful login is written to the session file.
    EXPECT_TRUE(QFile::exists(api->arquivoSessao()));

    // "Sair" brings back a fresh card, ready for typing, and forgets the kept login.
    janela->activateWindow();
    // The window has to be active for the new card to take keyboard focus; the focus check below
    // depends on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    ASSERT_TRUE(aoSair);
    // Runs the logout callback captured in abrir, as the panel's Sair would.
    aoSair();
    ASSERT_TRUE(spinUntil([&] { return login(pagina) != nullptr; }));
    // Focus moves after the card is built, so it is polled rather than read once.
    EXPECT_TRUE(spinUntil([&] {
        return QApplication::focusWidget() == login(pagina)->findChild<QLineEdit*>(QStringLiteral("odUsuario"));
    }));
    EXPECT_EQ(login(pagina)->findChild<QLineEdit*>(QStringLiteral("odUsuario"))->text(), QString());
    EXPECT_EQ(login(pagina)->findChild<QLineEdit*>(QStringLiteral("odSenha"))->text(), QString());
    // Logging out clears the client's token as well as the session file below.
    EXPECT_FALSE(api->token());
    EXPECT_FALSE(QFile::exists(api->arquivoSessao()));
}

TEST_F(Painel, ARefusedLoginShowsTheServersTextInRedAndKeepsTheFields)
{
    OndaroPainelPage* pagina = abrir(*api);
    ASSERT_TRUE(spinUntil([&] { return login(pagina) != nullptr; }));
    OdLogin* card = login(pagina);
    digitar(card, QStringLiteral("admin"), QStringLiteral("errada"));
    // Holds the login reply back 300 ms, so the busy state can be seen before the reply lands.
    FalhaRota devagar;
    devagar.metodo = "POST";
    devagar.prefixo = "/api/login";
    devagar.atraso = 300ms;
    fake->injetarFalha(devagar);
    QTest::mouseClick(botao(card, QStringLiteral("Entrar")), Qt::LeftButton);

    // Busy while the server thinks.
    auto* entrar = card->findChild<QPushButton*>(QStringLiteral("odEntrar"));
    // Read right after the click, so the busy label and the disabled button must be set before the
    // request returns.
    EXPECT_EQ(entrar->text(), QStringLiteral("Entrando…"));
    EXPECT_FALSE(entrar->isEnabled());
    // Enter meanwhile starts no second login.
    QTest::keyClick(card->findChild<QLineEdit*>(QStringLiteral("odSenha")), Qt::Key_Return);

    // ocupado() goes false once the delayed reply has been handled.
    ASSERT_TRUE(spinUntil([&] { return !card->ocupado(); }));
    const auto* erro = card->findChild<QLabel*>(QStringLiteral("odLoginErro"));
    EXPECT_TRUE(erro->isVisible());
    EXPECT_EQ(erro->text(), QStringLiteral("Usuário ou senha inválidos."));
    // The red comes from the error label's stylesheet.
    EXPECT_TRUE(erro->styleSheet().contains(QStringLiteral("#E84D4D")));
    EXPECT_EQ(entrar->text(), QStringLiteral("Entrar"));
    EXPECT_TRUE(entrar->isEnabled());
    EXPECT_EQ(card->findChild<QLineEdit*>(QStringLiteral("odUsuario"))->text(), QStringLiteral("admin"));
    EXPECT_EQ(card->findChild<QLineEdit*>(QStringLiteral("odSenha"))->text(), QStringLiteral("errada"));
    // Exactly one login request: the Return pressed while busy sent nothing.
    EXPECT_EQ(recebidos("POST", "/api/login").size(), 1u);
    // The same card object stays, which is why the typed fields survive.
    EXPECT_EQ(login(pagina), card);
}

TEST_F(Painel, TheServersRefusalsReadAsTheyAreNeverAsMarkup)
{
    OndaroPainelPage* pagina = abrir(*api);
    ASSERT_TRUE(spinUntil([&] { return login(pagina) != nullptr; }));
    OdLogin* card = login(pagina);
    digitar(card, QStringLiteral("admin"), QStringLiteral("errada"));
    FalhaRota recusa;
    recusa.metodo = "POST";
    recusa.prefixo = "/api/login";
    recusa.status = 403;
    // A refusal text carrying HTML tags, to show whether the label renders or displays them.
    recusa.texto = "<b>Bloqueado</b> pelo administrador";
    fake->injetarFalha(recusa);
    QTest::mouseClick(botao(card, QStringLiteral("Entrar")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !card->ocupado(); }));
    const auto* erro = card->findChild<QLabel*>(QStringLiteral("odLoginErro"));
    // console::lido reads the text according to its textFormat; getting the raw string back means
    // the tags are shown as characters, not rendered.
    EXPECT_EQ(console::lido(erro->text(), erro->textFormat()), QStringLiteral("<b>Bloqueado</b> pelo administrador"));

    // Notices carry the server's texts too.
    odAviso(card, QStringLiteral("<i>Proibido</i> para técnicos"), true);
    // The notice label is looked up on the page, not on the card that was passed to odAviso.
    const auto* aviso = pagina->findChild<QLabel*>(QStringLiteral("odAviso"));
    ASSERT_TRUE(aviso && aviso->isVisible());
    EXPECT_EQ(console::lido(aviso->text(), aviso->textFormat()), QStringLiteral("<i>Proibido</i> para técnicos"));
}

TEST_F(Painel, AnUnreachableOrRefusedServerIsNamedOnTheCard)
{
    struct Case {
        const char* name;
        QString base;
        QString erro;
    };
    // RefusingPort provides a local port that refuses connections, so the first case fails without
    // leaving the machine.
    const fakehttp::RefusingPort recusa;
    const QString fechada = QStringLiteral("http://127.0.0.1:%1").arg(recusa.port());
    const Case cases[] = {
        {"closed port", fechada, QStringLiteral("Sem conexão com o servidor Ondaro (%1)").arg(fechada)},
        {"plain http elsewhere", QStringLiteral("http://10.0.0.1"), QStringLiteral("O servidor precisa usar https:// (http://10.0.0.1)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdOpcoes o = opcoes();
        // Only the base differs from the fixture's options.
        o.base = c.base;
        auto cliente = novaApi(o);
        OndaroPainelPage* pagina = abrir(*cliente);
        ASSERT_TRUE(spinUntil([&] { return login(pagina) != nullptr; }));
        OdLogin* card = login(pagina);
        digitar(card, QStringLiteral("admin"), QStringLiteral("x"));
        QTest::mouseClick(botao(card, QStringLiteral("Entrar")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !card->ocupado(); }));
        const QStringList textos = textosVisiveis(pagina);
        // On failure, prints every visible text joined by '|' to show what the card said instead.
        EXPECT_TRUE(textos.contains(c.erro)) << textos.join(u'|').toStdString();
        // The server line keeps naming the base that failed.
        EXPECT_TRUE(textos.contains(QStringLiteral("Servidor: ") + c.base));
        janela.reset();
    }
}

TEST_F(Painel, TheDefaultLoggedInContentIsThePanelWhoseSairLogsOut)
{
    const std::int64_t grupo = fake->criarGrupo("Padaria Central");
    (void)grupo;
    entrar();
    auto cliente = novaApi(opcoes());
    // A window on the stack, and the page built without a factory, so its logged-in content is the
    // default panel rather than the label of abrir.
    QWidget janelaPropria;
    auto* pagina = new OndaroPainelPage(*cliente, &janelaPropria);
    janelaPropria.resize(900, 600);
    pagina->resize(janelaPropria.size());
    janelaPropria.show();
    // "Padaria Central" appears once the panel has loaded its companies from the fake.
    ASSERT_TRUE(spinUntil([&] { return textosVisiveis(pagina).contains(QStringLiteral("Padaria Central")); }));
    EXPECT_TRUE(textosVisiveis(pagina).contains(QStringLiteral("admin")));
    auto* sair = pagina->findChild<QToolButton*>(QStringLiteral("odSair"));
    ASSERT_TRUE(sair);
    // The logout button is found by object name and its tooltip is "Sair".
    EXPECT_EQ(sair->toolTip(), QStringLiteral("Sair"));
    QTest::mouseClick(sair, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<OdLogin*>(pagina->conteudoAtual()) != nullptr; }));
    // Logging out from the default panel clears the client's token and brings back the card.
    EXPECT_FALSE(cliente->token());
}
