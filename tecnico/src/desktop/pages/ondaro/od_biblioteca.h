#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "desktop/pages/ondaro/od_biblioteca_regras.h"
#include "desktop/pages/ondaro/od_seletor_arquivo.h"

class OdApi;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The file library: the desk's files by category for every technician; administrators upload,
// edit and delete them. Loads at start, on "Atualizar" and after every change; never polls.
class OdBibliotecaPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdBibliotecaPage)

public:
    // Without a picker the system's open-file dialog is used.
    explicit OdBibliotecaPage(OdApi& api, QWidget* parent = nullptr, std::shared_ptr<OdSeletorArquivo> seletor = {});

    bool carregando() const { return m_carregando; }
    const QJsonArray& arquivos() const { return m_arquivos; }
    // The running upload's fraction; nothing while none runs.
    std::optional<double> progresso() const { return m_progresso; }

    QCoro::Task<void> _carregar();
    QCoro::Task<void> _enviar();
    QCoro::Task<void> _editar(QJsonObject arquivo);
    QCoro::Task<void> _apagar(QJsonObject arquivo);

private:
    void _redesenhar();
    void _mostrarEnvio();
    QWidget* _linha(const QJsonObject& arquivo, bool admin);

    OdApi& m_api;
    std::shared_ptr<OdSeletorArquivo> m_seletor;
    bool m_carregando = true;
    // Loads may overlap (refresh, changes): only the newest one started is applied.
    quint64 m_ultimaCarga = 0;
    QJsonArray m_arquivos;
    std::optional<double> m_progresso;
    QString m_nomeEnvio;

    QProgressBar* m_indicador;
    QPushButton* m_botaoEnviar;
    QWidget* m_envio;
    QLabel* m_textoEnvio;
    QProgressBar* m_barraEnvio;
    QVBoxLayout* m_lista;
};
