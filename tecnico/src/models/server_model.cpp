/*
 * Keeps one window's controlled-side state in step with the engine. A SingleFlightPoll, made only
 * in the main and connection-manager windows, drives pollStep every 500 ms. Each step mirrors the
 * connect status and, in the connection-manager window, checks the client count to show, hide or
 * close the window, then rereads the password options. The client list and the tab controller stay
 * index-aligned: readClients rebuilds both, while the event handlers patch them in place. Every
 * coroutine checks a QPointer to the model or a poll ticket after each await before writing.
 */
#include "models/server_model.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <exception>
#include <vector>

#include <QJsonArray>
#include <QJsonParseError>
#include <QLabel>
#include <QLoggingCategory>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/single_flight_poll.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/cm_window.h"
#include "utils/multi_window_manager.h"

Q_LOGGING_CATEGORY(lcServer, "ondaro.server")

using namespace std::chrono_literals;

namespace {

// The 13th empty poll in a row closes the connection-manager window.
constexpr int kZeroClientTicksToClose = 12;

// Wrapping the value in an array lets scalars be written too; the outer brackets are then cut off.
// A text "a" becomes ["a"] and then "a".
QString compactText(const QJsonValue& v)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The event's "client": the record as JSON text.
ClientPtr clientOfEvent(const QJsonObject& evt)
{
    // The record arrives as JSON text inside the event, not as a nested object. Anything else
    // throws ClientDecodeError, which the event handlers catch and log.
    const QJsonValue text = evt.value(QStringLiteral("client"));
    if (!text.isString()) {
        throw ClientDecodeError("\"client\" is not a text");
    }
    return Client::fromJsonText(text.toString().toUtf8());
}

// Until the connection-manager page gives its cards.
QWidget* placeholderCard(const Client& client)
{
    auto* card = new QLabel(client.name);
    card->setObjectName(QStringLiteral("cmCardPlaceholder"));
    // Plain text, so a client name is never read as markup.
    card->setTextFormat(Qt::PlainText);
    card->setAlignment(Qt::AlignCenter);
    return card;
}

QString generating(WindowContext& ctx)
{
    const QString key = QStringLiteral("Generating ...");
    // Any std::exception from translate falls back to the untranslated key.
    try {
        return translate(ctx, key);
    } catch (const std::exception&) {
        // A bundle made before the engine: the key itself.
        return key;
    }
}

} // namespace

