/*
 * Builds the security tab of the settings: a lockable scrolled column of cards for permissions,
 * password, two-factor authentication, ID and general security options. LockedSettingsTab owns the
 * lock flag and the scroll area; each rebuild asks the subclass's buildContent for fresh content
 * and swaps in a new body while keeping the scroll position. Cards that follow the server model
 * are wrapped in Rebuilding widgets that rebuild on the model's changed signal, while other rows
 * call the tab's rebuild once their write has finished. Writes run as detached coroutines that
 * guard the widgets or the context they use with QPointers.
 */
#include "desktop/pages/desktop_setting_security.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/error_text.h"
#include "common/options.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/theme.h"
#include "common/widgets/app_look.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/retire_widget.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_setting_rows.h"
#include "desktop/pages/set_password_dialog.h"
#include "desktop/widgets/security_dialogs.h"
#include "desktop/widgets/setting_controls.h"
#include "desktop/widgets/two_factor_dialogs.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/server_model.h"

namespace {

// Accepts decimal 0 through 65535 without leading zeros; numericOption uses it for ports and for
// timeouts alike and rejects "0" separately.
const QString kPortPattern = QStringLiteral(
    "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$");

// Greys only when disabled and never removes the grey.
void grey(QLabel* label, bool enabled)
{
    if (!enabled) {
        setTextRole(label, TextRole::disabled);
    }
}

// A widget that builds its one child from a function, and again on request.
class Rebuilding final : public QWidget {
public:
    // Builds the first child at once; the function is kept and called again on every rebuild.
    explicit Rebuilding(std::function<QWidget*()> build)
        : m_build(std::move(build))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        rebuild();
    }
    // The old child is retired before the new one is built and added; the QPointer skips retiring
    // a child that was already destroyed.
    void rebuild()
    {
        if (m_child) {
            retireWidget(m_child);
        }
        m_child = m_build();
        layout()->addWidget(m_child);
    }

private:
    std::function<QWidget*()> m_build;
    QPointer<QWidget> m_child;
};

// Returned without a parent, so the caller's layout takes it; the spacing defaults to 16 and
// numericOption passes 4.
QWidget* column(const QList<QWidget*>& widgets, int spacing = 16)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    return box;
}

// The context is guarded across the await, so nothing runs if the window goes away during the
// permission check.
QCoro::Task<void> unlockWithAdministrator(WindowContext& ctx, std::function<void()> onUnlocked)
{
    QPointer<WindowContext> guard(&ctx);
    const bool allowed = co_await callMainCheckSuperUserPermission(ctx);
    // A refusal keeps the lock without a message.
    if (guard && allowed && onUnlocked) {
        onUnlocked();
    }
}

} // namespace

// A click prefers the unlock PIN: a non-empty PIN with PIN unlock enabled opens the PIN dialog,
// otherwise administrator rights are checked. The PIN is read at each click, not when the row is
// built.
QAbstractButton* settingsLockRow(WindowContext& ctx, const QString& label, std::function<void()> onUnlocked)
{
    auto* button = new QPushButton(translate(ctx, label));
    button->setObjectName(QStringLiteral("settingsLock"));
    button->setIcon(QIcon(app_icons::pixmap(QStringLiteral("lock"), Qt::white, 18, button->devicePixelRatioF())));
    button->setMinimumHeight(40);
    // A fixed red background with white text and a white icon, whatever the theme.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 4px; }")
        .arg(fixed_colors::css(fixed_colors::kRed700)));
    QObject::connect(button, &QPushButton::clicked, button, [&ctx, onUnlocked] {
        const QString pin = ctx.engine().mainGetUnlockPin();
        if (!pin.isEmpty() && !isUnlockPinDisabled(ctx)) {
            checkUnlockPinDialog(ctx, pin, onUnlocked);
            return;
        }
        runDetached(unlockWithAdministrator(ctx, onUnlocked), QStringLiteral("Failed to check administrator rights: "));
    });
    return button;
}

