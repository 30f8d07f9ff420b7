/*
 * Two console actions on a customer's computer, plus OdConexao, the holder through which the
 * console reaches a connect call. odPedirContinuo turns continuous access off after a confirmation
 * when it is "ativo". Otherwise it asks for a mode in a form and posts a request. odTelaRemota
 * reads the computer's details for a password, then opens a session through the OdConexao found in
 * the window's registry. Both keep a QPointer to the context widget and check it after each await,
 * because the widget may be destroyed while a dialog or request is pending.
 */
#include "desktop/pages/ondaro/od_acesso.h"

#include <QPointer>
#include <QWidget>

#include "common/object_registry.h"
#include "common/path_segment.h"
#include "common/window_context.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_formulario.h"
#include "desktop/pages/ondaro/od_log.h"

OdConexao::OdConexao(Conectar conectar, QObject* parent)
    : QObject(parent)
    , m_conectar(std::move(conectar))
{
}

void OdConexao::conectar(WindowContext& ctx, const QString& id, const std::optional<QString>& senha) const
{
    m_conectar(ctx, id, senha);
}

QCoro::Task<void> odPedirContinuo(QWidget* contexto, OdApi& api, QJsonObject equipamento)
{
    QPointer<QWidget> guarda(contexto);
    // The id passes through pathSegment before it joins the path. The same base path serves the
    // request, and with "/desativar" added it serves the deactivation.
    const QString caminho = QStringLiteral("/api/equipamentos/") + pathSegment(odTexto(equipamento.value(QStringLiteral("id"))))
        + QStringLiteral("/continuo");
    if (equipamento.value(QStringLiteral("continuo")).toString() == QStringLiteral("ativo")) {
        const bool desativar = co_await odConfirmar(
            contexto, QStringLiteral("Desativar acesso contínuo"),
            QStringLiteral("O acesso contínuo deste equipamento será desativado e a senha remota trocada. Continuar?"),
            QStringLiteral("Desativar"));
        // Posts only if the user confirmed and the widget still exists. The function returns
        // either way and never shows the request form.
        if (desativar && guarda) {
            co_await odTentar(guarda, api.post(caminho + QStringLiteral("/desativar")));
        }
        co_return;
    }

    const auto valores = co_await odFormulario(contexto, QStringLiteral("Pedir acesso contínuo"), 420, [](OdFormulario& f) {
        f.texto(QStringLiteral("O cliente precisa aceitar na tela dele. Ele pode cancelar quando quiser "
                               "(Iniciar › Ondaro › Cancelar acesso contínuo)."));
        f.radios(QStringLiteral("modo"),
                 {{QStringLiteral("Só notificar"), QStringLiteral("notificar"),
                   QStringLiteral("O técnico entra sem esperar; o cliente é avisado de tudo.")},
                  {QStringLiteral("Autorizar cada atendimento"), QStringLiteral("autorizar"),
                   QStringLiteral("O cliente aprova o início de cada atendimento.")}},
                 QStringLiteral("notificar"));
        f.botoes(QStringLiteral("Enviar pedido"));
    });
    // A cancelled form or a destroyed widget ends the action without a message.
    if (!valores || !guarda) {
        co_return;
    }
    const QJsonObject corpo{{QStringLiteral("modo"), valores->value(QStringLiteral("modo")).toString()}};
    const auto resposta = co_await odTentar(guarda, api.post(caminho, corpo));
    // The notice is shown only when odTentar returns a response.
    if (resposta && guarda) {
        odAviso(guarda, QStringLiteral("Pedido enviado. Aparece na tela do cliente assim que o computador estiver online."));
    }
}

QCoro::Task<void> odTelaRemota(QWidget* contexto, OdApi& api, qint64 equipamentoId, QString talvorenId)
{
    QPointer<QWidget> guarda(contexto);
    QString digitos;
    // Keeps only the ASCII digits, so "123 456 789" becomes "123456789".
    for (const QChar c : talvorenId) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digitos += c;
        }
    }
    if (digitos.isEmpty()) {
        odAviso(contexto, QStringLiteral("O app de tela remota do cliente ainda não informou o ID."), true);
        co_return;
    }

    std::optional<QString> senha;
    // A failed detail request is caught, and the session still opens without a password. A missing
    // or non-object reply likewise leaves no password.
    try {
        const auto detalhe = co_await api.get(QStringLiteral("/api/equipamentos/") + QString::number(equipamentoId));
        const QJsonObject e = detalhe ? detalhe->toObject() : QJsonObject();
        // A password is taken only when both conditions hold. An empty one stays nullopt.
        if (e.value(QStringLiteral("continuo")).toString() == QStringLiteral("ativo")
            && e.value(QStringLiteral("modo_acesso")).toString() == QStringLiteral("notificar")) {
            const QString s = odTexto(e.value(QStringLiteral("senha_remota")));
            if (!s.isEmpty()) {
                senha = s;
            }
        }
    } catch (const std::exception&) {
        // Without the password the session asks for it itself.
    }

    // If the widget was destroyed during the request, nothing opens.
    if (!guarda) {
        co_return;
    }
    WindowContext* ctx = WindowContext::of(guarda);
    const OdConexao* conexao = ctx ? ctx->registry().find<OdConexao>() : nullptr;
    // With no OdConexao in the window's registry, the failure is only logged and no session opens.
    if (!conexao) {
        qCWarning(lcConsole) << "Failed to open the remote screen: this window opens no connections";
        co_return;
    }
    conexao->conectar(*ctx, digitos, senha);
}
