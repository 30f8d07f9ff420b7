#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class OdApi;
class OdFormulario;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// How often an open attendance is asked for again.
inline constexpr std::chrono::milliseconds kOdIntervaloAtendimento{3000};

// One attendance in the panel's content area: header, the customer's authorization, the initial
// diagnosis, the plugin actions while it is open and the plans run in it. Follows the attendance
// every 3 s until a refresh sees it closed; leaving the page ends that.
//
// Refreshes may overlap (the timer, the technician's actions): each takes a number and only a
// reply to the newest one started is applied, so a slow "em_andamento" never brings a closed
// attendance back. A tick starts nothing while a refresh runs; refreshes after actions always
// start. The actions are in od_atendimento_acoes.cpp, the plans in od_atendimento_planos.cpp.
class OdAtendimentoPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdAtendimentoPage)

public:
    OdAtendimentoPage(OdApi& api, qint64 sessaoId, std::function<void()> aoVoltar,
                      std::chrono::milliseconds intervalo = kOdIntervaloAtendimento, QWidget* parent = nullptr);

    qint64 sessaoId() const { return m_sessaoId; }
    // The last attendance applied; nothing before the first successful refresh.
    const std::optional<QJsonObject>& sessao() const { return m_sessao; }
    // The active plugins offered as actions, and the problem types.
    const QJsonArray& plugins() const { return m_plugins; }
    const QJsonArray& tiposProblema() const { return m_tipos; }
    const QSet<qint64>& expandidos() const { return m_expandidos; }
    // Whether the page still asks for the attendance every few seconds.
    bool acompanhando() const { return m_relogio.isActive(); }
    int atualizacoesEmCurso() const { return m_emCurso; }
    bool aberto() const;
    bool liberado() const;

    // The plugins and the problem types (failures pass in silence), then a refresh.
    QCoro::Task<void> _iniciar();
    QCoro::Task<void> _atualizar();
    QWidget* _faixaLiberacao();
    QCoro::Task<void> _pedirNovamente();
    // The summary of the initial diagnosis; null when the attendance has no automatic plan.
    QWidget* _resumoDiagnostico();
    QCoro::Task<void> _encerrar();
    QCoro::Task<void> _abrirRelatorio();

    // The card "Ações" (od_atendimento_acoes.cpp).
    QWidget* _acoes();
    QCoro::Task<void> _rodarPlugin(QJsonObject plugin);
    // The parameter values, or nothing when the technician gave up.
    QCoro::Task<std::optional<QJsonObject>> _pedirParams(QJsonObject plugin);
    void _campo(OdFormulario& formulario, const QJsonObject& parametro, const QString& valor,
                const QJsonArray& arquivos, const QJsonObject& info);

    // The content of the card "Execuções" (od_atendimento_planos.cpp).
    QWidget* _planos();
    QWidget* _passo(const QJsonValue& planoId, const QJsonObject& passo);
    QCoro::Task<void> _cancelarPlano(QJsonObject plano);

private:
    // What the content is built from; nothing is rebuilt while it is unchanged.
    struct Mostrado {
        std::optional<QJsonObject> sessao;  // without "duracao", which is updated in place
        QJsonArray plugins;
        QJsonArray tipos;
        QSet<qint64> expandidos;
        QJsonArray todosPlugins;
        QList<QStringList> ordemParams;
        bool operator==(const Mostrado&) const = default;
    };

    void tique();
    void _redesenhar();
    QWidget* cabecalho();
    QWidget* botoes();
    void alternarPasso(qint64 chave);

    OdApi& m_api;
    const qint64 m_sessaoId;
    std::function<void()> m_aoVoltar;

    QJsonArray m_plugins;
    // Every plugin the server listed, active or not: the kinds of the plans' parameters.
    QJsonArray m_todosPlugins;
    QJsonArray m_tipos;
    std::optional<QJsonObject> m_sessao;
    // The key order of each plan's "params" in the reply the attendance came from.
    QList<QStringList> m_ordemParams;
    QSet<qint64> m_expandidos;

    QTimer m_relogio;
    quint64 m_ultimoPedido = 0;
    int m_emCurso = 0;

    std::optional<Mostrado> m_mostrado;
    QScrollArea* m_rolagem;
    QPointer<QWidget> m_conteudo;
    QPointer<QLabel> m_duracao;
};
