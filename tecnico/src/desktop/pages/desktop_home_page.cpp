/*
 * Builds the main window's home page: a left pane with logo, tip, own ID, one-time password and at
 * most one help card, plus the ConnectionPage on the right unless the build is incoming-only, all
 * wrapped by buildRemoteBlock. A one-second poll fetches the ID, the engine error and the
 * stop-service option; an error change, a stop-service change or an update-URL change rebuilds the
 * help card, and server-model changes show or hide the password refresh button. In incoming-only
 * builds the window is fitted to the left column's height through refitLater and updateWindowSize.
 * m_stopService is registered under kStopServiceTag for the page's lifetime.
 */
#include "desktop/pages/desktop_home_page.h"

#include "desktop/pages/connection_page.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "common/fixed_colors.h"
#include "common/build_links.h"
#include "common/checks.h"
#include "common/detached.h"
#include "common/formatter/id_formatter.h"
#include "common/launcher.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/platform_info.h"
#include "common/single_flight_poll.h"
#include "common/state_model.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/app_look.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/preset_password_warning.h"
#include "common/widgets/tab_controller.h"
#include "common/widgets/text_field_binding.h"
#include "common/widgets/themed_icon.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/home_help_cards.h"
#include "desktop/pages/main_window_calls.h"
#include "desktop/widgets/online_status_widget.h"
#include "desktop/widgets/small_controls.h"
#include "desktop/widgets/update_flow.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "utils/shell_window.h"
#include "utils/uni_links.h"

using namespace std::chrono_literals;

namespace {

// Light grey on a dark page; a light page needs a darker grey to show it at all.
QColor iconGrey(bool dark)
{
    // Light: the secondary text colour; a lighter grey would not be seen on white.
    return dark ? QColor::fromRgb(0xDD, 0xDD, 0xDD) : MyTheme::textRoleColor(TextRole::secondary, false);
}

// Runs the action on a double click of the field.
class DoubleClickFilter final : public QObject {
public:
    // The filter's parent is the field it watches, so it is destroyed together with the field.
    DoubleClickFilter(QObject* parent, std::function<void()> action)
        : QObject(parent)
        , m_action(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_action();
            // Consumed: the line edit never sees the double click, so its own word selection does
            // not happen.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

// The theme's input padding would push the text away from its caption.
QLineEdit* readOnlyText(int pixelSize, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFrame(false);
    // The pixel size goes into the style sheet: 22 for the ID, 15 for the password.
    field->setStyleSheet(QStringLiteral("QLineEdit { font-size: %1px; background: transparent; border: none; padding: 0px; }").arg(pixelSize));
    return field;
}

// Plain text, so translated strings are never read as markup.
QLabel* label(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

// In the window's theme: the page is built before it joins the window.
QToolButton* iconButton(WindowContext& ctx, const QString& icon, const QString& tooltip, int size, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tooltip);
    // iconGrey is passed as the colour function, so the icon's grey follows the window theme.
    setThemedIcon(ctx, b, icon, size, iconGrey);
    b->setIconSize(QSize(size, size));
    return b;
}

// Throws std::logic_error without a global bundle; the constructor calls it, so a page cannot be
// built without one, and later calls never return null.
FFI& globalBundle(WindowContext& ctx)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        throw std::logic_error("the home page needs the window's global bundle");
    }
    return *ffi;
}

} // namespace

