/*
 * Builds the account-security settings UI: the two-factor set-up dialog, the bot-token dialog, the
 * trusted-device manager with its table, the trust-duration combo and a generic confirmation
 * dialog. Each dialog keeps its live widgets and flags in a shared state object that the builder,
 * button and signal lambdas capture. Engine calls run as detached coroutines. After every co_await
 * they check a QPointer to the WindowContext or to the widgets, because the dialog or window may
 * be gone by then. In the trusted-device part, TrustedDeviceLists holds the device list and the
 * selection, and the table, the Delete button and the renew and delete tasks all read it and
 * follow its changed signal.
 */
#include "desktop/widgets/two_factor_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/outside_text.h"
#include "common/theme.h"
#include "common/error_text.h"
#include "common/options.h"
#include "common/qr_image.h"
#include "common/text_editing_controller.h"
#include "common/translate.h"
#include "common/trusted_device.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/retire_widget.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "desktop/widgets/global_dialog.h"
#include "desktop/widgets/setting_controls.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

// The side length in pixels of the QR label, and also the size requested from qrImage, so the
// pixmap fills the label exactly.
constexpr int kQrSize = 160;

// Shows the text as plain text, so markup in it is not rendered. The text wraps and can be
// selected with mouse or keyboard. An empty name leaves the object name empty.
QLabel* selectable(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Stores the empty text under the option, then runs the callback; a failure only toasts.
QCoro::Task<void> switchOff(WindowContext& ctx, QString option, std::function<void()> onChanged)
{
    // A QPointer becomes null if the context is destroyed during the await, so the toast and the
    // callback are skipped in that case.
    QPointer<WindowContext> guard(&ctx);
    try {
        // Switching off means storing an empty string under the option. If the call throws, the
        // error becomes a toast and onChanged does not run.
        co_await ctx.engine().mainSetOption(option, QString());
    } catch (const std::exception& e) {
        if (guard) {
            showToast(ctx, errorText(e));
        }
        co_return;
    }
    if (guard && onChanged) {
        onChanged();
    }
}

// ---- two-factor set-up ----

struct TwoFaState {
    // Shared by the builder and the button and signal lambdas. uri is the text from
    // mainGenerate2Fa, and key is its secret parameter, left empty if the uri has none.
    QString uri;
    QString key;
    TextEditingController code;
    // field and ok are QPointers so the lambdas can tell when the widgets have been deleted along
    // with the dialog.
    QPointer<Dialog2FaField> field;
    QPointer<QPushButton> ok;
    bool checking = false;
};

// Verifies the trimmed code. A null field after the await means the dialog is gone, so nothing
// else is touched. On success, onChanged runs before close(true). On failure, a translated error
// appears under the field and the dialog stays open. Exceptions from the engine leave the task to
// runDetached.
QCoro::Task<void> verify2fa(WindowContext& ctx, std::shared_ptr<TwoFaState> s, std::function<void()> onChanged,
                            DialogClose<bool> close)
{
    const bool valid = co_await ctx.engine().mainVerify2Fa(s->code.text().trimmed());
    if (!s->field) {
        co_return;
    }
    if (valid) {
        if (onChanged) {
            onChanged();
        }
        close(true);
        co_return;
    }
    s->field->setErrorText(translate(ctx, QStringLiteral("wrong-2fa-code")));
}

void open2faSetup(WindowContext& ctx, QString uri, std::function<void()> onChanged)
{
    auto s = std::make_shared<TwoFaState>();
    s->uri = std::move(uri);
    // Compiled once. Captures the text after "secret=" up to the next '&' or the end; for example
    // "x?secret=ABC&issuer=y" gives key "ABC".
    static const QRegularExpression secret(QStringLiteral("secret=([^&]+)"));
    if (const QRegularExpressionMatch m = secret.match(s->uri); m.hasMatch()) {
        s->key = m.captured(1);
    }
    // Captures ctx by reference, so the context must outlive the dialog and its lambdas.
    DialogBuilder<bool> builder = [&ctx, s, onChanged](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("twoFactorContent"));
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(selectable(translate(ctx, QStringLiteral("enable-2fa-desc")), content));
        auto* qr = new QLabel(content);
        qr->setObjectName(QStringLiteral("twoFactorQr"));
        qr->setFixedSize(kQrSize, kQrSize);
        qr->setPixmap(QPixmap::fromImage(qrImage(s->uri, kQrSize)));
        col->addWidget(qr, 0, Qt::AlignHCenter);
        col->addWidget(selectable(s->key, content, QStringLiteral("twoFactorKey")), 0, Qt::AlignHCenter);
        // The field edits s->code, which stays alive as long as any lambda holds the shared state.
        s->field = new Dialog2FaField(ctx, &s->code, std::nullopt, translate(ctx, QStringLiteral("Verification code")),
                                      content);
        s->field->setObjectName(QStringLiteral("twoFactorCode"));
        col->addWidget(s->field);
        // Starts verification detached, so the click or signal handler returns at once.
        auto check = [&ctx, s, onChanged, close] {
            runDetached(verify2fa(ctx, s, onChanged, close), QStringLiteral("Failed to verify the two-factor code: "));
        };
        // OK only verifies when the field reports it is ready; otherwise the click does nothing.
        s->ok = dialogButton(ctx, QStringLiteral("OK"), [s, check] {
            if (s->field && s->field->isReady()) {
                check();
            }
        });
        s->ok->setObjectName(QStringLiteral("okButton"));
        // Disabled until the field reports ready, through either the changed or the ready handler
        // below.
        s->ok->setEnabled(false);
        // The signal lambdas lock this weak pointer on each call and do nothing if the lock fails
        // or the field is gone.
        std::weak_ptr<TwoFaState> weak = s;
        // Any edit clears a previous wrong-code error and sets OK to match the field's readiness.
        QObject::connect(s->field, &CodeField::changed, content, [weak] {
            if (auto st = weak.lock(); st && st->field) {
                st->field->setErrorText(std::nullopt);
                st->ok->setEnabled(st->field->isReady());
            }
        });
        // On ready, OK is enabled and verification starts without a click, so the signal and the
        // button lead to the same check.
        QObject::connect(s->field, &CodeField::ready, content, [weak, check] {
            if (auto st = weak.lock(); st && st->ok) {
                st->ok->setEnabled(true);
                check();
            }
        });
        // The same close action serves the Cancel button and onCancel, so both ways of dismissing
        // close the dialog alike.
        auto cancel = close.asAction();
        return new CustomAlertDialog(
            ctx, {.title = dialogTitle(ctx, QStringLiteral("enable-2fa-title")),
                  .content = content,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}), s->ok},
                  .onCancel = cancel});
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the two-factor dialog: "));
}

