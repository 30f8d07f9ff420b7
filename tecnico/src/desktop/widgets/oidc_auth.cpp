/*
 * Runs single sign-on for the login dialog. OidcAuthController serialises the engine's sign-on
 * calls: each start or cancel swaps a fresh pending step into m_chain and waits for the previous
 * one, while a generation counter and currentOp tell a waiting step whether a later call has
 * superseded it. Each WidgetOP starts a sign-on through the shared controller, then polls the
 * engine's JSON state once per second under an attempt number. It shows progress or failure, opens
 * the returned address in the browser and emits authBody when a result body arrives. LoginWidgetOP
 * stacks one entry per provider and forwards their results.
 */
#include "desktop/widgets/oidc_auth.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "common/error_text.h"
#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/formatting.h"
#include "common/launcher.h"
#include "common/platform_model.h"
#include "common/str_color.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/toast.h"
#include "generated_bridge/talvoren_impl.h"

Q_LOGGING_CATEGORY(lcOidc, "ondaro.account.oidc")

namespace {

// Interval between status queries of a running attempt, in milliseconds.
constexpr int kPollMs = 1000;
// The limit counts QString characters (UTF-16 units) of the markup, not encoded bytes.
constexpr qsizetype kMaxIconSvg = 64 * 1024;
// Shown when a fresh attempt starts, and in place of the engine's "Requesting account auth" while
// no url has come with it.
const QString kWaiting = QStringLiteral("Waiting account auth");

// The chain's first link is already complete, so the first start or cancel waits for nothing.
std::shared_ptr<PendingResult<void>> finishedStep()
{
    auto step = std::make_shared<PendingResult<void>>();
    step->complete();
    return step;
}

// Completes the step whatever happens to the coroutine that runs it.
struct StepDone {
    std::shared_ptr<PendingResult<void>> step;
    // The destructor runs on co_return, on a thrown exception and when the coroutine frame is
    // destroyed, so a step that ends early still releases the step queued after it. It holds its
    // own shared_ptr, so this needs no live controller.
    ~StepDone() { step->complete(); }
};

// A text member that must be there.
QString requiredText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Example: {"state_msg": 5} throws "'state_msg' is missing or not a text"; in applyState that
    // exception surfaces in runAuthStatusQuery and becomes a failure.
    if (!v.isString()) {
        throw std::runtime_error(std::string("'") + key + "' is missing or not a text");
    }
    return v.toString();
}

} // namespace