DesktopHomePage::DesktopHomePage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_incomingOnly(ctx.engine().isIncomingOnly())
    , m_outgoingOnly(ctx.engine().isOutgoingOnly())
{
    setObjectName(QStringLiteral("homePage"));
    // Registered under the tag so other code can observe the stop-service state; the destructor
    // removes it with the same tag.
    ctx.registry().put(&m_stopService, QString::fromLatin1(kStopServiceTag));

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildLeftPane());
    // Incoming-only builds show no connect box, only the left pane.
    if (!m_incomingOnly) {
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedWidth(1);
        row->addWidget(divider);
        auto* right = new ConnectionPage(ctx, content);
        // The right pane paints its own background.
        right->setAutoFillBackground(true);
        row->addWidget(right, 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The block callbacks hold a guarded pointer to the context; once it is gone they return an
    // already finished task with false.
    QPointer<WindowContext> guard(&ctx);
    layout->addWidget(buildRemoteBlock(ctx, &m_block, content, true, [guard]() -> QCoro::Task<bool> {
        return guard ? canBeBlocked(*guard) : []() -> QCoro::Task<bool> { co_return false; }();
    }));

    // The poll lives as a child of this page; each run gets a ticket that poll checks after every
    // await.
    new SingleFlightPoll(1s, [this](PollTicket t) { return poll(t); }, this);
    connect(&m_stopService, &ObservableBool::valueChanged, this, &DesktopHomePage::buildHelpCards);
    connect(&ctx.stateGlobal(), &StateGlobal::updateUrlChanged, this, &DesktopHomePage::buildHelpCards);
    connect(&globalBundle(ctx).serverModel, &ServerModel::changed, this, &DesktopHomePage::updatePasswordBoard);
    // Back in front: the remote side may be moving this machine's mouse.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this, guard](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && guard) {
            runDetached(shouldBeBlocked(*guard, &m_block, [guard]() -> QCoro::Task<bool> {
                            return guard ? canBeBlocked(*guard) : []() -> QCoro::Task<bool> { co_return false; }();
                        }),
                        QStringLiteral("Failed to check the remote block: "));
        }
    });
    // The main window's part in the windows: its calls, the exit check and incoming links.
    installMainWindowHandler(ctx);
    // Kept so the destructor can disconnect the link listener.
    m_links = listenUniLinks(ctx);
    if (m_incomingOnly) {
        // Measured on the next event-loop turn, after the layouts built above exist.
        QTimer::singleShot(0, this, &DesktopHomePage::updateWindowSize);
    }
}

DesktopHomePage::~DesktopHomePage()
{
    QObject::disconnect(m_links);
    m_ctx.registry().remove<ObservableBool>(QString::fromLatin1(kStopServiceTag));
}

// The three reads run in order; after each await the page may be gone, so a dead ticket ends the
// run before any member is touched.
QCoro::Task<void> DesktopHomePage::poll(PollTicket ticket)
{
    // The ticket is valid only while this page (the poll's parent) exists.
    co_await globalBundle(m_ctx).serverModel.fetchID();
    if (!ticket.valid()) {
        co_return;
    }
    const QString error = co_await m_ctx.engine().mainGetError();
    if (!ticket.valid()) {
        co_return;
    }
    // Only a changed error rebuilds the help card, since buildHelpCards replaces its widgets.
    if (error != m_error) {
        m_error = error;
        buildHelpCards();
    }
    const bool stopped = co_await mainGetBoolOption(m_ctx, QStringLiteral("stop-service"));
    if (!ticket.valid()) {
        co_return;
    }
    // Rebuilds the help card through the valueChanged connection made in the constructor.
    m_stopService.setValue(stopped);
}

