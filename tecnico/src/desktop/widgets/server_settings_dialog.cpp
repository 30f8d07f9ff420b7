/*
 * Builds the ID/relay server settings dialog: four observable texts for the ID, relay and API
 * servers and the key, each bound both ways to a line edit, with error lines under the first
 * three, an API-server warning and import/export buttons in the title. showServerSettings reads
 * the engine's options asynchronously, parses them as JSON and hands a ServerConfig to
 * showServerSettingsWithValue, which fills a shared ServerDialogState and builds the dialog. OK
 * runs save, which passes the fields and error texts to setServerConfig; on success it closes,
 * toasts and calls onChanged, otherwise it toasts "Failed" and leaves the dialog open.
 */
#include "desktop/widgets/server_settings_dialog.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "common/fixed_colors.h"
#include "common/theme.h"
#include "common/detached.h"
#include "common/launcher.h"
#include "common/observable.h"
#include "common/outside_text.h"
#include "common/server_config.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "desktop/widgets/global_dialog.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/user_model.h"

Q_LOGGING_CATEGORY(lcServerSettings, "ondaro.dialogs.server")

namespace {

// A fixed width keeps the four labels, and so the fields, aligned in one column.
constexpr int kLabelWidth = 120;

// What one open dialog keeps: the four fields, the three messages and the progress flag.
struct ServerDialogState {
    // Indexed in the order ID server, relay server, API server, key, matching values[], labels[]
    // and names[]; messages cover only the first three, and controllers, errorTexts and config
    // rely on this order.
    std::array<ObservableText, 4> fields;
    std::array<ObservableText, 3> messages;
    bool inProgress = false;
    QPointer<QProgressBar> progress;

