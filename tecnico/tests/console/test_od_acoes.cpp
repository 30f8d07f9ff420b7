// The panel's actions as the fake receives them: companies, computers, linking, continuous
// access and starting or joining an attendance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <optional>

#include "desktop/pages/ondaro/od_acesso.h"
#include "panel_fixture.h"
#include "qt_printers.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using console::botao;
using console::PanelFixture;
using console::textosVisiveis;
using fake_suporte::CorpoFalha;
using fake_suporte::FalhaRota;
using testsupport::spinUntil;
using testsupport::waitForTask;

// Lets gtest print a mismatched QJsonObject as one line of compact JSON instead of raw bytes, so a
// failed body comparison shows both bodies in a readable form.
inline void PrintTo(const QJsonObject& o, std::ostream* os)
{
    *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

// Parses expected body text into an object. Text that is not valid JSON, or not an object, yields
// an empty object. Such text then matches only a request whose body is also empty. For example,
// json("{}") gives the empty object that the DELETE cases expect.
QJsonObject json(const std::string& texto)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(texto)).object();
}

// Each test builds its own Cena through cena(), so the cases of one test never act on the same
// records.
class Acoes : public PanelFixture {
protected:
    // Two companies, a computer in the first and one waiting, under names of their own.
    struct Cena {
        QString nomeA;
        QString nomeB;
        std::int64_t a = 0;
        std::int64_t b = 0;
        fake_suporte::Computador caixa;
        fake_suporte::Computador espera;
    };

    // n keeps the names unique across the cases of one test. With n = 3 the companies are "Padaria
    // 3" and "Mercado 3", so the entry for this case can be found by name even while earlier
    // cases' companies are still listed. The groups are created first because computador needs a
    // group id.
    Cena cena(int n)
    {
        Cena c;
        c.nomeA = QStringLiteral("Padaria %1").arg(n);
        c.nomeB = QStringLiteral("Mercado %1").arg(n);
        c.a = fake->criarGrupo(c.nomeA.toStdString());
        c.b = fake->criarGrupo(c.nomeB.toStdString());
        c.caixa = computador("Caixa", c.a);
        // An empty name and no group make this the waiting computer, listed later under
        // "Aguardando vínculo (1)".
        c.espera = computador("", std::nullopt);
        return c;
    }

    // The panel on company A.
    void abrirEm(const Cena& c)
    {
        // Opens the panel and selects company A, then waits until the caixa card is shown. Every
        // caller can then act on that card straight away. A failing ASSERT here returns only from
        // this helper, while gtest still records the failure.
        abrir();
        clicar(entrada(c.nomeA));
        ASSERT_TRUE(spinUntil([&] { return cartao(c.caixa.id) != nullptr; }));
    }

    // Looks the record up in the lists the panel has loaded, not in the fake's store, so it
    // reflects what the panel would send.
    QJsonObject grupo(std::int64_t id) const { return porId(painel->grupos(), id); }
    QJsonObject equipamento(std::int64_t id) const { return porId(painel->equipamentos(), id); }

    // Searches linearly, comparing "id" as an integer. If nothing matches, it adds a non-fatal
    // failure and returns an empty object, so the test goes on with {}.
    static QJsonObject porId(const QJsonArray& lista, std::int64_t id)
    {
        for (const auto& r : lista) {
            if (r.toObject().value(QStringLiteral("id")).toInteger() == id) {
                return r.toObject();
            }
        }
        ADD_FAILURE() << "no record " << id;
        return {};
    }

    // Every request that is not a GET.
    std::size_t envios() const
    {
        // Counts the requests that change something. The rfind(…, 0) == 0 test means "starts
        // with", and the bool adds 0 or 1 to n. A POST /api/grupos counts, while a GET /api/eu or
        // a POST outside /api/ does not.
        std::size_t n = 0;
        for (const auto& r : fake->recebidos()) {
            n += r.metodo != "GET" && r.caminho.rfind("/api/", 0) == 0;
        }
        return n;
    }

    void tiposProblema(const std::string& lista)
    {
        // Queues through injetarFalha a reply to GET /api/tipos-problema whose body is the given
        // list. The attend dialog then offers the types the test chose.
        fake->injetarFalha(console::resposta("GET", "/api/tipos-problema", lista));
    }

    QString focado() const
    {
        // With no focused widget this returns an empty name, so a comparison against a field name
        // fails instead of dereferencing null.
        QWidget* w = host->focusWidget();
        return w ? w->objectName() : QString();
    }
};

std::string id(std::int64_t n)
{
    // Decimal text for paths and expected bodies, for example id(42) gives "42".
    return std::to_string(n);
}

} // namespace