// Asks the engine for a fresh uri and opens the dialog only if the context survived the await.
// Exceptions from the call are not caught here.
QCoro::Task<void> start2faSetup(WindowContext& ctx, std::function<void()> onChanged)
{
    QPointer<WindowContext> guard(&ctx);
    const QString uri = co_await ctx.engine().mainGenerate2Fa();
    if (guard) {
        open2faSetup(ctx, uri, std::move(onChanged));
    }
}

// ---- bot ----

struct BotState {
    // busy is true from submit until verification answers, and blocks a second submit in the
    // meantime.
    TextEditingController token;
    QPointer<QLineEdit> field;
    QPointer<QLabel> error;
    QPointer<QPushButton> ok;
    QPointer<QProgressBar> spinner;
    bool busy = false;
};

// Shows either OK or the spinner, never both. A widget that has already been deleted is skipped.
void setBotBusy(BotState& s, bool busy)
{
    s.busy = busy;
    if (s.ok) {
        s.ok->setVisible(!busy);
    }
    if (s.spinner) {
        s.spinner->setVisible(busy);
    }
}

// If the engine call throws, busy is reset before rethrowing so the user can submit again. An
// empty answer means success: onChanged runs, then close(true). Any other answer is translated and
// shown as the error, and OK comes back.
QCoro::Task<void> verifyBot(WindowContext& ctx, std::shared_ptr<BotState> s, QString token,
                            std::function<void()> onChanged, DialogClose<bool> close)
{
    QString answer;
    try {
        answer = co_await ctx.engine().mainVerifyBot(token);
    } catch (...) {
        setBotBusy(*s, false);
        throw;
    }
    if (!s->field) {
        co_return;
    }
    if (answer.isEmpty()) {
        if (onChanged) {
            onChanged();
        }
        close(true);
        co_return;
    }
    s->error->setText(translate(ctx, answer));
    s->error->show();
    setBotBusy(*s, false);
}

