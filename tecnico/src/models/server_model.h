// The controlled side's state in one window: the own id and one-time password the home page
// shows, mirrors of the password options, the engine's connect status and the service.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

#include "common/formatter/id_formatter.h"
#include "common/text_editing_controller.h"
#include "models/placeholder_log.h"

class PollTicket;
class SingleFlightPoll;
class WindowContext;

class ServerModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerModel)

public:
    // Polls every 500 ms in the main and connection-manager windows, whose pages show it.
    explicit ServerModel(WindowContext& ctx, QObject* parent = nullptr);
    ~ServerModel() override;

    // The own id in display form; "Generating ..." until it is known.
    IDTextEditingController& serverId() { return m_serverId; }
    // The one-time password as shown: "-" while none applies.
    TextEditingController& serverPasswd() { return m_serverPasswd; }

    const QString& approveMode() const { return m_approveMode; }
    // "use-temporary-password", "use-permanent-password" or "use-both-passwords" (anything else).
    QString verificationMethod() const;
    // "6", "8" or "10" (anything else reads "6").
    QString temporaryPasswordLength() const;
    bool allowNumericOneTimePassword() const { return m_allowNumericOneTimePassword; }
    int connectStatus() const { return m_connectStatus; }

    QCoro::Task<void> setVerificationMethod(QString method);
    QCoro::Task<void> setTemporaryPasswordLength(QString length);
    QCoro::Task<void> setApproveMode(QString mode);
    QCoro::Task<void> switchAllowNumericOneTimePassword();

    // Reads the own id; a new one shows in display form and notifies.
    QCoro::Task<void> fetchID();
    // Reads the one-time password and the password options again.
    QCoro::Task<void> updatePasswordModel();

    bool serviceStarted() const { return m_serviceStarted; }
    QCoro::Task<void> startService();
    bool hideCm() const { return m_hideCm; }
    void setHideCm(bool hide) { m_hideCm = hide; }

    // The connection manager's clients and elevation notice, routed here by the session's
    // events; recorded until the connection manager exists.
    void addConnection(const QJsonObject& evt);
    void onClientRemove(const QJsonObject& evt);
    void updateVoiceCallState(const QJsonObject& evt);
    void setShowElevation(bool show);
    PlaceholderLog placeholderCalls;

Q_SIGNALS:
    // Something a page shows changed.
    void changed();

private:
    QCoro::Task<void> pollStep(PollTicket ticket);
    // Writes only while `current` holds after each answer: a poll pass given up on writes nothing.
    QCoro::Task<void> readPasswordModel(std::function<bool()> current);

    WindowContext& m_ctx;
    int m_connectStatus = 0;
    QString m_verificationMethod;
    QString m_temporaryPasswordLength;
    bool m_lengthRead = false;
    bool m_allowNumericOneTimePassword = false;
    QString m_approveMode;
    IDTextEditingController m_serverId;
    TextEditingController m_serverPasswd;
    bool m_serviceStarted = false;
    bool m_hideCm = false;
    SingleFlightPoll* m_poll = nullptr;
};