// Each case drives the UI on a fresh scene. It then checks that exactly one request with the
// case's method and path arrived, carrying the expected body. After that come an optional toast
// check and optional follow-up checks.
TEST_F(Acoes, EachActionSendsItsBody)
{
    using C = const Cena&;
    // An empty aviso skips the toast check, and an empty depois skips the follow-up. caminho and
    // corpo take the scene because ids and names change from case to case.
    struct Case {
        const char* name;
        std::function<void(C)> agir;
        std::string metodo;
        std::function<std::string(C)> caminho;
        std::function<std::string(C)> corpo;
        QString aviso;
        std::function<void(C)> depois;
    };
    const Case cases[] = {
        {"new company with CNPJ",
         [this](C) {
             clicar(icone(painel->lateral(), QStringLiteral("Nova empresa")));
             ASSERT_TRUE(dialogo());
             EXPECT_EQ(dialogo()->findChild<QLabel*>(QStringLiteral("odFormularioTitulo"))->text(),
                       QStringLiteral("Nova empresa (grupo)"));
             EXPECT_EQ(focado(), QStringLiteral("nome"));
             // Name and CNPJ are padded with blanks, and the expected body carries both trimmed: "
             // Loja Nova  " becomes "Loja Nova".
             escrever(campo(QStringLiteral("nome")), QStringLiteral("  Loja Nova  "));
             escrever(campo(QStringLiteral("cnpj")), QStringLiteral(" 12.345.678/0001-90 "));
             responder(QStringLiteral("Criar"));
         },
         "POST", [](C) { return std::string("/api/grupos"); },
         [](C) { return std::string(R"({"nome": "Loja Nova", "cnpj": "12.345.678/0001-90"})"); }, {},
         [this](C) {
             // The new company ends up selected.
             ASSERT_TRUE(spinUntil([&] {
                 // Polls until a company is selected and its record is the new one. A selection
                 // that remains on company A fails the check.
                 return painel->grupoId() && grupo(*painel->grupoId()).value(QStringLiteral("nome")) == QStringLiteral("Loja Nova");
             }));
             EXPECT_TRUE(entrada(QStringLiteral("Loja Nova"))->selecionada());
         }},
        {"new company without CNPJ",
         [this](C) {
             clicar(icone(painel->lateral(), QStringLiteral("Nova empresa")));
             escrever(campo(QStringLiteral("nome")), QStringLiteral("Loja Sem"));
             // A CNPJ made only of blanks is left out of the create body altogether. The edit case
             // below sends the same input as "cnpj": null instead.
             escrever(campo(QStringLiteral("cnpj")), QStringLiteral("   "));
             responder(QStringLiteral("Criar"));
         },
         "POST", [](C) { return std::string("/api/grupos"); }, [](C) { return std::string(R"({"nome": "Loja Sem"})"); }, {}, {}},
        {"edit with an empty CNPJ",
         [this](C c) {
             clicar(botao(painel->conteudo(), QStringLiteral("Editar empresa")));
             // The edit form opens prefilled with the company's current name.
             EXPECT_EQ(campo(QStringLiteral("nome"))->text(), c.nomeA);
             escrever(campo(QStringLiteral("nome")), QStringLiteral(" Padaria Nova "));
             // On edit, a blank CNPJ becomes an explicit null in the PATCH body, so the server
             // clears it rather than keeping the old value.
             escrever(campo(QStringLiteral("cnpj")), QStringLiteral("  "));
             responder(QStringLiteral("Salvar"));
         },
         "PATCH", [](C c) { return "/api/grupos/" + id(c.a); },
         [](C) { return std::string(R"({"nome": "Padaria Nova", "cnpj": null})"); }, {},
         [this](C) { EXPECT_TRUE(spinUntil([&] { return entrada(QStringLiteral("Padaria Nova")) != nullptr; })); }},
        {"edit with a CNPJ",
         [this](C) {
             clicar(botao(painel->conteudo(), QStringLiteral("Editar empresa")));
             // Only the CNPJ is changed. The untouched name is still sent as it stands, so the
             // body always holds both keys.
             escrever(campo(QStringLiteral("cnpj")), QStringLiteral(" 99 "));
             responder(QStringLiteral("Salvar"));
         },
         "PATCH", [](C c) { return "/api/grupos/" + id(c.a); },
         [](C c) { return R"({"nome": ")" + c.nomeA.toStdString() + R"(", "cnpj": "99"})"; }, {}, {}},
        {"rename to nothing and move",
         [this](C c) {
             QWidget* menu = menuMais(c.caixa.id);
             clicar(botao(menu, QStringLiteral("Renomear / mover")));
             EXPECT_EQ(campo(QStringLiteral("nome"))->text(), QStringLiteral("Caixa"));
             QComboBox* empresa = escolha(QStringLiteral("grupo_id"));
             ASSERT_TRUE(empresa);
             // The company picker opens on the computer's current company.
             EXPECT_EQ(empresa->currentText(), c.nomeA);
             // An emptied name is sent as "" rather than left out. Choosing company B moves the
             // computer, so its card leaves A's view afterwards.
             escrever(campo(QStringLiteral("nome")), QString());
             empresa->setCurrentIndex(empresa->findText(c.nomeB));
             responder(QStringLiteral("Salvar"));
         },
         "PATCH", [](C c) { return "/api/equipamentos/" + id(c.caixa.id); },
         [](C c) { return R"({"nome": "", "grupo_id": )" + id(c.b) + "}"; }, {},
         [this](C c) { EXPECT_TRUE(spinUntil([&] { return cartao(c.caixa.id) == nullptr; })); }},
        {"rename in place",
         [this](C c) {
             clicar(botao(menuMais(c.caixa.id), QStringLiteral("Renomear / mover")));
             // The company is left as it opened, so grupo_id is still A while the name is trimmed
             // to "Caixa 02".
             escrever(campo(QStringLiteral("nome")), QStringLiteral(" Caixa 02 "));
             responder(QStringLiteral("Salvar"));
         },
         "PATCH", [](C c) { return "/api/equipamentos/" + id(c.caixa.id); },
         [](C c) { return R"({"nome": "Caixa 02", "grupo_id": )" + id(c.a) + "}"; }, {},
         [this](C c) {
             EXPECT_TRUE(spinUntil([&] { return textosVisiveis(cartao(c.caixa.id)).contains(QStringLiteral("Caixa 02")); }));
         }},
        {"delete a company",
         [this](C c) {
             clicar(botao(painel->conteudo(), QStringLiteral("Apagar empresa")));
             EXPECT_TRUE(textosVisiveis(dialogo()).contains(
                 QStringLiteral("Apagar a empresa \"%1\" e TODOS os 1 equipamentos dela?\n\nO acesso desses computadores é "
                                "cancelado. Os atendimentos e relatórios antigos continuam guardados.")
                     .arg(c.nomeA)));
             responder(QStringLiteral("Apagar empresa"));
         },
         "DELETE", [](C c) { return "/api/grupos/" + id(c.a); }, [](C) { return std::string("{}"); },
         QStringLiteral("Empresa apagada."),
         [this](C c) {
             // After the delete no company is selected, and the content area falls back to its
             // placeholder text.
             EXPECT_FALSE(painel->grupoId());
             EXPECT_TRUE(spinUntil([&] { return entrada(c.nomeA) == nullptr; }));
             EXPECT_TRUE(textosVisiveis(painel->conteudo()).contains(QStringLiteral("Escolha uma empresa à esquerda.")));
         }},
        {"delete a computer",
         [this](C c) {
             clicar(icone(cartao(c.caixa.id), QStringLiteral("Apagar este acesso (equipamento)")));
             // The question quotes the computer's name and its formatted number, numeroFmt.
             EXPECT_TRUE(textosVisiveis(dialogo()).contains(
                 QStringLiteral("Apagar \"Caixa\" (nº %1)?\n\nO acesso deste computador é cancelado e ele sai da lista. Os "
                                "atendimentos e relatórios antigos continuam guardados.\nPara voltar a atender, o cliente "
                                "precisa desinstalar e instalar o Ondaro de novo.")
                     .arg(QString::fromStdString(c.caixa.numeroFmt))));
             responder(QStringLiteral("Apagar"));
         },
         "DELETE", [](C c) { return "/api/equipamentos/" + id(c.caixa.id); }, [](C) { return std::string("{}"); },
         QStringLiteral("Equipamento apagado."),
         [this](C c) { EXPECT_TRUE(spinUntil([&] { return cartao(c.caixa.id) == nullptr; })); }},
        {"link from the sidebar",
         [this](C c) {
             clicar(botao(painel->lateral(), QStringLiteral("Vincular número")));
             // Opened from the sidebar, the dialog focuses the number field and preselects the
             // company currently open, A.
             EXPECT_EQ(focado(), QStringLiteral("numero_acesso"));
             EXPECT_EQ(escolha(QStringLiteral("grupo_id"))->currentText(), c.nomeA);
             // The number is typed with blanks around it, and the expected body keeps them: unlike
             // names, numero_acesso is not trimmed. "Computador" is the name sent when the name
             // field is left as the dialog opens it.
             escrever(campo(QStringLiteral("numero_acesso")), QStringLiteral(" %1 ").arg(QString::fromStdString(c.espera.numeroFmt)));
             responder(QStringLiteral("Vincular"));
         },
         "POST", [](C) { return std::string("/api/equipamentos/vincular"); },
         [](C c) { return R"({"numero_acesso": " )" + c.espera.numeroFmt + R"( ", "grupo_id": )" + id(c.a) + R"(, "nome": "Computador"})"; },
         QStringLiteral("Vinculado. O cliente recebe um aviso na tela."),
         [this](C c) {
             EXPECT_TRUE(spinUntil([&] { return cartao(c.espera.id) != nullptr; }));
             // After linking, the panel stays on company A, where the new card appears.
             EXPECT_EQ(painel->grupoId(), std::optional<qint64>(c.a));
         }},
        {"ask for continuous access, notifying",
         [this](C c) {
             QWidget* menu = menuMais(c.caixa.id);
             clicar(botao(menu, QStringLiteral("Pedir acesso contínuo…")));
             const QStringList textos = textosVisiveis(dialogo());
             // Each expected text is checked on its own, so a failure names the missing string
             // through the streamed message.
             for (const QString& s : {QStringLiteral("Pedir acesso contínuo"),
                                      QStringLiteral("O cliente precisa aceitar na tela dele. Ele pode cancelar quando quiser "
                                                     "(Iniciar › Ondaro › Cancelar acesso contínuo)."),
                                      QStringLiteral("Só notificar"),
                                      QStringLiteral("O técnico entra sem esperar; o cliente é avisado de tudo."),
                                      QStringLiteral("Autorizar cada atendimento"),
                                      QStringLiteral("O cliente aprova o início de cada atendimento.")}) {
                 EXPECT_TRUE(textos.contains(s)) << s.toStdString();
             }
             // Sending without touching the radio buttons yields "notificar", the mode the dialog
             // starts on.
             responder(QStringLiteral("Enviar pedido"));
         },
         "POST", [](C c) { return "/api/equipamentos/" + id(c.caixa.id) + "/continuo"; },
         [](C) { return std::string(R"({"modo": "notificar"})"); },
         QStringLiteral("Pedido enviado. Aparece na tela do cliente assim que o computador estiver online."), {}},
        {"ask for continuous access, authorising each attendance",
         [this](C c) {
             clicar(botao(menuMais(c.caixa.id), QStringLiteral("Pedir acesso contínuo…")));
             // Picking the radio button named modo_autorizar changes the sent mode to "autorizar".
             clicar(dialogo()->findChild<QRadioButton*>(QStringLiteral("modo_autorizar")));
             responder(QStringLiteral("Enviar pedido"));
         },
         "POST", [](C c) { return "/api/equipamentos/" + id(c.caixa.id) + "/continuo"; },
         [](C) { return std::string(R"({"modo": "autorizar"})"); },
         QStringLiteral("Pedido enviado. Aparece na tela do cliente assim que o computador estiver online."), {}},
        {"switch continuous access off",
         [this](C c) {
             // Marks caixa as having continuous access in the fake, then reloads explicitly so the
             // card shows "contínuo: notificar". The menu entry then reads "Acesso contínuo…"
             // instead of "Pedir acesso contínuo…", and confirming posts to /continuo/desativar.
             continuoAtivo(c.caixa, QStringLiteral("notificar"));
             waitForTask(painel->_carregar());
             EXPECT_TRUE(textosVisiveis(cartao(c.caixa.id)).contains(QStringLiteral("contínuo: notificar")));
             clicar(botao(menuMais(c.caixa.id), QStringLiteral("Acesso contínuo…")));
             EXPECT_TRUE(textosVisiveis(dialogo()).contains(
                 QStringLiteral("O acesso contínuo deste equipamento será desativado e a senha remota trocada. Continuar?")));
             responder(QStringLiteral("Desativar"));
         },
         "POST", [](C c) { return "/api/equipamentos/" + id(c.caixa.id) + "/continuo/desativar"; },
         [](C) { return std::string("{}"); }, {},
         [this](C c) {
             // The panel reloads once the switch-off is done.
             EXPECT_TRUE(spinUntil([&] { return !textosVisiveis(cartao(c.caixa.id)).contains(QStringLiteral("contínuo: notificar")); }));
         }},
    };
    // n starts each case's scene on a new number, so names never collide with records left by
    // earlier cases.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cena s = cena(++n);
        abrirEm(s);
        const std::string caminho = c.caminho(s);
        const auto antes = recebidos(c.metodo, caminho).size();
        c.agir(s);
        // Waits for a new request, then takes the newest matching one as the request under test.
        ASSERT_TRUE(spinUntil([&] { return recebidos(c.metodo, caminho).size() > antes; }));
        const auto r = recebidos(c.metodo, caminho).back();
        EXPECT_EQ(r.caminho, caminho);
        // Compared as parsed objects, so key order and spacing in the expected text do not matter.
        EXPECT_EQ(corpo(r), json(c.corpo(s)));
        EXPECT_EQ(recebidos(c.metodo, caminho).size(), antes + 1);
        if (!c.aviso.isEmpty()) {
            EXPECT_TRUE(spinUntil([&] { return host->avisoAtual() == c.aviso; })) << host->avisoAtual().toStdString();
        }
        if (c.depois) {
            c.depois(s);
        }
        // The ASSERT stops the test here if ocioso() is false, before the next case builds its
        // scene.
        ASSERT_TRUE(ocioso());
    }
}

