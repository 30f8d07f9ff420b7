/*
 * Converts the four server settings between their record, a reversed base64 export text and the
 * engine's options, and validates and saves them. setServerConfig normalises the values, mirrors
 * them into the page, has the engine test the ID and relay servers, checks the API scheme, then
 * writes the options one by one and logs out of a changed API server. importConfig decodes
 * clipboard text and starts saveImported unawaited, which reports the outcome through a toast.
 */
#include "common/server_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

#include "common/common_log.h"
#include "common/launcher.h"
#include "common/outside_text.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

const QLatin1String kHost("host");
const QLatin1String kRelay("relay");
const QLatin1String kApi("api");
const QLatin1String kKey("key");

// A JSON string literal, escaped as the JSON writer escapes it.
QByteArray jsonString(const QString& s)
{
    // Wrapping the text in a one-element array and cutting off the brackets leaves its quoted,
    // escaped form: ["a"] becomes "a".
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A parse error or a top-level array gives nothing, which makes decode fall back to reading an
    // export text.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

QString field(const QJsonObject& o, QLatin1String name)
{
    const QJsonValue v = o.value(name);
    // Absent and null keys both read as empty; a number or any other non-text throws and ends the
    // decode.
    if (v.isUndefined() || v.isNull()) {
        return {};
    }
    if (!v.isString()) {
        throw ServerConfigError(QStringLiteral("the value of \"%1\" is not a text").arg(name).toStdString());
    }
    return v.toString();
}

// Trimmed, and one final "/" taken off.
QString normaliseAddress(const QString& address)
{
    QString out = address.trimmed();
    if (out.endsWith(QLatin1Char('/'))) {
        out.chop(1);
    }
    return out;
}

void setText(const QPointer<ObservableText>& target, const QString& text)
{
    // The target is a weak pointer; a page already gone just drops the text.
    if (target) {
        target->setValue(text);
    }
}

// The engine's verdict on a server address, translated; empty means valid.
QCoro::Task<QString> testServer(QPointer<WindowContext> ctx, QString server)
{
    const QString reply = co_await ctx->engine().mainTestIfValidServer(server, true);
    // An empty reply means valid; if the window closed meanwhile the reply is returned
    // untranslated, as translation needs the context.
    if (!ctx || reply.isEmpty()) {
        co_return reply;
    }
    co_return translate(*ctx, reply);
}

QCoro::Task<void> saveImported(QPointer<WindowContext> ctx, std::optional<ServerConfigControllers> controllers,
                               ServerConfigErrorTexts errorTexts, ServerConfig config, ToastNotifier notify,
                               ServerConfigAccount account)
{
    QString message;
    try {
        // Waits for the whole save; any exception, an engine error included, is logged and becomes
        // the "Failed" toast.
        const bool saved = co_await setServerConfig(*ctx, std::move(controllers), errorTexts, std::move(config),
                                                    std::move(account));
        message = saved ? QStringLiteral("Import server configuration successfully")
                        : QStringLiteral("Invalid server configuration");
    } catch (const std::exception& e) {
        qCWarning(lcCommon).noquote() << QStringLiteral("Failed to save the imported server configuration: ")
                + QString::fromUtf8(e.what());
        message = QStringLiteral("Failed");
    }
    if (ctx) {
        notify(translate(*ctx, message));
    }
}

} // namespace

ServerConfig::ServerConfig(const QString& idServer, const QString& relayServer, const QString& apiServer,
                           const QString& key)
    : idServer(idServer.trimmed())
    , relayServer(relayServer.trimmed())
    , apiServer(apiServer.trimmed())
    , key(key.trimmed())
{
}

QString ServerConfig::encode() const
{
    // Written by hand: the JSON writer sorts keys, and the order is part of the format.
    const QByteArray json = "{\"host\":" + jsonString(idServer.trimmed()) + ",\"relay\":"
        + jsonString(relayServer.trimmed()) + ",\"api\":" + jsonString(apiServer.trimmed())
        + ",\"key\":" + jsonString(key.trimmed()) + "}";
    // The padding is kept and the whole text then reversed, so any "=" padding ends up at its
    // start.
    QString text = QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
    std::reverse(text.begin(), text.end());
    return text;
}