void openBot(WindowContext& ctx, std::function<void()> onChanged)
{
    auto s = std::make_shared<BotState>();
    DialogBuilder<bool> builder = [&ctx, s, onChanged](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("botContent"));
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(selectable(translate(ctx, QStringLiteral("enable-bot-desc")), content));
        s->field = new QLineEdit(content);
        s->field->setObjectName(QStringLiteral("botToken"));
        s->field->setPlaceholderText(translate(ctx, QStringLiteral("Token")));
        bindTextField(s->field, &s->token);
        col->addWidget(s->field);
        s->error = new QLabel(content);
        s->error->setObjectName(QStringLiteral("botError"));
        s->error->setTextFormat(Qt::PlainText);
        setTextRole(s->error, TextRole::error);
        s->error->hide();
        col->addWidget(s->error);
        // A zero-delay timer moves the focus change to the next turn of the event loop, after the
        // builder has returned. Using the field as the timer's context drops the call if the field
        // is deleted first.
        QTimer::singleShot(0, s->field, [f = s->field] {
            if (f) {
                f->setFocus();
            }
        });
        // The token is trimmed first, so "  " counts as empty and is ignored, as is any submit
        // while busy. Otherwise the spinner replaces OK and the old error is hidden before the
        // engine call.
        auto submit = [&ctx, s, onChanged, close] {
            const QString token = s->token.text().trimmed();
            if (token.isEmpty() || s->busy) {
                return;
            }
            setBotBusy(*s, true);
            s->error->clear();
            s->error->hide();
            runDetached(verifyBot(ctx, s, token, onChanged, close), QStringLiteral("Failed to verify the bot token: "));
        };
        s->ok = dialogButton(ctx, QStringLiteral("OK"), submit);
        s->ok->setObjectName(QStringLiteral("okButton"));
        s->spinner = new QProgressBar;
        s->spinner->setObjectName(QStringLiteral("botBusy"));
        // A 0..0 range makes QProgressBar show an indeterminate busy indicator, not a percentage.
        s->spinner->setRange(0, 0);
        s->spinner->setTextVisible(false);
        s->spinner->setFixedSize(60, 6);
        s->spinner->hide();
        auto cancel = close.asAction();
        return new CustomAlertDialog(
            ctx, {.title = dialogTitle(ctx, QStringLiteral("Telegram bot")),
                  .content = content,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}), s->ok,
                                             s->spinner},
                  .onCancel = cancel});
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the bot dialog: "));
}

// ---- trusted devices ----

// The dialog's two lists; `changed` after each change of either.
class TrustedDeviceLists final : public QObject {
    Q_OBJECT
public:
    // devices is the list the table shows. selection holds the record ids of checked rows, each at
    // most once.
    QList<TrustedDevice> devices;
    QList<QByteArray> selection;

