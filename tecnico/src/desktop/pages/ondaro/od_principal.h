#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "desktop/pages/ondaro/od_paginas.h"

class OdApi;
class QScrollArea;
class QVBoxLayout;

// How often the panel reloads its lists while no attendance is shown.
inline constexpr std::chrono::milliseconds kOdIntervaloRecarga{10000};

// The console's working screen while a technician is logged in: a sidebar with the technician,
// "Vincular número", the open attendances, the library, the technicians (administrators) and
// the companies with the computers waiting to be linked; beside it the selected company's
// computers as cards, an attendance, the library or the technicians. Reloads every 10 s while
// no attendance is shown; the timer dies with the panel.
//
// Reloads may overlap (the timer, the technician's actions): each takes a number, and only the
// newest one started may replace the lists or show its failure, so a slow reply from before a
// selection change never brings the old selection's computers back.
class OdPrincipal final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdPrincipal)

public:
    OdPrincipal(OdApi& api, std::function<void()> aoSair, OdPaginas paginas = odPaginasPadrao(),
                std::chrono::milliseconds intervalo = kOdIntervaloRecarga, QWidget* parent = nullptr);

    const QJsonArray& grupos() const { return m_e.grupos; }
    int aguardandoVinculo() const { return m_e.aguardandoVinculo; }
    const QJsonArray& sessoes() const { return m_e.sessoes; }
    const QJsonArray& equipamentos() const { return m_e.equipamentos; }
    std::optional<qint64> grupoId() const { return m_e.grupoId; }
    bool semGrupo() const { return m_e.semGrupo; }
    std::optional<qint64> sessaoAberta() const { return m_e.sessaoAberta; }
    bool verTecnicos() const { return m_e.verTecnicos; }
    bool verBiblioteca() const { return m_e.verBiblioteca; }
    // Reloads started and not yet finished.
    int recargasEmCurso() const { return m_recargasEmCurso; }
    // What the content area shows now.
    QWidget* conteudo() const { return m_pagina; }
    QWidget* lateral() const { return m_lateral; }

    // Reloads the companies, the waiting count, the open attendances and the selection's
    // computers, one request after the other.
    QCoro::Task<void> _carregar();
    // Selects a company, or the waiting list, and reloads.
    QCoro::Task<void> _selecionar(std::optional<qint64> grupo, bool semGrupo = false);
    // Shows that attendance in the content area (no reload).
    void _abrirSessao(qint64 id);

    QWidget* _listaEquipamentos();
    QWidget* _cartaoEquip(const QJsonObject& equipamento);

    QCoro::Task<void> _novoGrupo();
    QCoro::Task<void> _renomearGrupo(QJsonObject grupo);
    QCoro::Task<void> _apagarGrupo(QJsonObject grupo);
    QCoro::Task<void> _editarEquip(QJsonObject equipamento);
    QCoro::Task<void> _apagarEquip(QJsonObject equipamento);

    // Starts an attendance on the computer, or joins the one already open there.
    QCoro::Task<void> _atender(QJsonObject equipamento);
    // Links an access number or remote ID to a company.
    QCoro::Task<void> _vincular(QString numero = {});
    QCoro::Task<void> _telaRemota(QJsonObject equipamento);

private:
    enum class Pagina { Lista, Biblioteca, Tecnicos, Atendimento };

    // What the sidebar and the content are built from.
    struct Estado {
        QJsonArray grupos;
        int aguardandoVinculo = 0;
        QJsonArray sessoes;
        QJsonArray equipamentos;
        std::optional<qint64> grupoId;
        bool semGrupo = false;
        std::optional<qint64> sessaoAberta;
        bool verTecnicos = false;
        bool verBiblioteca = false;
        bool operator==(const Estado&) const = default;
    };

    // Brings the sidebar and the content area in line with the state.
    void atualizar();
    QWidget* construirLateral();
    void mostrarPagina();
    void menuMais(QWidget* botao, const QJsonObject& equipamento);
    void tique();
    // Shows the library or the technicians in the content area.
    void verPagina(bool biblioteca);
    // Asks, deletes and says so; true once the server confirmed it with a reply.
    QCoro::Task<bool> apagar(QString titulo, QString texto, QString confirmar, QString caminho, QString aviso);
    // Sends an edit and reloads whatever its outcome.
    QCoro::Task<void> salvar(QString caminho, QJsonObject corpo);

    OdApi& m_api;
    std::function<void()> m_aoSair;
    OdPaginas m_paginas;

    Estado m_e;

    QTimer m_relogio;
    quint64 m_ultimaRecarga = 0;
    int m_recargasEmCurso = 0;
    bool m_encerrado = false;

    // What is on screen; nothing is rebuilt while the state is unchanged.
    std::optional<Estado> m_mostrado;
    QVBoxLayout* m_layoutLateral;
    QPointer<QWidget> m_lateral;
    QVBoxLayout* m_layoutConteudo;
    QPointer<QWidget> m_pagina;
    Pagina m_tipoPagina = Pagina::Lista;
    std::optional<qint64> m_sessaoDaPagina;
};
