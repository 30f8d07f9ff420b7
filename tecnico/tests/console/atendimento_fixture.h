// The attendance page, offscreen against the fake: the fixture opens an attendance on a computer
// of its own, shows the page in the tab's host and plays the computer's agent through the
// fake's "/agente/" routes to move the authorization and the plans.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>

#include "desktop/pages/ondaro/od_atendimento.h"
#include "panel_fixture.h"

namespace console {

class AtendimentoFixture : public PanelFixture {
protected:
    void SetUp() override;

    // Shows the page of that attendance (the fixture's own by default); unless told not to wait,
    // returns once the attendance is on it. Ticks are an hour apart unless a test asks for others.
    OdAtendimentoPage* mostrar(std::chrono::milliseconds intervalo = std::chrono::hours(1), bool esperar = true,
                               qint64 id = 0);
    // Until the page has no refresh running.
    bool ocioso(int prazoMs = 5000) const;
    // A refresh, awaited.
    void atualizar();

    // The attendance as the server has it now, and a record served in its place to the page's
    // next GETs (late, when asked).
    QJsonObject registro() const;
    void servir(const QJsonObject& sessao, int vezes = 1, std::chrono::milliseconds atraso = {});
    // The agent's side: a POST as the computer's agent; the reply's status.
    int agente(const std::string& caminho, const std::string& corpo) { return PanelFixture::agente(pc, caminho, corpo); }
    // The customer answers the latest "pedir_inicio" of the computer.
    void responderInicio(bool aceito, const std::string& usuario = "cliente");
    // A plugin from its JSON record; returns its id.
    std::int64_t plugin(const std::string& json);
    // A step report and the end of a plan.
    void passo(qint64 plano, int indice, int codigo, const std::string& saida);
    void fim(qint64 plano);
    // Plan ids of the fixture's attendance, in the server's order.
    QList<qint64> planos() const;

    // What the page shows, and its pieces.
    QStringList textos() const
    {
        mostrarPendentes();
        return pagina ? textosVisiveis(pagina) : QStringList();
    }
    QWidget* peca(const QString& nome) const;
    QList<QWidget*> pecas(const QString& nome) const;
    // A visible plugin button by its text, and the visible plan box of an id.
    QPushButton* botaoPlugin(const QString& texto) const;
    QWidget* plano(qint64 id) const;

    fake_suporte::Computador pc;
    qint64 sessaoId = 0;
    QPointer<OdAtendimentoPage> pagina;
    int voltas = 0;
};

} // namespace console
