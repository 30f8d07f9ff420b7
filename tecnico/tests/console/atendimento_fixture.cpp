/*
 * Drives the attendance page in tests. SetUp logs in, seeds a group and a computer with a detailed
 * info record, and opens an attendance on it through the client, keeping its id in sessaoId.
 * mostrar builds the page on that id and puts it in the host, while ocioso and atualizar wait on
 * its refreshes. Each of those ends with mostrarPendentes, so widgets made by a redraw are shown
 * before a lookup. The agent's side is played with agente's POSTs to the fake's /agente/ routes.
 * The fake's state JSON is scanned to find the record, messages and plans of this attendance and
 * computer, and every widget finder returns only visible children of the current page.
 */
#include "atendimento_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "wait_for.h"

using testsupport::spinUntil;
using testsupport::waitForTask;

namespace console {

// PanelFixture::SetUp must run first because it builds the fake, the client and the host used by
// everything below.
void AtendimentoFixture::SetUp()
{
    PanelFixture::SetUp();
    entrar();
    const std::int64_t grupo = fake->criarGrupo("Padaria Pão Quente");
    fake_suporte::NovoComputador novo;
    novo.nome = "Caixa 01";
    novo.hostname = "CAIXA01";
    novo.grupoId = grupo;
    novo.talvorenId = "812 345 671";
    novo.usuarioWindows = "caixa";
    // Each list in the info record holds two values, and one printer name contains an ampersand.
    novo.infoJson = R"({"windows": "Windows 10 Pro", "ips": ["192.168.0.21", "10.0.0.5"],
                        "impressoras": ["EPSON TM-T20", "HP & Co"], "portas_com": ["COM1", "COM3"]})";
    pc = fake->criarComputador(novo);
    sessaoId = sessao(pc.id, QStringLiteral("4711"));
    // sessao returns 0 when the POST fails, so every test on this fixture stops here if the
    // attendance could not be opened.
    ASSERT_NE(sessaoId, 0);
}

OdAtendimentoPage* AtendimentoFixture::mostrar(std::chrono::milliseconds intervalo, bool esperar, qint64 id)
{
    // id 0 selects the fixture's own attendance, and the back callback only counts in voltas.
    // pagina is a QPointer, so it reads null once the host deletes the page.
    pagina = new OdAtendimentoPage(*api, id ? id : sessaoId, [this] { ++voltas; }, intervalo);
    host->setConteudo(pagina);
    // Flushes deferred deletes so a page this one replaced goes now, not at an event loop the test
    // may never run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (esperar) {
        // Waits until the page holds its attendance record and has no refresh running; a page
        // already deleted also ends the wait.
        EXPECT_TRUE(spinUntil([&] { return !pagina || (pagina->sessao() && pagina->atualizacoesEmCurso() == 0); }));
        mostrarPendentes();
    }
    return pagina;
}

bool AtendimentoFixture::ocioso(int prazoMs) const
{
    // A deleted page counts as idle. The result is false only when prazoMs passes with a refresh
    // still running.
    const bool ok = spinUntil([&] { return !pagina || pagina->atualizacoesEmCurso() == 0; }, prazoMs);
    mostrarPendentes();
    return ok;
}

void AtendimentoFixture::atualizar()
{
    ASSERT_TRUE(pagina);
    // Runs the page's refresh task directly and waits for it, so the test does not depend on the
    // tick interval, which is an hour by default.
    waitForTask(pagina->_atualizar());
    mostrarPendentes();
}

QJsonObject AtendimentoFixture::registro() const
{
    // Scans the fake's full state on every call, and the first record whose id equals sessaoId is
    // returned.
    for (const auto& v : estado().value(QStringLiteral("sessoes")).toArray()) {
        if (v.toObject().value(QStringLiteral("id")).toInteger() == sessaoId) {
            return v.toObject();
        }
    }
    // A non-fatal failure: the caller gets an empty object and the test goes on.
    ADD_FAILURE() << "no attendance " << sessaoId;
    return {};
}

void AtendimentoFixture::servir(const QJsonObject& sessao, int vezes, std::chrono::milliseconds atraso)
{
    // The fault matches GET paths that start with /api/sessoes/<id>, so the given record is served
    // in place of the server's own answer to the page's look-up. vezes sets how many requests it
    // covers, and atraso holds the answer back.
    fake_suporte::FalhaRota f = resposta("GET", "/api/sessoes/" + std::to_string(sessaoId),
                                         QJsonDocument(sessao).toJson(QJsonDocument::Compact).toStdString());
    f.vezes = vezes;
    f.atraso = atraso;
    fake->injetarFalha(f);
}

