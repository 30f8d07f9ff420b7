// Single sign-on in the login dialog: the controller that keeps the engine's sign-on calls in
// one chain, and one entry per provider with its attempt, poll, status and address fallback.
// (C++ reserves names that start with "_" and a capital, so the private classes of the sign-on
// are spelt without the underscore.)
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "common/observable.h"
#include "common/pending_result.h"
#include "common/window_clock.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class WindowContext;

// One provider as the server announces it.
struct ConfigOP {
    QString name;
    // SVG markup from the server.
    std::optional<QString> icon;
};

// Serialises the sign-on calls of one login dialog.
class OidcAuthController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OidcAuthController)
public:
    // The password login's operation name.
    static constexpr const char* kPasswordOp = "talvoren";

    explicit OidcAuthController(WindowContext& ctx, QObject* parent = nullptr);

    // Empty, "talvoren" while a password login runs, or the provider whose sign-on runs.
    ObservableText currentOp;
    ObservableBool cancelling;

    bool canStart() const { return !m_closed && !cancelling.value(); }
    bool isClosed() const { return m_closed; }
    // True when the engine started the sign-on and this start is still current.
    QCoro::Task<bool> start(QString name);
    // True when the engine cancelled and nothing else happened meanwhile.
    QCoro::Task<bool> cancelCurrent(QString name);
    // Ends the controller; a running provider sign-on is cancelled before and after the
    // pending steps.
    QCoro::Task<void> close();

private:
    bool isCurrent(int generation, const QString& name) const;
    // The step runs after every step appended before it.
    std::shared_ptr<PendingResult<void>> appendStep();

    WindowContext& m_ctx;
    std::shared_ptr<PendingResult<void>> m_chain;
    int m_generation = 0;
    bool m_closed = false;
};

// "Microsoft" and "microsoft" for azure, and so on.
struct OidcProviderBranding {
    QString displayName;
    QString iconKey;
};
OidcProviderBranding oidcProviderBranding(const QString& name);

// The icon's asset name for a branding key: "auth-" + one of the known keys, else
// "auth-default".
QString oidcIconAsset(const QString& iconKey);
// The provider's own SVG when given and usable (at most 64 KiB), else the built-in icon.
QPixmap oidcIcon(const QString& iconKey, const std::optional<QString>& iconSvg, int size, qreal dpr);

// The address of a running sign-on that the browser may not have opened: a link that copies
// it and then shows it whole.
class OidcAuthFallback final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OidcAuthFallback)
public:
    OidcAuthFallback(QString hint, QString copyTooltip, QWidget* parent = nullptr);
    // A different address collapses the box again.
    void setUrl(const QString& url, bool canCopy);
    bool isExpanded() const { return m_expanded; }
    QString url() const { return m_url; }

Q_SIGNALS:
    void copyRequested(const QString& url);

private:
    void rebuild();

    QString m_copyTooltip;
    QString m_url;
    bool m_canCopy = false;
    bool m_expanded = false;
    QPushButton* m_link;
    QLabel* m_full;
};

// One provider: its button and the status of its attempt.
class WidgetOP final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidgetOP)
public:
    WidgetOP(WindowContext& ctx, ConfigOP config, OidcAuthController* controller, QWidget* parent = nullptr);
    ~WidgetOP() override;

    QPushButton* button() const { return m_button; }
    const QString& stateText() const { return m_stateText; }
    const QString& failureText() const { return m_failureText; }
    const QString& authUrl() const { return m_authUrl; }
    int attempt() const { return m_attempt; }

Q_SIGNALS:
    // The result body of a finished sign-on.
    void authBody(const QJsonObject& body);

private:
    QCoro::Task<void> press();
    void resetState();
    void invalidateAuthAttempt();
    bool isCurrentAuthAttempt(int attempt) const;
    void stopPoll();
    void beginQueryState(int attempt);
    void scheduleTick(int attempt);
    QCoro::Task<void> runAuthStatusQuery(int attempt);
    void applyState(int attempt, const QString& text);
    QCoro::Task<void> handleAuthFailure(int attempt, QString error, QString action);
    void launchAuthUrl(const QString& url);
    void copyAuthUrl(const QString& url);
    void updateButton();
    void updateStatus();

    WindowContext& m_ctx;
    ConfigOP m_config;
    QPointer<OidcAuthController> m_controller;
    ClockTimerHandle m_pollTimer;
    bool m_queryInFlight = false;
    int m_attempt = 0;
    QString m_stateText;
    QString m_failureText;
    QString m_authUrl;

    QPushButton* m_button;
    QWidget* m_status;
    QLabel* m_stateLabel;
    QLabel* m_hint;
    OidcAuthFallback* m_fallback;
    QWidget* m_errorBox;
    QLabel* m_errorText;
};

// The providers in order, divided by lines, in a scrolling column.
class LoginWidgetOP final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginWidgetOP)
public:
    LoginWidgetOP(WindowContext& ctx, const QList<ConfigOP>& providers, OidcAuthController* controller,
                  QWidget* parent = nullptr);
    QList<WidgetOP*> entries() const { return m_entries; }

Q_SIGNALS:
    void authBody(const QJsonObject& body);

private:
    QList<WidgetOP*> m_entries;
};