// The box only displays: the row takes the clicks and passes onClick the state it shows at that
// moment; the handler decides what to write, and the row changes only through setChecked.
SettingCheckRow::SettingCheckRow(WindowContext& ctx, const QString& label, bool checked, Options options,
                                 std::function<void(bool)> onClick, QWidget* parent)
    : QWidget(parent)
    , m_box(new QCheckBox(this))
    , m_label(new QLabel(translate(ctx, label), this))
    , m_reacts(options.reacts)
    , m_onClick(std::move(onClick))
{
    auto* layout = new QHBoxLayout(this);
    // options.indent shifts the whole row, for example 24 for the bot row under the 2FA row.
    layout->setContentsMargins(options.indent, 0, 0, 0);
    // The row takes every click; the box only shows.
    m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_box->setFocusPolicy(Qt::NoFocus);
    m_box->setEnabled(options.boxEnabled);
    layout->addWidget(m_box);
    // The warning icon exists only with warnWhenOn and is visible only while the row shows
    // checked.
    if (options.warnWhenOn) {
        m_warning = new QLabel(this);
        m_warning->setObjectName(QStringLiteral("inUseWarning"));
        m_warning->setPixmap(app_icons::pixmap(QStringLiteral("warning"), QColor(0xFF, 0xA0, 0x00), 16, devicePixelRatioF()));
        layout->addWidget(m_warning);
    }
    m_label->setTextFormat(Qt::PlainText);
    // The label is greyed on its own flag, independently of the box's enabled state.
    grey(m_label, options.labelEnabled);
    if (!options.tip.isEmpty()) {
        setToolTip(translate(ctx, options.tip));
    }
    layout->addWidget(m_label, 1);
    setChecked(checked);
}

void SettingCheckRow::setChecked(bool checked)
{
    m_box->setChecked(checked);
    if (m_warning) {
        m_warning->setVisible(checked);
    }
}

void SettingCheckRow::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Needs reacts and a handler, and counts only a left release that ends inside the row.
    if (m_reacts && m_onClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_onClick(m_box->isChecked());
    }
}

