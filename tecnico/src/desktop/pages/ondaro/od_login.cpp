/*
 * Builds the technician's login card and runs the login. The constructor centres a fixed-width
 * card holding the product line, user and password fields, a hidden error line, the Entrar button
 * and the server address. _entrar marks the card busy, awaits OdApi::login, and calls aoEntrar on
 * success or keeps the server's message on refusal. atualizar copies m_ocupado and m_erro into the
 * error line and the button. The widget may be gone when the await resumes, so every step after it
 * checks a QPointer first.
 */
#include "desktop/pages/ondaro/od_login.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "common/outside_text.h"
#include "common/widgets/load_icon.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_comum.h"

OdLogin::OdLogin(OdApi& api, std::function<void()> aoEntrar, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_aoEntrar(std::move(aoEntrar))
{
    setObjectName(QStringLiteral("odLogin"));
    auto* externo = new QVBoxLayout(this);
    // Stretches above and below the card centre it vertically.
    externo->addStretch();
    auto* cartao = new QFrame(this);
    cartao->setObjectName(QStringLiteral("odLoginCartao"));
    cartao->setFrameShape(QFrame::StyledPanel);
    // A fixed width of 340; the texts inside wrap to it.
    cartao->setFixedWidth(340);
    // Centred by stretches rather than an alignment, so wrapped lines get their full height.
    auto* meio = new QHBoxLayout;
    meio->addStretch();
    meio->addWidget(cartao);
    meio->addStretch();
    externo->addLayout(meio);
    externo->addStretch();

    auto* layout = new QVBoxLayout(cartao);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);

    auto* titulo = new QHBoxLayout;
    titulo->addStretch();
    auto* produto = new QLabel(QStringLiteral("Ondaro"), cartao);
    produto->setStyleSheet(QStringLiteral("color: #E84D4D; font-size: 28px; font-weight: 800;"));
    titulo->addWidget(produto);
    titulo->addSpacing(8);
    titulo->addWidget(loadIcon(34, cartao));
    titulo->addStretch();
    layout->addLayout(titulo);

    auto* linha = new QLabel(QStringLiteral("Atendimentos – entre com o seu usuário de técnico"), cartao);
    linha->setWordWrap(true);
    linha->setAlignment(Qt::AlignHCenter);
    layout->addWidget(linha);

    auto* rotuloUsuario = new QLabel(QStringLiteral("Usuário"), cartao);
    m_usuario = new QLineEdit(cartao);
    m_usuario->setObjectName(QStringLiteral("odUsuario"));
    rotuloUsuario->setBuddy(m_usuario);
    layout->addWidget(rotuloUsuario);
    layout->addWidget(m_usuario);

    auto* rotuloSenha = new QLabel(QStringLiteral("Senha"), cartao);
    m_senha = new QLineEdit(cartao);
    m_senha->setObjectName(QStringLiteral("odSenha"));
    m_senha->setEchoMode(QLineEdit::Password);
    // Sets the character drawn for each hidden password letter.
    m_senha->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    rotuloSenha->setBuddy(m_senha);
    layout->addWidget(rotuloSenha);
    layout->addWidget(m_senha);

    m_rotuloErro = new QLabel(cartao);
    m_rotuloErro->setObjectName(QStringLiteral("odLoginErro"));
    m_rotuloErro->setTextFormat(Qt::PlainText);
    m_rotuloErro->setWordWrap(true);
    m_rotuloErro->setStyleSheet(QStringLiteral("color: #E84D4D;"));
    // The error line stays hidden until atualizar finds a message.
    layout->addWidget(m_rotuloErro);

    m_entrar = new QPushButton(cartao);
    m_entrar->setObjectName(QStringLiteral("odEntrar"));
    // As default button, Enter in the user field also signs in.
    m_entrar->setDefault(true);
    layout->addWidget(m_entrar);

    // Shows which server the login will go to, as given by m_api.base().
    auto* servidor = odDica(QStringLiteral("Servidor: ") + m_api.base(), 11, cartao);
    servidor->setObjectName(QStringLiteral("odServidor"));
    servidor->setWordWrap(true);
    layout->addWidget(servidor);

    // Both paths start the same coroutine; its returned task is not kept.
    connect(m_entrar, &QPushButton::clicked, this, [this] { _entrar(); });
    connect(m_senha, &QLineEdit::returnPressed, this, [this] { _entrar(); });
    // Sets the first state: an idle "Entrar" button and no error line.
    atualizar();
}

void OdLogin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the card comes up (its tab selected, a logout), typing goes to the user name;
    // a window coming back from the system keeps the field the user was in.
    if (!event->spontaneous()) {
        m_usuario->setFocus(Qt::OtherFocusReason);
    }
}

void OdLogin::atualizar()
{
    // The message may come from the server, so it goes through outsideText, allowing several
    // lines, and is never shown as markup.
    m_rotuloErro->setText(outsideText(m_erro, TextLines::many));
    m_rotuloErro->setVisible(!m_erro.isEmpty());
    m_entrar->setText(m_ocupado ? QStringLiteral("Entrando…") : QStringLiteral("Entrar"));
    // The button stays disabled for the whole login, so a click cannot start a second one.
    m_entrar->setEnabled(!m_ocupado);
}

QCoro::Task<void> OdLogin::_entrar()
{
    // Enter in the password field while a login runs starts no second one.
    if (m_ocupado) {
        co_return;
    }
    // The card can be destroyed while the login is awaited; the guard turns null when that
    // happens.
    QPointer<OdLogin> guarda(this);
    // The old error is cleared and the button disabled before the request is sent.
    m_ocupado = true;
    m_erro.clear();
    atualizar();
    try {
        // Surrounding spaces are stripped from the user name only; the password is sent exactly as
        // typed.
        co_await m_api.login(m_usuario->text().trimmed(), m_senha->text());
        if (guarda) {
            m_aoEntrar();
        }
    } catch (const OdErro& e) {
        if (guarda) {
            // The refusal text is shown by the atualizar call below.
            m_erro = e.mensagem;
        }
    } catch (const std::exception&) {
        // Only the server's own refusals are shown.
    }
    // Busy is cleared after success too, so the card is ready again after a later logout.
    if (guarda) {
        m_ocupado = false;
        atualizar();
    }
}