ServerModel::ServerModel(WindowContext& ctx, FFI* bundle, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_serverId(generating(ctx))
    , m_serverPasswd(generating(ctx))
    , m_bundle(bundle)
    , m_tabController(ctx, DesktopTabType::cm)
{
    // Only these two windows poll. The poll is a child of the model, so it goes away with it.
    if (ctx.kind() == QLatin1String("main") || ctx.kind() == QLatin1String("cm")) {
        m_poll = new SingleFlightPoll(ctx, 500ms, [this](PollTicket t) { return pollStep(t); }, this);
    }
}

ServerModel::~ServerModel()
{
    // Stops a pending minimise so its callback never runs after the model is gone.
    cancelMinimizeTimer();
}

bool ServerModel::isCmWindow() const
{
    return m_ctx.kind() == QLatin1String("cm");
}

void ServerModel::requestShowCmWindow()
{
    runDetached(showCmWindow(m_ctx), QStringLiteral("Failed to show the connection manager: "));
}

void ServerModel::requestHideCmWindow()
{
    runDetached(hideCmWindow(m_ctx), QStringLiteral("Failed to hide the connection manager: "));
}

QString ServerModel::verificationMethod() const
{
    static const QStringList known{QStringLiteral("use-temporary-password"), QStringLiteral("use-permanent-password"),
                                   QStringLiteral("use-both-passwords")};
    // Any unknown or unread value reads as "use-both-passwords".
    return known.contains(m_verificationMethod) ? m_verificationMethod : QStringLiteral("use-both-passwords");
}

QString ServerModel::temporaryPasswordLength() const
{
    static const QStringList known{QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10")};
    return known.contains(m_temporaryPasswordLength) ? m_temporaryPasswordLength : QStringLiteral("6");
}

QCoro::Task<void> ServerModel::setVerificationMethod(QString method)
{
    // Writes the engine option only. The mirror changes when readPasswordModel next reads it,
    // normally in the next poll.
    co_await m_ctx.engine().mainSetOption(QStringLiteral("verification-method"), method);
}

QCoro::Task<void> ServerModel::setTemporaryPasswordLength(QString length)
{
    co_await m_ctx.engine().mainSetOption(QStringLiteral("temporary-password-length"), length);
}

QCoro::Task<void> ServerModel::setApproveMode(QString mode)
{
    co_await m_ctx.engine().mainSetOption(QStringLiteral("approve-mode"), mode);
}

QCoro::Task<void> ServerModel::switchAllowNumericOneTimePassword()
{
    // Toggles from the mirror, so two calls before the next read write the same value.
    co_await mainSetBoolOption(m_ctx, QStringLiteral("allow-numeric-one-time-password"), !m_allowNumericOneTimePassword);
}

QCoro::Task<void> ServerModel::pollStep(PollTicket ticket)
{
    QPointer<ServerModel> self(this);
    const QString status = co_await m_ctx.engine().mainGetConnectStatus();
    // The ticket goes invalid when the poll gives up this pass; the QPointer catches a deleted
    // model.
    if (!self || !ticket.valid()) {
        co_return;
    }
    const QJsonValue num = QJsonDocument::fromJson(status.toUtf8()).object().value(QStringLiteral("status_num"));
    // Only a whole number counts. 1.5 reads back from toInt as the default 0, fails the equality
    // and is ignored.
    if (num.isDouble() && num.toDouble() == num.toInt() && num.toInt() != m_connectStatus) {
        m_connectStatus = num.toInt();
        Q_EMIT changed();
    }
    if (isCmWindow()) {
        // Sends the list's length. An answer means the engine's count differs, and a full reread
        // follows.
        const std::optional<QString> mismatch = co_await m_ctx.engine().cmCheckClientsLength(quint64(m_clients.size()));
        if (!self || !ticket.valid()) {
            co_return;
        }
        if (mismatch) {
            qCDebug(lcServer) << "clients not match!";
            runDetached(updateClientState(), QStringLiteral("Failed to update the clients: "));
        } else if (!m_clients.isEmpty()) {
            // Any client resets the empty streak.
            m_zeroClientTicks = 0;
            if (!m_hideCm) {
                requestShowCmWindow();
            }
        } else {
            requestHideCmWindow();
            // Post-increment: the close happens when the counter goes from 12 to 13, i.e. on the
            // 13th empty poll. Later polls count past 12, so it fires once until a client resets
            // the streak.
            if (m_zeroClientTicks++ == kZeroClientTicksToClose) {
                m_ctx.stateGlobal().windowOperations().close(-1);
            }
        }
    }
    // The ticket is valid only while this model (the poll's parent) exists.
    std::function<bool()> current = [ticket] { return ticket.valid(); };
    // Rereads the password state on every pass, with the ticket as the validity test.
    co_await readPasswordModel(std::move(current));
}

QCoro::Task<void> ServerModel::updatePasswordModel()
{
    QPointer<ServerModel> self(this);
    // Not a coroutine itself. It hands over readPasswordModel's task with "model still alive" as
    // the test.
    return readPasswordModel([self] { return !self.isNull(); });
}

QCoro::Task<void> ServerModel::readPasswordModel(std::function<bool()> current)
{
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    const QString temporaryPassword = co_await engine.mainGetTemporaryPassword();
    // Each answer is checked before the next request. A pass abandoned midway writes nothing,
    // since all writes come after the last read.
    if (!current()) {
        co_return;
    }
    const QString verificationMethod = co_await engine.mainGetOption(QStringLiteral("verification-method"));
    if (!current()) {
        co_return;
    }
    const QString length = co_await engine.mainGetOption(QStringLiteral("temporary-password-length"));
    if (!current()) {
        co_return;
    }
    const QString approveMode = co_await engine.mainGetOption(QStringLiteral("approve-mode"));
    if (!current()) {
        co_return;
    }
    const bool numeric = co_await mainGetBoolOption(m_ctx, QStringLiteral("allow-numeric-one-time-password"));
    if (!current()) {
        co_return;
    }
    const bool stopped = co_await mainGetBoolOption(m_ctx, QStringLiteral("stop-service"));
    if (!current()) {
        co_return;
    }
    bool update = false;
    if (approveMode != m_approveMode) {
        m_approveMode = approveMode;
        update = true;
    }
    const QString shown = m_serverPasswd.text();
    // Uses the approve mode just stored. "-" shows whenever the service is stopped, only the
    // permanent password applies, or approval is by click.
    if (stopped || verificationMethod == QLatin1String("use-permanent-password") ||
        m_approveMode == QLatin1String("click")) {
        m_serverPasswd.setText(QStringLiteral("-"));
    } else if (!temporaryPassword.isEmpty() && temporaryPassword != m_serverPasswd.text()) {
        m_serverPasswd.setText(temporaryPassword);
    }
    // A notification follows only when the shown text differs from its value before this pass.
    update |= m_serverPasswd.text() != shown;
    if (verificationMethod != m_verificationMethod) {
        m_verificationMethod = verificationMethod;
        update = true;
    }
    // The first read only learns the length; a later change, from an unset option too, needs a
    // password of the new length.
    if (!m_lengthRead || length != m_temporaryPasswordLength) {
        // Example: a stored "6" and a read "8" request a new password and notify. On the very
        // first read, even of an unset option, nothing is regenerated and only the length is
        // stored.
        if (m_lengthRead) {
            runDetached(engine.mainUpdateTemporaryPassword(), QStringLiteral("Failed to update the temporary password: "));
        }
        update |= length != m_temporaryPasswordLength;
        m_temporaryPasswordLength = length;
        m_lengthRead = true;
    }
    if (numeric != m_allowNumericOneTimePassword) {
        m_allowNumericOneTimePassword = numeric;
        update = true;
    }
    if (update) {
        Q_EMIT changed();
    }
}

QCoro::Task<void> ServerModel::fetchID()
{
    QPointer<ServerModel> self(this);
    const QString id = co_await m_ctx.engine().mainGetMyId();
    if (self && id != m_serverId.id()) {
        m_serverId.setId(id);
        Q_EMIT changed();
    }
}

QCoro::Task<void> ServerModel::startService()
{
    QPointer<ServerModel> self(this);
    // Flag and notification come before the await, so pages show the service as started at once.
    m_serviceStarted = true;
    Q_EMIT changed();
    if (m_bundle) {
        m_bundle->ffiModel.updateEventListener(m_bundle->sessionId(), QString());
    }
    co_await m_ctx.engine().mainStartService();
    if (self) {
        runDetached(updateClientState(), QStringLiteral("Failed to update the clients: "));
    }
}

int ServerModel::indexOfClient(int connId) const
{
    // Linear search by connection id; -1 when absent.
    for (int i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i]->id == connId) {
            return i;
        }
    }
    return -1;
}

