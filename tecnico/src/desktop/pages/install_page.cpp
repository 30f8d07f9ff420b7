#include "desktop/pages/install_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/object_registry.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "utils/window_reload.h"
#include "common/widgets/tab_controller.h"
#include "desktop/widgets/tabbar_widget.h"

InstallPage::InstallPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_controller(new DesktopTabController(ctx, DesktopTabType::main, this))
{
    setObjectName(QStringLiteral("installPage"));
    ctx.registry().put(m_controller);
    auto* page = new QLabel(translate(ctx, QStringLiteral("Installation")) + QStringLiteral(" — ") + appName(ctx));
    page->setProperty("textStyle", QStringLiteral("titleLarge"));
    page->setAlignment(Qt::AlignCenter);
    m_controller->add(TabInfo{.key = QStringLiteral("install"), .label = QStringLiteral("install"), .closable = false,
                              .page = page});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tab = new DesktopTab(*m_controller);
    tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, tab));
}