    // An empty selection never counts, so an empty device list is not "all selected". Only the
    // counts are compared: with 3 devices and 3 distinct selected ids the result is true.
    bool allSelected() const { return !selection.isEmpty() && selection.size() == devices.size(); }
    void setSelected(const QByteArray& id, bool on)
    {
        // Removing first means turning the same id on twice still leaves a single entry, which
        // allSelected's count comparison relies on.
        selection.removeAll(id);
        if (on) {
            selection.append(id);
        }
        Q_EMIT changed();
    }
    // Either clears the selection or replaces it with every device's record id, then emits changed
    // once.
    void selectAll(bool on)
    {
        selection.clear();
        if (on) {
            for (const TrustedDevice& d : devices) {
                selection.append(d.recordId);
            }
        }
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();
};

// Sends a one-id JSON list for renewal, then reloads every device from the engine. The reload
// replaces the list, clears the selection and emits changed once. lists is a QPointer because the
// dialog can close during either await. A failure in either call becomes a toast.
QCoro::Task<void> renewTrustedDeviceTask(WindowContext& ctx, TrustedDevice device, QPointer<TrustedDeviceLists> lists)
{
    QPointer<WindowContext> guard(&ctx);
    try {
        const QList<QByteArray> ids{device.recordId};
        const QString json = trustedDeviceIdsJson(ids);
        co_await ctx.engine().mainRenewTrustedDevices(json);
        QList<TrustedDevice> fresh = co_await TrustedDevice::get(ctx);
        if (lists) {
            lists->selection.clear();
            lists->devices = fresh;
            Q_EMIT lists->changed();
        }
    } catch (const std::exception& e) {
        if (guard) {
            showToast(ctx, errorText(e));
        }
    }
}

// Deletes the selected devices and updates the list locally without reloading it. Nothing happens
// if the lists are gone or the selection is empty. lists is checked after each await because the
// dialog may have closed.
QCoro::Task<void> deleteSelected(WindowContext& ctx, QPointer<TrustedDeviceLists> lists)
{
    QPointer<WindowContext> guard(&ctx);
    if (!lists || lists->selection.isEmpty()) {
        co_return;
    }
    try {
        // For example, with 2 devices and both selected, the whole store is cleared. With 1 of the
        // 2 selected, only that id is sent for removal.
        if (lists->allSelected()) {
            co_await ctx.engine().mainClearTrustedDevices();
            if (lists) {
                lists->devices.clear();
            }
        } else {
            // The copy is taken before the await: it is both the ids sent and the filter applied
            // afterwards, even if the live selection changes or disappears while suspended.
            const QList<QByteArray> selected = lists->selection;
            co_await ctx.engine().mainRemoveTrustedDevices(trustedDeviceIdsJson(selected));
            if (lists) {
                lists->devices.removeIf([&selected](const TrustedDevice& d) { return selected.contains(d.recordId); });
            }
        }
        if (lists) {
            lists->selection.clear();
            Q_EMIT lists->changed();
        }
    } catch (const std::exception& e) {
        if (guard) {
            showToast(ctx, errorText(e));
        }
    }
}

// The raw pointer becomes the task's QPointer here, so the task notices if the lists are deleted.
void renewTrustedDevice(WindowContext& ctx, const TrustedDevice& device, TrustedDeviceLists* lists)
{
    runDetached(renewTrustedDeviceTask(ctx, device, lists), QStringLiteral("Failed to renew a trusted device: "));
}

// Without a global FFI, no confirmation is shown and nothing is deleted. The selection is read
// only when the user confirms, not when the dialog opens.
void confrimDeleteTrustedDevicesDialog(WindowContext& ctx, TrustedDeviceLists* lists)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return;
    }
    QPointer<TrustedDeviceLists> weak(lists);
    CommonConfirmDialog(ffi->dialogManager, translate(ctx, QStringLiteral("Confirm Delete")) + u'?', [&ctx, weak] {
        runDetached(deleteSelected(ctx, weak), QStringLiteral("Failed to delete trusted devices: "));
    });
}

