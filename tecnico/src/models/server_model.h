// The controlled side's state in one window: the own id and one-time password the home page
// shows, mirrors of the password options, the engine's connect status and the service, and in
// the connection-manager window its clients, one tab each, kept in step by events and the poll.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "common/formatter/id_formatter.h"
#include "common/text_editing_controller.h"
#include "common/widgets/tab_controller.h"
#include "models/cm_client.h"

class ClockTimer;
class FFI;
class PollTicket;
class SingleFlightPoll;
class WindowContext;

// What builds a client's card, the page of its tab: registered in the window's registry by the
// connection-manager page above; without one a plain placeholder shows.
class CmCardBuilder : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CmCardBuilder)

public:
    using QObject::QObject;
    virtual QWidget* buildConnectionCard(const ClientPtr& client) = 0;
};

class ServerModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerModel)

public:
    static constexpr int kMinimizeAfterMs = 3000;

    // Polls every 500 ms (on the window clock) in the main and connection-manager windows, whose
    // pages show it. `bundle` is the owning session bundle, if any.
    explicit ServerModel(WindowContext& ctx, FFI* bundle = nullptr, QObject* parent = nullptr);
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
    // Makes the bundle's session model the window's fallback event handler, starts the engine's
    // service, then reads the clients.
    QCoro::Task<void> startService();
    bool hideCm() const { return m_hideCm; }
    void setHideCm(bool hide) { m_hideCm = hide; }
    bool showElevation() const { return m_showElevation; }
    // Notifies only on a change.
    void setShowElevation(bool show);
    // Polls of the connection-manager window in a row that found no client.
    int zeroClientTicks() const { return m_zeroClientTicks; }

    // The clients, index-aligned with the tabs of tabController (keys: connection ids).
    const QList<ClientPtr>& clients() const { return m_clients; }
    DesktopTabController& tabController() { return m_tabController; }
    // Pending while an authorised client's new tab waits to minimise the window.
    bool minimizeTimerPending() const;
    // Pointer activity in the window keeps it up.
    void cancelMinimizeTimer();

    // Rebuilds the clients and tabs from the engine. Runs one at a time: a request during a run
    // makes it run once more after it.
    QCoro::Task<void> updateClientState();
    // The events of the connection manager.
    void addConnection(const QJsonObject& evt);
    void onClientRemove(const QJsonObject& evt);
    void updateVoiceCallState(const QJsonObject& evt);
    // Accepts a waiting client.
    void sendLoginResponse(const ClientPtr& client, bool res);
    // Selects the tab of the client with that connection id; an unknown id selects nothing.
    void jumpTo(int connId);
    // Ends every connection, then forgets the clients and their tabs.
    QCoro::Task<void> closeAll();

Q_SIGNALS:
    // Something a page shows changed.
    void changed();

private:
    QCoro::Task<void> pollStep(PollTicket ticket);
    QCoro::Task<void> readClients();
    void addTab(const ClientPtr& client);
    void removeAt(int index);
    void clearClients();
    int indexOfClient(int connId) const;
    bool isCmWindow() const;
    void requestShowCmWindow();
    void requestHideCmWindow();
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
    bool m_showElevation = false;
    int m_zeroClientTicks = 0;
    QPointer<FFI> m_bundle;
    DesktopTabController m_tabController;
    QList<ClientPtr> m_clients;
    std::shared_ptr<ClockTimer> m_minimizeTimer;
    bool m_updating = false;
    bool m_updateAgain = false;
    SingleFlightPoll* m_poll = nullptr;
};