// A record's id is whatever the server sent: in a request path it stays one segment, so a "/",
// "?", "#" or "%" can neither reach another record nor cut the path; an id of dots alone, which
// would climb the path however it is written, sends nothing and says why.
TEST_F(Acoes, ARecordsIdGoesIntoItsPathsEncoded)
{
    // segmento is the exact path segment expected for the id. std::nullopt means the action must
    // be refused without sending anything.
    struct Id {
        QString valor;
        std::optional<std::string> segmento;
    };
    // The first id mixes a slash, dot segments, a query mark, a fragment mark, a space, a percent
    // sign, an ampersand and a non-ASCII letter. Its expected segment is the percent-encoded form
    // with the dots kept, so it stays one segment.
    const Id ids[] = {
        {QStringLiteral("7/../x?y#z %&ç"), "7%2F..%2Fx%3Fy%23z%20%25%26%C3%A7"},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
    };
    // depois is what the path holds after the id segment, for example "/continuo" for the
    // continuous-access request.
    struct Acao {
        const char* name;
        std::function<void()> agir;
        std::string metodo;
        std::string depois;
    };
    const Acao acoes[] = {
        {"delete",
         [this] {
             // The list now holds only the altered record, and its card is reached with cartao(0).
             clicar(icone(cartao(0), QStringLiteral("Apagar este acesso (equipamento)")));
             responder(QStringLiteral("Apagar"));
         },
         "DELETE", ""},
        {"rename",
         [this] {
             clicar(botao(menuMais(0), QStringLiteral("Renomear / mover")));
             escrever(campo(QStringLiteral("nome")), QStringLiteral("Caixa 9"));
             responder(QStringLiteral("Salvar"));
         },
         "PATCH", ""},
        {"ask for continuous access",
         [this] {
             clicar(botao(menuMais(0), QStringLiteral("Pedir acesso contínuo…")));
             responder(QStringLiteral("Enviar pedido"));
         },
         "POST", "/continuo"},
    };
    int n = 0;
    for (const Id& i : ids) {
        for (const Acao& a : acoes) {
            SCOPED_TRACE(i.valor.toStdString() + ", " + a.name);
            const Cena s = cena(++n);
            abrirEm(s);
            // Copies the real record and replaces its numeric id with the text. It then serves a
            // one-record list for GET /api/equipamentos and reloads, so the panel only knows the
            // record by the text id.
            QJsonObject registro = equipamento(s.caixa.id);
            registro.insert(QStringLiteral("id"), i.valor);
            fake->injetarFalha(console::resposta(
                "GET", "/api/equipamentos",
                QJsonDocument(QJsonArray{registro}).toJson(QJsonDocument::Compact).toStdString()));
            waitForTask(painel->_carregar());
            ASSERT_TRUE(spinUntil([&] { return cartao(0) != nullptr; })) << "no card for the record";
            // Requests received from here on are the ones the action produced, and only those are
            // searched.
            const auto antes = fake->recebidos().size();
            a.agir();
            // Re-reads the fake's log on each call because spinUntil polls it. Returns the first
            // request after antes with the action's method, or nothing.
            const auto enviado = [&]() -> std::optional<fake_suporte::Recebido> {
                const auto todos = fake->recebidos();
                for (auto k = antes; k < todos.size(); ++k) {
                    if (todos[k].metodo == a.metodo) {
                        return todos[k];
                    }
                }
                return std::nullopt;
            };
            if (!i.segmento) {
                // The refusal toast quotes the id as given, for example "Identificador inválido no
                // pedido: \"..\"".
                const QString recusa = QStringLiteral("Identificador inválido no pedido: \"%1\"").arg(i.valor);
                EXPECT_TRUE(spinUntil([&] { return host->avisoAtual() == recusa; })) << host->avisoAtual().toStdString();
                // Dereferences enviado() only if a request was found, to show its path in the
                // failure message.
                EXPECT_FALSE(enviado().has_value()) << enviado()->caminho;
                continue;
            }
            ASSERT_TRUE(spinUntil([&] { return enviado().has_value(); }));
            EXPECT_EQ(enviado()->caminho, "/api/equipamentos/" + *i.segmento + a.depois);
            // An empty query shows that the encoded "?" did not start a query string.
            EXPECT_EQ(enviado()->query, "");
            ASSERT_TRUE(ocioso());
        }
    }
}

