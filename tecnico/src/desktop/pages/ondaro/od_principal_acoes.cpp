// The panel's actions: companies and computers, starting or joining an attendance, linking a
// computer and its remote screen.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "common/path_segment.h"
#include "desktop/pages/ondaro/od_acesso.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_formulario.h"
#include "desktop/pages/ondaro/od_principal.h"

namespace {

// The record's id as a segment of its path.
QString id(const QJsonObject& registro)
{
    return pathSegment(odTexto(registro.value(QStringLiteral("id"))));
}

QString texto(const QVariantMap& valores, const QString& chave)
{
    // A missing key gives an empty string.
    return valores.value(chave).toString();
}

// The companies as the choices of a drop-down, by name, valued by id.
QList<OdOpcao> empresas(const QJsonArray& grupos)
{
    QList<OdOpcao> opcoes;
    for (const QJsonValue& valor : grupos) {
        const QJsonObject g = valor.toObject();
        // Companies without a numeric id are left out of the choices.
        if (const auto grupoId = odInteiro(g.value(QStringLiteral("id")))) {
            opcoes.append({odTexto(g.value(QStringLiteral("nome"))), QVariant::fromValue(*grupoId), {}});
        }
    }
    return opcoes;
}

struct DadosEmpresa {
    QString nome;
    QString cnpj;
};

// The company dialog, prefilled from `grupo`; its trimmed values when confirmed with a name.
QCoro::Task<std::optional<DadosEmpresa>> dialogoEmpresa(QWidget* contexto, QString titulo, QString confirmar,
                                                        QJsonObject grupo = {})
{
    const auto valores = co_await odFormulario(contexto, titulo, 380, [&](OdFormulario& f) {
        f.campo(QStringLiteral("nome"), QStringLiteral("Nome da empresa"), odTexto(grupo.value(QStringLiteral("nome"))));
        f.campo(QStringLiteral("cnpj"), QStringLiteral("CNPJ (opcional)"), odTexto(grupo.value(QStringLiteral("cnpj"))));
        f.botoes(confirmar);
    });
    // A cancelled dialog or a blank name gives nothing; both returned values are trimmed, so "
    // Acme " becomes "Acme".
    if (!valores || texto(*valores, QStringLiteral("nome")).trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    co_return DadosEmpresa{texto(*valores, QStringLiteral("nome")).trimmed(), texto(*valores, QStringLiteral("cnpj")).trimmed()};
}

} // namespace

QCoro::Task<void> OdPrincipal::_novoGrupo()
{
    QPointer<OdPrincipal> guarda(this);
    const auto dados = co_await dialogoEmpresa(this, QStringLiteral("Nova empresa (grupo)"), QStringLiteral("Criar"));
    if (!dados || !guarda) {
        co_return;
    }
    // An empty CNPJ is left out of the body instead of being sent as empty.
    QJsonObject corpo{{QStringLiteral("nome"), dados->nome}};
    if (!dados->cnpj.isEmpty()) {
        corpo.insert(QStringLiteral("cnpj"), dados->cnpj);
    }
    // An empty result ends the action here.
    const auto resposta = co_await odTentar(this, m_api.post(QStringLiteral("/api/grupos"), corpo));
    if (!resposta || !guarda) {
        co_return;
    }
    // Reloads first so the new company is already in the sidebar, then selects it by the id in the
    // reply; a reply without an id selects nothing and clears the list.
    co_await _carregar();
    if (guarda) {
        co_await _selecionar(odInteiro(resposta->toObject().value(QStringLiteral("id"))));
    }
}

QCoro::Task<void> OdPrincipal::_renomearGrupo(QJsonObject grupo)
{
    QPointer<OdPrincipal> guarda(this);
    const auto dados = co_await dialogoEmpresa(this, QStringLiteral("Editar empresa"), QStringLiteral("Salvar"), grupo);
    if (!dados || !guarda) {
        co_return;
    }
    // A null CNPJ clears the company's.
    const QJsonObject corpo{
        {QStringLiteral("nome"), dados->nome},
        {QStringLiteral("cnpj"), dados->cnpj.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(dados->cnpj)}};
    // salvar reloads whether or not the edit succeeded.
    co_await salvar(QStringLiteral("/api/grupos/") + id(grupo), corpo);
}

QCoro::Task<bool> OdPrincipal::apagar(QString titulo, QString texto, QString confirmar, QString caminho, QString aviso)
{
    QPointer<OdPrincipal> guarda(this);
    // Returns false on cancel, on a failed delete or when the panel is gone; the notice is shown
    // only after a reply.
    const bool confirmado = co_await odConfirmar(this, titulo, texto, confirmar);
    if (!confirmado || !guarda) {
        co_return false;
    }
    const auto resposta = co_await odTentar(this, m_api.del(caminho));
    if (!resposta || !guarda) {
        co_return false;
    }
    odAviso(this, aviso);
    co_return true;
}

QCoro::Task<void> OdPrincipal::salvar(QString caminho, QJsonObject corpo)
{
    QPointer<OdPrincipal> guarda(this);
    // The outcome is not checked: the lists are reloaded either way.
    co_await odTentar(this, m_api.patch(caminho, corpo));
    if (guarda) {
        co_await _carregar();
    }
}

QCoro::Task<void> OdPrincipal::_apagarGrupo(QJsonObject grupo)
{
    const bool apagado = co_await apagar(
        QStringLiteral("Apagar empresa"),
        QStringLiteral("Apagar a empresa \"") + odTexto(grupo.value(QStringLiteral("nome"))) + QStringLiteral("\" e TODOS os ")
            + odTexto(grupo.value(QStringLiteral("qtd")))
            + QStringLiteral(" equipamentos dela?\n\nO acesso desses computadores é cancelado. Os atendimentos e "
                             "relatórios antigos continuam guardados."),
        QStringLiteral("Apagar empresa"), QStringLiteral("/api/grupos/") + id(grupo), QStringLiteral("Empresa apagada."));
    // The company selection is cleared whichever company was deleted, and the cards are emptied
    // before the reload.
    if (apagado) {
        m_e.grupoId.reset();
        m_e.equipamentos = QJsonArray();
        atualizar();
        co_await _carregar();
    }
}

QCoro::Task<void> OdPrincipal::_editarEquip(QJsonObject equipamento)
{
    QPointer<OdPrincipal> guarda(this);
    // Preselects the computer's current company; without a numeric id, no company is preselected.
    const auto atual = odInteiro(equipamento.value(QStringLiteral("grupo_id")));
    const auto valores = co_await odFormulario(
        this, QStringLiteral("Renomear / mover equipamento"), 380, [&](OdFormulario& f) {
            f.campo(QStringLiteral("nome"), QStringLiteral("Nome"), odTexto(equipamento.value(QStringLiteral("nome"))));
            f.escolha(QStringLiteral("grupo_id"), QStringLiteral("Empresa"), empresas(m_e.grupos),
                      atual ? QVariant::fromValue(*atual) : QVariant());
            f.botoes(QStringLiteral("Salvar"));
        });
    if (!valores || !guarda) {
        co_return;
    }
    // The name goes even when empty: the server keeps the host name then.
    QJsonObject corpo{{QStringLiteral("nome"), texto(*valores, QStringLiteral("nome")).trimmed()}};
    const QVariant grupo = valores->value(QStringLiteral("grupo_id"));
    // With no company chosen, grupo_id is left out of the body.
    if (grupo.isValid()) {
        corpo.insert(QStringLiteral("grupo_id"), grupo.toLongLong());
    }
    co_await salvar(QStringLiteral("/api/equipamentos/") + id(equipamento), corpo);
}

QCoro::Task<void> OdPrincipal::_apagarEquip(QJsonObject equipamento)
{
    const bool apagado = co_await apagar(
        QStringLiteral("Apagar equipamento"),
        QStringLiteral("Apagar \"") + odTexto(equipamento.value(QStringLiteral("nome"))) + QStringLiteral("\" (nº ")
            + odTexto(equipamento.value(QStringLiteral("numero_fmt")))
            + QStringLiteral(")?\n\nO acesso deste computador é cancelado e ele sai da lista. Os atendimentos e "
                             "relatórios antigos continuam guardados.\nPara voltar a atender, o cliente precisa "
                             "desinstalar e instalar o Ondaro de novo."),
        QStringLiteral("Apagar"), QStringLiteral("/api/equipamentos/") + id(equipamento), QStringLiteral("Equipamento apagado."));
    // Reloads only after a confirmed, successful delete.
    if (apagado) {
        co_await _carregar();
    }
}

QCoro::Task<void> OdPrincipal::_atender(QJsonObject equipamento)
{
    QPointer<OdPrincipal> guarda(this);
    // The problem types are fetched first; if that fails, no dialog opens.
    const auto tipos = co_await odTentar(this, m_api.get(QStringLiteral("/api/tipos-problema")));
    if (!tipos || !guarda) {
        co_return;
    }
    QList<OdOpcao> escolhas;
    for (const QJsonValue& valor : tipos->toArray()) {
        const QJsonObject tipo = valor.toObject();
        // Only active types are offered, with the name as both label and value.
        if (odSim(tipo.value(QStringLiteral("ativo")))) {
            const QString nome = odTexto(tipo.value(QStringLiteral("nome")));
            escolhas.append({nome, nome, {}});
        }
    }
    const auto valores = co_await odFormulario(
        this, QStringLiteral("Atender ") + odTexto(equipamento.value(QStringLiteral("nome"))), 380,
        [&](OdFormulario& f) {
            f.texto(QStringLiteral("Técnico: ") + m_api.nome() + QStringLiteral(" (aparece na tela do cliente e no relatório)"),
                    true);
            QComboBox* tipo = f.escolha(QStringLiteral("tipo_problema"), QStringLiteral("Tipo de problema"), escolhas);
            f.campo(QStringLiteral("os_numero"), QStringLiteral("Nº da OS (opcional)"));
            f.campo(QStringLiteral("motivo"), QStringLiteral("Motivo do atendimento"));
            f.texto(QStringLiteral("O cliente precisa autorizar o atendimento na tela dele."), true);
            QPushButton* iniciar = f.botoes(QStringLiteral("Iniciar"));
            // Start stays disabled until the combo reports a change to a valid index.
            iniciar->setEnabled(false);
            QObject::connect(tipo, &QComboBox::currentIndexChanged, iniciar, [iniciar](int i) { iniciar->setEnabled(i >= 0); });
        });
    if (!valores || !guarda) {
        co_return;
    }
    const QString tipo = texto(*valores, QStringLiteral("tipo_problema"));
    // No type chosen means nothing is sent.
    if (!valores->value(QStringLiteral("tipo_problema")).isValid()) {
        co_return;
    }
    QJsonObject corpo{{QStringLiteral("equipamento_id"), equipamento.value(QStringLiteral("id"))},
                      {QStringLiteral("tipo_problema"), tipo}};
    // The OS number and the reason are sent only when not blank after trimming.
    for (const QString& chave : {QStringLiteral("os_numero"), QStringLiteral("motivo")}) {
        const QString valor = texto(*valores, chave).trimmed();
        if (!valor.isEmpty()) {
            corpo.insert(chave, valor);
        }
    }

    QString falha;
    try {
        // Called without odTentar so the error text can be checked below for an attendance already
        // open.
        const auto resposta = co_await m_api.post(QStringLiteral("/api/sessoes"), corpo);
        if (guarda && resposta) {
            if (const auto sessao = odInteiro(resposta->toObject().value(QStringLiteral("id")))) {
                _abrirSessao(*sessao);
            }
        }
        // Success returns here, so the code below handles only failures.
        co_return;
    } catch (const OdErro& e) {
        falha = e.mensagem;
    } catch (const std::exception& e) {
        falha = QString::fromUtf8(e.what());
    }
    if (!guarda) {
        co_return;
    }
    // The server refuses a second attendance on a computer and names the open one.
    static const QRegularExpression aberta(QStringLiteral("SESSAO_ABERTA:([0-9]+)"));
    // Example: a message containing "SESSAO_ABERTA:42" gives n = 42. Without a match, or when the
    // digits do not fit toLongLong, ok stays false and the message is shown as a warning.
    const QRegularExpressionMatch achado = aberta.match(falha);
    bool ok = false;
    const qint64 n = achado.hasMatch() ? achado.captured(1).toLongLong(&ok) : 0;
    if (!ok) {
        odAviso(this, falha, true);
        co_return;
    }
    const bool junto = co_await odConfirmar(this, QStringLiteral("Equipamento já em atendimento"),
                                            QStringLiteral("Outro atendimento (#") + QString::number(n)
                                                + QStringLiteral(") está aberto neste equipamento. Deseja entrar junto?"),
                                            QStringLiteral("Entrar junto"));
    if (!junto || !guarda) {
        co_return;
    }
    // _abrirSessao runs whatever odTentar returned.
    co_await odTentar(this, m_api.post(QStringLiteral("/api/sessoes/") + QString::number(n) + QStringLiteral("/participar")));
    if (guarda) {
        _abrirSessao(n);
    }
}

QCoro::Task<void> OdPrincipal::_vincular(QString numero)
{
    QPointer<OdPrincipal> guarda(this);
    // Without companies there is nowhere to link the computer.
    if (m_e.grupos.isEmpty()) {
        odAviso(this, QStringLiteral("Crie primeiro a empresa (grupo) do cliente."), true);
        co_return;
    }
    // Preselects the selected company, otherwise the id of the first company in the list.
    const std::optional<qint64> preset = m_e.grupoId ? m_e.grupoId : odInteiro(m_e.grupos.first().toObject().value(QStringLiteral("id")));
    const auto valores = co_await odFormulario(this, QStringLiteral("Vincular número de acesso"), 380, [&](OdFormulario& f) {
        f.texto(QStringLiteral("O cliente instala o Ondaro (Instalar Ondaro.exe) e envia o número que aparece na tela."));
        QLineEdit* campoNumero =
            f.campo(QStringLiteral("numero_acesso"), QStringLiteral("Número de acesso ou ID da tela remota"), numero);
        f.escolha(QStringLiteral("grupo_id"), QStringLiteral("Empresa"), empresas(m_e.grupos),
                  preset ? QVariant::fromValue(*preset) : QVariant());
        QLineEdit* campoNome = f.campo(QStringLiteral("nome"), QStringLiteral("Nome do equipamento (ex.: Caixa 01)"));
        // Focuses the number field when no number was passed in, otherwise the name field.
        f.focar(numero.isEmpty() ? campoNumero : campoNome);
        f.botoes(QStringLiteral("Vincular"));
    });
    if (!valores || !guarda) {
        co_return;
    }
    const QVariant grupo = valores->value(QStringLiteral("grupo_id"));
    // No company chosen means nothing is sent.
    if (!grupo.isValid()) {
        co_return;
    }
    const QString nome = texto(*valores, QStringLiteral("nome")).trimmed();
    // The number goes exactly as typed: the server reads it as an access number or a remote ID.
    const QJsonObject corpo{{QStringLiteral("numero_acesso"), texto(*valores, QStringLiteral("numero_acesso"))},
                            {QStringLiteral("grupo_id"), grupo.toLongLong()},
                            {QStringLiteral("nome"), nome.isEmpty() ? QStringLiteral("Computador") : nome}};
    const auto resposta = co_await odTentar(this, m_api.post(QStringLiteral("/api/equipamentos/vincular"), corpo));
    if (!resposta || !guarda) {
        co_return;
    }
    odAviso(this, QStringLiteral("Vinculado. O cliente recebe um aviso na tela."));
    // Selects the company the computer went to, which reloads its computers.
    co_await _selecionar(grupo.toLongLong());
}

QCoro::Task<void> OdPrincipal::_telaRemota(QJsonObject equipamento)
{
    // A computer without a numeric id is passed as 0; talvoren_id is passed as text.
    co_await odTelaRemota(this, m_api, odInteiro(equipamento.value(QStringLiteral("id"))).value_or(0),
                          odTexto(equipamento.value(QStringLiteral("talvoren_id"))));
}