    ServerConfigControllers controllers()
    {
        return {&fields[0], &fields[1], &fields[2], &fields[3]};
    }
    ServerConfigErrorTexts errorTexts() { return {&messages[0], &messages[1], &messages[2]}; }
    ServerConfig config() const
    {
        return ServerConfig(fields[0].value(), fields[1].value(), fields[2].value(), fields[3].value());
    }
};

ServerConfigAccount accountOf(WindowContext& ctx)
{
    // Without the global FFI an empty account is passed on.
    if (FFI* ffi = globalFFI(ctx)) {
        return serverConfigAccount(ffi->userModel);
    }
    return {};
}

// The field shows its text and follows it both ways; no autocorrection of any kind. A value
// that came from a clipboard or an older store may hold a control or a mark that reorders the
// text: it is shown as a visible mark, and the value stays what it was until it is edited.
QLineEdit* serverSettingsTextFormField(ObservableText* text, QWidget* parent)
{
    auto* edit = new QLineEdit(outsideText(text->value()), parent);
    edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    // textEdited fires only on user edits, not on setText, so updates pushed from the observable
    // do not write back.
    QObject::connect(edit, &QLineEdit::textEdited, text, [text](const QString& t) { text->setValue(t); });
    QObject::connect(text, &ObservableText::valueChanged, edit, [edit](const QString& t) {
        const QString shown = outsideText(t);
        // The comparison skips setText when nothing changed, leaving the cursor and the edit state
        // alone.
        if (edit->text() != shown) {
            edit->setText(shown);
        }
    });
    return edit;
}

QLabel* messageLine(ObservableText* message, QWidget* parent)
{
    auto* label = new QLabel(message->value(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextRole(label, TextRole::error);
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    // Hidden while empty, so a field without a message takes no extra height.
    label->setVisible(!message->value().isEmpty());
    QObject::connect(message, &ObservableText::valueChanged, label, [label](const QString& t) {
        label->setText(t);
        label->setVisible(!t.isEmpty());
    });
    return label;
}

QToolButton* iconButton(WindowContext& ctx, const QString& icon, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(translate(ctx, tip));
    // Dimmed, in the secondary text colour of the window's theme, which still reads on the dialog.
    button->setIcon(QIcon(app_icons::pixmap(icon, MyTheme::textRoleColor(TextRole::secondary, ctx.theme().isDark()), 20,
                                            parent ? parent->devicePixelRatioF() : 1.0)));
    return button;
}

void setInProgress(ServerDialogState& s, bool on)
{
    s.inProgress = on;
    if (s.progress) {
        s.progress->setVisible(on);
    }
}

QCoro::Task<void> save(WindowContext& ctx, std::shared_ptr<ServerDialogState> s, DialogClose<bool> close,
                       RebuildAction onChanged)
{
    QPointer<WindowContext> guard(&ctx);
    setInProgress(*s, true);
    bool saved = false;
    try {
        // The error texts are handed to setServerConfig; whatever it writes into them shows under
        // the fields through messageLine.
        saved = co_await setServerConfig(ctx, std::nullopt, s->errorTexts(), s->config(), accountOf(ctx));
    } catch (...) {
        // The progress bar is hidden before the exception goes on to runDetached's handler.
        setInProgress(*s, false);
        throw;
    }
    setInProgress(*s, false);
    // With ctx gone, no close, toast or callback runs.
    if (!guard) {
        co_return;
    }
    if (saved) {
        close(true);
        showToast(ctx, translate(ctx, QStringLiteral("Successful")));
        if (onChanged) {
            // Called with a no-op callback.
            onChanged([] {});
        }
        co_return;
    }
    showToast(ctx, translate(ctx, QStringLiteral("Failed")));
}

} // namespace

// The warning under the API field, rebuilt on every change of the API or the ID field.
QLabel* ApiServerWarning(WindowContext& ctx, ObservableText* api, ObservableText* id, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("apiServerWarning"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(fixed_colors::css(fixed_colors::kWarningOrange)));
    // Run once now and again on each change of either field; the connections use label as context,
    // so they end with it.
    const auto refresh = [&ctx, label, api, id] {
        QString resolved;
        try {
            // If resolving throws, the warning is hidden and the error logged instead of ending
            // the refresh.
            resolved = resolveApiServer(ctx, api->value(), id->value());
        } catch (const std::exception& e) {
            qCWarning(lcServerSettings).noquote()
                << QString::fromUtf8(e.what()) << QStringLiteral("(while resolving the API server warning)");
            label->hide();
            return;
        }
        if (!shouldWarnApiServer(resolved)) {
            label->hide();
            return;
        }
        // The tip depends on whether the API field is blank after trimming.
        label->setText(translate(ctx, api->value().trimmed().isEmpty() ? QStringLiteral("api_server_empty_tip")
                                                                      : QStringLiteral("api_server_connection_tip")));
        label->show();
    };
    QObject::connect(api, &ObservableText::valueChanged, label, refresh);
    QObject::connect(id, &ObservableText::valueChanged, label, refresh);
    refresh();
    return label;
}

void showServerSettings(WindowContext& ctx, OverlayDialogManager& dialogManager, RebuildAction onChanged)
{
    QPointer<OverlayDialogManager> manager(&dialogManager);
    // The coroutine lambda has no captures and takes everything as parameters, since parameters
    // are copied into the coroutine frame while a temporary lambda's captures would be gone after
    // the first suspension.
    runDetached(
        [](WindowContext& c, QPointer<OverlayDialogManager> dm, RebuildAction changed) -> QCoro::Task<void> {
            QPointer<WindowContext> guard(&c);
            const QString text = co_await c.engine().mainGetOptions();
            // Stops if either the window context or the dialog manager was destroyed during the
            // read.
            if (!guard || !dm) {
                co_return;
            }
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
            QJsonObject options;
            // A parse failure or a non-object such as "[]" is logged and the dialog still opens,
            // built from an empty options object.
            if (!doc.isObject()) {
                qCDebug(lcServerSettings).noquote()
                    << QStringLiteral("Invalid server config: ") + (error.error != QJsonParseError::NoError
                                                                        ? error.errorString()
                                                                        : QStringLiteral("not an object"));
            } else {
                options = doc.object();
            }
            showServerSettingsWithValue(c, ServerConfig::fromOptions(options), *dm, std::move(changed));
        }(ctx, manager, std::move(onChanged)),
        QStringLiteral("Failed to open the server settings: "));
}

void showServerSettingsWithValue(WindowContext& ctx, const ServerConfig& config, OverlayDialogManager& dialogManager,
                                 RebuildAction onChanged)
{
    auto s = std::make_shared<ServerDialogState>();
    // Same order as the fields array.
    const QString values[] = {config.idServer, config.relayServer, config.apiServer, config.key};
    for (int i = 0; i < 4; ++i) {
        s->fields[i].setValue(values[i]);
    }
    DialogBuilder<bool> builder = [&ctx, s, onChanged](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        // Import and export report through toasts in this window.
        const ToastNotifier notify = [&ctx](const QString& text) { showToast(ctx, text); };
        auto* title = new QWidget;
        auto* tl = new QHBoxLayout(title);
        tl->setContentsMargins(0, 0, 0, 0);
        auto* titleText = new QLabel(translate(ctx, QStringLiteral("ID/Relay Server")), title);
        titleText->setObjectName(QStringLiteral("dialogTitleText"));
        tl->addWidget(titleText, 1);
        QToolButton* import = iconButton(ctx, QStringLiteral("upload"), QStringLiteral("Import server config"), title);
        import->setObjectName(QStringLiteral("importServerConfig"));
        QObject::connect(import, &QToolButton::clicked, import, [&ctx, s, notify] {
            // Import reads the clipboard text at click time and writes into the fields and error
            // texts; the edits follow through their bindings.
            importConfig(ctx, s->controllers(), s->errorTexts(), Clipboard::of(ctx).text(), notify, accountOf(ctx));
        });
        QToolButton* exporter = iconButton(ctx, QStringLiteral("copy"), QStringLiteral("Export Server Config"), title);
        exporter->setObjectName(QStringLiteral("exportServerConfig"));
        QObject::connect(exporter, &QToolButton::clicked, exporter,
                         [&ctx, s, notify] { exportServerConfig(ctx, s->config(), notify); });
        tl->addWidget(import);
        tl->addWidget(exporter);

        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("serverSettingsContent"));
        content->setFixedWidth(500);
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        const char* labels[] = {"ID Server", "Relay Server", "API Server", "Key"};
        const char* names[] = {"idServer", "relayServer", "apiServer", "key"};
        QLineEdit* first = nullptr;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                col->addSpacing(8);
            }
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // "Key" is shown as is.
            auto* label = new QLabel(i == 3 ? QString::fromLatin1(labels[i]) : translate(ctx, QString::fromLatin1(labels[i])),
                                     content);
            label->setFixedWidth(kLabelWidth);
            row->addWidget(label);
            auto* fieldColumn = new QVBoxLayout;
            QLineEdit* edit = serverSettingsTextFormField(&s->fields[i], content);
            edit->setObjectName(QString::fromLatin1(names[i]));
            fieldColumn->addWidget(edit);
            // The key has no message line, as there are only three messages.
            if (i < 3) {
                QLabel* message = messageLine(&s->messages[i], content);
                message->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("Message"));
                fieldColumn->addWidget(message);
            }
            if (i == 2) {
                // The warning under the API field also depends on the ID field (fields[0]).
                fieldColumn->addWidget(ApiServerWarning(ctx, &s->fields[2], &s->fields[0], content));
            }
            row->addLayout(fieldColumn, 1);
            col->addLayout(row);
            // The ID server's edit, which receives focus once the dialog is shown.
            if (!first) {
                first = edit;
            }
        }
        s->progress = dialogProgress(content);
        // Starts in step with inProgress in case the builder runs while a save is underway.
        s->progress->setVisible(s->inProgress);
        col->addSpacing(8);
        col->addWidget(s->progress);
        QTimer::singleShot(0, first, [first = QPointer<QLineEdit>(first)] {
            if (first) {
                first->setFocus();
            }
        });
        // Each click starts a save; the dialog closes only when setServerConfig reports success.
        auto ok = [&ctx, s, close, onChanged] {
            runDetached(save(ctx, s, close, onChanged), QStringLiteral("Failed to save the server settings: "));
        };
        // No submit or cancel keys: Enter and Escape do nothing here.
        return new CustomAlertDialog(
            ctx, {.title = title,
                  .content = content,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true}),
                                             dialogButton(ctx, QStringLiteral("OK"), ok)}});
    };
    // Shown on the given dialog manager rather than the global one.
    showDialogDetached<bool>(dialogManager, std::move(builder), QStringLiteral("Failed to show the server settings: "));
}
