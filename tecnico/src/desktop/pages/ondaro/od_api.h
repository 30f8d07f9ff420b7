#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/pages/ondaro/od_config.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one error the console's pages show to the technician.
class OdErro final : public std::exception {
public:
    OdErro(int codigo, QString mensagem);
    const char* what() const noexcept override { return m_what.constData(); }

    int codigo;        // HTTP status; 0 when no usable reply arrived or an upload failed locally
    QString mensagem;  // the text shown to the technician

private:
    QByteArray m_what;
};

// A decoded reply with the bytes it came from, for readers that need what a JSON value loses
// (the order of an object's keys).
struct OdResposta {
    QJsonValue valor;
    QByteArray texto;
};

// The console's only road to the support server: JSON requests under "/api/" with the logged-in
// technician's bearer token, login and its restore from "sessao.json", the report download and
// the streamed upload of library files. One per process, kept in the main window's registry
// (odApiOf); tests make their own. Several requests may be in flight at once; none is retried.
class OdApi final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdApi)

public:
    explicit OdApi(OdOpcoes opcoes, QObject* parent = nullptr);
    ~OdApi() override;

    const QString& base() const { return m_opcoes.base; }
    const std::optional<QString>& token() const { return m_token; }
    // The logged-in technician's record from GET "/api/eu"; empty while logged out.
    const QJsonObject& eu() const { return m_eu; }
    const OdOpcoes& opcoes() const { return m_opcoes; }
    QString arquivoSessao() const;

    // Each yields the decoded JSON reply, nothing for an empty body, or throws OdErro.
    // The path is appended to the base unchanged and may hold a query.
    QCoro::Task<std::optional<QJsonValue>> get(QString caminho);
    // As `get`, with the reply's bytes.
    QCoro::Task<std::optional<OdResposta>> getComTexto(QString caminho);
    // Without a body "{}" is sent.
    QCoro::Task<std::optional<QJsonValue>> post(QString caminho, std::optional<QJsonObject> corpo = std::nullopt);
    QCoro::Task<std::optional<QJsonValue>> patch(QString caminho, QJsonObject corpo);
    // DELETE, always with the body "{}".
    QCoro::Task<std::optional<QJsonValue>> del(QString caminho);

    // Logs in and keeps the login in the session file; throws OdErro and holds no token on failure.
    QCoro::Task<void> login(QString usuario, QString senha);
    // True when the kept login is for this base and the server still accepts it. The session
    // file stays whatever happens.
    QCoro::Task<bool> restaurar();
    // Logs out here only (nothing is sent) and removes the session file.
    void sair();

    QString nome() const;
    bool admin() const;

    // Writes the attendance's report into a new private file and yields its path. An error
    // status throws OdErro; a transport failure, time-out or write failure throws what it is.
    QCoro::Task<QString> baixarRelatorio(qint64 sessaoId);
    // Streams a file to the library; progress gets sent / total (1 for an empty file).
    QCoro::Task<std::optional<QJsonValue>> enviarArquivo(QString caminhoArquivo, QString nome, QString categoria,
                                                         QString descricao, std::function<void(double)> progresso);

private:
    struct Troca;
    // Sends what `enviar` makes and waits for the reply; `limite` bounds the whole exchange, or
    // with `soCabecalhos` only the wait for the reply's headers; zero: no limit.
    QCoro::Task<Troca> _trocar(std::function<QNetworkReply*()> enviar, std::chrono::milliseconds limite,
                               bool soCabecalhos);
    QCoro::Task<std::optional<OdResposta>> _json(QByteArray metodo, QString caminho, std::optional<QByteArray> corpo,
                                                 std::chrono::milliseconds limite, bool soCabecalhos);
    QCoro::Task<std::optional<QJsonValue>> _enviar(QByteArray metodo, QString caminho,
                                                   std::optional<QJsonObject> corpo);
    // The URL and the headers of every request: the content type, the token while one is held.
    QNetworkRequest _pedido(const QString& caminho, const QByteArray& tipo) const;
    // A path holding a "." or ".." segment would reach another path: refused with an OdErro.
    void _exigirCaminhoProprio(const QString& caminho) const;
    std::optional<QJsonValue> _tratar(const Troca& troca);
    OdErro _semConexao() const;
    void _exigirBaseSegura() const;

    OdOpcoes m_opcoes;
    std::optional<QString> m_token;
    QJsonObject m_eu;
    std::unique_ptr<QNetworkAccessManager> m_rede;
    QSet<QNetworkReply*> m_emCurso;
};

// The text of an error reply: "detail", else "erro"; a text as it is, a list joined with "; "
// (an object's "msg" for each entry that has one), anything else "Erro <status>".
QString odMensagemErro(int status, const QByteArray& corpo);

class WindowContext;

// The console's client of a window, made with the program's own settings when the console is
// first built and kept in the window's registry for the window's life; only the main window has
// a console, so there is one per process.
OdApi& odApiOf(WindowContext& ctx);
