/*
 * Provides a generic session window for kinds without dedicated pages. kindInfo maps a window type
 * to its tab type, title and log prefix. SessionPlaceholderPage shows the kind, the peer id and a
 * connecting message. SessionScreen hosts those placeholder tabs: it registers its controller,
 * adds a tab when the start object carries a non-empty id, builds the tab host, and installs a
 * guarded call handler that acts only on rebuild and onDestroy. Its window id always comes from
 * the context, never from the start object.
 */
#include "desktop/screen/session_screens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/outside_text.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "utils/window_frame.h"
#include "utils/window_reload.h"
#include "desktop/widgets/tabbar_widget.h"
#include "common/state_model.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "common/window_operations.h"

namespace {

// What each session window kind shows and logs.
struct KindInfo {
    DesktopTabType tabType;
    const char* title;
    const char* logPrefix;
};

// Types without a case, including RemoteDesktop, fall back to the remote-desktop entry. The
// entries are function-local statics, so the returned reference stays valid for the program's
// lifetime.
const KindInfo& kindInfo(WindowType type)
{
    static const KindInfo remote{DesktopTabType::remoteScreen, "Remote Desktop", "[Remote Page]"};
    static const KindInfo files{DesktopTabType::fileTransfer, "File Transfer", "[FileTransfer]"};
    static const KindInfo forward{DesktopTabType::portForward, "Port Forward", "[Port Forward]"};
    static const KindInfo terminal{DesktopTabType::terminal, "Terminal", "[Remote Terminal]"};
    switch (type) {
    case WindowType::FileTransfer:
        return files;
    case WindowType::PortForward:
        return forward;
    case WindowType::Terminal:
        return terminal;
    default:
        return remote;
    }
}

// Already completed empty reply, used when the screen is gone.
QCoro::Task<QVariant> noReply()
{
    co_return QVariant();
}

} // namespace

SessionPlaceholderPage::SessionPlaceholderPage(WindowContext& ctx, WindowType type, QJsonObject arguments,
                                               QWidget* parent)
    : QWidget(parent)
    , m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("sessionPlaceholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    // Three centred lines: the translated kind title, the peer id passed through outsideText, and
    // the translated connecting text; the title doubles as its translation key.
    const QString lines[] = {translate(ctx, QString::fromLatin1(kindInfo(type).title)), outsideText(peerId()), translate(ctx, QStringLiteral("Connecting..."))};
    for (const QString& line : lines) {
        auto* label = new QLabel(line, this);
        // The peer id may come from a link: marked where it is put in.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
}

QString SessionPlaceholderPage::peerId() const
{
    // Empty when "id" is missing or not a string.
    return m_arguments.value(QStringLiteral("id")).toString();
}

SessionScreen::SessionScreen(WindowContext& ctx, WindowType type, QJsonObject startObject, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_type(type)
    , m_startObject(std::move(startObject))
    , m_controller(new DesktopTabController(ctx, kindInfo(type).tabType, this))
{
    setObjectName(QStringLiteral("sessionScreen"));
    // Registered before the start tab is added.
    ctx.registry().put(m_controller);
    const QString peer = m_startObject.value(QStringLiteral("id")).toString();
    // An empty or missing id starts the window with no tab.
    if (!peer.isEmpty()) {
        addSessionTab(m_startObject, peer);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(*m_controller, DesktopTabOptions{.labelGetter = true});
    m_tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, m_tab));
    addSubWindowResizeEdges(ctx, layout->parentWidget());

    QPointer<SessionScreen> self(this);
    if (MultiWindowHost* host = MultiWindowHost::of(ctx)) {
        // After this screen is destroyed, the handler answers with an empty reply instead of
        // calling into it.
        host->setCallHandler(ownId(), [self](QString method, QVariant argument, int from) {
            return self ? self->handleCall(std::move(method), std::move(argument), from) : noReply();
        });
    }
    restoreWindowPositionSoon(this, m_ctx, m_type, ownId());
}

int SessionScreen::ownId() const
{
    // Unlike the tab pages, this ignores any "windowId" in the start object.
    return ownWindowId(m_ctx);
}

QString SessionScreen::logPrefix() const
{
    return QString::fromLatin1(kindInfo(m_type).logPrefix);
}

// The key is passed separately, while the label is always arguments["id"].
void SessionScreen::addSessionTab(const QJsonObject& arguments, const QString& key)
{
    auto* page = new SessionPlaceholderPage(m_ctx, m_type, arguments);
    m_controller->add(TabInfo{.key = key, .label = arguments.value(QStringLiteral("id")).toString(), .page = page});
}

// Only rebuild and onDestroy act; every call is logged, and all of them answer with an empty
// value.
QCoro::Task<QVariant> SessionScreen::handleCall(QString method, QVariant argument, int fromWindowId)
{
    qCInfo(lcWindows).noquote() << windowCallLogLine(logPrefix(), method, argument, fromWindowId);
    if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(m_ctx);
    } else if (method == QLatin1String("onDestroy")) {
        m_controller->clear();
    }
    co_return QVariant();
}
