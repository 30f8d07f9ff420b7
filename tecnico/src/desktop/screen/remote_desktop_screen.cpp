/*
 * Builds the remote-desktop window. RemoteDesktopTabKind tells the shared SessionTabPageCore which
 * window and tab type, log prefix, new-session call, page class, menu keys and per-peer cleanup to
 * use. ConnectionTabPage pairs that core with a hint widget, handed in as the tab bar's tail. The
 * hint is shown only while the selected tab holds a RemotePage whose peer is in relative mouse
 * mode, and it is re-evaluated when the controller's state or the global per-peer mode changes.
 * DesktopRemoteScreen initialises the input source before it creates the tab page.
 */
#include "desktop/screen/remote_desktop_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/fixed_colors.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/window_context.h"
#include "desktop/pages/remote_page.h"

namespace {

class RemoteDesktopTabKind final : public SessionTabKind {
public:
    WindowType windowType() const override { return WindowType::RemoteDesktop; }
    DesktopTabType tabType() const override { return DesktopTabType::remoteScreen; }
    QString logPrefix() const override { return QStringLiteral("[Remote Page]"); }
    QString newSessionMethod() const override { return QStringLiteral("new_remote_desktop"); }
    QWidget* makePage(WindowContext& ctx, const SessionPageArgs& args, ToolbarState* toolbar,
                      DesktopTabController* controller) const override
    {
        return new RemotePage(ctx, args, toolbar, controller);
    }
    // Returns the shared per-context map consulted when pages are disposed;
    // get_cached_session_data writes false into it for a peer whose session moves to another
    // window.
    QHash<QString, bool>& closeSessionOnDispose(WindowContext& ctx) const override
    {
        return ::closeSessionOnDispose(ctx);
    }
    QStringList menuTextKeys(const RemoteTabMenuFacts& facts) const override { return remoteTabMenuTextKeys(facts); }
    // Drops the removed peer's relative-mouse-mode entry from the global state.
    void tabRemoved(WindowContext& ctx, const QString& peerId) const override
    {
        ctx.stateGlobal().removeRelativeMouseMode(peerId);
    }
};

// Built hidden, and only updateHint shows it. The icon is rendered at the given device pixel
// ratio, and the text is plain, so the translation is shown literally.
QWidget* makeRelativeMouseModeHint(WindowContext& ctx, qreal ratio)
{
    auto* hint = new QWidget();
    hint->setObjectName(QStringLiteral("relativeMouseModeHint"));
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(6, 2, 6, 2);
    auto* mouse = new QLabel(hint);
    mouse->setPixmap(app_icons::pixmap(QStringLiteral("mouse"), Qt::white, 14, ratio));
    auto* hintText = new QLabel(translate(ctx, QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip")), hint);
    hintText->setTextFormat(Qt::PlainText);
    hintText->setStyleSheet(QStringLiteral("color: white; font-size: 11px;"));
    hintRow->addWidget(mouse);
    hintRow->addWidget(hintText);
    hint->setStyleSheet(QStringLiteral("#relativeMouseModeHint { background: %1; border-radius: 4px; }")
        .arg(fixed_colors::css(fixed_colors::kOrange)));
    hint->hide();
    return hint;
}

} // namespace

// The hint must exist before the core, which takes it as the tab bar's tail; m_hint is declared
// before m_core, so the initialisers run in that order.
ConnectionTabPage::ConnectionTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_hint(makeRelativeMouseModeHint(ctx, devicePixelRatioF()))
    , m_core(new SessionTabPageCore(ctx, std::move(params), std::make_unique<RemoteDesktopTabKind>(), this, m_hint))
{
    setObjectName(QStringLiteral("connectionTabPage"));
    // Either signal can change the selected peer or that peer's mode, so both re-run updateHint.
    connect(&m_core->controller(), &DesktopTabController::stateChanged, this, &ConnectionTabPage::updateHint);
    connect(&ctx.stateGlobal(), &StateGlobal::relativeMouseModeByPeerChanged, this, &ConnectionTabPage::updateHint);
}

RemotePage* ConnectionTabPage::page(const QString& key) const
{
    // Null when the key has no tab or its page is not a RemotePage.
    return qobject_cast<RemotePage*>(m_core->controller().widget(key));
}

void ConnectionTabPage::updateHint()
{
    const TabInfo* selected = m_core->controller().selectedTab();
    // Hidden when nothing is selected, when the selected page is of another kind, or when that
    // peer is not in relative mouse mode.
    const bool show = selected && qobject_cast<RemotePage*>(selected->page.data()) &&
                      m_ctx.stateGlobal().relativeMouseMode(selected->key);
    m_hint->setVisible(show);
}

DesktopRemoteScreen::DesktopRemoteScreen(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(QStringLiteral("desktopRemoteScreen"));
    // Runs before the tab page is built, so the input source is initialised before any session
    // page exists.
    initWindowInputSource(ctx);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabPage = new ConnectionTabPage(ctx, m_params, this);
    layout->addWidget(m_tabPage);
}
