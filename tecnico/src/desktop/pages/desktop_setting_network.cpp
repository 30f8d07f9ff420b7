// The Network tab and the proxy dialog.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/options.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/future_builder.h"
#include "common/widgets/themed_icon.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_setting_rows.h"
#include "desktop/pages/desktop_setting_security.h"
#include "desktop/widgets/global_dialog.h"
#include "desktop/widgets/server_settings_dialog.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace {

// Enabled rows draw their lead icon in this accent blue; disabled rows take the palette's disabled
// window-text colour instead.
const QColor kRowIcon(0x00, 0x71, 0xFF);

// One row of the card: accent icon, title, an optional help mark, and a trailing control.
class NetworkRow final : public QWidget {
public:
    // The row adopts trailing by reparenting it. The trailing control stays enabled only if it
    // already was and the row is enabled, so a switch disabled for a fixed option stays off on an
    // unlocked row. An empty onTap leaves the row inert and without the hand cursor.
    NetworkRow(WindowContext& ctx, const QString& icon, const QString& title, const QString& tip, bool enabled,
               QWidget* trailing, std::function<void()> onTap)
        : m_enabled(enabled)
        , m_onTap(std::move(onTap))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 6, 4, 6);
        // Built before the row joins its window: the window's theme colours the icons.
        auto* lead = new QLabel(this);
        // The colour is chosen from the dark flag at each call, with enabled captured by value, so
        // a disabled row's icon follows the palette of either theme.
        setThemedPixmap(ctx, lead, icon, 20, [enabled](bool dark) {
            return enabled ? kRowIcon : MyTheme::palette(dark).color(QPalette::Disabled, QPalette::WindowText);
        });
        layout->addWidget(lead);
        auto* text = new QLabel(translate(ctx, title), this);
        text->setObjectName(QStringLiteral("networkRowTitle"));
        text->setEnabled(enabled);
        layout->addWidget(text);
        // An empty tip adds no help mark; the server and proxy rows both pass one.
        if (!tip.isEmpty()) {
            auto* help = new QLabel(this);
            help->setObjectName(QStringLiteral("networkRowHelp"));
            setThemedPixmap(ctx, help, QStringLiteral("help"), 14);
            help->setToolTip(tip);
            layout->addWidget(help);
        }
        // The stretch sits between the title group and the trailing control, pushing the control
        // to the row's right edge.
        layout->addStretch(1);
        if (trailing) {
            trailing->setParent(this);
            trailing->setEnabled(trailing->isEnabled() && enabled);
            layout->addWidget(trailing);
        }
        if (m_onTap) {
            setCursor(Qt::PointingHandCursor);
        }
    }

protected:
    // The tap fires on release, and only if the release lands inside the row. A press dragged out
    // of the row cancels it. m_enabled is the construction-time flag, not isEnabled(), so a locked
    // row ignores taps even though it keeps its callback.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event);
        if (m_enabled && m_onTap && rect().contains(event->position().toPoint())) {
            m_onTap();
        }
    }

private:
    bool m_enabled;
    std::function<void()> m_onTap;
};