OidcAuthController::OidcAuthController(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_chain(finishedStep())
{
}

bool OidcAuthController::isCurrent(int generation, const QString& name) const
{
    // A step stays current only while the controller is open, no later start, cancel or close has
    // bumped the generation, and currentOp still names the step's operation.
    return !m_closed && generation == m_generation && currentOp.value() == name;
}

std::shared_ptr<PendingResult<void>> OidcAuthController::appendStep()
{
    // Returns the old tail for the caller to await and installs a new pending tail, which the
    // caller must complete (StepDone does). Example: start A takes T0 and installs T1; a cancel
    // arriving meanwhile takes T1 and installs T2, so it runs only after A's coroutine ends.
    auto previous = m_chain;
    m_chain = std::make_shared<PendingResult<void>>();
    return previous;
}

QCoro::Task<bool> OidcAuthController::start(QString name)
{
    if (!canStart()) {
        co_return false;
    }
    // The new generation makes any older start or cancel still waiting in the chain give up at its
    // next isCurrent check.
    const int g = ++m_generation;
    // currentOp is set before any waiting, so every entry's button and status follow the new
    // operation at once.
    currentOp.setValue(name);
    const auto previous = appendStep();
    StepDone done{m_chain};
    QPointer<OidcAuthController> self(this);
    talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
    co_await *previous;
    // After each await the controller may be destroyed or superseded, so both are checked again
    // before the next engine call.
    if (!self || !isCurrent(g, name)) {
        co_return false;
    }
    // Whatever sign-on the engine still runs is cancelled before this provider's starts.
    co_await engine.mainAccountAuthCancel();
    if (!self || !isCurrent(g, name)) {
        co_return false;
    }
    co_await engine.mainAccountAuth(name);
    // The engine call has finished; the result is true only if nothing superseded this start
    // meanwhile.
    co_return self && isCurrent(g, name);
}

QCoro::Task<bool> OidcAuthController::cancelCurrent(QString name)
{
    // Only the operation now in currentOp can be cancelled; a stale name, a closed controller or a
    // cancel during another cancel returns false without touching the chain.
    if (!canStart() || currentOp.value() != name) {
        co_return false;
    }
    const int g = ++m_generation;
    // While true, canStart is false on every entry, which disables their buttons until the cancel
    // ends.
    cancelling.setValue(true);
    const auto previous = appendStep();
    StepDone done{m_chain};
    QPointer<OidcAuthController> self(this);
    talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
    co_await *previous;
    bool answer = false;
    try {
        co_await engine.mainAccountAuthCancel();
        answer = self && isCurrent(g, name);
    } catch (...) {
        if (self) {
            cancelling.setValue(false);
        }
        throw;
    }
    if (self) {
        cancelling.setValue(false);
    }
    co_return answer;
}

QCoro::Task<void> OidcAuthController::close()
{
    if (m_closed) {
        co_return;
    }
    // The operation is read before currentOp is cleared. Only a provider sign-on needs an engine
    // cancel; an empty operation or the password login does not.
    const QString op = currentOp.value();
    const bool providerRunning = !op.isEmpty() && op != QLatin1String(kPasswordOp);
    // Closing, bumping the generation and clearing currentOp make every step still waiting in the
    // chain return at its next check.
    m_closed = true;
    ++m_generation;
    currentOp.setValue({});
    const auto chain = m_chain;
    talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
    // A failed cancel is only logged, so close still goes on to wait for the chain.
    auto cancel = [&engine]() -> QCoro::Task<void> {
        try {
            co_await engine.mainAccountAuthCancel();
        } catch (const std::exception& e) {
            qCWarning(lcOidc).noquote() << QStringLiteral("Failed to cancel account authentication ") + whatText(e);
        }
    };
    // The first cancel can end a sign-on that a pending step is waiting on, letting the chain
    // drain. The second stops whatever a step already inside mainAccountAuth started while close
    // waited.
    if (providerRunning) {
        co_await cancel();
    }
    // close waits on the tail as it stood and appends no step of its own.
    co_await *chain;
    if (providerRunning) {
        co_await cancel();
    }
}

OidcProviderBranding oidcProviderBranding(const QString& name)
{
    // Matching ignores case: "Azure" gives ("Microsoft", "microsoft"); an unlisted "Okta" gives
    // toCapitalized("Okta") and "okta".
    const QString lower = name.toLower();
    if (lower == QLatin1String("azure")) {
        return {QStringLiteral("Microsoft"), QStringLiteral("microsoft")};
    }
    if (lower == QLatin1String("github")) {
        return {QStringLiteral("GitHub"), QStringLiteral("github")};
    }
    if (lower == QLatin1String("gitlab")) {
        return {QStringLiteral("GitLab"), QStringLiteral("gitlab")};
    }
    return {toCapitalized(name), lower};
}

QString oidcIconAsset(const QString& iconKey)
{
    // azure's branding key is "microsoft", which this list maps to "auth-microsoft".
    static const QStringList known = {QStringLiteral("github"), QStringLiteral("gitlab"),   QStringLiteral("google"),
                                      QStringLiteral("apple"),  QStringLiteral("okta"),     QStringLiteral("facebook"),
                                      QStringLiteral("azure"),  QStringLiteral("auth0"),    QStringLiteral("microsoft")};
    const QString key = iconKey.toLower();
    // Example: "GitHub" gives "auth-github"; "example" gives "auth-default".
    return QStringLiteral("auth-") + (known.contains(key) ? key : QStringLiteral("default"));
}

QPixmap oidcIcon(const QString& iconKey, const std::optional<QString>& iconSvg, int size, qreal dpr)
{
    // Markup from a server: drawn by the SVG renderer only, and only when it is small.
    if (iconSvg && iconSvg->size() <= kMaxIconSvg) {
        QSvgRenderer renderer(iconSvg->toUtf8());
        // Markup the renderer rejects falls through to the built-in icon.
        if (renderer.isValid()) {
            // The pixmap is sized in device pixels and painted in logical ones: size 20 at dpr 2
            // gives a 40×40 pixmap drawn over a 20×20 rectangle.
            QPixmap pixmap(QSize(size, size) * dpr);
            pixmap.fill(Qt::transparent);
            pixmap.setDevicePixelRatio(dpr);
            QPainter painter(&pixmap);
            renderer.render(&painter, QRectF(0, 0, size, size));
            return pixmap;
        }
    }
    // The built-in icon is tinted white, like the button text.
    return app_icons::pixmap(oidcIconAsset(iconKey), QColor(Qt::white), size, dpr);
}

OidcAuthFallback::OidcAuthFallback(QString hint, QString copyTooltip, QWidget* parent)
    : QWidget(parent)
    , m_copyTooltip(std::move(copyTooltip))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    auto* hintLabel = new QLabel(hint, this);
    hintLabel->setObjectName(QStringLiteral("oidcFallbackHint"));
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    hintLabel->setEnabled(false);
    column->addWidget(hintLabel);
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    auto* boxLayout = new QVBoxLayout(box);
    m_link = new QPushButton(box);
    m_link->setObjectName(QStringLiteral("oidcFallbackLink"));
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setStyleSheet(QStringLiteral("QPushButton { text-decoration: underline; text-align: left; border: none; }"));
    m_full = new QLabel(box);
    m_full->setObjectName(QStringLiteral("oidcFallbackUrl"));
    m_full->setTextFormat(Qt::PlainText);
    m_full->setWordWrap(true);
    // The full address can be selected with the mouse for manual copying.
    m_full->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxLayout->addWidget(m_link);
    boxLayout->addWidget(m_full);
    column->addWidget(box);
    connect(m_link, &QPushButton::clicked, this, [this] {
        // A click keeps the box expanded until setUrl gets a different address, and asks for a
        // copy only when copying is allowed.
        m_expanded = true;
        rebuild();
        if (m_canCopy) {
            Q_EMIT copyRequested(m_url);
        }
    });
    rebuild();
}

