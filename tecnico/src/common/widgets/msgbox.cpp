/*
 * Builds the message boxes shown over a session. msgBoxLook picks icon, buttons and behaviour from
 * the box type, msgboxContent lays out icon, title and body, and msgBox wires each button to a
 * closure. These closures guard the dialog manager and window context with QPointer, since either
 * may be gone when a button runs. Each box first dismisses what is shown and carries a tag made of
 * its session, type, title, text and link. An insecure-connection box gets its own
 * continue/disconnect pair; other boxes use OK, cancel, close, reconnect and jump-link buttons,
 * and CountDownButton counts seconds on a shared tick interval.
 */
#include "common/widgets/msgbox.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/launcher.h"
#include "common/observable.h"
#include "common/outside_text.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "generated_bridge/talvoren_impl.h"

Q_LOGGING_CATEGORY(lcMsgBox, "ondaro.msgbox")

namespace {

// Shared by every CountDownButton; the constructor reads it, so setTickInterval affects only
// buttons built afterwards.
std::chrono::milliseconds g_tickInterval{1000};

QString iconName(MsgBoxIcon icon)
{
    switch (icon) {
    case MsgBoxIcon::cancel:
        return QStringLiteral("cancel");
    case MsgBoxIcon::check:
        return QStringLiteral("check_circle");
    case MsgBoxIcon::hourglass:
        return QStringLiteral("hourglass");
    case MsgBoxIcon::shield:
        return QStringLiteral("shield");
    case MsgBoxIcon::info:
        return QStringLiteral("info");
    // No name here means msgBoxIconLabel returns no icon.
    case MsgBoxIcon::none:
        break;
    }
    return {};
}

QCoro::Task<void> disconnectInsecure(QPointer<OverlayDialogManager> dm, QUuid sessionId)
{
    if (!dm) {
        co_return;
    }
    WindowContext* ctx = &dm->context();
    // Guarded before the await because the context may be destroyed while the engine call is
    // pending; dm is checked again afterwards for the same reason.
    QPointer<WindowContext> guard(ctx);
    co_await ctx->engine().sessionSetCommon(sessionId, QStringLiteral("N"));
    if (dm) {
        dm->dismissAll();
    }
    if (guard) {
        closeConnection(*guard);
    }
}

} // namespace

QString msgBoxTag(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                  const QString& link)
{
    // Parts are joined with '-' and the id loses its braces: an id, "error", "T", "x" and an empty
    // link give "<id>-error-T-x-".
    return QStringList{sessionId.toString(QUuid::WithoutBraces), type, title, text, link}.join(QLatin1Char('-'));
}

QString translateText(WindowContext& ctx, const QString& text)
{
    // Failure texts are split at every ": " and each piece is translated alone; searching from
    // index 1 requires a separator after the first character. Example: "Failed to connect:
    // timeout" translates "Failed to connect" and "timeout", then rejoins them.
    if (text.startsWith(QLatin1String("Failed")) && text.indexOf(QLatin1String(": "), 1) > 0) {
        QStringList pieces = text.split(QStringLiteral(": "));
        for (QString& piece : pieces) {
            piece = translate(ctx, piece);
        }
        return pieces.join(QStringLiteral(": "));
    }
    const QStringList words = text.split(QLatin1Char(' '));
    // A first word ending in _tip is a key translated apart from the rest: "abc_tip some text"
    // gives translate("abc_tip"), a space, then translate("some text"). A lone word falls through
    // to the whole-text case.
    if (words.size() >= 2 && words.first().endsWith(QLatin1String("_tip"))) {
        const QString rest = text.mid(words.first().size() + 1);
        return translate(ctx, words.first()) + QLatin1Char(' ') + translate(ctx, rest);
    }
    return translate(ctx, text);
}