bool ServerModel::minimizeTimerPending() const
{
    return m_minimizeTimer && m_minimizeTimer->isActive();
}

void ServerModel::cancelMinimizeTimer()
{
    if (m_minimizeTimer) {
        m_minimizeTimer->cancel();
        // Dropping the handle after cancel lets minimizeTimerPending report false at once.
        m_minimizeTimer.reset();
    }
}

QCoro::Task<void> ServerModel::updateClientState()
{
    if (m_updating) {
        // Overlapping runs would rebuild the list while events append and a slow answer would
        // overwrite a newer one: the running one reads once more.
        m_updateAgain = true;
        co_return;
    }
    QPointer<ServerModel> self(this);
    m_updating = true;
    try {
        do {
            m_updateAgain = false;
            // Each pass clears m_updateAgain first, so a request arriving during this read causes
            // exactly one more pass.
            co_await readClients();
        } while (self && m_updateAgain);
    } catch (...) {
        // On failure the flag is still cleared before rethrowing, so later requests are not
        // swallowed forever.
        if (self) {
            m_updating = false;
        }
        throw;
    }
    if (self) {
        m_updating = false;
    }
}

QCoro::Task<void> ServerModel::readClients()
{
    QPointer<ServerModel> self(this);
    const QString text = co_await m_ctx.engine().cmGetClientsState();
    if (!self) {
        co_return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A reply that fails to parse or is not an array leaves the current list and tabs untouched.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a list");
        qCDebug(lcServer).noquote() << QStringLiteral("Failed to decode clientsJson: '%1', error %2").arg(text, why);
        co_return;
    }
    const qsizetype before = m_clients.size();
    // Clients and tabs are cleared together and refilled in the same order, keeping indices
    // aligned.
    clearClients();
    for (const QJsonValue& element : doc.array()) {
        try {
            if (!element.isObject()) {
                throw ClientDecodeError("not an object");
            }
            const ClientPtr client = Client::fromJson(element.toObject());
            m_clients.append(client);
            addTab(client);
        } catch (const std::exception& e) {
            qCDebug(lcServer).noquote() << QStringLiteral("Failed to decode clientJson '%1', error %2")
                                               .arg(compactText(element), QString::fromUtf8(e.what()));
        }
    }
    if (isCmWindow()) {
        if (m_clients.isEmpty()) {
            requestHideCmWindow();
        } else if (!m_hideCm) {
            requestShowCmWindow();
        }
    }
    // Only the count is compared. A list of the same length with other clients emits no
    // notification.
    if (before != m_clients.size()) {
        Q_EMIT changed();
    }
}