void OidcAuthFallback::setUrl(const QString& url, bool canCopy)
{
    // An unchanged address keeps the box open, so the repeated status refreshes during polling do
    // not collapse it.
    if (url != m_url) {
        m_expanded = false;
    }
    m_url = url;
    m_canCopy = canCopy;
    rebuild();
}

void OidcAuthFallback::rebuild()
{
    m_link->setVisible(!m_expanded);
    m_full->setVisible(m_expanded);
    // The link shows the address elided to 360 pixels; the label underneath holds it whole.
    m_link->setText(m_link->fontMetrics().elidedText(m_url, Qt::ElideRight, 360));
    m_link->setToolTip(m_canCopy ? m_copyTooltip : QString());
    m_full->setText(m_url);
}

WidgetOP::WidgetOP(WindowContext& ctx, ConfigOP config, OidcAuthController* controller, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_config(std::move(config))
    , m_controller(controller)
{
    // One object name per provider, e.g. "oidcProvider_github".
    setObjectName(QStringLiteral("oidcProvider_") + m_config.name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);

    const OidcProviderBranding branding = oidcProviderBranding(m_config.name);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("oidcButton"));
    m_button->setFixedHeight(36);
    m_button->setFlat(true);
    // The background comes from str2color of the provider name; HexArgb keeps its alpha in the
    // style sheet.
    const QColor primary = QColor::fromRgba(str2color(m_config.name, 127));
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 4px; }"
                                           "QPushButton:disabled { color: %2; }")
                                .arg(primary.name(QColor::HexArgb), fixed_colors::css(fixed_colors::kDisabledOnColor)));
    // The icon is rendered at 20 logical pixels with a fixed device pixel ratio of 2.
    m_button->setIcon(QIcon(oidcIcon(branding.iconKey, m_config.icon, 20, 2.0)));
    m_button->setIconSize(QSize(20, 20));
    m_button->setText(translate(ctx, QStringLiteral("Continue with {") + branding.displayName + QLatin1Char('}')));
    column->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this,
            [this] { runDetached(press(), QStringLiteral("Failed to start account authentication: ")); });

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("oidcStatus"));
    auto* statusColumn = new QVBoxLayout(m_status);
    statusColumn->setContentsMargins(0, 4, 0, 0);
    m_stateLabel = new QLabel(m_status);
    m_stateLabel->setObjectName(QStringLiteral("oidcState"));
    m_stateLabel->setTextFormat(Qt::PlainText);
    m_stateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stateLabel->setAlignment(Qt::AlignCenter);
    statusColumn->addWidget(m_stateLabel);
    m_hint = nullptr;
    m_fallback = new OidcAuthFallback(translate(ctx, QStringLiteral("Browser didn't open? Use the url below to sign in.")),
                                      translate(ctx, QStringLiteral("Copy to clipboard")), m_status);
    statusColumn->addWidget(m_fallback);
    m_errorBox = new QWidget(m_status);
    m_errorBox->setObjectName(QStringLiteral("oidcError"));
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(0, 0, 0, 0);
    auto* errorIcon = new QLabel(m_errorBox);
    errorIcon->setPixmap(app_icons::pixmap(QStringLiteral("error"),
                                           MyTheme::textRoleColor(TextRole::error, MyTheme::isDark(this)), 16, 2.0));
    errorRow->addWidget(errorIcon);
    m_errorText = new QLabel(m_errorBox);
    m_errorText->setObjectName(QStringLiteral("oidcErrorText"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setWordWrap(true);
    setTextRole(m_errorText, TextRole::error);
    errorRow->addWidget(m_errorText, 1);
    statusColumn->addWidget(m_errorBox);
    column->addWidget(m_status);

    // The copy is bound to the attempt and address of the moment it was offered.
    connect(m_fallback, &OidcAuthFallback::copyRequested, this, [this](const QString& url) {
        if (isCurrentAuthAttempt(m_attempt) && !url.isEmpty() && url == m_authUrl) {
            copyAuthUrl(url);
        }
    });
    if (controller) {
        // Any change of the shared operation, by this entry or another, refreshes button and
        // status; a change of cancelling touches only the button.
        connect(&controller->currentOp, &ObservableText::valueChanged, this, [this] {
            updateButton();
            updateStatus();
        });
        connect(&controller->cancelling, &ObservableBool::valueChanged, this, [this] { updateButton(); });
    }
    updateButton();
    updateStatus();
}

WidgetOP::~WidgetOP()
{
    stopPoll();
}

void WidgetOP::updateButton()
{
    // The button is off while the password login runs, once the controller is closed, or during a
    // cancel. Another provider's running sign-on leaves it on; pressing it makes start cancel that
    // sign-on first.
    m_button->setEnabled(m_controller && m_controller->currentOp.value() != QLatin1String(OidcAuthController::kPasswordOp) &&
                         m_controller->canStart());
}

void WidgetOP::updateStatus()
{
    const QString op = m_controller ? m_controller->currentOp.value() : QString();
    // When another operation starts, this entry's old failure is dropped, so an error stays only
    // until something else starts.
    if (!op.isEmpty() && op != m_config.name) {
        m_failureText.clear();
    }
    // Shown only while this provider runs or a failure remains. After a failure currentOp is
    // empty, so op is neither another name nor this one and the error box stays visible.
    if (m_failureText.isEmpty() && op != m_config.name) {
        m_status->hide();
        return;
    }
    m_status->show();
    // The state line needs state text and no failure; the fallback also needs an address.
    const bool showState = !m_stateText.isEmpty() && m_failureText.isEmpty();
    m_stateLabel->setVisible(showState);
    m_stateLabel->setText(translate(m_ctx, m_stateText));
    m_fallback->setVisible(showState && !m_authUrl.isEmpty());
    m_fallback->setUrl(m_authUrl, !m_authUrl.isEmpty());
    m_errorBox->setVisible(!m_failureText.isEmpty());
    m_errorText->setText(translate(m_ctx, m_failureText));
}

void WidgetOP::invalidateAuthAttempt()
{
    // Every tick, query and copy holding the old number becomes a no-op; clearing the address lets
    // the next attempt's first url count as new.
    ++m_attempt;
    m_authUrl.clear();
}

bool WidgetOP::isCurrentAuthAttempt(int attempt) const
{
    // The controller must also still run this provider, so clearing currentOp ends the attempt
    // too.
    return attempt == m_attempt && m_controller && m_controller->currentOp.value() == m_config.name;
}

void WidgetOP::stopPoll()
{
    if (m_pollTimer) {
        m_pollTimer->cancel();
        m_pollTimer.reset();
    }
}

void WidgetOP::resetState()
{
    stopPoll();
    invalidateAuthAttempt();
    m_stateText = kWaiting;
    m_failureText.clear();
    updateStatus();
}

QCoro::Task<void> WidgetOP::press()
{
    QPointer<WidgetOP> self(this);
    QPointer<OidcAuthController> controller = m_controller;
    if (!controller || !controller->canStart()) {
        co_return;
    }
    // The attempt number is read after resetState, so it is the number resetState created.
    resetState();
    const int attempt = m_attempt;
    const QString name = m_config.name;
    bool started = false;
    QString failure;
    try {
        started = co_await controller->start(name);
    } catch (const std::exception& e) {
        // The message is kept and handled after the try, because co_await cannot appear in a catch
        // handler.
        failure = whatText(e);
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        co_await handleAuthFailure(attempt, failure, QStringLiteral("start account authentication"));
        co_return;
    }
    // False means a later call or close superseded this start, so the state belongs to someone
    // else and nothing is shown.
    if (!started) {
        co_return;
    }
    // The status follows the new operation; the press made this attempt current.
    updateStatus();
    // Polling starts only if nothing ended the attempt while start was waiting.
    if (isCurrentAuthAttempt(attempt)) {
        beginQueryState(attempt);
    }
}

void WidgetOP::beginQueryState(int attempt)
{
    // Any older timer is stopped so each entry runs one tick chain at a time.
    stopPoll();
    runDetached(runAuthStatusQuery(attempt), QStringLiteral("Failed to query account authentication: "));
    // One query right away, then one every kPollMs.
    scheduleTick(attempt);
}

void WidgetOP::scheduleTick(int attempt)
{
    QPointer<WidgetOP> self(this);
    m_pollTimer = m_ctx.clock().singleShot(kPollMs, [self, attempt] {
        if (!self) {
            return;
        }
        // The fired handle is dropped and the next tick armed before this tick's query, so polling
        // keeps a 1000 ms beat until stopPoll cancels the armed handle.
        self->m_pollTimer.reset();
        self->scheduleTick(attempt);
        runDetached(self->runAuthStatusQuery(attempt), QStringLiteral("Failed to query account authentication: "));
    });
}

QCoro::Task<void> WidgetOP::runAuthStatusQuery(int attempt)
{
    // Skips a tick while the previous query still waits on the engine, so slow answers do not pile
    // up; this check comes first, so a skipped tick leaves polling running.
    if (m_queryInFlight) {
        co_return;
    }
    QPointer<WidgetOP> self(this);
    if (!isCurrentAuthAttempt(attempt)) {
        // A stale attempt ends the poll that carries it.
        stopPoll();
        co_return;
    }
    m_queryInFlight = true;
    QString failure;
    try {
        const QString text = co_await m_ctx.platformFFI().ffiBind().mainAccountAuthResult();
        if (self) {
            applyState(attempt, text);
        }
    } catch (const std::exception& e) {
        // Errors from the engine call and from applyState's parsing both land here.
        failure = whatText(e);
    }
    if (!self) {
        co_return;
    }
    m_queryInFlight = false;
    if (!failure.isEmpty()) {
        co_await handleAuthFailure(attempt, failure, QStringLiteral("query account authentication"));
    }
}

void WidgetOP::applyState(int attempt, const QString& text)
{
    // Empty text means the engine has no state to report yet.
    if (!isCurrentAuthAttempt(attempt) || text.isEmpty()) {
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error(error.errorString().toStdString());
    }
    if (doc.isNull()) {
        return;
    }
    if (!doc.isObject()) {
        throw std::runtime_error("the state is not an object");
    }
    const QJsonObject o = doc.object();
    // state_msg and failed_msg must be text; url defaults to empty and url_launched to false.
    QString state = requiredText(o, "state_msg");
    const QString failed = requiredText(o, "failed_msg");
    const QJsonValue urlValue = o.value(QStringLiteral("url"));
    const QString url = urlValue.isString() ? urlValue.toString() : QString();
    const bool launched = o.value(QStringLiteral("url_launched")).toBool(false);
    const QJsonValue body = o.value(QStringLiteral("auth_body"));

    // Example: {"state_msg": "Requesting account auth", "url": ""} shows "Waiting account auth";
    // with a url the engine's text is kept.
    if (state == QLatin1String("Requesting account auth") && url.isEmpty()) {
        state = kWaiting;
    }
    // A result body ends the attempt: polling stops, the attempt number moves on, the operation is
    // freed and the body goes to the dialog.
    if (body.isObject()) {
        stopPoll();
        invalidateAuthAttempt();
        if (m_controller) {
            m_controller->currentOp.setValue({});
        }
        Q_EMIT authBody(body.toObject());
        return;
    }
    // The status is redrawn only on a change; the address is taken once per attempt, so a later
    // different url is ignored until invalidateAuthAttempt clears it.
    const bool changed = state != m_stateText || failed != m_failureText;
    const bool newUrl = m_authUrl.isEmpty() && !url.isEmpty();
    if (changed || newUrl) {
        m_stateText = state;
        m_failureText = failed;
        if (newUrl) {
            m_authUrl = url;
        }
        // A failure ends the attempt and frees the operation, but m_failureText stays, so
        // updateStatus keeps the error on screen.
        if (!failed.isEmpty()) {
            invalidateAuthAttempt();
            stopPoll();
            if (m_controller) {
                m_controller->currentOp.setValue({});
            }
        }
        updateStatus();
    }
    // The browser is opened at most once per attempt, for the first address, only without failure
    // and when the engine reports url_launched false.
    if (newUrl && failed.isEmpty() && !launched) {
        launchAuthUrl(url);
    }
}

QCoro::Task<void> WidgetOP::handleAuthFailure(int attempt, QString error, QString action)
{
    // Every failure is logged, even a stale attempt's; only the current attempt changes the
    // screen.
    qCWarning(lcOidc).noquote() << QStringLiteral("Failed to ") + action + QLatin1Char(' ') + error;
    if (!isCurrentAuthAttempt(attempt)) {
        co_return;
    }
    QPointer<WidgetOP> self(this);
    QPointer<OidcAuthController> controller = m_controller;
    stopPoll();
    // The error shows before the cancel is awaited, so it appears even when the cancel fails.
    m_failureText = QStringLiteral("Failed");
    updateStatus();
    bool cancelled = false;
    try {
        if (controller) {
            // cancelCurrent returns false when another operation has replaced this one; then
            // currentOp is left alone.
            cancelled = co_await controller->cancelCurrent(m_config.name);
        }
    } catch (const std::exception& e) {
        qCWarning(lcOidc).noquote() << QStringLiteral("Failed to cancel account authentication ") + whatText(e);
    }
    // The attempt must still be this one after the cancel, since currentOp may have changed during
    // it.
    if (self && cancelled && isCurrentAuthAttempt(attempt)) {
        invalidateAuthAttempt();
        if (m_controller) {
            m_controller->currentOp.setValue({});
        }
        updateStatus();
    }
}

void WidgetOP::launchAuthUrl(const QString& url)
{
    // Nothing is shown when it fails: the fallback offers the address anyway.
    if (!openWebLink(m_ctx, url)) {
        qCWarning(lcOidc).noquote() << QStringLiteral("Failed to open OIDC authentication URL");
    }
}

void WidgetOP::copyAuthUrl(const QString& url)
{
    // A toast reports the outcome either way; a refusal is also logged.
    if (Clipboard::of(m_ctx).writeText(url)) {
        showToast(m_ctx, translate(m_ctx, QStringLiteral("Copied")));
    } else {
        qCWarning(lcOidc).noquote() << QStringLiteral("Failed to copy OIDC authentication URL (clipboard refused)");
        showToast(m_ctx, translate(m_ctx, QStringLiteral("Failed")));
    }
}

LoginWidgetOP::LoginWidgetOP(WindowContext& ctx, const QList<ConfigOP>& providers, OidcAuthController* controller,
                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginWidgetOP"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    for (qsizetype i = 0; i < providers.size(); ++i) {
        // All entries share one controller, so an operation started in one updates the buttons and
        // status of all.
        auto* entry = new WidgetOP(ctx, providers[i], controller, inner);
        connect(entry, &WidgetOP::authBody, this, &LoginWidgetOP::authBody);
        m_entries << entry;
        column->addWidget(entry);
        // Dividers go only between entries: three providers get two lines.
        if (i + 1 < providers.size()) {
            auto* divider = new QFrame(inner);
            divider->setFrameShape(QFrame::HLine);
            column->addWidget(divider);
        }
    }
    // The stretch keeps the entries at the top when the list is shorter than the scroll area.
    column->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}
