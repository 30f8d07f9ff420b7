// The four server settings of the remote-desktop function, their export text, and the
// validation and saving that the server settings dialog and the import share.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

#include "common/observable.h"

class WindowContext;

class ServerConfig final {
public:
    QString idServer;
    QString relayServer;
    QString apiServer;
    QString key;

    ServerConfig() = default;
    // From the four values, each trimmed.
    ServerConfig(const QString& idServer, const QString& relayServer, const QString& apiServer, const QString& key);

    // Compact JSON {"host", "relay", "api", "key"} in that order, URL-safe base64 with "="
    // padding, characters reversed.
    QString encode() const;
    // A plain JSON object, or an export text (either base64 alphabet, padding optional,
    // malformed UTF-8 replaced); values as they stand. Throws ServerConfigError otherwise.
    static ServerConfig decode(const QString& text);
    // From all server options (main_get_options, decoded); absent keys give empty texts.
    static ServerConfig fromOptions(const QJsonObject& options);

    bool operator==(const ServerConfig&) const = default;
};

class ServerConfigError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings page's four fields: ID server, relay server, API server, key.
using ServerConfigControllers = std::array<QPointer<ObservableText>, 4>;
// The error texts under the ID, relay and API fields.
using ServerConfigErrorTexts = std::array<QPointer<ObservableText>, 3>;

// What saving needs of the account model: who is logged in (empty: nobody) and a log-out
// against a given API server.
struct ServerConfigAccount {
    std::function<QString()> userName;
    std::function<QCoro::Task<void>(QString apiServer)> logOut;
};

// Shows a short, already translated message to the user.
using ToastNotifier = std::function<void(const QString& text)>;

// Normalises the four values (trims; one trailing "/" off each address), shows them in the
// controllers when given, tests the ID server, the relay server and the API scheme, filling
// the error texts, and writes nothing unless all pass. Then writes the four server options
// in order, each awaited, and logs the user out of the old API server when the effective one
// changed. True means saved; an engine error ends it with that error.
QCoro::Task<bool> setServerConfig(WindowContext& ctx, std::optional<ServerConfigControllers> controllers,
                                  ServerConfigErrorTexts errorTexts, ServerConfig config, ServerConfigAccount account);

// Imports an export text from the clipboard: the decoded record, or nothing when the text is
// empty or does not decode. A record without ID server, or whose API server or key holds a
// control character, a line break or a mark that reorders the text, is returned unsaved;
// otherwise saving starts without waiting and the toast tells how it ended.
std::optional<ServerConfig> importConfig(WindowContext& ctx, std::optional<ServerConfigControllers> controllers,
                                         ServerConfigErrorTexts errorTexts, const std::optional<QString>& text,
                                         ToastNotifier notify, ServerConfigAccount account);

// Whether an API server address would be reached over plain http on another host than this one.
bool shouldWarnApiServer(const QString& address);
// The API server the engine would use for the two fields (each trimmed); throws
// ServerConfigError("Failed to resolve API server: <error>") when the engine reports one.
QString resolveApiServer(WindowContext& ctx, const QString& apiServer, const QString& idServer);

// The export button: logs the export text, puts it on the window's clipboard and says so.
void exportServerConfig(WindowContext& ctx, const ServerConfig& config, const ToastNotifier& notify);