void ServerModel::clearClients()
{
    m_clients.clear();
    m_tabController.clear();
}

void ServerModel::addTab(const ClientPtr& client)
{
    QWidget* page = nullptr;
    // A builder registered in the window's registry takes priority; otherwise the name alone
    // shows.
    if (auto* builder = m_ctx.registry().find<CmCardBuilder>()) {
        page = builder->buildConnectionCard(client);
    } else {
        page = placeholderCard(*client);
    }
    TabInfo tab;
    tab.key = QString::number(client->id);
    tab.label = client->name;
    tab.closable = false;
    tab.page = page;
    m_tabController.add(std::move(tab));
    QPointer<ServerModel> self(this);
    // Deferred to the next turn of the clock. The window rises only if the model still exists and
    // is not meant to stay hidden.
    m_ctx.clock().singleShot(0, [self] {
        if (self && !self->m_hideCm) {
            windowOnTop(self->m_ctx);
        }
    });
    if (client->authorized) {
        // Each new authorised tab restarts the 3000 ms countdown, so only the last one minimises
        // the window.
        cancelMinimizeTimer();
        m_minimizeTimer = m_ctx.clock().singleShot(kMinimizeAfterMs, [self] {
            if (!self) {
                return;
            }
            if (!self->m_hideCm) {
                self->m_ctx.stateGlobal().windowOperations().minimize(-1);
            }
            // Cleared here so minimizeTimerPending reads false after the timer fires.
            self->m_minimizeTimer.reset();
        });
    }
    if (m_bundle) {
        m_bundle->chatModel.updateConnIdOfKey(MessageKey{client->peerId, client->id});
    }
}

void ServerModel::removeAt(int index)
{
    if (index < 0 || index >= m_clients.size()) {
        return;
    }
    m_clients.removeAt(index);
    // The same index removes the tab, keeping list and tabs aligned; an out-of-range index changes
    // neither.
    m_tabController.remove(index);
}

void ServerModel::addConnection(const QJsonObject& evt)
{
    try {
        const ClientPtr client = clientOfEvent(evt);
        const int index = indexOfClient(client->id);
        // An authorised event appends a new client or promotes a waiting one. For an
        // already-authorised client, or any unauthorised event about a known client, only the
        // privacy mode is copied and no tab is touched.
        if (client->authorized) {
            if (index < 0) {
                m_clients.append(client);
            } else if (m_clients[index]->authorized) {
                m_clients[index]->privacyMode = client->privacyMode;
                Q_EMIT changed();
                return;
            } else {
                m_clients[index]->authorized = true;
                m_clients[index]->privacyMode = client->privacyMode;
            }
        } else {
            if (index >= 0) {
                m_clients[index]->privacyMode = client->privacyMode;
                Q_EMIT changed();
                return;
            }
            m_clients.append(client);
        }
        // An entry already listed keeps its tab (the controller ignores the key).
        addTab(index < 0 ? client : m_clients[index]);
        // After each added or promoted client, at most one earlier entry of the same peer that is
        // marked disconnected is dropped.
        for (int i = 0; i < m_clients.size(); ++i) {
            if (m_clients[i]->disconnected && m_clients[i]->peerId == client->peerId) {
                removeAt(i);
                break;
            }
        }
        if (isCmWindow() && !m_hideCm) {
            requestShowCmWindow();
        }
        Q_EMIT changed();
    } catch (const std::exception& e) {
        qCDebug(lcServer).noquote() << QStringLiteral("Failed to call loginRequest,error:") + QString::fromUtf8(e.what());
    }
}