// Starts locked only on an installed build, otherwise unlocked. No body is built here: subclasses
// call rebuild from their own constructor, since buildContent is theirs.
LockedSettingsTab::LockedSettingsTab(WindowContext& ctx, QString lockLabel, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_lockLabel(std::move(lockLabel))
    , m_locked(ctx.engine().mainIsInstalled())
    , m_scroll(new QScrollArea(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);
}

void LockedSettingsTab::rebuild()
{
    // Saved before the body is replaced and restored after, so a rebuild following a change keeps
    // the view where the user was.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(16);
    // The lock row appears only while locked; its callback clears the flag and rebuilds, which
    // drops the row and builds the content unlocked.
    if (m_locked.value()) {
        QPointer<LockedSettingsTab> self(this);
        col->addWidget(settingsLockRow(m_ctx, m_lockLabel, [self] {
            if (self) {
                self->m_locked.setValue(false);
                self->rebuild();
            }
        }));
    }
    // The content is built anew on every rebuild and wrapped with the lock flag, passed by
    // pointer.
    col->addWidget(preventMouseKeyBuilder(&m_locked, buildContent()));
    col->addStretch(1);
    // takeWidget detaches the old body before it is retired, so setWidget does not act on it.
    if (QWidget* old = m_scroll->takeWidget()) {
        retireWidget(old);
    }
    m_scroll->setWidget(body);
    m_body = body;
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

SafetyTab::SafetyTab(WindowContext& ctx, QWidget* parent)
    : LockedSettingsTab(ctx, QStringLiteral("Unlock Security Settings"), parent)
{
    setObjectName(QStringLiteral("safetyTab"));
    // The card follows the model; a first read fills it without waiting for the poll.
    if (FFI* ffi = globalFFI(ctx)) {
        runDetached(ffi->serverModel.updatePasswordModel(), QStringLiteral("Failed to read the password settings: "));
    }
    rebuild();
}

QWidget* SafetyTab::buildContent()
{
    // Card order: permissions, password, 2FA, then ID when changing it is allowed, then security.
    QList<QWidget*> cards{permissions(), password(), tfa()};
    if (!isChangeIdDisabled(m_ctx)) {
        cards << idCard();
    }
    cards << securityCard();
    return column(cards);
}

QWidget* SafetyTab::permissions()
{
    WindowContext& ctx = m_ctx;
    const bool unlocked = !locked();
    // Filled once the Rebuilding exists, so the combo's callback, created inside its build
    // function, can reach the card; the QPointer turns null if the card is destroyed.
    auto holder = std::make_shared<QPointer<Rebuilding>>();
    auto* card = new Rebuilding([&ctx, unlocked, holder]() -> QWidget* {
        // Read on each build, so a rebuild after a write shows the stored access mode.
        const QString stored = ctx.engine().mainGetOptionSync(QStringLiteral("access-mode"));
        const QString custom = defaultOptionAccessMode(ctx);
        const bool full = stored == QLatin1String("full");
        const bool view = stored == QLatin1String("view");
        // Any stored value other than "full" or "view", empty included, shows as the custom entry,
        // whose key is the default access mode.
        const QString shown = full ? stored : view ? stored : custom;
        // The combo is active only when unlocked and access-mode is not fixed.
        auto* combo = new ComboBox(
            {custom, QStringLiteral("full"), QStringLiteral("view")},
            {translate(ctx, QStringLiteral("Custom")), translate(ctx, QStringLiteral("Full Access")),
             translate(ctx, QStringLiteral("Screen Share"))},
            shown,
            [&ctx, holder](const QString& key) {
                runDetached(
                    [](WindowContext& c, QString k, QPointer<Rebuilding> card) -> QCoro::Task<void> {
                        // The card is rebuilt only after the write is awaited, and only while it
                        // exists, so the permission rows follow the new mode.
                        co_await c.engine().mainSetOption(QStringLiteral("access-mode"), k);
                        if (card) {
                            card->rebuild();
                        }
                    }(ctx, key, *holder),
                    QStringLiteral("Failed to set the access mode: "));
            },
            unlocked && !isOptionFixed(ctx, QStringLiteral("access-mode")));
        combo->setObjectName(QStringLiteral("accessMode"));
        QList<QWidget*> rows{combo};
        struct Permission {
            const char* label;
            const char* key;
        };
        static const Permission kPermissions[] = {
            {"Enable keyboard/mouse", "enable-keyboard"},
            {"Enable remote printer", "enable-remote-printer"},
            {"Enable clipboard", "enable-clipboard"},
            {"Enable file transfer", "enable-file-transfer"},
            {"Enable audio", "enable-audio"},
            {"Enable camera", "enable-camera"},
            {"Enable terminal", "enable-terminal"},
            {"Enable TCP tunneling", "enable-tunnel"},
            {"Enable remote restart", "enable-remote-restart"},
            {"Enable recording session", "enable-record-session"},
            {"Enable blocking user input", "enable-block-input"},
            {"Enable privacy mode", "enable-privacy-mode"},
            {"Enable remote configuration modification", "allow-remote-config-modification"},
        };
        // The privacy-mode row is skipped when the engine reports an empty list of privacy-mode
        // implementations.
        const bool privacy = ctx.engine().mainSupportedPrivacyModeImpls() != QLatin1String("[]");
        std::optional<bool> forced;
        // In full mode every permission row shows checked and in view mode unchecked, all made
        // inactive by fakeValue; in custom mode forced stays empty and the stored values show.
        if (full || view) {
            // Only shown: the stored permissions stay for when the mode is custom again.
            forced = full;
        }
        for (const Permission& p : kPermissions) {
            if (!privacy && QLatin1String(p.key) == QLatin1String("enable-privacy-mode")) {
                continue;
            }
            // Each permission row is active only when unlocked and not forced.
            rows << new OptionCheckBox(ctx, QString::fromLatin1(p.label), QString::fromLatin1(p.key),
                                       {.enabled = unlocked, .fakeValue = forced});
        }
        return new SettingCard(ctx, QStringLiteral("Permissions"), rows);
    });
    *holder = card;
    card->setObjectName(QStringLiteral("permissionsCard"));
    return card;
}

namespace {

// A password setting: the model's write, then its fresh read, each awaited in this order.
QCoro::Task<void> writeThenRead(QPointer<ServerModel> model, QCoro::Task<void> write)
{
    // The write is awaited first; if the model goes away meanwhile, the read is skipped.
    co_await std::move(write);
    if (model) {
        co_await model->updatePasswordModel();
    }
}

QCoro::Task<void> applyMethod(WindowContext& ctx, QString method)
{
    if (FFI* ffi = globalFFI(ctx)) {
        // Does nothing without an FFI bundle.
        co_await writeThenRead(&ffi->serverModel, ffi->serverModel.setVerificationMethod(method));
    }
}

QCoro::Task<void> chooseMethod(WindowContext& ctx, QString method)
{
    QPointer<WindowContext> guard(&ctx);
    // Only the permanent-password method needs this check; every other method is written directly.
    if (method == QLatin1String("use-permanent-password")) {
        const QString set = co_await ctx.engine().mainGetCommon(QStringLiteral("permanent-password-set"));
        if (!guard) {
            co_return;
        }
        // If a permanent password is already set, or changing it is disabled, the method is
        // written directly.
        if (set != QLatin1String("true") && !isChangePermanentPasswordDisabled(ctx)) {
            // The method changes only once a password was saved.
            co_await setPasswordDialog(ctx, [&ctx, method] {
                // Written from the dialog's callback as its own detached task.
                runDetached(applyMethod(ctx, method), QStringLiteral("Failed to set the verification method: "));
            });
            co_return;
        }
    }
    co_await applyMethod(ctx, method);
}

QCoro::Task<void> chooseLength(WindowContext& ctx, QString length)
{
    if (FFI* ffi = globalFFI(ctx)) {
        co_await writeThenRead(&ffi->serverModel, ffi->serverModel.setTemporaryPasswordLength(length));
    }
}

} // namespace

namespace {

// A card built from the global server model, and again on each of its changes.
QWidget* serverModelCard(WindowContext& ctx, const QString& name, std::function<QWidget*(ServerModel&)> build)
{
    // Without an FFI bundle the card is an empty placeholder that never rebuilds.
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return new QWidget;
    }
    ServerModel& model = ffi->serverModel;
    // The model and the build function are captured, so each rebuild reads the model afresh.
    auto* card = new Rebuilding([&model, build] { return build(model); });
    card->setObjectName(name);
    // The card is the connection's context, so the connection ends with the card.
    QObject::connect(&model, &ServerModel::changed, card, [card] { card->rebuild(); });
    return card;
}

} // namespace

QWidget* SafetyTab::password()
{
    WindowContext& ctx = m_ctx;
    const bool unlocked = !locked();
    return serverModelCard(ctx, QStringLiteral("passwordCard"), [&ctx, unlocked](ServerModel& model) -> QWidget* {
        // The third entry's key is "password-click" only for a custom client and empty otherwise.
        const QString custom = isCustomClient(ctx) ? QStringLiteral("password-click") : QString();
        const QStringList keys{QStringLiteral("password"), QStringLiteral("click"), custom};
        const QString approve = model.approveMode();
        // A stored approve mode that is not among the keys shows as the default approve mode.
        auto* combo = new ComboBox(
            keys,
            {translate(ctx, QStringLiteral("Accept sessions via password")),
             translate(ctx, QStringLiteral("Accept sessions via click")),
             translate(ctx, QStringLiteral("Accept sessions via both"))},
            keys.contains(approve) ? approve : defaultOptionApproveMode(ctx),
            [&ctx, &model](const QString& key) {
                // Writes the approve mode, then reads the password settings back into the model.
                runDetached(writeThenRead(&model, model.setApproveMode(key)),
                            QStringLiteral("Failed to set the approve mode: "));
            },
            unlocked && !isOptionFixed(ctx, QStringLiteral("approve-mode")));
        combo->setObjectName(QStringLiteral("approveMode"));
        QList<QWidget*> rows{combo};
        // In click-only mode no password rows are shown.
        if (approve != QLatin1String("click")) {
            const QString method = model.verificationMethod();
            const bool permanentOnly = method == QLatin1String("use-permanent-password");
            std::function<void(const QString&)> onMethod;
            // While locked onMethod stays empty, so the method radios are disabled and greyed.
            if (unlocked) {
                onMethod = [&ctx](const QString& m) {
                    runDetached(chooseMethod(ctx, m), QStringLiteral("Failed to set the verification method: "));
                };
            }
            rows << new SettingRadio(ctx, QStringLiteral("use-temporary-password"), method,
                                     QStringLiteral("Use one-time password"), onMethod);
            // The lengths and the numeric option are active only when unlocked and the method is
            // not permanent-only; use-both-passwords, for example, keeps them active.
            const bool lengthEnabled = unlocked && !permanentOnly;
            auto* lengths = new QWidget;
            lengths->setObjectName(QStringLiteral("passwordLengths"));
            auto* lr = new QHBoxLayout(lengths);
            lr->setContentsMargins(0, 0, 0, 0);
            // Each length radio is checked when its text equals the model's stored length.
            for (const char* length : {"6", "8", "10"}) {
                std::function<void(const QString&)> onLength;
                if (lengthEnabled) {
                    onLength = [&ctx](const QString& l) {
                        runDetached(chooseLength(ctx, l), QStringLiteral("Failed to set the password length: "));
                    };
                }
                lr->addWidget(new SettingRadio(ctx, QString::fromLatin1(length), model.temporaryPasswordLength(),
                                               QString::fromLatin1(length), onLength));
            }
            lr->addStretch(1);
            rows << subLabeledWidget(ctx, QStringLiteral("One-time password length"), lengths, lengthEnabled);
            rows << new OptionCheckBox(
                ctx, QStringLiteral("Numeric one-time password"), QStringLiteral("allow-numeric-one-time-password"),
                {.enabled = lengthEnabled,
                 .optGetter = [&model] { return model.allowNumericOneTimePassword(); },
                 .optSetter = [&model](QString, bool) {
                     // Ignores key and value: toggles the option in the model and reads it back,
                     // after which OptionCheckBox shows the model's value through optGetter.
                     return writeThenRead(&model, model.switchAllowNumericOneTimePassword());
                 }});
            rows << new SettingRadio(ctx, QStringLiteral("use-permanent-password"), method,
                                     QStringLiteral("Use permanent password"), onMethod);
            if (!isChangePermanentPasswordDisabled(ctx)) {
                // Active only when unlocked and the method is not temporary-only.
                QPushButton* set = settingButton(
                    ctx, QStringLiteral("Set permanent password"),
                    [&ctx] { runDetached(setPasswordDialog(ctx), QStringLiteral("Failed to open the password dialog: ")); },
                    unlocked && method != QLatin1String("use-temporary-password"));
                set->setObjectName(QStringLiteral("setPermanentPassword"));
                rows << set;
            }
            rows << new SettingRadio(ctx, QStringLiteral("use-both-passwords"), method,
                                     QStringLiteral("Use both passwords"), onMethod);
        }
        return new SettingCard(ctx, QStringLiteral("Password"), rows);
    });
}

QWidget* SafetyTab::tfa()
{
    WindowContext& ctx = m_ctx;
    const bool unlocked = !locked();
    QPointer<SafetyTab> self(this);
    // Rebuilds the whole tab, guarded in case the tab is gone when a dialog calls back.
    const std::function<void()> again = [self] {
        if (self) {
            self->rebuild();
        }
    };
    // Read at build time; the bot and trusted-device rows exist only while 2FA is valid, and
    // again() refreshes this.
    const bool has2fa = ctx.engine().mainHasValid2FaSync();
    // Switching off asks first; the dialogs decide by the engine's state.
    const auto confirmThen = [&ctx](const QString& tip, std::function<void()> change) {
        // Without an FFI bundle no dialog opens and nothing changes.
        if (FFI* ffi = globalFFI(ctx)) {
            CommonConfirmDialog(ffi->dialogManager, translate(ctx, tip), std::move(change));
        }
    };
    QList<QWidget*> rows;
    auto* twoFactor = new SettingCheckRow(ctx, QStringLiteral("enable-2fa-title"), has2fa,
                                          {.boxEnabled = unlocked, .labelEnabled = unlocked, .reacts = unlocked},
                                          [&ctx, again, confirmThen](bool shown) {
                                              // shown is the state before the click: switching off
                                              // asks for confirmation first, switching on goes
                                              // straight to change2fa.
                                              if (shown) {
                                                  confirmThen(QStringLiteral("cancel-2fa-confirm-tip"),
                                                              [&ctx, again] { change2fa(ctx, again); });
                                              } else {
                                                  change2fa(ctx, again);
                                              }
                                          });
    twoFactor->setObjectName(QStringLiteral("twoFactorRow"));
    rows << twoFactor;
    if (has2fa) {
        auto* bot = new SettingCheckRow(
            ctx, QStringLiteral("Telegram bot"), ctx.engine().mainHasValidBotSync(),
            {.tip = QStringLiteral("enable-bot-tip"), .boxEnabled = unlocked, .labelEnabled = unlocked, .reacts = unlocked,
             .indent = 24},
            [&ctx, again, confirmThen](bool shown) {
                if (shown) {
                    confirmThen(QStringLiteral("cancel-bot-confirm-tip"), [&ctx, again] { changeBot(ctx, again); });
                } else {
                    changeBot(ctx, again);
                }
            });
        bot->setObjectName(QStringLiteral("botRow"));
        rows << bot;
        const QString trustKey = QStringLiteral("enable-trusted-devices");
        const bool trusted = mainGetBoolOptionSync(ctx, trustKey);
        QPushButton* manage = nullptr;
        // The manage button and the expiration row exist only while trusted devices are enabled;
        // the option's update calls again, so the rebuilt tab shows or drops them.
        if (trusted) {
            manage = settingButton(ctx, QStringLiteral("Manage trusted devices"), [&ctx] { manageTrustedDeviceDialog(ctx); },
                                   unlocked);
            manage->setObjectName(QStringLiteral("manageTrustedDevices"));
        }
        auto* trust = new OptionCheckBox(
            ctx, QStringLiteral("Enable trusted devices"), trustKey,
            {.update = [again](bool) { again(); },
             .enabled = unlocked,
             .optSetter = [&ctx](QString key, bool value) -> QCoro::Task<void> {
                 QPointer<WindowContext> guard(&ctx);
                 // A failed write shows a toast instead of propagating, and only while the window
                 // context exists; OptionCheckBox still reads back and shows the stored value.
                 try {
                     co_await mainSetBoolOption(ctx, key, value);
                 } catch (const std::exception& e) {
                     if (guard) {
                         showToast(ctx, errorText(e));
                     }
                 }
             },
             .trailing = manage});
        trust->setToolTip(translate(ctx, QStringLiteral("enable-trusted-devices-tip")));
        auto* indented = new QWidget;
        auto* il = new QHBoxLayout(indented);
        // Indented by 24, like the bot row.
        il->setContentsMargins(24, 0, 0, 0);
        il->addWidget(trust);
        rows << indented;
        if (trusted) {
            rows << trustedDeviceExpiration(ctx, unlocked, again);
        }
    }
    auto* card = new SettingCard(ctx, QStringLiteral("2FA"), rows);
    card->setObjectName(QStringLiteral("twoFactorCard"));
    return card;
}

QWidget* SafetyTab::idCard()
{
    WindowContext& ctx = m_ctx;
    const bool unlocked = !locked();
    return serverModelCard(ctx, QStringLiteral("idCard"), [&ctx, unlocked](ServerModel& model) -> QWidget* {
        QPushButton* change = settingButton(ctx, QStringLiteral("Change ID"), [&ctx] { changeIdDialog(ctx); },
                                            unlocked && model.connectStatus() > 0);
        change->setObjectName(QStringLiteral("changeId"));
        return new SettingCard(ctx, QStringLiteral("ID"), {change});
    });
}

QWidget* SafetyTab::numericOption(const QString& switchLabel, const QString& switchKey, const QString& subLabel,
                                  const QString& valueKey, const QString& hint)
{
    WindowContext& ctx = m_ctx;
    const bool unlocked = !locked();
    QPointer<SafetyTab> self(this);
    QList<QWidget*> rows;
    // Turning the switch rebuilds the tab, so the value field appears or disappears.
    rows << new OptionCheckBox(ctx, switchLabel, switchKey, {.update = [self](bool) {
                                                                if (self) {
                                                                    self->rebuild();
                                                                }
                                                            },
                                                            .enabled = unlocked});
    // The field row exists only while the switch option reads as on through option2bool.
    if (option2bool(switchKey, ctx.engine().mainGetOptionSync(switchKey))) {
        const bool active = unlocked && !isOptionFixed(ctx, valueKey);
        auto* controls = new QWidget;
        auto* cl = new QHBoxLayout(controls);
        cl->setContentsMargins(0, 0, 0, 0);
        auto* field = new QLineEdit(ctx.engine().mainGetOptionSync(valueKey), controls);
        field->setObjectName(valueKey);
        field->setFixedWidth(95);
        field->setPlaceholderText(hint);
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(kPortPattern), field));
        field->setEnabled(active);
        cl->addWidget(field);
        auto* apply = new QPushButton(translate(ctx, QStringLiteral("Apply")), controls);
        apply->setObjectName(valueKey + QStringLiteral("-apply"));
        // Starts disabled; only a user edit can enable it.
        apply->setEnabled(false);
        cl->addWidget(apply);
        cl->addStretch(1);
        // The edited flag starts false at every build. "0" is no usable port or timeout.
        auto edited = std::make_shared<bool>(false);
        // Enabled only after a user edit, while active, and when the text is not "0": typing
        // "21118" enables it, typing "0" disables it. textEdited fires only on user edits, so the
        // initial text never counts.
        const auto refresh = [apply, field, edited, active] {
            apply->setEnabled(*edited && active && field->text() != QLatin1String("0"));
        };
        QObject::connect(field, &QLineEdit::textEdited, apply, [edited, refresh] {
            *edited = true;
            refresh();
        });
        // Clearing edited disables Apply until the next edit; the field's text is written as it
        // stands, with no read back.
        QObject::connect(apply, &QPushButton::clicked, field, [&ctx, field, edited, refresh, valueKey] {
            *edited = false;
            refresh();
            runDetached(ctx.engine().mainSetOption(valueKey, field->text()),
                        QStringLiteral("Failed to set %1: ").arg(valueKey));
        });
        rows << subLabeledWidget(ctx, subLabel, controls, active);
    }
    return column(rows, 4);
}

