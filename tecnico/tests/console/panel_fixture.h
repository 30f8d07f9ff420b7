// The logged-in panel, offscreen against the fake: the fixture opens it in the tab's host, records
// what it asks of the other pages and of `connect`, and seeds the fake's desk.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/window_context.h"
#include "console_fixture.h"
#include "desktop/pages/ondaro/od_entrada.h"
#include "desktop/pages/ondaro/od_principal.h"

class QComboBox;
class QLineEdit;
class QToolButton;

namespace console {

// Faults for the next request of that method whose raw path starts with the prefix: answered
// with this body (200 unless a status is given), refused with a status and a "detail" text, or
// answered late.
fake_suporte::FalhaRota resposta(const std::string& metodo, const std::string& prefixo, const std::string& corpo,
                                 fake_suporte::CorpoFalha tipo = fake_suporte::CorpoFalha::Json, int status = 0);
fake_suporte::FalhaRota recusa(const std::string& metodo, const std::string& prefixo, int status, const std::string& texto);
fake_suporte::FalhaRota demora(const std::string& metodo, const std::string& prefixo, std::chrono::milliseconds atraso);

class PanelFixture : public ConsoleFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Logs in and shows the panel; returns once its first reload has finished. Ticks are an hour
    // apart unless a test asks for others.
    OdPrincipal* abrir(const char* usuario = kAdmin, const char* senha = kSenhaAdmin,
                       std::chrono::milliseconds intervalo = std::chrono::hours(1));
    // Until the panel has no reload running.
    bool ocioso(int prazoMs = 5000) const;

    // The pages it made, and what `connect` was asked.
    struct Atendimento {
        qint64 id;
        std::function<void()> aoVoltar;
    };
    std::vector<Atendimento> atendimentos;
    std::function<void(qint64)> aoAbrirSessao;
    struct Conexao {
        QString id;
        std::optional<QString> senha;
    };
    std::vector<Conexao> conexoes;
    int saidas = 0;

    // The scene.
    fake_suporte::Computador computador(const std::string& nome, std::optional<std::int64_t> grupo,
                                        const std::string& talvorenId = "");
    // A POST as the computer's agent; the reply's status.
    int agente(const fake_suporte::Computador& c, const std::string& caminho, const std::string& corpo);
    // A heartbeat as the computer's agent sends it: the computer is online for 15 s of the desk's clock.
    void batimento(const fake_suporte::Computador& c);
    // A technician's attendance on the computer, opened through the API.
    qint64 sessao(std::int64_t equipamentoId, const QString& os = {});
    // Continuous access requested and accepted by the customer, so it is active with a password.
    void continuoAtivo(const fake_suporte::Computador& c, const QString& modo);
    // The desk as the fake holds it.
    QJsonObject estado() const;
    // GET requests of that path so far.
    std::size_t gets(const std::string& prefixo) const { return recebidos("GET", prefixo).size(); }

    // The panel's sidebar entry with that title, visible; null when there is none.
    OdEntrada* entrada(const QString& titulo) const;
    void clicar(QWidget* w) const;
    // The card of that computer, or null.
    QWidget* cartao(std::int64_t equipamentoId) const;
    // A visible icon button with that tooltip under `raiz`.
    static QToolButton* icone(const QWidget* raiz, const QString& dica);
    // The dialog on screen, once there is one; null after the deadline.
    QWidget* dialogo() const;
    // Clicks the button of the open dialog that has that text.
    void responder(const QString& botao) const;
    // The "Mais" menu of a card, opened.
    QWidget* menuMais(std::int64_t equipamentoId) const;
    // A field of the open dialog by its key, and typing into it over what it held.
    QLineEdit* campo(const QString& chave) const;
    static void escrever(QLineEdit* campo, const QString& texto);
    QComboBox* escolha(const QString& chave) const;

    std::unique_ptr<WindowContext> contexto;
    QPointer<OdPrincipal> painel;

private:
    int m_hosts = 0;
};

} // namespace console