// A parentless horizontal rule; the layout or card that receives it takes ownership.
QFrame* separator()
{
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("networkSeparator"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// The handler is wired to clicked, which only a user click emits, not the setChecked above. With
// the box as context, the connection ends when the box is destroyed.
QCheckBox* switchBox(bool on, bool enabled, std::function<void(bool)> toggled)
{
    auto* box = new QCheckBox;
    box->setChecked(on);
    box->setEnabled(enabled);
    QObject::connect(box, &QCheckBox::clicked, box, [toggled = std::move(toggled)](bool v) { toggled(v); });
    return box;
}

// The translated tip, a blank line, then the translated note about server support.
QString withOssTip(WindowContext& ctx, const QString& key)
{
    return translate(ctx, key) + QStringLiteral("\n\n") + translate(ctx, QStringLiteral("server-oss-not-support-tip"));
}

// ---- proxy dialog ----

struct ProxyState {
    // The password the engine returned. It is never placed in the field, so it is kept here for
    // submitProxy.
    QString storedPassword;
    // Set by the first user edit of the password field; until then the stored password is what
    // gets submitted.
    bool passwordEdited = false;
    // These QPointers go null once the dialog's widgets are destroyed, which submitProxy checks
    // after each await.
    QPointer<QLineEdit> server;
    QPointer<QLineEdit> user;
    QPointer<QLineEdit> password;
    QPointer<QLabel> error;
    QPointer<QProgressBar> progress;
    // Set while a submit runs, so a second OK press or Enter is ignored until the first finishes.
    bool busy = false;
};

// It reads the fields and, if a server is given, asks the engine to validate it. It then stores
// server, user and password and closes the dialog with true. A validation error is shown in the
// dialog, which stays open. An empty server skips the test and is stored as is.
QCoro::Task<void> submitProxy(WindowContext& ctx, std::shared_ptr<ProxyState> s, DialogClose<bool> close)
{
    // A null server pointer means the dialog's widgets are already gone.
    if (s->busy || !s->server) {
        co_return;
    }
    {
        // The guard lives until the inner closing brace, so it is released on every co_return and
        // before close(true) runs.
        const DialogBusy busy(s->busy, s->progress);
        showDialogError(s->error, QString());
        const QString server = s->server->text().trimmed();
        const QString user = s->user->text().trimmed();
        // An untouched field keeps the stored password, which never entered the field; without a
        // server there is no proxy for it, so it is not handed back.
        const QString password = s->passwordEdited ? s->password->text().trimmed()
                                 : server.isEmpty() ? QString()
                                                    : s->storedPassword;
        if (!server.isEmpty()) {
            const qsizetype scheme = server.indexOf(QStringLiteral("://"));
            const QString tested = scheme >= 0 ? server.mid(scheme + 3) : server;
            const QString answer = co_await ctx.engine().mainTestIfValidServer(tested, false);
            // The dialog may have closed during the await. The state itself stays alive because
            // this coroutine holds a shared_ptr to it.
            if (!s->server) {
                co_return;
            }
            // A non-empty answer is treated as a message key, translated and shown; nothing is
            // saved.
            if (!answer.isEmpty()) {
                showDialogError(s->error, translate(ctx, answer));
                co_return;
            }
        }
        // The full text, scheme included, is what gets stored; the stripped form was only for the
        // test.
        co_await ctx.engine().mainSetSocks(server, user, password);
    }
    close(true);
}

} // namespace

NetworkTab::NetworkTab(WindowContext& ctx, QWidget* parent)
    : LockedSettingsTab(ctx, QStringLiteral("Unlock Network Settings"), parent)
{
    setObjectName(QStringLiteral("networkTab"));
    rebuild();
}

QWidget* NetworkTab::buildContent()
{
    WindowContext& ctx = m_ctx;
    auto& engine = ctx.engine();
    // A build-in option hides its row only when it reads exactly "Y".
    const auto hidden = [&engine](const char* key) { return engine.mainGetBuildinOption(QString::fromLatin1(key)) == u"Y"; };
    const bool hideServer = hidden("hide-server-settings");
    const bool hideProxy = hidden("hide-proxy-settings");
    const bool hideWebsocket = hidden("hide-websocket-settings");
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // With all three hidden, the tab shows an empty widget. The public-server query is never made,
    // so the TLS and UDP rows are absent too.
    if (hideServer && hideProxy && hideWebsocket) {
        return content;
    }
    // Read once per build; every row and switch below is disabled while locked, and only a rebuild
    // refreshes this.
    const bool unlocked = !locked();
    // Callbacks from dialogs and detached tasks can outlive the tab, so rebuild runs only while it
    // still exists.
    QPointer<NetworkTab> self(this);
    const auto again = [self] {
        if (self) {
            self->rebuild();
        }
    };
    QList<QWidget*> rows;
    // A separator goes before every row but the first: server, proxy and websocket become server,
    // rule, proxy, rule, websocket.
    const auto add = [&rows](QWidget* row) {
        if (!rows.isEmpty()) {
            rows << separator();
        }
        rows << row;
    };
    if (!hideServer) {
        auto* row = new NetworkRow(ctx, QStringLiteral("link"), QStringLiteral("ID/Relay Server"), QString(), unlocked,
                                   nullptr, [&ctx, again] {
                                       // With no global FFI the tap does nothing.
                                       if (FFI* ffi = globalFFI(ctx)) {
                                           showServerSettings(ctx, ffi->dialogManager,
                                                              [again](const std::function<void()>& change) {
                                                                  if (change) {
                                                                      change();
                                                                  }
                                                                  again();
                                                              });
                                       }
                                   });
        row->setObjectName(QStringLiteral("serverRow"));
        add(row);
    }
    if (!hideProxy) {
        auto* row = new NetworkRow(ctx, QStringLiteral("shield"), QStringLiteral("Socks5/Http(s) Proxy"), QString(), unlocked,
                                   nullptr, [&ctx] {
                                       // The proxy dialog runs as a detached coroutine. This row
                                       // passes no rebuild, since the tab shows nothing that the
                                       // proxy changes.
                                       runDetached(changeSocks5Proxy(ctx), QStringLiteral("Failed to open the proxy dialog: "));
                                   });
        row->setObjectName(QStringLiteral("proxyRow"));
        add(row);
    }
    // Awaited before the rebuild, so the rebuilt tab reads the new value.
    const auto boolSwitch = [&ctx, unlocked, again](const QString& key) {
        // A switch is disabled while the tab is locked or while the option is fixed.
        return switchBox(mainGetBoolOptionSync(ctx, key), unlocked && !isOptionFixed(ctx, key), [&ctx, key, again](bool on) {
            runDetached(
                [](WindowContext& c, QString k, bool v, std::function<void()> done) -> QCoro::Task<void> {
                    co_await mainSetBoolOption(c, k, v);
                    done();
                }(ctx, key, on, again),
                QStringLiteral("Failed to set %1: ").arg(key));
        });
    };
    if (!hideWebsocket) {
        QCheckBox* box = boolSwitch(QStringLiteral("allow-websocket"));
        box->setObjectName(QStringLiteral("allow-websocket"));
        add(new NetworkRow(ctx, QStringLiteral("link"), QStringLiteral("Use WebSocket"),
                           withOssTip(ctx, QStringLiteral("websocket_tip")), unlocked, box, {}));
    }
    // The rows that only a server of one's own has, once the engine answered.
    const bool separated = !rows.isEmpty();
    // The builder widget is appended without add, so it adds its own leading separator. separated
    // is read before this append, so it counts only the rows above.
    rows << futureBuilder<bool>(
        engine.mainIsUsingPublicServer(), [&ctx, unlocked, again, boolSwitch, separated](const bool& isPublic) -> QWidget* {
            auto* extra = new QWidget;
            extra->setObjectName(QStringLiteral("networkServerRows"));
            auto* el = new QVBoxLayout(extra);
            el->setContentsMargins(0, 0, 0, 0);
            // On a public server the placeholder stays empty and the card ends with the rows
            // above.
            if (isPublic) {
                return extra;
            }
            QCheckBox* tls = boolSwitch(QStringLiteral("allow-insecure-tls-fallback"));
            tls->setObjectName(QStringLiteral("allow-insecure-tls-fallback"));
            if (separated) {
                el->addWidget(separator());
            }
            el->addWidget(new NetworkRow(ctx, QStringLiteral("lock"), QStringLiteral("Allow insecure TLS fallback"),
                                         translate(ctx, QStringLiteral("allow-insecure-tls-fallback-tip")), unlocked, tls, {}));
            // Outgoing-only builds get no Disable UDP row.
            if (!ctx.engine().isOutgoingOnly()) {
                const QString key = QStringLiteral("disable-udp");
                // Unlike the switches made by boolSwitch, this option is read as the raw string
                // compared to "Y" and written back as "Y" or "N".
                QCheckBox* udp = switchBox(ctx.engine().mainGetOptionSync(key) == u"Y", unlocked && !isOptionFixed(ctx, key),
                                           [&ctx, key, again](bool on) {
                                               runDetached(
                                                   [](WindowContext& c, QString k, bool v,
                                                      std::function<void()> done) -> QCoro::Task<void> {
                                                       co_await c.engine().mainSetOption(k, v ? QStringLiteral("Y")
                                                                                               : QStringLiteral("N"));
                                                       done();
                                                   }(ctx, key, on, again),
                                                   QStringLiteral("Failed to set disable-udp: "));
                                           });
                udp->setObjectName(key);
                // Always preceded by a rule, since the TLS row is already above it.
                el->addWidget(separator());
                el->addWidget(new NetworkRow(ctx, QStringLiteral("link"), QStringLiteral("Disable UDP"),
                                             withOssTip(ctx, QStringLiteral("disable-udp-tip")), unlocked, udp, {}));
            }
            return extra;
        });
    auto* card = new SettingCard(ctx, QStringLiteral("Network"), rows);
    card->setObjectName(QStringLiteral("networkCard"));
    contentLayout->addWidget(card);
    return content;
}

QCoro::Task<void> changeSocks5Proxy(WindowContext& ctx)
{
    // The engine call is awaited, and the context may be destroyed meanwhile; the guard turns that
    // into an early return.
    QPointer<WindowContext> guard(&ctx);
    const QStringList stored = co_await ctx.engine().mainGetSocks();
    if (!guard) {
        co_return;
    }
    auto s = std::make_shared<ProxyState>();
    // Anything but exactly three entries leaves every field empty and no stored password, so no
    // placeholder hint is shown.
    const bool complete = stored.size() == 3;
    const QString server = complete ? stored[0] : QString();
    const QString user = complete ? stored[1] : QString();
    s->storedPassword = complete ? stored[2] : QString();
    const bool fixed = isOptionFixed(ctx, QStringLiteral("proxy-url"));
    // A non-positive length leaves the password field at Qt's default maximum.
    const int maxLength = int(ctx.engine().mainMaxEncryptLen());
    // The builder and submitProxy share s. The builder fills its widget pointers, and submitProxy
    // reads them at submit time.
    DialogBuilder<bool> builder = [&ctx, s, server, user, fixed, maxLength](const DialogSetState&,
                                                                           const DialogClose<bool>& close, QWidget*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("proxyContent"));
        content->setMinimumWidth(400);
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        auto* serverTitle = new QHBoxLayout;
        serverTitle->addWidget(new QLabel(translate(ctx, QStringLiteral("Server")), content));
        auto* help = new QLabel(content);
        setThemedPixmap(ctx, help, QStringLiteral("help"), 14);
        help->setToolTip(translate(ctx, QStringLiteral("default_proxy_tip")));
        serverTitle->addWidget(help);
        serverTitle->addStretch(1);
        col->addLayout(serverTitle);
        s->server = new QLineEdit(server, content);
        s->server->setObjectName(QStringLiteral("proxyServer"));
        col->addWidget(s->server);
        s->error = dialogErrorLine(content, QStringLiteral("proxyError"));
        col->addWidget(s->error);
        col->addWidget(new QLabel(translate(ctx, QStringLiteral("Username")) + u':', content));
        s->user = new QLineEdit(user, content);
        s->user->setObjectName(QStringLiteral("proxyUser"));
        col->addWidget(s->user);
        col->addWidget(new QLabel(translate(ctx, QStringLiteral("Password")) + u':', content));
        auto* passwordRow = new QHBoxLayout;
        s->password = new QLineEdit(content);
        s->password->setObjectName(QStringLiteral("proxyPassword"));
        s->password->setEchoMode(QLineEdit::Password);
        if (maxLength > 0) {
            s->password->setMaxLength(maxLength);
        }
        if (!s->storedPassword.isEmpty()) {
            // The stored password stays out of the field; the hint says one is set.
            s->password->setPlaceholderText(QStringLiteral("••••••"));
        }
        passwordRow->addWidget(s->password, 1);
        auto* eye = new QToolButton(content);
        eye->setObjectName(QStringLiteral("proxyPasswordEye"));
        eye->setAutoRaise(true);
        eye->setCheckable(true);
        setThemedIcon(ctx, eye, QStringLiteral("visibility"), 16);
        // The lambda holds the QPointer; with the password field as context, the connection ends
        // with that field.
        QObject::connect(eye, &QToolButton::toggled, s->password, [field = s->password](bool shown) {
            field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        });
        passwordRow->addWidget(eye);
        col->addLayout(passwordRow);
        // Held weakly so the connection, owned by content, does not keep the shared state alive on
        // its own.
        QObject::connect(s->password, &QLineEdit::textEdited, content, [weak = std::weak_ptr<ProxyState>(s)] {
            if (auto st = weak.lock()) {
                st->passwordEdited = true;
            }
        });
        s->progress = dialogProgress(content);
        col->addWidget(s->progress);
        // When proxy-url is fixed, every input and the eye button are disabled, and below no OK
        // button or submit handler is created.
        for (QWidget* field : {static_cast<QWidget*>(s->server), static_cast<QWidget*>(s->user),
                               static_cast<QWidget*>(s->password), static_cast<QWidget*>(eye)}) {
            field->setEnabled(!fixed);
        }
        // Focus is deferred to the next event-loop pass, once the dialog is up; the null check
        // covers a dialog closed before then.
        QTimer::singleShot(0, s->server, [field = s->server] {
            if (field) {
                field->setFocus();
            }
        });
        // The Cancel button and the dialog's own cancel path share this one action.
        auto cancel = close.asAction();
        QList<QWidget*> actions{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
        std::function<void()> submit;
        // For a fixed option submit stays empty, so both the OK button and onSubmit are absent.
        if (!fixed) {
            submit = [&ctx, s, close] {
                runDetached(submitProxy(ctx, s, close), QStringLiteral("Failed to set the proxy: "));
            };
            actions << dialogButton(ctx, QStringLiteral("OK"), submit);
        }
        return new CustomAlertDialog(ctx, {.title = dialogTitle(ctx, QStringLiteral("Socks5/Http(s) Proxy")), .content = content, .actions = actions, .contentMaxWidth = 500,
                                           .onSubmit = submit, .onCancel = cancel});
    };
    // Failures in showing the dialog are labelled with this prefix; the dialog's bool result is
    // not read here.
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the proxy dialog: "));
}