void ServerModel::onClientRemove(const QJsonObject& evt)
{
    try {
        const QJsonValue idValue = evt.value(QStringLiteral("id"));
        if (!idValue.isString()) {
            throw std::runtime_error("\"id\" is not a text");
        }
        bool ok = false;
        // The id arrives as text and must parse fully as an int; "12a" throws and is logged.
        const int id = idValue.toString().toInt(&ok);
        if (!ok) {
            throw std::runtime_error("\"id\" is not a whole number");
        }
        const int index = indexOfClient(id);
        if (index >= 0) {
            // Only "close" equal to "true" removes the entry. Otherwise the entry stays, with its
            // tab, marked disconnected, and it still counts against hiding below.
            if (evt.value(QStringLiteral("close")).toString() == QLatin1String("true")) {
                removeAt(index);
            } else {
                m_clients[index]->disconnected = true;
            }
        }
        if (isCmWindow() && m_clients.isEmpty()) {
            requestHideCmWindow();
        }
        Q_EMIT changed();
    } catch (const std::exception& e) {
        qCDebug(lcServer).noquote() << QStringLiteral("onClientRemove failed,error:") + QString::fromUtf8(e.what());
    }
}

void ServerModel::updateVoiceCallState(const QJsonObject& evt)
{
    try {
        const ClientPtr client = clientOfEvent(evt);
        const int index = indexOfClient(client->id);
        // An event for an unknown client changes nothing and notifies nothing.
        if (index < 0) {
            return;
        }
        m_clients[index]->inVoiceCall = client->inVoiceCall;
        m_clients[index]->incomingVoiceCall = client->incomingVoiceCall;
        if (client->incomingVoiceCall) {
            // Also when the window is to stay hidden: a call waits for an answer.
            QPointer<ServerModel> self(this);
            m_ctx.clock().singleShot(0, [self] {
                if (self) {
                    windowOnTop(self->m_ctx);
                }
            });
        }
        Q_EMIT changed();
    } catch (const std::exception& e) {
        qCDebug(lcServer).noquote() << QStringLiteral("updateVoiceCallState failed: ") + QString::fromUtf8(e.what());
    }
}

void ServerModel::setShowElevation(bool show)
{
    if (m_showElevation != show) {
        m_showElevation = show;
        Q_EMIT changed();
    }
}

void ServerModel::sendLoginResponse(const ClientPtr& client, bool res)
{
    runDetached(m_ctx.engine().cmLoginRes(client->id, res), QStringLiteral("Failed to answer the connection: "));
    // Set whatever res is, before the engine's answer arrives.
    client->authorized = true;
    Q_EMIT changed();
}

void ServerModel::jumpTo(int connId)
{
    // An unknown id passes -1 to the controller.
    m_tabController.jumpTo(indexOfClient(connId));
}

QCoro::Task<void> ServerModel::closeAll()
{
    QPointer<ServerModel> self(this);
    std::vector<QCoro::Task<void>> closing;
    // The tasks are built from the list as it stands now, before any await. Clients added or
    // removed later do not change which connections are closed.
    for (const ClientPtr& c : std::as_const(m_clients)) {
        closing.push_back(m_ctx.engine().cmCloseConnection(c->id));
    }
    for (QCoro::Task<void>& task : closing) {
        // Awaited one by one in list order; an exception stops the loop and skips the clear.
        co_await std::move(task);
    }
    if (self) {
        clearClients();
    }
}
