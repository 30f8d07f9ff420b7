/*
 * Builds the port-forward window's root: a tab page whose controller holds one PortForwardPage per
 * peer, keyed and labelled by the peer id, and a plain screen widget that wraps it. The tab page
 * registers its controller in the context's registry. Selecting a tab retitles the window, and
 * removing the last tab asks the window to close. The page also installs itself as the window's
 * call handler, so the main window can add peers, clear all tabs or reload the window. The window
 * id comes from the start parameters' "windowId" when that is a number, else from the context.
 */
#include "desktop/screen/port_forward_screen.h"

#include <QJsonDocument>
#include <QVBoxLayout>

#include "common/object_registry.h"
#include "common/state_model.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/screen/tab_window_close.h"
#include "desktop/screen/window_arguments.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/window_action_panel.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "utils/window_frame.h"
#include "utils/window_reload.h"

namespace {

// Wraps a value in a coroutine task that completes at once; the call handler answers with it when
// the page is already gone.
QCoro::Task<QVariant> reply(QVariant v = {})
{
    co_return v;
}

} // namespace

using window_args::optBool;
using window_args::optText;

PortForwardTabPage::PortForwardTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_params(std::move(params))
    , m_isRDP(m_params.value(QStringLiteral("isRDP")).toBool())
    , m_controller(new DesktopTabController(ctx, DesktopTabType::portForward, this))
{
    setObjectName(QStringLiteral("portForwardTabPage"));
    // Puts the controller into the context's registry before the first tab is added.
    ctx.registry().put(m_controller);
    // On each selection the window title becomes the name built from the selected peer's key.
    m_controller->onSelected = [this](const QString& key) {
        m_ctx.stateGlobal().windowOperations().setTitle(windowId(), getWindowNameWithId(m_ctx, key));
    };
    // The removed index and key are ignored; only the remaining count matters, and reaching zero
    // closes the whole window.
    m_controller->onRemoved = [this](int, const QString&) {
        if (m_controller->length() == 0) {
            m_ctx.stateGlobal().windowOperations().close(windowId());
        }
    };
    // Only a string "id" opens a first tab; otherwise the window starts empty and waits for
    // new_port_forward calls. The tab is added before the tab host exists, and the host is then
    // built from the controller.
    if (m_params.value(QStringLiteral("id")).isString()) {
        addTab(m_params, m_isRDP);
    }

    // Guarded pointer: the call handler may outlive this widget, and then answers with an empty
    // reply instead of calling into a destroyed page.
    QPointer<PortForwardTabPage> self(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tab host gets an add button as its tail and routes the window close button through this
    // page's handleWindowCloseButton.
    m_tab = new DesktopTab(*m_controller,
                           DesktopTabOptions{
                               .tail = new AddButton(ctx),
                               .onWindowCloseButton = windowCloseButtonHandler(this),
                               .labelGetter = true,
                           });
    m_tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, m_tab));
    addSubWindowResizeEdges(ctx, layout->parentWidget());

    // Without a multi-window host in the context, no call handler is registered for this window.
    if (MultiWindowHost* windows = MultiWindowHost::of(ctx)) {
        windows->setCallHandler(windowId(), [self](QString method, QVariant argument, int from) {
            return self ? self->handleCall(std::move(method), std::move(argument), from) : reply();
        });
    }
    // Position is restored under the port-forward window type and this window's id.
    restoreWindowPositionSoon(this, ctx, WindowType::PortForward, windowId());
}

// The controller is a child of this widget and is deleted only by the QWidget base destructor,
// after this body runs; its callbacks capture this, so they are emptied first.
PortForwardTabPage::~PortForwardTabPage()
{
    m_controller->onRemoved = {};
    m_controller->onSelected = {};
}

int PortForwardTabPage::windowId() const
{
    const QJsonValue id = m_params.value(QStringLiteral("windowId"));
    // Only a JSON number counts; a string or missing "windowId" falls back to the context's own
    // window id.
    return id.isDouble() ? id.toInt() : ownWindowId(m_ctx);
}

// Builds a port-forward page for arguments["id"] and adds it with that id as both key and label.
// Optional password, shared-password, relay and token fields go through optText/optBool, so absent
// keys stay unset; a missing loginMethod becomes an empty string. Duplicate checks are left to the
// caller.
void PortForwardTabPage::addTab(const QJsonObject& arguments, bool isRDP)
{
    const QString peer = arguments.value(QStringLiteral("id")).toString();
    auto* page = new PortForwardPage(m_ctx, PortForwardPageArgs{
                                                .id = peer,
                                                .password = optText(arguments, QStringLiteral("password")),
                                                .loginMethod = arguments.value(QStringLiteral("loginMethod")).toString(),
                                                .isSharedPassword = optBool(arguments, QStringLiteral("isSharedPassword")),
                                                .forceRelay = optBool(arguments, QStringLiteral("forceRelay")),
                                                .connToken = optText(arguments, QStringLiteral("connToken")),
                                                .isRDP = isRDP,
                                                .tabController = m_controller,
                                            });
    m_controller->add(TabInfo{.key = peer,
                              .label = peer,
                              .selectedIcon = QStringLiteral("forward"),
                              .unselectedIcon = QStringLiteral("forward_outlined"),
                              .page = page});
}

QCoro::Task<std::optional<bool>> PortForwardTabPage::handleWindowCloseButton()
{
    m_controller->clear();
    // The task completes immediately with true once every tab is cleared.
    co_return std::optional<bool>(true);
}

// Dispatches calls from other windows by method name; every call is logged, unknown methods do
// nothing else, and every branch answers with an empty QVariant.
QCoro::Task<QVariant> PortForwardTabPage::handleCall(QString method, QVariant argument, int fromWindowId)
{
    qCInfo(lcWindows).noquote() << windowCallLogLine(QStringLiteral("[Port Forward]"), method, argument, fromWindowId);
    if (method == QLatin1String("new_port_forward")) {
        // The argument is JSON text; text that does not parse as an object yields an empty object,
        // so peer is empty and only the warning is logged.
        const QJsonObject args = QJsonDocument::fromJson(argument.toString().toUtf8()).object();
        const QString peer = args.value(QStringLiteral("id")).toString();
        // The window is raised on every new_port_forward, even when no tab is added.
        windowOnTop(m_ctx, windowId());
        if (peer.isEmpty()) {
            qCWarning(lcWindows) << "[Port Forward] new_port_forward without a peer id";
        } else if (m_controller->indexOfKey(peer) >= 0) {
            qCInfo(lcWindows).noquote() << QStringLiteral("port forward %1 exists").arg(peer);
        } else {
            // The RDP flag comes from this call's arguments, not from the start parameters'
            // m_isRDP.
            addTab(args, args.value(QStringLiteral("isRDP")).toBool());
        }
    } else if (method == QLatin1String("onDestroy")) {
        m_controller->clear();
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(m_ctx);
    }
    co_return QVariant();
}

// The start parameters are copied into m_params before being moved into the tab page; m_params is
// declared before m_tabPage, so the copy happens first.
DesktopPortForwardScreen::DesktopPortForwardScreen(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_params(params)
    , m_tabPage(new PortForwardTabPage(ctx, std::move(params), this))
{
    setObjectName(QStringLiteral("desktopPortForwardScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabPage);
}