void AtendimentoFixture::responderInicio(bool aceito, const std::string& usuario)
{
    qint64 mensagem = 0;
    // Keeps the last matching message in the state's array, so when there are several requests for
    // this computer, the last one listed is answered.
    for (const auto& m : estado().value(QStringLiteral("mensagens")).toArray()) {
        const QJsonObject o = m.toObject();
        if (o.value(QStringLiteral("tipo")).toString() == QStringLiteral("pedir_inicio")
            && o.value(QStringLiteral("equipamento_id")).toInteger() == pc.id) {
            mensagem = o.value(QStringLiteral("id")).toInteger();
        }
    }
    // Zero means the computer was never asked to start, so there is nothing to answer.
    ASSERT_NE(mensagem, 0);
    const QJsonObject corpo{{QStringLiteral("aceito"), aceito}, {QStringLiteral("usuario"), QString::fromStdString(usuario)}};
    ASSERT_EQ(agente("/agente/mensagens/" + std::to_string(mensagem) + "/resposta",
                     QJsonDocument(corpo).toJson(QJsonDocument::Compact).toStdString()),
              200);
}

std::int64_t AtendimentoFixture::plugin(const std::string& json)
{
    return fake->criarPlugin(json);
}

void AtendimentoFixture::passo(qint64 plano, int indice, int codigo, const std::string& saida)
{
    // One step report: the step's index, its exit code and its output, posted as the computer's
    // agent. Any status but 200 fails the test.
    const QJsonObject corpo{{QStringLiteral("indice"), indice},
                            {QStringLiteral("exit_code"), codigo},
                            {QStringLiteral("saida"), QString::fromStdString(saida)}};
    ASSERT_EQ(agente("/agente/planos/" + std::to_string(plano) + "/passo",
                     QJsonDocument(corpo).toJson(QJsonDocument::Compact).toStdString()),
              200);
}

void AtendimentoFixture::fim(qint64 plano)
{
    ASSERT_EQ(agente("/agente/planos/" + std::to_string(plano) + "/fim", "{}"), 200);
}

QList<qint64> AtendimentoFixture::planos() const
{
    QList<qint64> ids;
    // Only plans whose sessao_id matches this attendance are kept, in the order the fake's state
    // lists them.
    for (const auto& p : estado().value(QStringLiteral("planos")).toArray()) {
        if (p.toObject().value(QStringLiteral("sessao_id")).toInteger() == sessaoId) {
            ids << p.toObject().value(QStringLiteral("id")).toInteger();
        }
    }
    return ids;
}

QWidget* AtendimentoFixture::peca(const QString& nome) const
{
    // The first visible match in findChildren order, or null when there is none.
    const QList<QWidget*> todas = pecas(nome);
    return todas.isEmpty() ? nullptr : todas.first();
}

QList<QWidget*> AtendimentoFixture::pecas(const QString& nome) const
{
    QList<QWidget*> visiveis;
    // Delivers queued calls first, so widgets a redraw has just made are shown and count as
    // visible.
    mostrarPendentes();
    // A page already deleted gives an empty list.
    if (pagina) {
        for (auto* w : pagina->findChildren<QWidget*>(nome)) {
            if (w->isVisible()) {
                visiveis << w;
            }
        }
    }
    return visiveis;
}

QPushButton* AtendimentoFixture::botaoPlugin(const QString& texto) const
{
    for (QWidget* w : pecas(QStringLiteral("odPlugin"))) {
        auto* b = qobject_cast<QPushButton*>(w);
        // qobject_cast skips odPlugin widgets that are not push buttons. The text must match
        // exactly, including any shortcut ampersand.
        if (b && b->text() == texto) {
            return b;
        }
    }
    return nullptr;
}

QWidget* AtendimentoFixture::plano(qint64 id) const
{
    for (QWidget* w : pecas(QStringLiteral("odPlano"))) {
        // Plan boxes carry their id in the planoId dynamic property; a box without it converts to
        // 0.
        if (w->property("planoId").toLongLong() == id) {
            return w;
        }
    }
    return nullptr;
}

} // namespace console