// Each dialog is opened through the panel's own method, so the returned task can be awaited once
// the dialog closes.
TEST_F(Acoes, CancelledOrBlankDialogsSendNothing)
{
    const Cena s = cena(1);
    abrirEm(s);
    // The attend dialog needs at least one active type to open as it does in use.
    tiposProblema(R"([{"nome": "Lentidão", "ativo": 1}])");
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> abrir;
        std::function<void()> fechar;
    };
    const auto cancelar = [this] { responder(QStringLiteral("Cancelar")); };
    const auto esc = [this] { QTest::keyClick(dialogo(), Qt::Key_Escape); };
    // Builds a closer that blanks the name and confirms with the given button, so a missing name
    // must also send nothing. confirmar points at a string literal, which outlives the returned
    // lambda.
    const auto semNome = [this](const char* confirmar) {
        return [this, confirmar] {
            escrever(campo(QStringLiteral("nome")), QStringLiteral("   "));
            responder(QString::fromUtf8(confirmar));
        };
    };
    const QJsonObject g = grupo(s.a);
    const QJsonObject e = equipamento(s.caixa.id);
    // A copy with continuo = "ativo", which the switch-off case passes to odPedirContinuo.
    QJsonObject ativo = e;
    ativo.insert(QStringLiteral("continuo"), QStringLiteral("ativo"));
    const Case cases[] = {
        {"new company, Cancelar", [&] { return painel->_novoGrupo(); }, cancelar},
        {"new company without a name", [&] { return painel->_novoGrupo(); }, semNome("Criar")},
        {"edit company, Escape", [&] { return painel->_renomearGrupo(g); }, esc},
        {"edit company without a name", [&] { return painel->_renomearGrupo(g); }, semNome("Salvar")},
        {"delete company, Cancelar", [&] { return painel->_apagarGrupo(g); }, cancelar},
        {"rename or move, Escape", [&] { return painel->_editarEquip(e); }, esc},
        {"delete computer, Escape", [&] { return painel->_apagarEquip(e); }, esc},
        {"link, Cancelar", [&] { return painel->_vincular(); }, cancelar},
        {"ask for continuous access, Cancelar", [&] { return odPedirContinuo(painel, *api, e); }, cancelar},
        {"switch it off, Cancelar", [&] { return odPedirContinuo(painel, *api, ativo); }, cancelar},
        {"attend, Cancelar", [&] { return painel->_atender(e); }, cancelar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto antes = envios();
        auto tarefa = c.abrir();
        // The task is started before the dialog is closed. The dialog must be open here, or the
        // closer would have nothing to act on.
        ASSERT_TRUE(dialogo());
        c.fechar();
        waitForTask(std::move(tarefa));
        // No dialog may stay open, not even a second one left behind by a blank-name confirmation.
        EXPECT_EQ(dialogos->abertos(), 0);
        // Whatever the action had sent would come before this.
        waitForTask(api->get(QStringLiteral("/api/eu")));
        EXPECT_EQ(envios(), antes);
    }
}

