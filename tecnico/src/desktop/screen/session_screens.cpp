#include "desktop/screen/session_screens.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/object_registry.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "desktop/widgets/tab_controller.h"
#include "desktop/widgets/tabbar_widget.h"

namespace {

DesktopTabType tabTypeOf(WindowType type)
{
    switch (type) {
    case WindowType::FileTransfer:
        return DesktopTabType::fileTransfer;
    case WindowType::ViewCamera:
        return DesktopTabType::viewCamera;
    case WindowType::PortForward:
        return DesktopTabType::portForward;
    case WindowType::Terminal:
        return DesktopTabType::terminal;
    default:
        return DesktopTabType::remoteScreen;
    }
}

} // namespace

SessionScreen::SessionScreen(WindowContext& ctx, WindowType type, QJsonObject startObject, QWidget* parent)
    : QWidget(parent)
    , m_startObject(std::move(startObject))
    , m_controller(new DesktopTabController(ctx, tabTypeOf(type), this))
{
    setObjectName(QStringLiteral("sessionScreen"));
    ctx.registry().put(m_controller);
    const QString peer = m_startObject.value(QStringLiteral("id")).toString();
    if (!peer.isEmpty()) {
        auto* page = new QLabel(translate(ctx, QStringLiteral("Connecting...")));
        page->setAlignment(Qt::AlignCenter);
        if (type == WindowType::RemoteDesktop) {
            page->setStyleSheet(QStringLiteral("color: white;"));
        }
        m_controller->add(TabInfo{.key = peer, .label = peer, .page = page});
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(*m_controller, DesktopTabOptions{.labelGetter = true});
    m_tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, m_tab));
}