QWidget* DesktopHomePage::buildLeftPane()
{
    m_leftPane = new QWidget;
    m_leftPane->setObjectName(QStringLiteral("homeLeftPane"));
    // 280 pixels in incoming-only builds, where the pane fills the window; 200 beside the connect
    // box.
    m_leftPane->setFixedWidth(m_incomingOnly ? 280 : 200);
    auto* paneLayout = new QVBoxLayout(m_leftPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);

    m_leftColumn = new QWidget;
    m_leftColumn->setObjectName(QStringLiteral("homeLeftColumn"));
    auto* col = new QVBoxLayout(m_leftColumn);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Outgoing-only builds show neither the preset-password warning nor the ID and password
    // boards.
    if (!m_outgoingOnly) {
        col->addWidget(buildPresetPasswordWarning(m_ctx, m_leftColumn));
    }
    if (m_ctx.isCustomClient()) {
        col->addWidget(loadPowered(m_ctx, m_leftColumn));
    }
    col->addWidget(new LogoWidget(m_ctx, m_leftColumn));
    col->addWidget(buildTip());
    if (!m_outgoingOnly) {
        col->addWidget(buildIDBoard());
        col->addWidget(buildPasswordBoard());
    }
    if (m_incomingOnly) {
        col->addWidget(buildMessagingButton());
    }
    // buildHelpCards returns early until m_cardsLayout exists; from here on it refills this
    // container.
    m_cards = new QWidget(m_leftColumn);
    m_cards->setObjectName(QStringLiteral("helpCards"));
    m_cardsLayout = new QVBoxLayout(m_cards);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_cards);
    buildHelpCards();
    if (m_incomingOnly) {
        auto* divider = new QFrame(m_leftColumn);
        divider->setFrameShape(QFrame::HLine);
        col->addWidget(divider);
        auto* status = new OnlineStatusWidget(m_ctx, m_leftColumn);
        // A rebuilt status line changes the column's height, so the window is refitted.
        connect(status, &OnlineStatusWidget::statusBuilt, this, &DesktopHomePage::refitLater);
        auto* statusBox = new QWidget(m_leftColumn);
        auto* sb = new QHBoxLayout(statusBox);
        sb->setContentsMargins(0, 0, 6, 6);
        sb->addWidget(status);
        col->addWidget(statusBox);
    }
    col->addStretch(1);

    auto* scroll = new QScrollArea(m_leftPane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The pane has a fixed width, so only vertical scrolling is needed.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_leftColumn);
    paneLayout->addWidget(scroll, 1);

    // Outgoing-only builds put a settings button under the scroll area, outside the scrolled
    // content.
    if (m_outgoingOnly) {
        QToolButton* settings = iconButton(m_ctx, QStringLiteral("tabbar_settings"), QString(), 22, m_leftPane);
        settings->setObjectName(QStringLiteral("homeSettingsIcon"));
        connect(settings, &QToolButton::clicked, this, [this] {
            const QList<SettingsTabKey> keys = DesktopSettingPage::tabKeys(m_ctx);
            // Opens the first available settings tab; with no tabs the button does nothing.
            if (!keys.isEmpty()) {
                DesktopSettingPage::switch2page(m_ctx, keys.first());
            }
        });
        auto* bottom = new QHBoxLayout;
        bottom->setContentsMargins(12, 0, 0, 6);
        bottom->addWidget(settings);
        bottom->addStretch(1);
        paneLayout->addLayout(bottom);
    }
    return m_leftPane;
}

QWidget* DesktopHomePage::buildTip()
{
    auto* tip = new QWidget(m_leftColumn);
    auto* l = new QVBoxLayout(tip);
    l->setContentsMargins(20, 12, 16, 12);
    // Outgoing-only builds get a single wrapped tip without a title.
    if (m_outgoingOnly) {
        QLabel* t = label(translate(m_ctx, QStringLiteral("outgoing_only_desk_tip")), QStringLiteral("font-size: 12px;"), tip);
        t->setObjectName(QStringLiteral("homeTip"));
        t->setWordWrap(true);
        l->addWidget(t);
        return tip;
    }
    QLabel* title = label(translate(m_ctx, QStringLiteral("Your Desktop")), QStringLiteral("font-size: 19px; font-weight: bold;"), tip);
    title->setObjectName(QStringLiteral("homeTitle"));
    QLabel* t = label(translate(m_ctx, QStringLiteral("desk_tip")), QStringLiteral("font-size: 12px;"), tip);
    t->setObjectName(QStringLiteral("homeTip"));
    t->setWordWrap(true);
    l->addWidget(title);
    l->addWidget(t);
    return tip;
}

