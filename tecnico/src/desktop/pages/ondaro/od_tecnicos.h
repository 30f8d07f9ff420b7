#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class OdApi;
class QProgressBar;
class QVBoxLayout;

// Every technician of the desk with the attendances each has open now; creates and edits
// technicians. The panel offers it to administrators only; the page itself checks no role.
// Loads at start, on "Atualizar" and after a save; never polls.
class OdTecnicosPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdTecnicosPage)

public:
    // `aoAbrirSessao` shows an attendance, given its id.
    OdTecnicosPage(OdApi& api, std::function<void(qint64)> aoAbrirSessao, QWidget* parent = nullptr);

    bool carregando() const { return m_carregando; }
    const QJsonArray& tecnicos() const { return m_tecnicos; }
    const QJsonArray& sessoes() const { return m_sessoes; }

    // Both lists, one request after the other; a failure of either keeps both as they were.
    QCoro::Task<void> _carregar();
    QWidget* _cartao(const QJsonObject& tecnico);
    // Without a technician: a new one.
    QCoro::Task<void> _editar(std::optional<QJsonObject> tecnico = std::nullopt);

private:
    void _redesenhar();

    OdApi& m_api;
    std::function<void(qint64)> m_aoAbrirSessao;
    bool m_carregando = true;
    // Loads may overlap (refresh, save): only the newest one started is applied.
    quint64 m_ultimaCarga = 0;
    QJsonArray m_tecnicos;
    QJsonArray m_sessoes;

    QProgressBar* m_indicador;
    QVBoxLayout* m_lista;
};