ServerConfig ServerConfig::decode(const QString& text)
{
    std::optional<QJsonObject> object = parseObject(text.toUtf8());
    if (!object) {
        // Undoing encode: reverse, map the URL-safe alphabet to the standard one so both are
        // accepted, and drop padding to count the real characters.
        QByteArray base64 = text.toLatin1();
        std::reverse(base64.begin(), base64.end());
        base64.replace('-', '+').replace('_', '/');
        while (base64.endsWith('=')) {
            base64.chop(1);
        }
        // A length of 1 mod 4, such as 5, cannot come from base64; lengths of 2 or 3 mod 4 are
        // padded back to a multiple of 4.
        if (base64.isEmpty() || base64.size() % 4 == 1) {
            throw ServerConfigError("the text is neither a JSON object nor an export text");
        }
        while (base64.size() % 4 != 0) {
            base64.append('=');
        }
        // With AbortOnBase64DecodingErrors a character outside the alphabet fails the decode
        // instead of being skipped.
        const auto decoded = QByteArray::fromBase64Encoding(
            base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            throw ServerConfigError("the text is neither a JSON object nor an export text");
        }
        // Malformed UTF-8 becomes replacement characters.
        object = parseObject(QString::fromUtf8(*decoded).toUtf8());
        if (!object) {
            throw ServerConfigError("the export text does not hold a JSON object");
        }
    }
    ServerConfig c;
    c.idServer = field(*object, kHost);
    c.relayServer = field(*object, kRelay);
    c.apiServer = field(*object, kApi);
    c.key = field(*object, kKey);
    return c;
}

ServerConfig ServerConfig::fromOptions(const QJsonObject& options)
{
    ServerConfig c;
    // toString gives an empty text for a missing or non-text option.
    c.idServer = options.value(QLatin1String("custom-rendezvous-server")).toString();
    c.relayServer = options.value(QLatin1String("relay-server")).toString();
    c.apiServer = options.value(QLatin1String("api-server")).toString();
    c.key = options.value(QLatin1String("key")).toString();
    return c;
}

QCoro::Task<bool> setServerConfig(WindowContext& context, std::optional<ServerConfigControllers> controllers,
                                  ServerConfigErrorTexts errorTexts, ServerConfig config, ServerConfigAccount account)
{
    QPointer<WindowContext> ctx(&context);
    // Normalised first, so the fields, the tests and the written options all see the same values.
    config.idServer = normaliseAddress(config.idServer);
    config.relayServer = normaliseAddress(config.relayServer);
    config.apiServer = normaliseAddress(config.apiServer);
    config.key = config.key.trimmed();
    if (controllers) {
        const QString values[] = {config.idServer, config.relayServer, config.apiServer, config.key};
        for (size_t i = 0; i < controllers->size(); ++i) {
            setText((*controllers)[i], values[i]);
        }
    }
    // The texts speak of this attempt only.
    for (const auto& e : errorTexts) {
        setText(e, QString());
    }

    // Only the ID and relay servers go to the engine, in that order; an empty one is skipped and
    // the first failure stops, leaving the later error texts cleared.
    const QString* servers[] = {&config.idServer, &config.relayServer};
    for (size_t i = 0; i < 2; ++i) {
        if (servers[i]->isEmpty()) {
            continue;
        }
        const QString error = co_await testServer(ctx, *servers[i]);
        setText(errorTexts[i], error);
        // A window closed during the test also ends the save as not saved.
        if (!error.isEmpty() || !ctx) {
            co_return false;
        }
    }
    if (!config.apiServer.isEmpty() && !config.apiServer.startsWith(QLatin1String("http://"))
        && !config.apiServer.startsWith(QLatin1String("https://"))) {
        setText(errorTexts[2], translate(*ctx, QStringLiteral("API Server")) + QStringLiteral(": ")
                    + translate(*ctx, QStringLiteral("invalid_http")));
        co_return false;
    }

    // The engine's API server is read before and after the writes, and those two answers, not the
    // api-server field, decide the log-out.
    const QString oldApiServer = co_await ctx->engine().mainGetApiServer();
    const std::pair<const char*, const QString*> writes[] = {
        {"custom-rendezvous-server", &config.idServer},
        {"relay-server", &config.relayServer},
        {"api-server", &config.apiServer},
        {"key", &config.key},
    };
    // Each option is written and awaited in turn, the window checked before each; a window closed
    // midway leaves only the earlier ones written.
    for (const auto& [option, value] : writes) {
        if (!ctx) {
            co_return false;
        }
        co_await ctx->engine().mainSetOption(QString::fromLatin1(option), *value);
    }
    if (!ctx) {
        co_return false;
    }
    const QString newApiServer = co_await ctx->engine().mainGetApiServer();
    // Log out only when an old server existed, it changed, someone is logged in and both callbacks
    // are set; userName is tested before it is called.
    if (!oldApiServer.isEmpty() && oldApiServer != newApiServer && account.userName && !account.userName().isEmpty()
        && account.logOut) {
        co_await account.logOut(oldApiServer);
    }
    co_return true;
}

