/*
 * Hosts the console tab as a stacked layout with a busy indicator and a message area, plus a
 * dialog layer above both. The constructor shows the indicator and starts iniciar, which waits for
 * the API's login restore and then calls reconstruir. reconstruir picks the screen from the
 * loading flag and the token, and rebuilds only when that screen changes. It puts a login card or
 * the factory's logged-in widget into the message area, and their callbacks lead back to
 * reconstruir, or through aoSair to a logout followed by reconstruir.
 */
#include "desktop/pages/ondaro/od_painel_page.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_area.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_login.h"
#include "desktop/pages/ondaro/od_principal.h"

OndaroPainelPage::OndaroPainelPage(OdApi& api, QWidget* parent, FabricaPrincipal fabrica)
    : QWidget(parent)
    , m_api(api)
    , m_fabrica(std::move(fabrica))
{
    setObjectName(QStringLiteral("OndaroPainelPage"));
    // An empty factory falls back to OdPrincipal, built with the API and the logout callback.
    if (!m_fabrica) {
        m_fabrica = [](OdApi& a, std::function<void()> sair) -> QWidget* { return new OdPrincipal(a, std::move(sair)); };
    }
    auto* pilha = new QStackedLayout(this);

    auto* espera = new QWidget(this);
    auto* centro = new QVBoxLayout(espera);
    auto* progresso = new QProgressBar(espera);
    progresso->setObjectName(QStringLiteral("odCarregando"));
    progresso->setRange(0, 0);  // busy: no known end
    progresso->setTextVisible(false);
    progresso->setFixedWidth(160);
    centro->addStretch();
    centro->addWidget(progresso, 0, Qt::AlignHCenter);
    centro->addStretch();
    m_progresso = espera;
    pilha->addWidget(espera);

    m_area = new OdAreaMensagens(this);
    m_area->setAutoFillBackground(true);
    m_area->setBackgroundRole(QPalette::Window);
    pilha->addWidget(m_area);
    pilha->setCurrentWidget(espera);

    // Over everything, so a dialog covers the whole tab.
    m_dialogos = new OdDialogos(this);

    // The coroutine starts here; the constructor returns while the restore is still pending, with
    // the busy indicator shown.
    iniciar();
}

QWidget* OndaroPainelPage::conteudoAtual() const
{
    return m_tela == Tela::Carregando ? m_progresso : m_area->conteudo();
}

QCoro::Task<void> OndaroPainelPage::iniciar()
{
    // The page can be destroyed while restaurar is awaited; the guard is then null and no member
    // is touched.
    QPointer<OndaroPainelPage> guarda(this);
    co_await m_api.restaurar();
    if (guarda) {
        m_carregando = false;
        reconstruir();
    }
}

void OndaroPainelPage::aoSair()
{
    m_api.sair();
    reconstruir();
}

void OndaroPainelPage::reconstruir()
{
    const Tela tela = m_carregando ? Tela::Carregando : (m_api.token() ? Tela::Principal : Tela::Login);
    // Same screen as before means nothing is rebuilt, so a login callback that fires while no
    // token is held leaves the current card in place.
    if (tela == m_tela) {
        return;
    }
    m_tela = tela;
    auto* pilha = static_cast<QStackedLayout*>(layout());
    if (tela == Tela::Carregando) {
        pilha->setCurrentWidget(m_progresso);
        return;
    }
    QPointer<OndaroPainelPage> guarda(this);
    if (tela == Tela::Login) {
        // The logged-out panel's dialogs go with it: what they would send has no login any more.
        m_dialogos->fecharTodos();
        m_area->setConteudo(new OdLogin(m_api, [guarda] {
            if (guarda) {
                guarda->reconstruir();
            }
        }));
    } else {
        m_area->setConteudo(m_fabrica(m_api, [guarda] {
            if (guarda) {
                guarda->aoSair();
            }
        }));
    }
    pilha->setCurrentWidget(m_area);
    // Raised after the switch so the dialogs stay above whatever content is now shown.
    m_dialogos->raise();
}