QWidget* DesktopHomePage::buildIDBoard()
{
    ServerModel& model = globalBundle(m_ctx).serverModel;
    auto* board = new QWidget(m_leftColumn);
    board->setObjectName(QStringLiteral("idBoard"));
    board->setFixedHeight(57);
    auto* l = new QVBoxLayout(board);
    l->setContentsMargins(20, 0, 11, 0);
    l->setSpacing(0);
    auto* header = new QHBoxLayout;
    QLabel* caption = label(translate(m_ctx, QStringLiteral("ID")), QStringLiteral("font-size: 14px;"), board);
    caption->setObjectName(QStringLiteral("idCaption"));
    setTextRole(caption, TextRole::caption);
    header->addWidget(caption);
    header->addStretch(1);
    QToolButton* settings = iconButton(m_ctx, QStringLiteral("more_vert"), translate(m_ctx, QStringLiteral("Settings")), 20, board);
    settings->setObjectName(QStringLiteral("idBoardSettings"));
    settings->setFixedSize(30, 30);
    connect(settings, &QToolButton::clicked, this, [this] { DesktopTabPage::onAddSetting(m_ctx); });
    header->addWidget(settings);
    l->addLayout(header);
    QLineEdit* id = readOnlyText(22, board);
    id->setObjectName(QStringLiteral("ownId"));
    // The field follows the model's server ID as it changes.
    bindTextField(id, &model.serverId());
    // Double-clicking the ID copies it and shows a toast.
    id->installEventFilter(new DoubleClickFilter(id, [this, id] {
        Clipboard::of(m_ctx).setText(id->text());
        showToast(m_ctx, translate(m_ctx, QStringLiteral("Copied")));
    }));
    l->addWidget(id);
    return board;
}

QWidget* DesktopHomePage::buildPasswordBoard()
{
    ServerModel& model = globalBundle(m_ctx).serverModel;
    auto* board = new QWidget(m_leftColumn);
    board->setObjectName(QStringLiteral("passwordBoard"));
    auto* l = new QVBoxLayout(board);
    l->setContentsMargins(20, 0, 16, 0);
    l->setSpacing(0);
    QLabel* title = label(translate(m_ctx, QStringLiteral("One-time Password")), QStringLiteral("font-size: 14px;"), board);
    title->setObjectName(QStringLiteral("oneTimePasswordCaption"));
    setTextRole(title, TextRole::caption);
    l->addWidget(title);
    auto* row = new QHBoxLayout;
    QLineEdit* password = readOnlyText(15, board);
    password->setObjectName(QStringLiteral("oneTimePassword"));
    bindTextField(password, &model.serverPasswd());
    password->installEventFilter(new DoubleClickFilter(password, [this, password] {
        ServerModel& m = globalBundle(m_ctx).serverModel;
        // The same test as updatePasswordBoard: in click-approve mode or with the permanent
        // password the double click copies nothing, though it is still consumed.
        if (m.approveMode() != QLatin1String("click") && m.verificationMethod() != QLatin1String("use-permanent-password")) {
            Clipboard::of(m_ctx).setText(password->text());
            showToast(m_ctx, translate(m_ctx, QStringLiteral("Copied")));
        }
    }));
    row->addWidget(password, 1);
    auto* refreshButton = new AnimatedRotationWidget(
        [this] {
            // Only asks the engine for a new temporary password; the field follows serverPasswd
            // when the model changes it.
            runDetached(m_ctx.engine().mainUpdateTemporaryPassword(), QStringLiteral("Failed to update the temporary password: "));
        },
        {}, QPixmap(), board);
    // The refresh icon is redrawn upside down in the grey of each theme the window switches to.
    followWindowTheme(m_ctx, refreshButton, [refreshButton](bool dark) {
        refreshButton->setChild(app_icons::pixmap(QStringLiteral("refresh"), iconGrey(dark), 22, refreshButton->devicePixelRatioF())
                                    .transformed(QTransform().rotate(180)));
    });
    refreshButton->setObjectName(QStringLiteral("refreshPassword"));
    refreshButton->setToolTip(translate(m_ctx, QStringLiteral("Refresh Password")));
    // Kept so updatePasswordBoard can show or hide it; before this, updatePasswordBoard returns at
    // once.
    m_refresh = refreshButton;
    row->addWidget(refreshButton);
    // No Change Password button when the build disables settings.
    if (!m_ctx.engine().isDisableSettings()) {
        QToolButton* edit = iconButton(m_ctx, QStringLiteral("edit"), translate(m_ctx, QStringLiteral("Change Password")), 22, board);
        edit->setObjectName(QStringLiteral("changePassword"));
        connect(edit, &QToolButton::clicked, this, [this] { DesktopSettingPage::switch2page(m_ctx, SettingsTabKey::safety); });
        row->addWidget(edit);
    }
    l->addLayout(row);
    // Sets the initial visibility; later changes arrive through the serverModel changed
    // connection.
    updatePasswordBoard();
    return board;
}

