/*
 * Builds the main window's tab page: a main-type tab controller is created and put in the
 * context's registry, the fixed tabs are added, and the settings button is placed at the end of
 * the tab bar. In the incoming-only build the controller's selection callback resizes the window
 * for each tab, and outside compatible UI mode a resize border follows the global edge size.
 * onAddSetting is static and reaches the controller only through the registry, so it works from
 * any code that holds the context.
 */
#include "desktop/pages/desktop_tab_page.h"

#include <QVBoxLayout>

#include "utils/shell_window.h"
#include "common/object_registry.h"
#include "common/platform_info.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_painel_page.h"
#include "common/widgets/app_icons.h"
#include "utils/resize_border.h"
#include "common/widgets/tab_controller.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/window_action_panel.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "common/state_model.h"

DesktopTabPage::DesktopTabPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_controller(new DesktopTabController(ctx, DesktopTabType::main, this))
{
    setObjectName(QStringLiteral("desktopTabPage"));
    RemoteCountState::init(ctx);
    // onAddSetting finds this controller through registry().find, so it must be registered before
    // the settings button can be pressed.
    ctx.registry().put(m_controller);

    talvoren::TalvorenImpl& engine = ctx.engine();
    // Added before Home, so in the outgoing-only build "Atendimentos" is the first tab.
    if (engine.isOutgoingOnly()) {
        m_controller->add(TabInfo{
            .key = QStringLiteral("Atendimentos"),
            .label = QStringLiteral("Atendimentos"),
            .selectedIcon = QStringLiteral("support_agent"),
            .unselectedIcon = QStringLiteral("support_agent_outlined"),
            .closable = false,
            .page = new OndaroPainelPage(odApiOf(ctx)),
        });
    }
    m_controller->add(TabInfo{
        .key = QStringLiteral("Home"),
        .label = QStringLiteral("Home"),
        .selectedIcon = QStringLiteral("home_sharp"),
        .unselectedIcon = QStringLiteral("home_outlined"),
        .closable = false,
        .page = new DesktopHomePage(ctx),
    });
    const bool incomingOnly = engine.isIncomingOnly();
    if (incomingOnly) {
        // The incoming-only home page has a fixed size; the settings may be resized.
        QPointer<WindowContext> guard(&ctx);
        // The guard drops out if the context is destroyed, and the callback then returns without
        // touching any window.
        m_controller->onSelected = [guard](const QString& key) {
            ShellWindow* window = guard ? ShellWindow::of(*guard) : nullptr;
            if (!window) {
                return;
            }
            const bool home = key == QLatin1String("Home");
            // Resizing is switched on for the resize call, then left on only when a tab other than
            // Home is selected, so Home keeps its fixed size.
            window->setResizable(true);
            window->resize(home ? getIncomingOnlyHomeSize(*guard) : getIncomingOnlySettingsSize());
            window->setResizable(!home);
        };
    }

    m_settings = new ActionIcon(QStringLiteral("Settings"), app_icons::tabbarGlyph(app_icons::kSettings),
                                [&ctx] { onAddSetting(ctx); }, false, 12, 27);
    m_settings->setObjectName(QStringLiteral("settingsButton"));
    // Hidden in the incoming-only build and when settings are disabled; onAddSetting can still be
    // called from elsewhere.
    m_settings->setVisible(!incomingOnly && !engine.isDisableSettings());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(*m_controller, DesktopTabOptions{.tail = m_settings});
    m_tab->setAutoFillBackground(true);
    layout->addWidget(m_tab);

    if (!kUseCompatibleUiMode(ctx)) {
        // Dragging an edge starts a resize through the global window operations instead of
        // resizing the widget itself.
        m_border = new ResizeBorder(this, [&ctx](Qt::Edges edges) {
            ctx.stateGlobal().windowOperations().startResizing(-1, edges);
        });
        m_border->setEdges(windowManagerEnableResizeEdges());
        StateGlobal& state = ctx.stateGlobal();
        m_border->setWidth(qRound(state.resizeEdgeSize()));
        // The border width follows later changes to the edge size, rounded to whole pixels, e.g.
        // 5.5 becomes 6.
        connect(&state, &StateGlobal::resizeEdgeSizeChanged, this,
                [this](double size) { m_border->setWidth(qRound(size)); });
    }
}

DesktopTabPage::~DesktopTabPage() = default;

void DesktopTabPage::onAddSetting(WindowContext& ctx, SettingsTabKey initialPage)
{
    DesktopTabController* controller = ctx.registry().find<DesktopTabController>();
    // Only a main-type controller hosts settings; any other window gets a warning and no tab.
    if (!controller || controller->tabType() != DesktopTabType::main) {
        qCWarning(lcTabs) << "Failed to add the settings tab: this window has no main tab controller";
        return;
    }
    // An open settings tab is only selected: a second page would take over its registry entries.
    const QList<TabInfo>& tabs = controller->tabs();
    // A linear search by key: finding "Settings" means jumping to its index and returning, so no
    // second page is built.
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs[i].key == u"Settings") {
            controller->jumpTo(i);
            return;
        }
    }
    // Unlike Home, this tab can be closed; initialPage picks the section the new page opens on.
    controller->add(TabInfo{
        .key = QStringLiteral("Settings"),
        .label = QStringLiteral("Settings"),
        .selectedIcon = QStringLiteral("build_sharp"),
        .unselectedIcon = QStringLiteral("build_outlined"),
        .closable = true,
        .page = new DesktopSettingPage(ctx, initialPage),
    });
}