// The table: select-all box, platform, ID, user name, days remaining with renew. The rows are
// built again when the devices change; a change of the selection only sets the boxes.
QWidget* trustedDevicesTable(WindowContext& ctx, TrustedDeviceLists* lists)
{
    // The devices the rows were last built from, with the checkboxes, used to decide when a
    // rebuild is needed and which boxes to update.
    struct Shown {
        QList<TrustedDevice> devices;
        QPointer<QCheckBox> all;
        QList<QPair<QByteArray, QPointer<QCheckBox>>> rows;
    };
    auto shown = std::make_shared<Shown>();
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("trustedDevicesTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    // Rebuilds the grid. Row 0 holds the select-all box and the four headers. Each device then
    // gets a row from 1: box in column 0, three texts in columns 1 to 3, and the days cell in
    // column 4.
    const auto build = [&ctx, table, grid, lists, shown] {
        // Taking item 0 repeatedly empties the grid. Each widget goes through retireWidget, and
        // delete frees only the layout item.
        while (QLayoutItem* item = grid->takeAt(0)) {
            retireWidget(item->widget());
            delete item;
        }
        shown->devices = lists->devices;
        shown->rows.clear();
        shown->all = new QCheckBox(table);
        shown->all->setObjectName(QStringLiteral("selectAllDevices"));
        // clicked fires only on user action, not on setChecked, so sync setting the boxes does not
        // loop back into the selection.
        QObject::connect(shown->all, &QCheckBox::clicked, lists, [lists](bool on) { lists->selectAll(on); });
        grid->addWidget(shown->all, 0, 0);
        int column = 1;
        for (const char* header : {"Platform", "ID", "Username", "Days remaining"}) {
            auto* label = new QLabel(translate(ctx, QString::fromLatin1(header)), table);
            QFont f = label->font();
            f.setBold(true);
            label->setFont(f);
            grid->addWidget(label, 0, column++);
        }
        int row = 1;
        for (const TrustedDevice& device : lists->devices) {
            auto* box = new QCheckBox(table);
            box->setObjectName(QStringLiteral("deviceBox"));
            const QByteArray id = device.recordId;
            QObject::connect(box, &QCheckBox::clicked, lists, [lists, id](bool on) { lists->setSelected(id, on); });
            shown->rows.append({id, box});
            grid->addWidget(box, row, 0);
            int c = 1;
            for (const QString& text : {device.platform, device.id, device.name}) {
                // Device fields pass through outsideText and are shown as plain text.
                auto* label = new QLabel(outsideText(text), table);
                label->setTextFormat(Qt::PlainText);
                grid->addWidget(label, row, c++);
            }
            auto* days = new QWidget(table);
            auto* dl = new QHBoxLayout(days);
            dl->setContentsMargins(0, 0, 0, 0);
            auto* daysText = new QLabel(device.daysRemaining(ctx), days);
            daysText->setObjectName(QStringLiteral("daysRemaining"));
            dl->addWidget(daysText);
            // The renew button appears only for devices whose expiresAt is non-zero.
            if (device.expiresAt != 0) {
                auto* renew = new QToolButton(days);
                renew->setObjectName(QStringLiteral("renewTrust"));
                renew->setAutoRaise(true);
                renew->setToolTip(translate(ctx, QStringLiteral("Renew trust")));
                renew->setIcon(QIcon(app_icons::pixmap(QStringLiteral("refresh"), table->palette().color(QPalette::WindowText),
                                                       16, table->devicePixelRatioF())));
                // The device is captured by value, so the lambda keeps its record even after
                // lists->devices is replaced.
                QObject::connect(renew, &QToolButton::clicked, lists,
                                 [&ctx, device, lists] { renewTrustedDevice(ctx, device, lists); });
                dl->addWidget(renew);
            }
            dl->addStretch(1);
            grid->addWidget(days, row, c);
            ++row;
        }
    };
    // Rebuilds only when the device list differs from the snapshot or the header box is gone.
    // Otherwise it just sets the checked states. For example, ticking one box emits changed, the
    // devices are unchanged, so only the boxes are updated.
    const auto sync = [lists, shown, build] {
        if (lists->devices != shown->devices || !shown->all) {
            build();
        }
        // The header box is kept in step by hand: on exactly when every device is selected.
        shown->all->setChecked(lists->allSelected());
        for (const auto& [id, box] : shown->rows) {
            if (box) {
                box->setChecked(lists->selection.contains(id));
            }
        }
    };
    // The first call always builds, because shown->all starts null.
    sync();
    // Using table as the context object ends the connection when the table is destroyed.
    QObject::connect(lists, &TrustedDeviceLists::changed, table, sync);
    return table;
}

} // namespace

// Uses a synchronous check of the current state. If two-factor is valid, it is switched off by
// emptying the "2fa" option; otherwise a set-up uri is generated and the set-up dialog opens.
void change2fa(WindowContext& ctx, std::function<void()> onChanged)
{
    if (ctx.engine().mainHasValid2FaSync()) {
        runDetached(switchOff(ctx, QStringLiteral("2fa"), std::move(onChanged)),
                    QStringLiteral("Failed to switch two-factor authentication off: "));
        return;
    }
    runDetached(start2faSetup(ctx, std::move(onChanged)), QStringLiteral("Failed to set up two-factor authentication: "));
}

// Works like change2fa, but the bot dialog opens directly without a prior engine call.
void changeBot(WindowContext& ctx, std::function<void()> onChanged)
{
    if (ctx.engine().mainHasValidBotSync()) {
        runDetached(switchOff(ctx, QStringLiteral("bot"), std::move(onChanged)),
                    QStringLiteral("Failed to switch the bot off: "));
        return;
    }
    openBot(ctx, std::move(onChanged));
}

// Builds on the dialog manager's context. Confirming closes with true and then runs onConfirm.
// Cancelling only closes.
void CommonConfirmDialog(OverlayDialogManager& dialogManager, const QString& text, std::function<void()> onConfirm)
{
    WindowContext& ctx = dialogManager.context();
    DialogBuilder<bool> builder = [&ctx, text, onConfirm](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        auto* content = selectable(text, nullptr, QStringLiteral("confirmText"));
        content->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Closing comes first, so the confirmation is dismissed before onConfirm starts its own
        // work or dialogs.
        auto submit = [close, onConfirm] {
            close(true);
            if (onConfirm) {
                onConfirm();
            }
        };
        return okCancelDialog(ctx, nullptr, content, submit, close.asAction());
    };
    showDialogDetached<bool>(dialogManager, std::move(builder), QStringLiteral("Failed to show the confirmation: "));
}