void DesktopHomePage::updatePasswordBoard()
{
    if (!m_refresh) {
        return;
    }
    const ServerModel& m = globalBundle(m_ctx).serverModel;
    // Shown only when both hold: approve mode "click" hides it, and so does verification
    // "use-permanent-password", whatever the other value is.
    const bool applies = m.approveMode() != QLatin1String("click") &&
                         m.verificationMethod() != QLatin1String("use-permanent-password");
    m_refresh->setVisible(applies);
}

QWidget* DesktopHomePage::buildMessagingButton()
{
    auto* box = new QWidget(m_leftColumn);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(20, 12, 16, 0);
    auto* button = new QPushButton(QStringLiteral("Pedir suporte pelo WhatsApp"), box);
    button->setObjectName(QStringLiteral("messagingButton"));
    button->setIcon(QIcon(app_icons::pixmap(QStringLiteral("chat"), QColor(Qt::white), 18, box->devicePixelRatioF())));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 8px; border-radius: 4px; }")
        .arg(fixed_colors::css(fixed_colors::kInstallGreen)));
    connect(button, &QPushButton::clicked, this, [this] {
        // The link is built from the current server ID at each click, not at build time.
        const QString id = globalBundle(m_ctx).serverModel.serverId().text();
        UrlLauncher::of(m_ctx).open(QUrl(supportMessageLink(helpDeskChatLink(), id), QUrl::StrictMode));
    });
    l->addWidget(button);
    return box;
}