// A DELETE answered with 200 and an empty body counts as neither success nor failure. The panel
// shows nothing and keeps its selection and cards.
TEST_F(Acoes, AnEmptyReplyToADeleteShowsNothingAndDoesNotReload)
{
    const Cena s = cena(1);
    abrirEm(s);
    struct Case {
        const char* name;
        std::string prefixo;
        std::function<QCoro::Task<void>()> apagar;
        QString confirmar;
    };
    const Case cases[] = {
        {"company", "/api/grupos/", [&] { return painel->_apagarGrupo(grupo(s.a)); }, QStringLiteral("Apagar empresa")},
        {"computer", "/api/equipamentos/", [&] { return painel->_apagarEquip(equipamento(s.caixa.id)); },
         QStringLiteral("Apagar")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty body with status 200 for any DELETE under the case's prefix.
        fake->injetarFalha(console::resposta("DELETE", c.prefixo, {}, CorpoFalha::Vazio, 200));
        // If the GET /api/grupos count is unchanged afterwards, no reload followed the delete.
        const auto recargas = gets("/api/grupos");
        auto tarefa = c.apagar();
        responder(c.confirmar);
        waitForTask(std::move(tarefa));
        EXPECT_EQ(recebidos("DELETE", c.prefixo).size(), 1u);
        EXPECT_EQ(host->avisoAtual(), QString());
        EXPECT_EQ(gets("/api/grupos"), recargas);
        // Company A stays selected and the caixa card stays shown even in the company case.
        EXPECT_EQ(painel->grupoId(), std::optional<qint64>(s.a));
        EXPECT_TRUE(cartao(s.caixa.id));
    }
}

TEST_F(Acoes, AttendingOffersTheActiveTypesAndLeavesBlankKeysOut)
{
    struct Case {
        const char* name;
        QString os;
        QString motivo;
        // Holds either nothing or the two optional keys, in the JSON fragment that follows the
        // type.
        std::string extra;  // what the body holds beside the computer and the type
    };
    const Case cases[] = {
        {"blank OS and reason", QStringLiteral("   "), QStringLiteral(" \t "), ""},
        {"both trimmed", QStringLiteral(" 4521 "), QStringLiteral("  Não imprime  "), R"(, "os_numero": "4521", "motivo": "Não imprime")"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cena s = cena(++n);
        abrirEm(s);
        // Only active types are offered. 1 and true count as active, while 0 and the string "1" do
        // not, so the list is Impressora then Lentidão.
        tiposProblema(R"j([{"nome": "Impressora", "ativo": 1}, {"nome": "Rede (antigo)", "ativo": 0},
                          {"nome": "Lentidão", "ativo": true}, {"nome": "Texto", "ativo": "1"}])j");
        clicar(botao(cartao(s.caixa.id), QStringLiteral("Atender")));
        QWidget* d = dialogo();
        ASSERT_TRUE(d);
        const QStringList textos = textosVisiveis(d);
        EXPECT_TRUE(textos.contains(QStringLiteral("Atender Caixa")));
        EXPECT_TRUE(textos.contains(QStringLiteral("Técnico: ") + api->nome() + QStringLiteral(" (aparece na tela do cliente e no relatório)")));
        EXPECT_TRUE(textos.contains(QStringLiteral("O cliente precisa autorizar o atendimento na tela dele.")));
        QComboBox* tipo = escolha(QStringLiteral("tipo_problema"));
        ASSERT_TRUE(tipo);
        ASSERT_EQ(tipo->count(), 2);
        EXPECT_EQ(tipo->itemText(0), QStringLiteral("Impressora"));
        EXPECT_EQ(tipo->itemText(1), QStringLiteral("Lentidão"));
        // No type is preselected, so Iniciar stays disabled until one is chosen.
        EXPECT_EQ(tipo->currentIndex(), -1);
        QPushButton* iniciar = botao(d, QStringLiteral("Iniciar"));
        EXPECT_FALSE(iniciar->isEnabled());
        escrever(campo(QStringLiteral("os_numero")), c.os);
        escrever(campo(QStringLiteral("motivo")), c.motivo);
        // Index 1 picks Lentidão, the type the expected body carries.
        tipo->setCurrentIndex(1);
        EXPECT_TRUE(iniciar->isEnabled());
        clicar(iniciar);

        // The fixture's atendimentos list grows by one per case, so case n expects n entries in
        // all.
        ASSERT_TRUE(spinUntil([&] { return atendimentos.size() == static_cast<std::size_t>(n); }));
        const auto r = ultimo("POST", "/api/sessoes");
        // Blank OS and reason leave their keys out entirely. Otherwise both are trimmed, so " 4521
        // " becomes "4521".
        EXPECT_EQ(corpo(r), json(R"({"equipamento_id": )" + id(s.caixa.id) + R"(, "tipo_problema": "Lentidão")" + c.extra + "}"));
        const auto sessoes = estado().value(QStringLiteral("sessoes")).toArray();
        // The opened attendance is the session the fake recorded last, and the panel switches to
        // its attendance page.
        EXPECT_EQ(atendimentos.back().id, sessoes.last().toObject().value(QStringLiteral("id")).toInteger());
        EXPECT_EQ(painel->sessaoAberta(), std::optional<qint64>(atendimentos.back().id));
        EXPECT_EQ(painel->conteudo()->objectName(), QStringLiteral("OdAtendimentoPage"));
    }
}

TEST_F(Acoes, WithNoActiveTypeIniciarStaysDisabled)
{
    const Cena s = cena(1);
    abrirEm(s);
    // With only an inactive type the list is empty, so Iniciar can never be enabled and the dialog
    // can only be cancelled.
    tiposProblema(R"j([{"nome": "Rede (antigo)", "ativo": 0}])j");
    clicar(botao(cartao(s.caixa.id), QStringLiteral("Atender")));
    ASSERT_TRUE(dialogo());
    EXPECT_EQ(escolha(QStringLiteral("tipo_problema"))->count(), 0);
    EXPECT_FALSE(botao(dialogo(), QStringLiteral("Iniciar"))->isEnabled());
    responder(QStringLiteral("Cancelar"));
}

TEST_F(Acoes, AnOpenAttendanceOnTheComputerLeadsToTheJoinQuestion)
{
    struct Case {
        const char* name;
        // When injetada is set, the 409 carries a sentence with two SESSAO_ABERTA markers.
        // participarFalha makes the join request fail with 500. entrar chooses between "Entrar
        // junto" and "Cancelar".
        bool injetada;       // the refusal from a fault, else the fake's own
        bool participarFalha;
        bool entrar;
    };
    const Case cases[] = {
        {"number inside a sentence, joining fails", true, true, true},
        {"the server's own refusal", false, false, true},
        {"declined", false, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cena s = cena(++n);
        // A real attendance, so that the page opened for it loads without a notice of its own.
        const qint64 aberta = sessao(s.caixa.id);
        if (c.injetada) {
            // With aberta = 5 the text reads "…SESSAO_ABERTA:5 já existe (SESSAO_ABERTA:9)". The
            // question must then name #5, so the first marker is the one taken.
            const std::string texto = "Não foi possível: SESSAO_ABERTA:" + id(aberta) + " já existe (SESSAO_ABERTA:9)";
            fake->injetarFalha(console::recusa("POST", "/api/sessoes", 409, texto));
        }
        if (c.participarFalha) {
            fake->injetarFalha(
                console::recusa("POST", "/api/sessoes/" + id(aberta) + "/participar", 500, "Não deu para entrar"));
        }
        abrirEm(s);
        tiposProblema(R"([{"nome": "Lentidão", "ativo": 1}])");
        const auto abertosAntes = atendimentos.size();
        clicar(botao(cartao(s.caixa.id), QStringLiteral("Atender")));
        escolha(QStringLiteral("tipo_problema"))->setCurrentIndex(0);
        responder(QStringLiteral("Iniciar"));

        ASSERT_TRUE(spinUntil([&] {
            // Polls for the question itself by its title, since the refusal arrives after the
            // attend dialog closes.
            return dialogos->dialogoAtual() && textosVisiveis(dialogos->dialogoAtual()).contains(QStringLiteral("Equipamento já em atendimento"));
        }));
        EXPECT_TRUE(textosVisiveis(dialogo()).contains(
            QStringLiteral("Outro atendimento (#%1) está aberto neste equipamento. Deseja entrar junto?").arg(aberta)));
        const std::string participar = "/api/sessoes/" + id(aberta) + "/participar";
        if (!c.entrar) {
            responder(QStringLiteral("Cancelar"));
            ASSERT_TRUE(spinUntil([&] { return dialogos->abertos() == 0; }));
            // A GET /api/eu round trip lets any join request that was sent arrive before the
            // check.
            waitForTask(api->get(QStringLiteral("/api/eu")));
            EXPECT_TRUE(recebidos("POST", participar).empty());
            EXPECT_EQ(atendimentos.size(), abertosAntes);
            continue;
        }
        responder(QStringLiteral("Entrar junto"));
        // Even when joining fails with 500, the attendance for aberta is opened.
        ASSERT_TRUE(spinUntil([&] { return atendimentos.size() == abertosAntes + 1; }));
        EXPECT_EQ(atendimentos.back().id, aberta);
        EXPECT_EQ(recebidos("POST", participar).size(), 1u);
        // The join request carries an empty object as its body.
        EXPECT_EQ(corpo(ultimo("POST", participar)), QJsonObject());
        if (c.participarFalha) {
            // The failure message from the 500 is shown as a red toast.
            EXPECT_EQ(host->avisoAtual(), QStringLiteral("Não deu para entrar"));
            EXPECT_TRUE(host->avisoDeErro());
        }
    }
}

TEST_F(Acoes, AnotherRefusalOfTheAttendanceIsShownInRed)
{
    const Cena s = cena(1);
    abrirEm(s);
    tiposProblema(R"([{"nome": "Lentidão", "ativo": 1}])");
    // An empty text is given first and then replaced: the body becomes a detail list of two
    // messages.
    FalhaRota lista = console::recusa("POST", "/api/sessoes", 422, {});
    lista.corpo = CorpoFalha::ListaDetalhe;
    // The second message contains SESSAO_ABERTA but no number, so it must not lead to the join
    // question.
    lista.mensagens = {"escolha o tipo de problema", "SESSAO_ABERTA: sem número"};
    fake->injetarFalha(lista);
    auto tarefa = painel->_atender(equipamento(s.caixa.id));
    escolha(QStringLiteral("tipo_problema"))->setCurrentIndex(0);
    responder(QStringLiteral("Iniciar"));
    waitForTask(std::move(tarefa));
    // The messages are joined with "; " into one red toast, the dialog closes, and no attendance
    // is opened.
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("escolha o tipo de problema; SESSAO_ABERTA: sem número"));
    EXPECT_TRUE(host->avisoDeErro());
    EXPECT_EQ(dialogos->abertos(), 0);
    EXPECT_TRUE(atendimentos.empty());
}

TEST_F(Acoes, LinkingAWaitingComputerPrefillsItsNumberAndFocusesTheName)
{
    const Cena s = cena(1);
    // The toast comes before the company's reload, which a loaded machine can make outlast it.
    host->setDuracoes(30s, 30s);
    abrir();
    // The waiting entry's label counts the computers without a company, here only espera.
    clicar(entrada(QStringLiteral("Aguardando vínculo (1)")));
    ASSERT_TRUE(spinUntil([&] { return cartao(s.espera.id) != nullptr; }));
    clicar(botao(cartao(s.espera.id), QStringLiteral("Vincular")));
    ASSERT_TRUE(dialogo());
    const QStringList textos = textosVisiveis(dialogo());
    EXPECT_TRUE(textos.contains(QStringLiteral("Vincular número de acesso")));
    EXPECT_TRUE(textos.contains(QStringLiteral("O cliente instala o Ondaro (Instalar Ondaro.exe) e envia o número que aparece na tela.")));
    // The field is prefilled with numeroAcesso, not the formatted numeroFmt, and focus skips to
    // the name because the number is already in.
    EXPECT_EQ(campo(QStringLiteral("numero_acesso"))->text(), QString::fromStdString(s.espera.numeroAcesso));
    EXPECT_EQ(focado(), QStringLiteral("nome"));
    // Nothing selected: the first company.
    EXPECT_EQ(escolha(QStringLiteral("grupo_id"))->currentText(), s.nomeA);
    // Index 1 picks company B, which the expected body's grupo_id confirms.
    escolha(QStringLiteral("grupo_id"))->setCurrentIndex(1);
    escrever(campo(QStringLiteral("nome")), QStringLiteral(" Caixa 07 "));
    responder(QStringLiteral("Vincular"));

    EXPECT_TRUE(spinUntil([&] { return host->avisoAtual() == QStringLiteral("Vinculado. O cliente recebe um aviso na tela."); }));
    // After linking, the panel moves to company B, where the card is now listed.
    ASSERT_TRUE(spinUntil([&] { return cartao(s.espera.id) != nullptr && painel->grupoId() == s.b; }));
    // The number is sent exactly as prefilled and the name is trimmed to "Caixa 07".
    EXPECT_EQ(corpo(ultimo("POST", "/api/equipamentos/vincular")),
              json(R"({"numero_acesso": ")" + s.espera.numeroAcesso + R"(", "grupo_id": )" + id(s.b) + R"(, "nome": "Caixa 07"})"));
    EXPECT_TRUE(textosVisiveis(cartao(s.espera.id)).contains(QStringLiteral("Caixa 07")));
}

TEST_F(Acoes, LinkingWithoutACompanyAsksForOneFirst)
{
    // Only a waiting computer exists and there is no company at all.
    computador("", std::nullopt);
    abrir();
    clicar(botao(painel->lateral(), QStringLiteral("Vincular número")));
    // Without any company the dialog is not opened. A red toast asks for a company first.
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("Crie primeiro a empresa (grupo) do cliente."));
    EXPECT_TRUE(host->avisoDeErro());
    EXPECT_EQ(dialogos->abertos(), 0);
}
