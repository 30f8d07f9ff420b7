/*
 * Builds the Account, Printer and About settings tabs, the Wayland card and a button that locks
 * itself for a count of seconds after a press. Each tab fills a scrolling column through
 * scrollingColumn and addToColumn, and rebuilds by replacing its card widget rather than editing
 * rows in place. Changes go to the engine as detached tasks, and the tab rebuilds when that task
 * or an engine event finishes. Coroutines and callbacks that can outlive a widget reach it through
 * QPointer and do nothing once it is gone. Lambdas capture the WindowContext by reference, so it
 * must outlive every widget built here.
 */
#include "desktop/pages/desktop_setting_tabs.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/fixed_colors.h"
#include "common/theme.h"
#include "common/detached.h"
#include "common/launcher.h"
#include "common/outside_text.h"
#include "common/platform_model.h"
#include "common/translate.h"
#include "common/widgets/app_look.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_setting_rows.h"
#include "desktop/widgets/login.h"
#include "desktop/widgets/setting_controls.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/printer_model.h"
#include "utils/window_reload.h"

#ifndef ONDARO_PRIVACY_URL
// These fallbacks apply only when the build does not define the macro; the About tab's link and
// notice texts use them.
#define ONDARO_PRIVACY_URL "https://ondaro.com.br/privacidade"
#endif
#ifndef ONDARO_WEBSITE_URL
#define ONDARO_WEBSITE_URL "https://ondaro.com.br"
#endif
#ifndef ONDARO_COPYRIGHT_HOLDER
#define ONDARO_COPYRIGHT_HOLDER "Ondaro"
#endif

// Used only for the debug line written when the About facts cannot be read.
Q_LOGGING_CATEGORY(lcSettingTabs, "ondaro.settings.tabs")