namespace {

// Loads the devices before showing anything. If loading fails, a toast appears and no dialog
// opens. The context is checked again after the await.
QCoro::Task<void> openTrustedDevices(WindowContext& ctx)
{
    QPointer<WindowContext> guard(&ctx);
    QList<TrustedDevice> devices;
    try {
        devices = co_await TrustedDevice::get(ctx);
    } catch (const std::exception& e) {
        if (guard) {
            showToast(ctx, errorText(e));
        }
        co_return;
    }
    if (!guard) {
        co_return;
    }
    DialogBuilder<bool> builder = [&ctx, devices](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("trustedDevicesContent"));
        // Parenting the lists to content destroys them with the dialog, which nulls the QPointers
        // held by running tasks.
        auto* lists = new TrustedDeviceLists;
        lists->setParent(content);
        lists->devices = devices;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(trustedDevicesTable(ctx, lists));
        // Delete opens the confirmation. It starts disabled and is re-enabled on each changed
        // whenever the selection is non-empty.
        QPushButton* remove = dialogButton(ctx, QStringLiteral("Delete"), [&ctx, lists] {
            confrimDeleteTrustedDevicesDialog(ctx, lists);
        });
        remove->setObjectName(QStringLiteral("deleteDevices"));
        remove->setEnabled(false);
        QObject::connect(lists, &TrustedDeviceLists::changed, remove,
                         [remove, lists] { remove->setEnabled(!lists->selection.isEmpty()); });
        auto cancel = close.asAction();
        return new CustomAlertDialog(
            ctx, {.title = dialogTitle(ctx, QStringLiteral("Manage trusted devices")),
                  .content = content,
                  .actions = QList<QWidget*>{remove, dialogButton(ctx, QStringLiteral("Close"), cancel, {.isOutline = true})},
                  .onCancel = cancel});
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the trusted devices: "));
}

// Stores the chosen key under the expiration option, toasting on failure.
QCoro::Task<void> storeExpiration(WindowContext& ctx, QString key, std::function<void()> onChanged)
{
    QPointer<WindowContext> guard(&ctx);
    try {
        co_await ctx.engine().mainSetOption(QStringLiteral("trusted-device-expiration-days"), key);
    } catch (const std::exception& e) {
        if (guard) {
            showToast(ctx, errorText(e));
        }
    }
    // Also after a failure: the caller shows what is stored.
    if (guard && onChanged) {
        onChanged();
    }
}

} // namespace

void manageTrustedDeviceDialog(WindowContext& ctx)
{
    runDetached(openTrustedDevices(ctx), QStringLiteral("Failed to open the trusted devices: "));
}

// Keys are day counts. Key "0" is shown as the translated "Forever". A stored value outside the
// keys is shown as "90" but not written back; for example, a stored "14" displays 90. The combo is
// disabled when enabled is false or the option is fixed, and each selection stores its key.
QWidget* trustedDeviceExpiration(WindowContext& ctx, bool enabled, std::function<void()> onChanged, bool showLabel)
{
    const QString option = QStringLiteral("trusted-device-expiration-days");
    const QStringList keys{QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("30"), QStringLiteral("90"),
                           QStringLiteral("0")};
    QStringList values = keys;
    // Only the last entry is relabelled, so key "0" pairs with "Forever" and the others show their
    // own numbers.
    values.last() = translate(ctx, QStringLiteral("Forever"));
    QString stored = ctx.engine().mainGetOptionSync(option);
    if (!keys.contains(stored)) {
        stored = QStringLiteral("90");
    }
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("trustedDeviceExpiration"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (showLabel) {
        layout->addWidget(new QLabel(translate(ctx, QStringLiteral("Trust duration (days)")), row));
    }
    auto* combo = new ComboBox(keys, values, stored,
                               [&ctx, onChanged](const QString& key) {
                                   runDetached(storeExpiration(ctx, key, onChanged),
                                               QStringLiteral("Failed to store the trust duration: "));
                               },
                               enabled && !isOptionFixed(ctx, option), row);
    combo->setFixedWidth(140);
    layout->addWidget(combo, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

#include "two_factor_dialogs.moc"
