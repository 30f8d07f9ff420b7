#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class OdApi;
class OdAreaMensagens;
class OdDialogos;
class QProgressBar;

// The root of the support desk console, the "Atendimentos" tab: restores the kept login, then
// shows the login card or, while a token is held, the logged-in content, all inside one message
// area and one dialog layer for the whole tab. Kept alive while its tab is hidden.
class OndaroPainelPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OndaroPainelPage)

public:
    // Makes the logged-in content; `aoSair` logs out and brings the login card back.
    using FabricaPrincipal = std::function<QWidget*(OdApi& api, std::function<void()> aoSair)>;

    // Without a factory the logged-in content is the console's own.
    explicit OndaroPainelPage(OdApi& api, QWidget* parent = nullptr, FabricaPrincipal fabrica = {});

    bool carregando() const { return m_carregando; }
    OdApi& api() const { return m_api; }
    OdAreaMensagens* areaMensagens() const { return m_area; }
    OdDialogos* dialogos() const { return m_dialogos; }
    // What the page shows now: the progress indicator, the login card or the logged-in content.
    QWidget* conteudoAtual() const;

    // Decides the content again: the token alone chooses between login and logged-in content.
    void reconstruir();

private:
    enum class Tela { Carregando, Login, Principal };

    QCoro::Task<void> iniciar();
    void aoSair();

    OdApi& m_api;
    FabricaPrincipal m_fabrica;
    bool m_carregando = true;
    Tela m_tela = Tela::Carregando;
    QWidget* m_progresso;
    OdAreaMensagens* m_area;
    OdDialogos* m_dialogos;
};