namespace {

// The local option key that holds what an incoming print job does; the radio handler writes it and
// also names it in its failure prefix.
const QString kJobAction = QStringLiteral("printer-incomming-job-action");
// Used as both the event name and the handler key, so each new driver block replaces the previous
// block's handler instead of adding another.
const QString kInstallPrinterRes = QStringLiteral("install-printer-res");

// Plain text format keeps any markup in a translated or engine string from being rendered as HTML.
QLabel* wrappedText(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Lets the user copy the value, such as the ID or fingerprint on the About tab, by mouse or
// keyboard.
QLabel* selectableText(const QString& text, QWidget* parent = nullptr)
{
    QLabel* label = wrappedText(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

// The returned column ends with a stretch, so its widgets stay packed at the top. Add widgets only
// through addToColumn, which keeps the stretch last.
QVBoxLayout* scrollingColumn(QWidget* tab)
{
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);
    // Must remain the last item; addToColumn relies on it being at count() - 1.
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    return column;
}

void addToColumn(QVBoxLayout* column, QWidget* widget)
{
    // Inserting at count() - 1 places the widget just above the trailing stretch. For example,
    // with two cards and the stretch, count() is 3 and the new card goes in at index 2.
    column->insertWidget(column->count() - 1, widget);
}


AccountTab::AccountTab(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_layout(scrollingColumn(this))
{
    setObjectName(QStringLiteral("accountTab"));
    if (FFI* ffi = globalFFI(ctx)) {
        // A login or logout changes the user name, so the card is rebuilt for both.
        connect(&ffi->userModel.userName, &ObservableText::valueChanged, this, &AccountTab::rebuild);
    }
    rebuild();
}

void AccountTab::rebuild()
{
    // deleteLater only removes the old card when control returns to the event loop; hiding it
    // first keeps it from showing beside the new card until then.
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    FFI* ffi = globalFFI(m_ctx);
    UserModel* user = ffi ? &ffi->userModel : nullptr;
    // A missing engine bundle counts the same as an empty user name, so the tab shows the Login
    // button.
    const bool loggedIn = user && !user->userName.value().isEmpty();
    WindowContext& ctx = m_ctx;
    QList<QWidget*> rows;
    QPushButton* button = nullptr;
    if (loggedIn) {
        button = settingButton(ctx, QString(), [&ctx] { logOutConfirmDialog(ctx); });
        // The label is the translated word followed by the account label in parentheses.
        button->setText(translate(ctx, QStringLiteral("Logout")) + QStringLiteral(" (") + user->accountLabelWithHandle()
                        + u')');
    } else {
        // The result does not matter here: the tab follows the user name.
        button = settingButton(ctx, QStringLiteral("Login"), [&ctx] {
            // loginDialog yields an optional<bool>; this wrapper awaits it and drops the value so
            // runDetached receives a Task<void>.
            runDetached([](QCoro::Task<std::optional<bool>> t) -> QCoro::Task<void> { co_await std::move(t); }(
                            loginDialog(ctx)),
                        QStringLiteral("Failed to log in: "));
        });
    }
    button->setObjectName(QStringLiteral("accountButton"));
    rows << button;
    if (loggedIn) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("accountUserBox"));
        box->setFrameShape(QFrame::StyledPanel);
        auto* row = new QHBoxLayout(box);
        // Without an avatar value the row shows only the two name lines.
        if (!user->avatar.value().isEmpty()) {
            row->addWidget(
                buildAvatarWidget(ctx.engine().mainResolveAvatarUrl(user->avatar.value()), 44, std::nullopt, nullptr, box));
        }
        auto* names = new QVBoxLayout;
        auto* display = outsideLabel(user->displayNameOrUserName(), box);
        display->setObjectName(QStringLiteral("accountDisplayName"));
        QFont bold = display->font();
        bold.setBold(true);
        display->setFont(bold);
        names->addWidget(display);
        auto* handle = outsideLabel(QStringLiteral("@") + user->userName.value(), box);
        handle->setObjectName(QStringLiteral("accountHandle"));
        handle->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont small = handle->font();
        small.setPixelSize(12);
        handle->setFont(small);
        names->addWidget(handle);
        row->addLayout(names, 1);
        rows << box;
    }
    m_card = new SettingCard(ctx, QStringLiteral("Account"), rows);
    addToColumn(m_layout, m_card);
}

PrinterTab::PrinterTab(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_layout(scrollingColumn(this))
{
    setObjectName(QStringLiteral("printerTab"));
    rebuild();
}

void PrinterTab::rebuild()
{
    // The same hide-then-deleteLater replacement as the account card; every rebuild builds all
    // cards again from fresh engine values.
    if (m_cards) {
        m_cards->hide();
        m_cards->deleteLater();
    }
    WindowContext& ctx = m_ctx;
    auto& engine = ctx.engine();
    m_cards = new QWidget;
    auto* column = new QVBoxLayout(m_cards);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Outgoing: the driver of the remote printer.
    const QString name = appName(ctx);
    QWidget* outgoing = nullptr;
    // Exactly one of four outgoing states is shown, checked in order: driver unsupported, copy not
    // installed, driver not yet installed (which offers the install block), or ready.
    if (engine.mainGetCommonSync(QStringLiteral("is-support-printer-driver")) != u"true") {
        outgoing = wrappedText(translate(ctx, QStringLiteral("printer-os-requirement-tip")));
    } else if (!engine.mainIsInstalled()) {
        outgoing = wrappedText(translate(ctx, QStringLiteral("printer-requires-installed-{%1}-client-tip").arg(name)));
    } else if (engine.mainGetCommonSync(QStringLiteral("is-printer-installed")) != u"true") {
        // The tab is passed as the owner, so a successful install event can rebuild it. The block
        // has no parent until the card takes it.
        outgoing = new PrinterDriverBlock(ctx, this);
    } else {
        outgoing = wrappedText(translate(ctx, QStringLiteral("printer-{%1}-ready-tip").arg(name)));
    }
    // Keeps the block's own object name and gives the plain text labels the generic name.
    outgoing->setObjectName(outgoing->objectName().isEmpty() ? QStringLiteral("outgoingPrintJobs") : outgoing->objectName());
    column->addWidget(new SettingCard(ctx, QStringLiteral("Outgoing Print Jobs"), {outgoing}));

    // Incoming: what a peer's print job does here.
    const PrinterOptions options = PrinterOptions::load(ctx);
    // A radio or combo click can arrive after the tab is gone; the weak pointer turns it into a
    // no-op.
    QPointer<PrinterTab> self(this);
    const auto choose = [self](const QString& value) {
        if (self) {
            runDetached(self->setLocalOption(kJobAction, value), QStringLiteral("Failed to set %1: ").arg(kJobAction));
        }
    };
    QList<QWidget*> rows;
    rows << new SettingRadio(ctx, QStringLiteral("dismiss"), options.action, QStringLiteral("Dismiss"), choose);
    // The empty value stands for the default printer option, next to the explicit dismiss and
    // selected values.
    rows << new SettingRadio(ctx, QString(), options.action, QStringLiteral("use-the-default-printer-tip"), choose);
    rows << new SettingRadio(ctx, QStringLiteral("selected"), options.action, QStringLiteral("use-the-selected-printer-tip"),
                             choose);
    // With no printer names there is no combo, and the selected-printer radio has no list to pick
    // from.
    if (!options.printerNames.isEmpty()) {
        // Falls back to the first name when the stored name is no longer listed; with names {A, B}
        // and stored C, the combo shows A.
        const QString shown = options.printerNames.contains(options.printerName) ? options.printerName
                                                                                  : options.printerNames.first();
        auto* combo = new ComboBox(
            options.printerNames, options.printerNames, shown,
            [self](const QString& printer) {
                if (self) {
                    runDetached(self->setLocalOption(QStringLiteral("printer-selected-name"), printer),
                                QStringLiteral("Failed to set printer-selected-name: "));
                }
            },
            options.action == u"selected");
        combo->setObjectName(QStringLiteral("printerCombo"));
        rows << combo;
    }
    // The auto-print option is disabled only while incoming jobs are dismissed.
    rows << new OptionCheckBox(ctx, QStringLiteral("auto-print-tip"), QStringLiteral("allow-printer-auto-print"),
                               {.enabled = options.action != u"dismiss", .isServer = false});
    column->addWidget(new SettingCard(ctx, QStringLiteral("Incoming Print Jobs"), rows));
    addToColumn(m_layout, m_cards);
}

// Writes the option and then rebuilds, so every row reloads the value the engine now holds rather
// than the clicked state.
QCoro::Task<void> PrinterTab::setLocalOption(QString key, QString value)
{
    // The tab can be destroyed while the write is pending, so it is only rebuilt if still alive.
    QPointer<PrinterTab> self(this);
    co_await m_ctx.engine().mainSetLocalOption(key, value);
    if (self) {
        self->rebuild();
    }
}

PrinterDriverBlock::PrinterDriverBlock(WindowContext& ctx, PrinterTab* tab, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("printerDriverBlock"));
    const QString name = appName(ctx);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tip = wrappedText(translate(ctx, QStringLiteral("printer-{%1}-not-installed-tip").arg(name)), this);
    tip->setObjectName(QStringLiteral("printerNotInstalledTip"));
    auto* error = wrappedText(QString(), this);
    error->setObjectName(QStringLiteral("printerInstallError"));
    setTextRole(error, TextRole::error);
    error->hide();
    column->addWidget(tip);
    column->addWidget(error);
    // The tip and the error take turns: a non-empty message shows the error and hides the tip, and
    // an empty one does the reverse.
    connect(&m_installError, &ObservableText::valueChanged, this, [tip, error](const QString& message) {
        error->setText(message);
        error->setVisible(!message.isEmpty());
        tip->setVisible(message.isEmpty());
    });
    auto* button = settingButton(ctx, QStringLiteral("Install {%1} Printer").arg(name), [this] {
        // Clearing the error before a retry shows the tip again while the new install runs.
        m_installError.setValue({});
        runDetached(m_ctx.engine().mainSetCommon(QStringLiteral("install-printer"), QString()),
                    QStringLiteral("Failed to install the printer driver: "));
    });
    button->setObjectName(QStringLiteral("installPrinterButton"));
    column->addWidget(button, 0, Qt::AlignLeft);

    // The handler outlives the block (it is replaced, never removed): it reaches both weakly.
    QPointer<PrinterDriverBlock> self(this);
    QPointer<PrinterTab> owner(tab);
    ctx.platformFFI().registerEventHandler(
        kInstallPrinterRes, kInstallPrinterRes,
        [self, owner](QJsonObject event) -> QCoro::Task<void> {
            // On success the owning tab rebuilds, which replaces this block. On failure only the
            // block's error text changes, and only if the block still exists.
            if (event.value(u"success").toBool()) {
                if (owner) {
                    owner->rebuild();
                }
            } else if (self) {
                self->m_installError.setValue(event.value(u"msg").toString());
            }
            co_return;
        },
        true);
}

AboutTab::AboutTab(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("aboutTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The tab stays empty until all facts arrive; it is passed weakly because it can close first.
    runDetached(load(ctx, QPointer<AboutTab>(this)), QStringLiteral("Failed to read the About facts: "));
}

QCoro::Task<void> AboutTab::load(WindowContext& ctx, QPointer<AboutTab> self)
{
    Facts facts;
    try {
        // The five reads run one after another; if any of them throws, the debug line is written
        // and nothing is shown.
        facts.license = co_await ctx.engine().mainGetLicense();
        facts.version = co_await ctx.engine().mainGetVersion();
        facts.buildDate = co_await ctx.engine().mainGetBuildDate();
        facts.fingerprint = co_await ctx.engine().mainGetFingerprint();
        facts.id = co_await ctx.engine().mainGetMyId();
    } catch (const std::exception& e) {
        qCDebug(lcSettingTabs).noquote() << "Failed to read the About facts: " << e.what();
        co_return;
    }
    // Checked after the last await because the tab may have been destroyed while reading.
    if (self) {
        self->showFacts(facts);
    }
}

void AboutTab::showFacts(const Facts& facts)
{
    WindowContext& ctx = m_ctx;
    auto* holder = new QWidget(this);
    QVBoxLayout* column = scrollingColumn(holder);
    QList<QWidget*> rows;
    const auto line = [&ctx](const char* key, const QString& value) {
        QLabel* label = selectableText(translate(ctx, QString::fromLatin1(key)) + QStringLiteral(": ") + value);
        // Spaces are removed from the key, so Build Date gives the object name about_BuildDate.
        label->setObjectName(QStringLiteral("about_") + QString::fromLatin1(key).remove(u' '));
        return label;
    };
    rows << line("Version", facts.version) << line("Build Date", facts.buildDate)
         << line("Fingerprint", facts.fingerprint) << line("ID", facts.id);
    auto* links = new QWidget;
    auto* linkRow = new QHBoxLayout(links);
    linkRow->setContentsMargins(0, 8, 0, 8);
    const auto link = [&ctx, links](const char* key, const QString& url) {
        auto* label = new QLabel(links);
        // Rich text gives a link its colour when the text is set: set again on a theme change.
        const auto show = [label, url, text = translate(ctx, QString::fromLatin1(key))](bool dark) {
            // The URL and the translated text are HTML-escaped before being placed into the anchor
            // markup.
            label->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                               .arg(url.toHtmlEscaped(), MyTheme::textRoleColor(TextRole::link, dark).name(),
                                    text.toHtmlEscaped()));
        };
        show(ctx.theme().isDark());
        // The label is the connection context, so the link stops following theme changes once the
        // label is destroyed.
        QObject::connect(&ctx.theme(), &WindowTheme::changed, label, show);
        label->setObjectName(QStringLiteral("aboutLink"));
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        QObject::connect(label, &QLabel::linkActivated, label, [&ctx](const QString& href) { openWebLink(ctx, href); });
        return label;
    };
    linkRow->addWidget(link("Privacy Statement", QStringLiteral(ONDARO_PRIVACY_URL)));
    linkRow->addSpacing(16);
    linkRow->addWidget(link("Website", QStringLiteral(ONDARO_WEBSITE_URL)));
    linkRow->addStretch(1);
    rows << links;

    auto* notice = new QFrame;
    notice->setObjectName(QStringLiteral("aboutNotice"));
    // Scoping by object name keeps the accent background and white text inside the notice and off
    // the rest of the tab.
    notice->setStyleSheet(QStringLiteral("#aboutNotice { background: %1; } #aboutNotice QLabel { color: white; }")
                              .arg(fixed_colors::css(fixed_colors::kToolbarAccent)));
    auto* noticeColumn = new QVBoxLayout(notice);
    // The year comes from the injected clock: the first four characters of its local ISO form.
    const QString year = ctx.clock().now().toLocalTime().toString(Qt::ISODate).left(4);
    QLabel* copyright = selectableText(QStringLiteral("Copyright © %1 %2\n%3")
                                           .arg(year, QStringLiteral(ONDARO_COPYRIGHT_HOLDER), facts.license),
                                       notice);
    copyright->setObjectName(QStringLiteral("aboutCopyright"));
    noticeColumn->addWidget(copyright);
    auto* slogan = selectableText(translate(ctx, QStringLiteral("Slogan_tip")), notice);
    QFont bold = slogan->font();
    bold.setBold(true);
    slogan->setFont(bold);
    noticeColumn->addWidget(slogan);
    rows << notice;
    addToColumn(column, new SettingCard(ctx, QStringLiteral("About Talvoren"), rows));
    // Adds to the outer layout made in the constructor, beneath nothing else, because the holder
    // is the tab's only child widget.
    layout()->addWidget(holder);
}

WaylandCard::WaylandCard(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("waylandCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Starts hidden; refresh shows the card only when the engine reports a stored selection.
    hide();
    rebuild();
}

void WaylandCard::rebuild()
{
    runDetached(refresh(m_ctx, QPointer<WaylandCard>(this)), QStringLiteral("Failed to read the Wayland selection: "));
}

QCoro::Task<void> WaylandCard::refresh(WindowContext& ctx, QPointer<WaylandCard> self)
{
    // A non-empty token means a stored Wayland screen selection exists; an empty one leaves the
    // card hidden.
    const QString token = co_await ctx.engine().mainHandleWaylandScreencastRestoreToken(QStringLiteral("get"));
    // The card can close during the await; the old card is deleted only after this check.
    if (!self) {
        co_return;
    }
    if (self->m_card) {
        self->m_card->deleteLater();
    }
    self->setVisible(!token.isEmpty());
    if (token.isEmpty()) {
        co_return;
    }
    QPointer<WaylandCard> weak = self;
    auto* button = settingButton(ctx, QStringLiteral("Clear Wayland screen selection"), [&ctx, weak] {
        runDetached(confirmClear(ctx, weak), QStringLiteral("Failed to clear the Wayland selection: "));
    }, true, QStringLiteral("clear_Wayland_screen_selection_tip"));
    button->setObjectName(QStringLiteral("clearWaylandSelection"));
    // Tints the button text red at 75% opacity to mark clearing as destructive.
    QPalette p = button->palette();
    QColor error(Qt::red);
    error.setAlphaF(0.75);
    p.setColor(QPalette::ButtonText, error);
    button->setPalette(p);
    self->m_card = new SettingCard(ctx, QStringLiteral("Wayland"), {button}, self);
    self->layout()->addWidget(self->m_card);
}

QCoro::Task<void> WaylandCard::confirmClear(WindowContext& ctx, QPointer<WaylandCard> self)
{
    // Held weakly and checked after each await, since the engine bundle can go away while a dialog
    // is open.
    QPointer<FFI> ffi = globalFFI(ctx);
    if (!ffi) {
        co_return;
    }
    const DialogBuilder<bool> builder = [&ctx](const DialogSetState&, const DialogClose<bool>& close,
                                               QWidget*) -> QWidget* {
        auto* title = new QLabel(translate(ctx, QStringLiteral("Confirmation")));
        title->setObjectName(QStringLiteral("dialogTitleText"));
        auto* text = wrappedText(translate(ctx, QStringLiteral("confirm_clear_Wayland_screen_selection_tip")));
        const auto yes = [close] { close(true); };
        // Cancel dismisses every dialog instead of closing with false, so the result below is read
        // with value_or(false).
        const auto no = [&ctx] {
            if (FFI* f = globalFFI(ctx)) {
                f->dialogManager.dismissAll();
            }
        };
        return new CustomAlertDialog(ctx, {.title = title,
                                           .content = text,
                                           .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("OK"), yes),
                                                                      dialogButton(ctx, QStringLiteral("Cancel"), no,
                                                                                   {.isOutline = true})},
                                           .onSubmit = yes,
                                           .onCancel = no});
    };
    const std::optional<bool> yes = co_await ffi->dialogManager.show<bool>(builder);
    // Any result other than a plain true, or a lost engine bundle, ends without clearing.
    if (!yes.value_or(false) || !ffi) {
        co_return;
    }
    // An empty reply means the clear worked; any other text is shown as the error.
    const QString error = co_await ctx.engine().mainHandleWaylandScreencastRestoreToken(QStringLiteral("clear"));
    if (!ffi) {
        co_return;
    }
    ffi->dialogManager.dismissAll();
    // On error the message box appears and the card is left as it was, without a rebuild.
    if (!error.isEmpty()) {
        msgBox(ffi->sessionId(), QStringLiteral("custom-nocancel"), QStringLiteral("Error"), error, QString(),
               ffi->dialogManager);
        co_return;
    }
    // Rebuilding reads the token again, and an empty token hides the card.
    if (self) {
        self->rebuild();
    }
}

SettingsCountDownButton::SettingsCountDownButton(WindowContext& ctx, const QString& text, std::function<void()> onPressed, int seconds,
                                 QWidget* parent)
    : QPushButton(parent)
    , m_ctx(ctx)
    , m_text(text)
    , m_onPressed(std::move(onPressed))
    , m_seconds(seconds)
{
    setObjectName(QStringLiteral("countDownButton"));
    redraw();
    connect(this, &QPushButton::clicked, this, &SettingsCountDownButton::press);
}

SettingsCountDownButton::~SettingsCountDownButton()
{
    // Cancels the pending tick so it cannot fire after the button is destroyed; the weak pointer
    // in the callback also guards it.
    if (m_timer) {
        m_timer->cancel();
    }
}

void SettingsCountDownButton::press()
{
    // Presses during the countdown are ignored, so the handler runs at most once per countdown.
    if (m_counting) {
        return;
    }
    if (m_onPressed) {
        m_onPressed();
    }
    m_counting = true;
    // With seconds = 3 the button shows 3 s, then 2 s, 1 s and 0 s one second apart, and becomes
    // enabled on the fourth tick, about four seconds after the press.
    m_left = m_seconds;
    redraw();
    QPointer<SettingsCountDownButton> self(this);
    m_timer = m_ctx.clock().singleShot(1000, [self] {
        if (self) {
            self->tick();
        }
    });
}

void SettingsCountDownButton::tick()
{
    // Each tick lowers the count and schedules the next one; reaching zero ends the countdown.
    if (m_left > 0) {
        --m_left;
        redraw();
        QPointer<SettingsCountDownButton> self(this);
        m_timer = m_ctx.clock().singleShot(1000, [self] {
            if (self) {
                self->tick();
            }
        });
        return;
    }
    m_counting = false;
    // Drops the finished timer handle so the destructor has nothing to cancel.
    m_timer.reset();
    redraw();
}

void SettingsCountDownButton::redraw()
{
    setEnabled(!m_counting);
    // While counting, the label is only the seconds left; when idle it shows the translated
    // original text again.
    setText(m_counting ? QStringLiteral("%1 s").arg(m_left) : translate(m_ctx, m_text));
}