QLabel* createDialogContent(WindowContext& ctx, const QString& text)
{
    static const QRegularExpression link(QStringLiteral("(https?://[^\\s]+)"));
    static const QRegularExpression trailing(QStringLiteral("[.,;!?]+$"));
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 15px;"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);

    QStringList matches;
    QString html;
    qsizetype last = 0;
    // Text between links is HTML-escaped, and each href is only "#" plus the link's index into
    // matches, so no address ends up as markup; the click handler maps the index back.
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        html += text.mid(last, m.capturedStart() - last).toHtmlEscaped();
        html += QStringLiteral("<a href=\"#%1\" style=\"color:#2196F3; text-decoration: underline;\">%2</a>")
                    .arg(matches.size())
                    .arg(m.captured().toHtmlEscaped());
        matches << m.captured();
        last = m.capturedEnd();
    }
    // With no link the text stays plain, so nothing in it is read as markup.
    if (matches.isEmpty()) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        return label;
    }
    html += text.mid(last).toHtmlEscaped();
    label->setTextFormat(Qt::RichText);
    // Rich text collapses newlines, so they become <br>.
    label->setText(html.replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    label->setOpenExternalLinks(false);
    QPointer<WindowContext> guard(&ctx);
    QObject::connect(label, &QLabel::linkActivated, label, [guard, matches](const QString& href) {
        bool ok = false;
        const int index = href.mid(1).toInt(&ok);
        // Ignores hrefs that are not "#n" with n in range, and clicks after the context is gone.
        if (!guard || !ok || index < 0 || index >= matches.size()) {
            return;
        }
        QString address = matches[index];
        address.remove(trailing);
        openWebLink(*guard, address);
    });
    return label;
}

QLabel* msgBoxIconLabel(MsgBoxIcon icon, QRgb color, int size)
{
    const QString name = iconName(icon);
    // Null tells callers to add neither an icon nor its spacing.
    if (name.isEmpty()) {
        return nullptr;
    }
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("msgBoxIcon"));
    label->setProperty("iconName", name);
    label->setProperty("iconColor", QColor::fromRgba(color));
    label->setFixedSize(size, size);
    label->setPixmap(app_icons::pixmap(name, QColor::fromRgba(color), size, 2.0));
    return label;
}

QWidget* msgboxContent(WindowContext& ctx, const QString& type, const QString& title, const QString& text)
{
    const MsgBoxLook look = msgBoxLook(type);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("msgboxContent"));
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 12);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    outer->addLayout(row);
    // The 16px gap after the icon is added only when there is an icon.
    if (QLabel* icon = msgBoxIconLabel(look.icon, look.iconColor, 50)) {
        icon->setParent(box);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addSpacing(16);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    // A peer's box may carry marks that reorder its text: drawn as marks, a translation's own kept.
    auto* titleLabel = new QLabel(translate(ctx, outsideText(title, TextLines::many)), box);
    titleLabel->setObjectName(QStringLiteral("msgboxTitle"));
    // Titles come with the session's messages: shown as they came, like the texts.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 21px;"));
    column->addWidget(titleLabel);
    column->addSpacing(10);
    // The body passes through outsideText, then translateText, then link detection, in that order.
    QLabel* body = createDialogContent(ctx, translateText(ctx, outsideText(text, TextLines::many)));
    body->setParent(box);
    // Wrapped text would otherwise settle on a narrow column.
    body->setMinimumWidth(std::min(body->fontMetrics().horizontalAdvance(body->text()), 340));
    column->addWidget(body);
    row->addLayout(column, 1);
    return box;
}