std::optional<ServerConfig> importConfig(WindowContext& ctx, std::optional<ServerConfigControllers> controllers,
                                         ServerConfigErrorTexts errorTexts, const std::optional<QString>& text,
                                         ToastNotifier notify, ServerConfigAccount account)
{
    // A missing text counts as empty and gives the "Clipboard is empty" toast.
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        notify(translate(ctx, QStringLiteral("Clipboard is empty")));
        return std::nullopt;
    }
    ServerConfig config;
    try {
        config = ServerConfig::decode(trimmed);
    } catch (const ServerConfigError& e) {
        qCDebug(lcCommon).noquote() << QStringLiteral("Failed to decode the server configuration: ")
                + QString::fromUtf8(e.what());
        notify(translate(ctx, QStringLiteral("Invalid server configuration")));
        return std::nullopt;
    }
    // The server's test refuses a host holding a control or a mark that reorders the text; the
    // API server and the key are not tested there, yet would show one address and hold another.
    if (config.idServer.trimmed().isEmpty() || holdsMarks(config.apiServer.trimmed())
        || holdsMarks(config.key.trimmed())) {
        notify(translate(ctx, QStringLiteral("Invalid server configuration")));
        return config;
    }
    // Not awaited: the record is returned at once while the save goes on, and its toast tells how
    // it ended.
    saveImported(QPointer<WindowContext>(&ctx), std::move(controllers), errorTexts, config, std::move(notify),
                 std::move(account));
    return config;
}

bool shouldWarnApiServer(const QString& address)
{
    // StrictMode rejects malformed addresses; an invalid URL or one without a host never warns.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    static const QStringList local{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    return url.scheme() == QLatin1String("http") && !local.contains(url.host());
}

QString resolveApiServer(WindowContext& ctx, const QString& apiServer, const QString& idServer)
{
    const QJsonArray fields{apiServer.trimmed(), idServer.trimmed()};
    // The engine takes a "resolve-api-server:" command holding a JSON array of the two trimmed
    // addresses and answers with a JSON object holding error or url.
    const QString answer = ctx.engine().mainGetCommonSync(
        QStringLiteral("resolve-api-server:") + QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
    // An answer that does not parse gives an empty object, and so an empty text.
    const QJsonObject o = QJsonDocument::fromJson(answer.toUtf8()).object();
    if (o.contains(QLatin1String("error"))) {
        throw ServerConfigError(
            (QStringLiteral("Failed to resolve API server: ") + o.value(QLatin1String("error")).toString()).toStdString());
    }
    return o.value(QLatin1String("url")).toString();
}

void exportServerConfig(WindowContext& ctx, const ServerConfig& config, const ToastNotifier& notify)
{
    const QString text = config.encode();
    qCDebug(lcCommon).noquote() << QStringLiteral("ServerConfig export: ") + text;
    Clipboard::of(ctx).setText(text);
    notify(translate(ctx, QStringLiteral("Export server configuration successfully")));
}
