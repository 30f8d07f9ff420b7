/*
 * Builds the camera window. DesktopViewCameraScreen reads the window's input source, then fills
 * itself edge to edge with a ViewCameraTabPage. That tab page hands its start parameters to a
 * SessionTabPageCore together with a ViewCameraTabKind. The kind answers the core's
 * camera-specific questions: window and tab type, log prefix, the method name for a new session,
 * the page widget built for each tab, the close-on-dispose map and the tab menu text keys.
 */
#include "desktop/screen/view_camera_screen.h"

#include <QVBoxLayout>

#include "desktop/pages/view_camera_page.h"

namespace {

class ViewCameraTabKind final : public SessionTabKind {
public:
    WindowType windowType() const override { return WindowType::ViewCamera; }
    DesktopTabType tabType() const override { return DesktopTabType::viewCamera; }
    QString logPrefix() const override { return QStringLiteral("[View Camera Page]"); }
    QString newSessionMethod() const override { return QStringLiteral("new_view_camera"); }
    QWidget* makePage(WindowContext& ctx, const SessionPageArgs& args, ToolbarState* toolbar,
                      DesktopTabController* controller) const override
    {
        return new ViewCameraPage(ctx, args, toolbar, controller);
    }
    QHash<QString, bool>& closeSessionOnDispose(WindowContext& ctx) const override
    {
        return viewCameraCloseSessionOnDispose(ctx);
    }
    QStringList menuTextKeys(const RemoteTabMenuFacts& facts) const override
    {
        return viewCameraTabMenuTextKeys(facts);
    }
};

} // namespace

ViewCameraTabPage::ViewCameraTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_core(new SessionTabPageCore(ctx, std::move(params), std::make_unique<ViewCameraTabKind>(), this))
{
    setObjectName(QStringLiteral("viewCameraTabPage"));
}

ViewCameraPage* ViewCameraTabPage::page(const QString& key) const
{
    // qobject_cast gives null when the controller has no widget for the key or when that widget is
    // not a ViewCameraPage.
    return qobject_cast<ViewCameraPage*>(m_core->controller().widget(key));
}

DesktopViewCameraScreen::DesktopViewCameraScreen(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(QStringLiteral("desktopViewCameraScreen"));
    // This runs before the tab page is constructed, so the page and its core are only created
    // after the input source is set up.
    initWindowInputSource(ctx);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The parameters are passed by value, so the screen keeps its own m_params for params() and
    // the core gets a separate copy.
    m_tabPage = new ViewCameraTabPage(ctx, m_params, this);
    layout->addWidget(m_tabPage);
}