void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options)
{
    // Whatever dialog is shown is dismissed first, so the new box replaces it.
    dialogManager.dismissAll();
    WindowContext& ctx = dialogManager.context();
    QPointer<OverlayDialogManager> dm(&dialogManager);
    const QString tag = msgBoxTag(sessionId, type, title, text, link);
    // The look depends on the options as well as the type, for instance on whether a reconnect
    // handler and a reconnect timeout exist.
    const MsgBoxLook look = msgBoxLook(type, {.title = title,
                                              .link = link,
                                              .hasCancel = options.hasCancel,
                                              .hasReconnectHandler = bool(options.reconnect),
                                              .hasReconnectTimeout = options.reconnectTimeout.has_value()});

    if (look.insecureConnection) {
        // Every way out of this box except Continue, submit and cancel included, disconnects.
        auto onContinue = [dm, sessionId] {
            if (!dm) {
                return;
            }
            // Sent detached, so the dialogs are dismissed without waiting for the engine.
            runDetached(dm->context().engine().sessionSetCommon(sessionId, QStringLiteral("Y")),
                        QStringLiteral("Failed to continue the insecure connection: "));
            dm->dismissAll();
        };
        auto onDisconnect = [dm, sessionId] {
            runDetached(disconnectInsecure(dm, sessionId), QStringLiteral("Failed to end the insecure connection: "));
        };
        (void)dialogManager.show<bool>(
            [&ctx, type, title, text, onContinue, onDisconnect](const DialogSetState&, const DialogClose<bool>&,
                                                                 QWidget*) -> QWidget* {
                return new CustomAlertDialog(
                    ctx, {.content = msgboxContent(ctx, type, title, text),
                          .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Continue"), onContinue,
                                                                  {.isOutline = true}),
                                                     dialogButton(ctx, QStringLiteral("Disconnect"), onDisconnect)},
                          .onSubmit = onDisconnect,
                          .onCancel = onDisconnect});
            },
            {.tag = tag});
        return;
    }

    const bool isPortForward = ctx.launch().currentDesktopType == DesktopType::portForward;
    // OK closes the connection only when the caller gave no onSubmit and the look asks for
    // closing, and never in a port-forward session; both are fixed when the box is built.
    auto submit = [dm, onSubmit = options.onSubmit, closes = look.okClosesSession && !isPortForward] {
        if (!dm) {
            return;
        }
        WindowContext& c = dm->context();
        dm->dismissAll();
        if (onSubmit) {
            onSubmit();
        } else if (closes) {
            closeConnection(c);
        }
    };
    auto cancel = [dm] {
        if (dm) {
            dm->dismissAll();
        }
    };
    QPointer<WindowContext> ctxGuard(&ctx);
    auto jump = [ctxGuard, link] {
        if (ctxGuard && link.startsWith(QLatin1String("http"))) {
            openWebLink(*ctxGuard, link);
        }
    };
    // Captured by the builder closure rather than a single build, so every build of this box
    // shares one spent press.
    auto reconnectAllowed = std::make_shared<bool>(true);

    (void)dialogManager.show<bool>(
        [&ctx, look, type, title, text, submit, cancel, jump, options, reconnectAllowed, sessionId, dm](
            const DialogSetState&, const DialogClose<bool>&, QWidget*) -> QWidget* {
            QList<QWidget*> buttons;
            // Buttons appear in the look's order.
            for (MsgBoxButton b : look.buttons) {
                switch (b) {
                case MsgBoxButton::ok:
                    // With a submit timeout, OK counts down and runs submit itself once the count
                    // ends.
                    if (options.submitTimeout) {
                        buttons << new CountDownButton(ctx, QStringLiteral("OK"), *options.submitTimeout, submit, true);
                    } else {
                        buttons << dialogButton(ctx, QStringLiteral("OK"), submit);
                    }
                    break;
                case MsgBoxButton::cancel:
                    buttons << dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true});
                    break;
                case MsgBoxButton::close:
                    buttons << dialogButton(ctx, QStringLiteral("Close"), cancel);
                    break;
                case MsgBoxButton::reconnect: {
                    // Pressed once, the button stays disabled for this box.
                    auto holder = std::make_shared<QPointer<CountDownButton>>();
                    auto press = [holder, reconnectAllowed, reconnect = options.reconnect, dm, sessionId] {
                        // A second press, or a press once the manager is gone, does nothing.
                        if (!*reconnectAllowed || !dm) {
                            return;
                        }
                        *reconnectAllowed = false;
                        if (*holder) {
                            (*holder)->setEnabled(false);
                        }
                        reconnect(*dm, sessionId, false);
                    };
                    // A build after the press gets a disabled Reconnect with no action.
                    auto* button = new CountDownButton(ctx, QStringLiteral("Reconnect"), *options.reconnectTimeout,
                                                       *reconnectAllowed ? std::function<void()>(press) : nullptr,
                                                       false);
                    *holder = button;
                    buttons << button;
                    break;
                }
                case MsgBoxButton::jumpLink:
                    buttons << dialogButton(ctx, QStringLiteral("JumpLink"), jump);
                    break;
                }
            }
            // The dialog's own submit and cancel requests are honoured only when the look has
            // those buttons.
            return new CustomAlertDialog(ctx, {.content = msgboxContent(ctx, type, title, text),
                                               .actions = buttons,
                                               .onSubmit = look.hasOk ? std::function<void()>(submit) : nullptr,
                                               .onCancel = look.hasCancel ? std::function<void()>(cancel) : nullptr});
        },
        {.tag = tag});
}

