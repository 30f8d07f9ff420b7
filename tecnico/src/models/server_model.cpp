#include "models/server_model.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <exception>

#include "common/detached.h"
#include "common/options.h"
#include "common/single_flight_poll.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

using namespace std::chrono_literals;

namespace {

QString generating(WindowContext& ctx)
{
    const QString key = QStringLiteral("Generating ...");
    try {
        return translate(ctx, key);
    } catch (const std::exception&) {
        // A bundle made before the engine: the key itself.
        return key;
    }
}

} // namespace

ServerModel::ServerModel(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_serverId(generating(ctx))
    , m_serverPasswd(generating(ctx))
{
    if (ctx.kind() == QLatin1String("main") || ctx.kind() == QLatin1String("cm")) {
        m_poll = new SingleFlightPoll(500ms, [this](PollTicket t) { return pollStep(t); }, this);
    }
}

ServerModel::~ServerModel() = default;

QString ServerModel::verificationMethod() const
{
    static const QStringList known{QStringLiteral("use-temporary-password"), QStringLiteral("use-permanent-password"),
                                   QStringLiteral("use-both-passwords")};
    return known.contains(m_verificationMethod) ? m_verificationMethod : QStringLiteral("use-both-passwords");
}

QString ServerModel::temporaryPasswordLength() const
{
    static const QStringList known{QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10")};
    return known.contains(m_temporaryPasswordLength) ? m_temporaryPasswordLength : QStringLiteral("6");
}

QCoro::Task<void> ServerModel::setVerificationMethod(QString method)
{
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
    co_await mainSetBoolOption(m_ctx, QStringLiteral("allow-numeric-one-time-password"), !m_allowNumericOneTimePassword);
}

QCoro::Task<void> ServerModel::pollStep(PollTicket ticket)
{
    QPointer<ServerModel> self(this);
    const QString status = co_await m_ctx.engine().mainGetConnectStatus();
    if (!self || !ticket.valid()) {
        co_return;
    }
    const QJsonValue num = QJsonDocument::fromJson(status.toUtf8()).object().value(QStringLiteral("status_num"));
    if (num.isDouble() && num.toDouble() == num.toInt() && num.toInt() != m_connectStatus) {
        m_connectStatus = num.toInt();
        Q_EMIT changed();
    }
    // The ticket is valid only while this model (the poll's parent) exists.
    std::function<bool()> current = [ticket] { return ticket.valid(); };
    co_await readPasswordModel(std::move(current));
}

QCoro::Task<void> ServerModel::updatePasswordModel()
{
    QPointer<ServerModel> self(this);
    return readPasswordModel([self] { return !self.isNull(); });
}

QCoro::Task<void> ServerModel::readPasswordModel(std::function<bool()> current)
{
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    const QString temporaryPassword = co_await engine.mainGetTemporaryPassword();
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
    if (stopped || verificationMethod == QLatin1String("use-permanent-password") ||
        m_approveMode == QLatin1String("click")) {
        m_serverPasswd.setText(QStringLiteral("-"));
    } else if (!temporaryPassword.isEmpty() && temporaryPassword != m_serverPasswd.text()) {
        m_serverPasswd.setText(temporaryPassword);
    }
    update |= m_serverPasswd.text() != shown;
    if (verificationMethod != m_verificationMethod) {
        m_verificationMethod = verificationMethod;
        update = true;
    }
    // The first read only learns the length; a later change, from an unset option too, needs a
    // password of the new length.
    if (!m_lengthRead || length != m_temporaryPasswordLength) {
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
    m_serviceStarted = true;
    Q_EMIT changed();
    co_await m_ctx.engine().mainStartService();
}

void ServerModel::addConnection(const QJsonObject& evt)
{
    placeholderCalls.record(QStringLiteral("ServerModel.addConnection"), {evt.toVariantMap()});
}

void ServerModel::onClientRemove(const QJsonObject& evt)
{
    placeholderCalls.record(QStringLiteral("ServerModel.onClientRemove"), {evt.toVariantMap()});
}

void ServerModel::updateVoiceCallState(const QJsonObject& evt)
{
    placeholderCalls.record(QStringLiteral("ServerModel.updateVoiceCallState"), {evt.toVariantMap()});
}

void ServerModel::setShowElevation(bool show)
{
    placeholderCalls.record(QStringLiteral("ServerModel.setShowElevation"), {show});
}