QWidget* SafetyTab::securityCard()
{
    WindowContext& ctx = m_ctx;
    const bool unlocked = !locked();
    const bool installed = ctx.engine().mainIsInstalled();
    QPointer<SafetyTab> self(this);
    QList<QWidget*> rows;
    if (installed) {
        // RDP session sharing is offered only on an installed build.
        auto* rdp = new SettingCheckRow(ctx, QStringLiteral("Enable RDP session sharing"), ctx.engine().mainIsShareRdp(),
                                        {.boxEnabled = unlocked, .labelEnabled = unlocked, .reacts = unlocked},
                                        [&ctx, self](bool shown) {
                                            // Writes the negation of the shown state, then
                                            // rebuilds the tab, if it still exists, to show what
                                            // the engine now reports.
                                            runDetached(
                                                [](WindowContext& c, bool on, QPointer<SafetyTab> tab) -> QCoro::Task<void> {
                                                    co_await c.engine().mainSetShareRdp(on);
                                                    if (tab) {
                                                        tab->rebuild();
                                                    }
                                                }(ctx, !shown, self),
                                                QStringLiteral("Failed to set RDP session sharing: "));
                                        });
        rdp->setObjectName(QStringLiteral("rdpRow"));
        rows << rdp;
    }
    // With reverse, the row shows checked while LAN discovery is off, and a click stores the
    // negation of the stored value.
    rows << new OptionCheckBox(ctx, QStringLiteral("Deny LAN discovery"), QStringLiteral("enable-lan-discovery"),
                               {.reverse = true, .enabled = unlocked});
    // 21118 is only the field's placeholder; nothing is stored until Apply.
    rows << numericOption(QStringLiteral("Enable direct IP access"), QStringLiteral("direct-server"), QStringLiteral("Port"),
                          QStringLiteral("direct-access-port"), QStringLiteral("21118"));

    // Rows that open a dialog for a list or a PIN: the box is greyed when the option is fixed, and
    // the warning icon is added only when an option key is given.
    const auto listRow = [&ctx, unlocked](const QString& label, const QString& tip, const QString& option, bool inUse,
                                          std::function<void(WindowContext&, std::function<void()>)> open,
                                          std::function<bool(WindowContext&)> reread) {
        // Set after construction so the callback can reach its own row; null once the row is
        // destroyed.
        auto holder = std::make_shared<QPointer<SettingCheckRow>>();
        auto* row = new SettingCheckRow(
            ctx, label, inUse,
            {.tip = tip,
             .boxEnabled = unlocked && (option.isEmpty() || !isOptionFixed(ctx, option)),
             .labelEnabled = unlocked,
             .reacts = unlocked,
             .warnWhenOn = !option.isEmpty()},
            [&ctx, holder, open, reread](bool) {
                // The row stores nothing: the dialog does, and calls back.
                open(ctx, [&ctx, holder, reread] {
                    // When the dialog calls back, the state is read again rather than taken from
                    // the click.
                    if (*holder) {
                        (*holder)->setChecked(reread(ctx));
                    }
                });
            });
        *holder = row;
        return row;
    };
    // Shows checked while the IP whitelist is not empty.
    auto* ip = listRow(QStringLiteral("Use IP Whitelisting"), QStringLiteral("whitelist_tip"), QStringLiteral("whitelist"),
                       whitelistNotEmpty(ctx), changeWhiteList, whitelistNotEmpty);
    ip->setObjectName(QStringLiteral("ipWhitelistRow"));
    rows << ip;
    auto* id = listRow(QStringLiteral("Use ID whitelisting"), QStringLiteral("id_whitelist_tip"),
                       QStringLiteral("id-whitelist"), idWhitelistNotEmpty(ctx), changeIdWhiteList, idWhitelistNotEmpty);
    id->setObjectName(QStringLiteral("idWhitelistRow"));
    rows << id;
    // The same field pattern as direct access: a timeout in minutes, with 10 as the placeholder.
    rows << numericOption(QStringLiteral("auto_disconnect_option_tip"), QStringLiteral("allow-auto-disconnect"),
                          QStringLiteral("Timeout in minutes"), QStringLiteral("auto-disconnect-timeout"),
                          QStringLiteral("10"));
    rows << new OptionCheckBox(ctx, QStringLiteral("keep-awake-during-incoming-sessions-label"),
                               QStringLiteral("keep-awake-during-incoming-sessions"), {.enabled = unlocked});
    if (installed) {
        // Options offered only on an installed build.
        rows << new OptionCheckBox(ctx, QStringLiteral("allow-only-conn-window-open-tip"),
                                   QStringLiteral("allow-only-conn-window-open"), {.enabled = unlocked});
        // The PIN row passes an empty option, so it never gets the warning icon and its box is
        // never greyed by a fixed option.
        if (!isUnlockPinDisabled(ctx)) {
            // Only whether a PIN is set is kept; the PIN itself is read at the click.
            auto* pin = listRow(
                QStringLiteral("Unlock with PIN"), QString(), QString(), !ctx.engine().mainGetUnlockPin().isEmpty(),
                [](WindowContext& c, std::function<void()> done) {
                    // The current PIN is read when the dialog opens.
                    changeUnlockPinDialog(c, c.engine().mainGetUnlockPin(), std::move(done));
                },
                [](WindowContext& c) { return !c.engine().mainGetUnlockPin().isEmpty(); });
            pin->setObjectName(QStringLiteral("unlockPinRow"));
            rows << pin;
        }
    }
    auto* card = new SettingCard(ctx, QStringLiteral("Security"), rows);
    card->setObjectName(QStringLiteral("securityCard"));
    return card;
}