void msgBoxCommon(OverlayDialogManager& dialogManager, const QString& title, QWidget* content,
                  const QList<QWidget*>& buttons)
{
    WindowContext& ctx = dialogManager.context();
    // The content and buttons are the caller's: the dialog is built once.
    QPointer<QWidget> body(content);
    (void)dialogManager.show<bool>(
        [&ctx, title, body, buttons](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
            auto* titleLabel = new QLabel(translate(ctx, title));
            titleLabel->setObjectName(QStringLiteral("msgboxTitle"));
            titleLabel->setTextFormat(Qt::PlainText);
            titleLabel->setStyleSheet(QStringLiteral("font-size: 21px;"));
            // Cancel closes through the dialog's own close action; the content comes through a
            // QPointer, so a content widget deleted meanwhile arrives as null.
            return new CustomAlertDialog(
                ctx, {.title = titleLabel, .content = body, .actions = buttons, .onCancel = close.asAction()});
        });
}

CountDownButton::CountDownButton(WindowContext& ctx, QString text, int seconds, std::function<void()> action,
                                 bool submitOnTimeout, QWidget* parent)
    : QPushButton(parent)
    , m_ctx(ctx)
    , m_text(std::move(text))
    , m_remaining(seconds)
    , m_action(std::move(action))
    , m_submitOnTimeout(submitOnTimeout)
{
    // Drawn as an outlined dialog button with the action.
    QPushButton* look = dialogButton(ctx, m_text, m_action, {.isOutline = true});
    // Only the style sheet of the temporary dialog button is kept; that button is deleted once
    // copied.
    setObjectName(QStringLiteral("countDownButton"));
    setStyleSheet(look->styleSheet());
    setAutoDefault(true);
    setCursor(Qt::PointingHandCursor);
    setProperty("textKey", m_text);
    delete look;
    // Without an action the button is disabled, and a timeout has nothing to run.
    if (m_action) {
        connect(this, &QPushButton::clicked, this, [this] { m_action(); });
    } else {
        setEnabled(false);
    }
    m_timer.setInterval(g_tickInterval);
    connect(&m_timer, &QTimer::timeout, this, &CountDownButton::tick);
    // Shows the starting count, for example "OK (5s)" after translation, before any tick.
    updateLabel();
}

void CountDownButton::setTickInterval(std::chrono::milliseconds interval)
{
    g_tickInterval = interval;
}

std::chrono::milliseconds CountDownButton::tickInterval()
{
    return g_tickInterval;
}

void CountDownButton::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    // The countdown starts on first show, not at construction; with zero seconds left it still
    // starts when submitting on timeout, so the next tick runs the action.
    if (!m_timer.isActive() && (m_remaining > 0 || m_submitOnTimeout)) {
        m_timer.start();
    }
}

void CountDownButton::tick()
{
    // Example: 3 seconds shows 2, 1 and 0 on the first three ticks; the fourth tick stops the
    // timer and, when submitting on timeout, runs the action one interval after 0 appeared.
    if (m_remaining > 0) {
        --m_remaining;
        updateLabel();
        return;
    }
    m_timer.stop();
    if (m_submitOnTimeout && m_action) {
        m_action();
    }
}

void CountDownButton::updateLabel()
{
    // Translated once as a key and once more as the composed label.
    setText(translate(m_ctx, translate(m_ctx, m_text) + QStringLiteral(" (%1s)").arg(m_remaining)));
}
