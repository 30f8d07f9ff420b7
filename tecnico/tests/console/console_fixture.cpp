/*
 * Builds the shared ground for console tests and gives them helpers to read widgets. SetUp starts
 * the fake with two logins and makes a client on options that point at the fake and at a temporary
 * folder. It then shows the host with its dialog layer. TearDown releases the host and the client
 * before stopping the fake. The request helpers filter the fake's log of received requests, and
 * the text helpers walk a widget tree, collecting the visible labels, buttons and line edits
 * either as stored or as a person reads them.
 */
#include "console_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>

#include "shown_text.h"
#include "wait_for.h"

using namespace std::chrono_literals;

namespace console {

void ConsoleFixture::SetUp()
{
    // Fails early when the temporary folder could not be made, since the session and report
    // folders live inside it.
    ASSERT_TRUE(m_pastas.isValid());
    fake_suporte::Opcoes o;
    o.logins = {{kAdmin, kSenhaAdmin, true}, {kTecnico, kSenhaTecnico, false}};
    fake = std::make_unique<fake_suporte::Servidor>(o);
    fake->start();
    api = novaApi(opcoes());
    host = std::make_unique<OdAreaMensagens>();
    // Notices here last only fractions of a second, so they come and go within a test.
    host->setDuracoes(300ms, 600ms);
    dialogos = new OdDialogos(host.get());
    host->resize(900, 640);
    host->show();
}

void ConsoleFixture::TearDown()
{
    // Host before client, because pages in the host use the client. The fake stops last.
    host.reset();
    api.reset();
    fake->stop();
}

OdOpcoes ConsoleFixture::opcoes() const
{
    OdOpcoes o;
    o.base = QString::fromStdString(fake->base());
    o.pastaSessao = pastaSessao();
    o.pastaRelatorios = pastaRelatorios();
    // Two-second limits keep a request that the fake delays or never answers from stalling a test
    // for long.
    o.limites.get = 2s;
    o.limites.envio = 2s;
    o.limites.relatorio = 2s;
    return o;
}

std::unique_ptr<OdApi> ConsoleFixture::novaApi(OdOpcoes o) const
{
    return std::make_unique<OdApi>(std::move(o));
}

void ConsoleFixture::entrar(const char* usuario, const char* senha)
{
    testsupport::waitForTask(api->login(QString::fromUtf8(usuario), QString::fromUtf8(senha)));
    ASSERT_TRUE(api->token().has_value());
}

std::vector<fake_suporte::Recebido> ConsoleFixture::recebidos(const std::string& metodo, const std::string& prefixo) const
{
    std::vector<fake_suporte::Recebido> filtrados;
    for (auto& r : fake->recebidos()) {
        // rfind starting at position 0 can only match at the start of the string, so this is a
        // prefix test on the raw path.
        if (r.metodo == metodo && r.caminho.rfind(prefixo, 0) == 0) {
            filtrados.push_back(std::move(r));
        }
    }
    return filtrados;
}

fake_suporte::Recebido ConsoleFixture::ultimo(const std::string& metodo, const std::string& prefixo) const
{
    auto lista = recebidos(metodo, prefixo);
    if (lista.empty()) {
        ADD_FAILURE() << "the fake received no " << metodo << " " << prefixo;
        return {};
    }
    // The requests are in arrival order, so the back element is the latest one.
    return lista.back();
}

QJsonObject ConsoleFixture::corpo(const fake_suporte::Recebido& r)
{
    // A body that does not parse as a JSON object gives an empty object.
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.corpo)).object();
}

QString lido(const QString& texto, Qt::TextFormat formato)
{
    return testsupport::shownText(texto, formato);
}

namespace {

// A button's text, or a label's that names a field, as it reads: a single "&" marks the shortcut
// and is not shown, "&&" shows one.
QString semAtalho(const QString& texto)
{
    QString lido;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        // An ampersand is dropped and the character after it is kept as it is, so "&&" gives one
        // "&" and a lone trailing "&" ends the text. For example, "Sa&ir" reads "Sair" and "A &&
        // B" reads "A & B".
        if (texto.at(i) == u'&' && ++i >= texto.size()) {
            break;
        }
        lido += texto.at(i);
    }
    return lido;
}

// The texts of the visible labels, buttons and fields, as stored or as a person reads them.
QStringList textos(const QWidget* raiz, bool comoLidos)
{
    QStringList lista;
    if (!raiz) {
        return lista;
    }
    // findChildren walks the whole tree, so nested widgets count too; hidden ones are skipped.
    for (const QWidget* w : raiz->findChildren<QWidget*>()) {
        if (!w->isVisible()) {
            continue;
        }
        if (const auto* l = qobject_cast<const QLabel*>(w)) {
            if (!comoLidos) {
                lista << l->text();
            } else {
                const QString texto = lido(l->text(), l->textFormat());
                // The text is first rendered from its format, and only a label with a buddy shows
                // a shortcut, so only then is its ampersand dropped.
                lista << (l->buddy() ? semAtalho(texto) : texto);
            }
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            // A button's text always treats "&" as a shortcut mark when it is read.
            lista << (comoLidos ? semAtalho(b->text()) : b->text());
        } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
            // A field's text is the same in both modes.
            lista << e->text();
        }
    }
    return lista;
}

} // namespace

QStringList textosVisiveis(const QWidget* raiz)
{
    return textos(raiz, false);
}

QStringList textosLidos(const QWidget* raiz)
{
    return textos(raiz, true);
}

QPushButton* botao(const QWidget* raiz, const QString& texto)
{
    if (!raiz) {
        return nullptr;
    }
    for (auto* b : raiz->findChildren<QPushButton*>()) {
        // Compares the stored text, so any shortcut ampersand must be part of texto.
        if (b->isVisible() && b->text() == texto) {
            return b;
        }
    }
    return nullptr;
}

void mostrarPendentes()
{
    // Queued calls only: a deferred delete delivered here would pull a widget from under a
    // caller that has just found it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace console