void DesktopHomePage::buildHelpCards()
{
    if (!m_cardsLayout) {
        return;
    }
    // Clears the previous card; deleteLater postpones the widgets' destruction to the event loop.
    while (QLayoutItem* item = m_cardsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    const bool installed = engine.mainIsInstalled();
    HelpCardInputs in;
    in.disableInstallation = engine.isDisableInstallation();
    in.installed = installed;
    in.outgoingOnly = m_outgoingOnly;
    in.incomingOnly = m_incomingOnly;
    // This read is synchronous, unlike the awaited read in poll.
    in.serviceStopped = mainGetBoolOptionSync(m_ctx, QStringLiteral("stop-service"));
    in.daemonInstalled = engine.mainIsInstalledDaemon(false);
    in.customClient = m_ctx.isCustomClient();
    in.updateUrl = m_ctx.stateGlobal().updateUrl();
    in.updateCardClosed = m_updateCardClosed;
    in.uriPrefix = engine.mainUriPrefixSync();
    in.error = m_error;
    in.installedLowerVersion = engine.mainIsInstalledLowerVersion();
    in.hideHelpCards = engine.mainGetBuildinOption(QStringLiteral("hide-help-cards")) == QLatin1String("Y");
    QPointer<DesktopHomePage> self(this);
    QWidget* card = nullptr;
    // chooseHelpCard picks one kind from the inputs, so at most one card is shown.
    switch (chooseHelpCard(in)) {
    case HelpCard::service:
        card = buildInstallCard({}, QStringLiteral("install_daemon_tip"), QStringLiteral("Install"), [this] {
            // The service starts only after every sub-window has been closed, and only while this
            // page still exists.
            closeSubWindowsThen([this] { runDetached(start_service(m_ctx, true), QStringLiteral("Failed to start the service: ")); });
        });
        break;
    case HelpCard::update: {
        const QString version = engine.mainGetNewVersion();
        // The translation key embeds the app name, and the new version follows in parentheses.
        const QString text = translate(m_ctx, QStringLiteral("new-version-of-{") + engine.mainGetAppNameSync() + QStringLiteral("}-tip")) +
                             QStringLiteral(" (") + version + QStringLiteral(").");
        // Copied so the Update action keeps the URL in effect when the card was built.
        const QString url = in.updateUrl;
        if (installed) {
            card = buildInstallCard(QStringLiteral("Status"), text, QStringLiteral("Update"), [this, url] {
                runDetached(handleUpdate(m_ctx, url), QStringLiteral("Failed to update: "));
            },
                                    true, QStringLiteral("Changelog"), releaseNotesBaseLink() + version);
        } else {
            card = buildInstallCard(QStringLiteral("Status"), text, QStringLiteral("Download"),
                                    [this] { openWebLink(m_ctx, downloadPageLink()); }, true);
        }
        break;
    }
    case HelpCard::error:
        // Empty button text and no action: the error card shows only the error text.
        card = buildInstallCard({}, m_error, {}, {});
        break;
    case HelpCard::install:
        // Outgoing-only builds get no text on the install card.
        card = buildInstallCard({}, m_outgoingOnly ? QString() : QStringLiteral("install_tip"), QStringLiteral("Install"), [this] {
            closeSubWindowsThen([this] { (void)m_ctx.engine().mainGotoInstall(); });
        });
        break;
    case HelpCard::upgrade:
        card = buildInstallCard(QStringLiteral("Status"), QStringLiteral("Your installation is lower version."),
                                QStringLiteral("Click to upgrade"),
                                [this] { closeSubWindowsThen([this] { (void)m_ctx.engine().mainUpdateMe(); }); });
        break;
    case HelpCard::quit:
        card = buildQuitButton();
        break;
    case HelpCard::none:
        break;
    }
    if (card) {
        m_cardsLayout->addWidget(card);
    }
    // A new card changes the column's height, so the incoming-only window is refitted while the
    // home page is shown.
    if (m_incomingOnly && isInHomePage(m_ctx)) {
        refitLater();
    }
}

// Every part is optional: title and text are added when non-empty and go through translate, the
// button needs both a caption and an action, and the help link needs help text.
QWidget* DesktopHomePage::buildInstallCard(const QString& title, const QString& text, const QString& button,
                                           std::function<void()> action, bool closeButton, const QString& help,
                                           const QString& link)
{
    auto* outer = new QWidget(m_cards);
    outer->setObjectName(QStringLiteral("helpCard"));
    auto* ol = new QVBoxLayout(outer);
    // The bottom margin applies only to incoming-only builds.
    ol->setContentsMargins(0, 20, 0, m_incomingOnly ? 20 : 0);
    auto* panel = new QFrame(outer);
    panel->setObjectName(QStringLiteral("helpCardPanel"));
    panel->setStyleSheet(QStringLiteral("#helpCardPanel { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                        "stop:0 %1, stop:1 %2); }")
                             .arg(fixed_colors::css(fixed_colors::kHelpCardFrom),
                                  fixed_colors::css(fixed_colors::kHelpCardTo)));
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(20, 20, 20, 20);
    pl->setSpacing(8);
    if (closeButton) {
        auto* close = new QToolButton(panel);
        close->setObjectName(QStringLiteral("helpCardClose"));
        close->setAutoRaise(true);
        close->setIcon(QIcon(app_icons::pixmap(QStringLiteral("close"), QColor(Qt::white), 16, panel->devicePixelRatioF())));
        connect(close, &QToolButton::clicked, this, [this] {
            // The flag goes into HelpCardInputs, so the next choice can leave the closed card out.
            m_updateCardClosed = true;
            // The rebuild is deferred so the card is not replaced from inside its own close
            // button's click handler.
            QTimer::singleShot(0, this, &DesktopHomePage::buildHelpCards);
        });
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        top->addWidget(close);
        pl->addLayout(top);
    }
    if (!title.isEmpty()) {
        QLabel* t = label(translate(m_ctx, title), QStringLiteral("color: white; font-weight: bold; font-size: 15px;"), panel);
        t->setObjectName(QStringLiteral("helpCardTitle"));
        t->setAlignment(Qt::AlignCenter);
        pl->addWidget(t);
    }
    if (!text.isEmpty()) {
        QLabel* t = label(translate(m_ctx, text), QStringLiteral("color: white; font-size: 13px;"), panel);
        t->setObjectName(QStringLiteral("helpCardText"));
        t->setWordWrap(true);
        pl->addWidget(t);
    }
    if (!button.isEmpty() && action) {
        auto* b = new FixedWidthButton(m_ctx, button, std::move(action), panel);
        b->setObjectName(QStringLiteral("helpCardButton"));
        pl->addWidget(b, 0, Qt::AlignHCenter);
    }
    if (!help.isEmpty()) {
        auto* h = new QPushButton(translate(m_ctx, help), panel);
        h->setObjectName(QStringLiteral("helpCardLink"));
        h->setFlat(true);
        h->setCursor(Qt::PointingHandCursor);
        h->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 12px; text-decoration: underline; border: none; }"));
        connect(h, &QPushButton::clicked, this, [this, link] { openWebLink(m_ctx, link); });
        pl->addWidget(h, 0, Qt::AlignHCenter);
    }
    // The service card shows even when the build hides the help cards; chooseHelpCard decides.
    ol->addWidget(panel);
    return outer;
}

QWidget* DesktopHomePage::buildQuitButton()
{
    auto* box = new QWidget(m_cards);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(14, 14, 14, 14);
    l->addStretch(1);
    // A built-in caption, trimmed, takes precedence; a blank one falls back to the translated
    // "Quit".
    QString text = m_ctx.engine().mainGetBuildinOption(QStringLiteral("quit-button-text")).trimmed();
    if (text.isEmpty()) {
        text = translate(m_ctx, QStringLiteral("Quit"));
    }
    auto* quit = new QPushButton(text, box);
    quit->setObjectName(QStringLiteral("quitButton"));
    quit->setProperty("buttonStyle", QStringLiteral("outlined"));
    connect(quit, &QPushButton::clicked, this, [this] {
        closeSubWindowsThen([this] {
            // The main window closes only after the sub-windows are closed and only when a host is
            // found.
            if (MultiWindowHost* host = MultiWindowHost::of(m_ctx)) {
                host->closeMainWindow();
            }
        });
    });
    l->addWidget(quit);
    return box;
}

void DesktopHomePage::closeSubWindowsThen(std::function<void()> next)
{
    runDetached(
        [](QPointer<DesktopHomePage> self, std::function<void()> then) -> QCoro::Task<void> {
            // The context is read while the page is still alive; after the await, next runs only
            // if the page survived.
            co_await talvorenWinManager(self->m_ctx).closeAllSubWindows();
            if (self) {
                then();
            }
        }(QPointer<DesktopHomePage>(this), std::move(next)),
        QStringLiteral("Failed to close the sub-windows: "));
}

void DesktopHomePage::refitLater()
{
    if (m_incomingOnly && isInHomePage(m_ctx)) {
        // Waits 300 ms for the layout to settle before measuring, and only for an incoming-only
        // home page on screen.
        QTimer::singleShot(300ms, this, &DesktopHomePage::updateWindowSize);
    }
}

void DesktopHomePage::updateWindowSize()
{
    if (!m_leftColumn) {
        return;
    }
    // The target size is the pane's fixed width by the height the left column asks for, e.g. 280 x
    // 540.
    const QSize measured(m_leftPane->width(), m_leftColumn->sizeHint().height());
    // An invalid, empty or unchanged size changes nothing, so a second call after 280 x 540
    // returns here.
    if (!measured.isValid() || measured.isEmpty() || measured == imcomingOnlyHomeSize(m_ctx)) {
        return;
    }
    setImcomingOnlyHomeSize(m_ctx, measured);
    if (ShellWindow* window = ShellWindow::of(m_ctx)) {
        // The home tab's window has a fixed size; only this fitting changes it.
        const bool resizable = window->isResizable();
        window->setResizable(true);
        window->resize(getIncomingOnlyHomeSize(m_ctx));
        // The window's previous resizable flag is restored after the resize.
        window->setResizable(resizable);
    }
}
