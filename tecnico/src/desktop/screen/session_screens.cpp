#include "desktop/screen/session_screens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "common/checked_json.h"
#include "common/detached.h"
#include "common/shared_state.h"
#include "models/ffi_bundle.h"
#include "models/remote_window_coords.h"
#include "models/session_log.h"
#include "common/object_registry.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "utils/window_frame.h"
#include "utils/window_reload.h"
#include "desktop/widgets/remote_screen_view.h"
#include "desktop/widgets/session_image_view.h"
#include "desktop/widgets/tabbar_widget.h"
#include "common/state_model.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "common/window_operations.h"

namespace {

constexpr int kOnTopDelayMs = 100;

// What each session window kind shows and logs.
struct KindInfo {
    DesktopTabType tabType;
    const char* title;
    const char* logPrefix;
};

const KindInfo& kindInfo(WindowType type)
{
    static const KindInfo remote{DesktopTabType::remoteScreen, "Remote Desktop", "[Remote Page]"};
    static const KindInfo files{DesktopTabType::fileTransfer, "File Transfer", "[FileTransfer]"};
    static const KindInfo camera{DesktopTabType::viewCamera, "View Camera", "[View Camera Page]"};
    static const KindInfo forward{DesktopTabType::portForward, "Port Forward", "[Port Forward]"};
    static const KindInfo terminal{DesktopTabType::terminal, "Terminal", "[Remote Terminal]"};
    switch (type) {
    case WindowType::FileTransfer:
        return files;
    case WindowType::ViewCamera:
        return camera;
    case WindowType::PortForward:
        return forward;
    case WindowType::Terminal:
        return terminal;
    default:
        return remote;
    }
}

bool isRemoteKind(WindowType type)
{
    return type == WindowType::RemoteDesktop || type == WindowType::ViewCamera;
}

QJsonObject jsonObjectOf(const QVariant& v)
{
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

using checkedjson::optionalBool;
using checkedjson::optionalInt;
using checkedjson::optionalText;

// The named values of the session's start, from the tab's start argument.
SessionStartOptions startOptions(const QJsonObject& a, WindowType type)
{
    SessionStartOptions o;
    o.isViewCamera = type == WindowType::ViewCamera;
    o.switchUuid = optionalText(a, "switch_uuid");
    o.forceRelay = optionalBool(a, "forceRelay");
    o.password = optionalText(a, "password");
    o.isSharedPassword = optionalBool(a, "isSharedPassword");
    o.connToken = optionalText(a, "connToken");
    o.loginMethod = optionalText(a, "loginMethod");
    o.tabWindowId = optionalInt(a, "tab_window_id");
    o.display = optionalInt(a, "display");
    if (a.value(QStringLiteral("displays")).isArray()) {
        QList<int> displays;
        for (const QJsonValue& d : a.value(QStringLiteral("displays")).toArray()) {
            displays << d.toInt();
        }
        o.displays = displays;
    }
    return o;
}

// Closes a tab's bundle after its page went; the bundle stays in the window's registry until
// then, or until the window goes first.
QCoro::Task<void> closeBundle(QPointer<WindowContext> ctx, QPointer<FFI> ffi, QString tag, bool closeSession)
{
    if (!ffi) {
        co_return;
    }
    try {
        // A session that lives on in another window keeps rendering there: no unregistration.
        co_await ffi->textureModel.onRemotePageDispose(closeSession);
        if (!ffi) {
            co_return;
        }
        co_await ffi->close(closeSession);
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "Failed to close the session: " + QString::fromUtf8(e.what());
    }
    if (ctx && ffi && ctx->registry().find<FFI>(tag) == ffi) {
        ctx->registry().remove<FFI>(tag);
    }
}

QCoro::Task<QVariant> noReply()
{
    co_return QVariant();
}

} // namespace

SessionPlaceholderPage::SessionPlaceholderPage(WindowContext& ctx, WindowType type, QJsonObject arguments,
                                               QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_type(type)
    , m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("sessionPlaceholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    const QString lines[] = {translate(ctx, QString::fromLatin1(kindInfo(type).title)), peerId(), translate(ctx, QStringLiteral("Connecting..."))};
    for (const QString& line : lines) {
        auto* label = new QLabel(line, this);
        // The peer id may come from a link.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        if (type == WindowType::RemoteDesktop) {
            label->setStyleSheet(QStringLiteral("color: white;"));
        }
        layout->addWidget(label);
    }
    layout->addStretch(1);
    if (isRemoteKind(type)) {
        startSession();
    }
}

void SessionPlaceholderPage::startSession()
{
    const QString peer = peerId();
    const std::optional<QUuid> sessionId = [this]() -> std::optional<QUuid> {
        const QUuid id(m_arguments.value(QStringLiteral("session_id")).toString());
        return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
    }();
    m_ffi = std::make_unique<FFI>(m_ctx, sessionId);
    m_ctx.registry().put<FFI>(m_ffi.get(), peer);
    initSharedStates(m_ctx, peer);
    ConnectionTypeState::init(m_ctx, peer);
    try {
        m_ffi->start(peer, startOptions(m_arguments, m_type));
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "Failed to start the session: " + QString::fromUtf8(e.what());
    }
    m_ffi->ffiModel.updateEventListener(m_ffi->sessionId(), peer);
    if (m_type != WindowType::ViewCamera) {
        new SessionImageView(*m_ffi, this);
        return;
    }
    ImagePaint* image = ImagePaint::camera(*m_ffi, nullptr, this);
    m_cameraImage = image;
    image->setGeometry(rect());
    image->hide();
    const auto showPicture = [image] {
        image->show();
        image->raise();
    };
    connect(&m_ffi->imageModel, &ImageModel::changed, image, showPicture);
    connect(&m_ffi->textureModel, &TextureModel::frameArrived, image, showPicture);
}

void SessionPlaceholderPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_cameraImage) {
        m_cameraImage->setGeometry(rect());
    }
}

SessionPlaceholderPage::~SessionPlaceholderPage()
{
    if (!m_ffi) {
        return;
    }
    const QString peer = peerId();
    removeSharedStates(m_ctx, peer);
    ConnectionTypeState::delete_(m_ctx, peer);
    const QPointer<FFI> ffi(m_ffi.get());
    // The registry keeps the bundle while it closes.
    m_ctx.registry().adopt<FFI>(std::move(m_ffi), peer);
    runDetached(closeBundle(&m_ctx, ffi, peer, !m_keepSession), QStringLiteral("Failed to close the session: "));
}

QString SessionPlaceholderPage::peerId() const
{
    return m_arguments.value(QStringLiteral("id")).toString();
}

int SessionPlaceholderPage::currentDisplay(bool /*isCamera*/) const
{
    return optionalInt(m_arguments, "display").value_or(0);
}

QString SessionPlaceholderPage::cachedSessionData() const
{
    return m_ffi ? m_ffi->ffiModel.cachedPeerData.toString() : QString();
}

SessionScreen::SessionScreen(WindowContext& ctx, WindowType type, QJsonObject startObject, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_type(type)
    , m_startObject(std::move(startObject))
    , m_controller(new DesktopTabController(ctx, kindInfo(type).tabType, this))
{
    setObjectName(QStringLiteral("sessionScreen"));
    ctx.registry().put(m_controller);
    const QString peer = m_startObject.value(QStringLiteral("id")).toString();
    if (!peer.isEmpty()) {
        addSessionTab(m_startObject, type == WindowType::Terminal ? peer + QStringLiteral("_1") : peer);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(*m_controller, DesktopTabOptions{.labelGetter = true});
    m_tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, m_tab));

    QPointer<SessionScreen> self(this);
    if (MultiWindowHost* host = MultiWindowHost::of(ctx)) {
        host->setCallHandler(ownId(), [self](QString method, QVariant argument, int from) {
            return self ? self->handleCall(std::move(method), std::move(argument), from) : noReply();
        });
    }
    const std::optional<ScreenRect> screenRect = parseParamScreenRect(m_startObject);
    if (isRemoteKind(type) && screenRect) {
        tryMoveToScreenAndSetFullscreen(ctx, screenRect);
        return;
    }
    // Right after the page is built, like the session pages do.
    QTimer::singleShot(0, this, [self, peer] {
        if (!self) {
            return;
        }
        const bool remote = isRemoteKind(self->m_type);
        runDetached(
            [](QCoro::Task<bool> t) -> QCoro::Task<void> { co_await t; }(restoreWindowPosition(
                self->m_ctx, self->m_type, self->ownId(), remote ? peer : QString(),
                remote ? optionalInt(self->m_startObject, "display") : std::nullopt)),
            QStringLiteral("Failed to restore the window position: "));
    });
}

int SessionScreen::ownId() const
{
    return ownWindowId(m_ctx);
}

QString SessionScreen::logPrefix() const
{
    return QString::fromLatin1(kindInfo(m_type).logPrefix);
}

void SessionScreen::addSessionTab(const QJsonObject& arguments, const QString& key)
{
    auto* page = new SessionPlaceholderPage(m_ctx, m_type, arguments);
    TabInfo tab{.key = key, .label = arguments.value(QStringLiteral("id")).toString(), .page = page};
    if (isRemoteKind(m_type)) {
        QPointer<DesktopTabController> controller(m_controller);
        const QString peer = tab.label;
        tab.onCloseButton = [controller, peer, key] {
            runDetached(
                [](QPointer<DesktopTabController> c, QString peer, QString key) -> QCoro::Task<void> {
                    if (!c) {
                        co_return;
                    }
                    const bool cancelled = co_await desktopTryShowTabAuditDialogCloseCancelled(peer, *c);
                    if (c && !cancelled) {
                        c->closeBy(key);
                    }
                }(controller, peer, key),
                QStringLiteral("Failed to close the tab: "));
        };
    }
    m_controller->add(std::move(tab));
}

QCoro::Task<QVariant> SessionScreen::handleCall(QString method, QVariant argument, int fromWindowId)
{
    QString line = windowCallLogLine(logPrefix(), method, argument, fromWindowId);
    if (m_type == WindowType::FileTransfer) {
        line += QStringLiteral(" to %1").arg(ownId());
    }
    qCInfo(lcWindows).noquote() << line;
    const bool remote = isRemoteKind(m_type);
    if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(m_ctx);
    } else if (method == QLatin1String("onDestroy")) {
        m_controller->clear();
    } else if (remote && method == (m_type == WindowType::ViewCamera ? QLatin1String("new_view_camera")
                                                                     : QLatin1String("new_remote_desktop"))) {
        co_return co_await newConnection(jsonObjectOf(argument));
    } else if (m_type == WindowType::FileTransfer && method == QLatin1String("new_file_transfer")) {
        const QJsonObject args = jsonObjectOf(argument);
        windowOnTop(m_ctx, ownId());
        addSessionTab(args, args.value(QStringLiteral("id")).toString());
    } else if (m_type == WindowType::PortForward && method == QLatin1String("new_port_forward")) {
        const QJsonObject args = jsonObjectOf(argument);
        const QString peer = args.value(QStringLiteral("id")).toString();
        windowOnTop(m_ctx, ownId());
        if (m_controller->indexOfKey(peer) >= 0) {
            qCInfo(lcWindows).noquote() << QStringLiteral("port forward %1 exists").arg(peer);
        } else {
            addSessionTab(args, peer);
        }
    } else if (method == QLatin1String("active_session") && (remote || m_type == WindowType::Terminal)) {
        const QString peer = argument.toString();
        bool found = false;
        if (remote) {
            found = m_controller->jumpToByKey(peer);
        } else if (const TabInfo* tab = m_controller->selectedTab()) {
            const qsizetype cut = tab->key.lastIndexOf(QLatin1Char('_'));
            found = (cut < 0 ? tab->key : tab->key.left(cut)) == peer;
        }
        if (found) {
            windowOnTop(m_ctx, ownId());
        }
        co_return found;
    } else if (remote && method == QLatin1String("active_display_session")) {
        const QJsonObject args = jsonObjectOf(argument);
        const bool found = m_controller->jumpToByKeyAndDisplay(args.value(QStringLiteral("id")).toString(),
                                                               args.value(QStringLiteral("display")).toInt(),
                                                               m_type == WindowType::ViewCamera);
        if (found) {
            windowOnTop(m_ctx, ownId());
        }
        co_return found;
    } else if (remote && method == QLatin1String("get_remote_list")) {
        QStringList keys;
        for (const TabInfo& tab : m_controller->tabs()) {
            keys << tab.key;
        }
        co_return keys.join(QLatin1Char(','));
    } else if (remote && method == QLatin1String("get_cached_session_data")) {
        const QJsonObject args = jsonObjectOf(argument);
        const QString peer = args.value(QStringLiteral("id")).toString();
        auto* page = qobject_cast<SessionPlaceholderPage*>(m_controller->widget(peer));
        if (!page) {
            qCWarning(lcWindows).noquote()
                << QStringLiteral("Failed to get cached session data: no tab of %1 in this window").arg(peer);
            co_return QVariant();
        }
        const QString data = page->cachedSessionData();
        if (args.value(QStringLiteral("close")).toBool()) {
            page->setKeepSessionOnClose(true);
            m_controller->closeBy(peer);
        }
        co_return data;
    } else if (remote && method == QLatin1String("set_fullscreen")) {
        m_ctx.stateGlobal().setFullscreen(argument.toString() == QLatin1String("true"));
    } else if (m_type == WindowType::Terminal && method == QLatin1String("restore_terminal_sessions")) {
        const QJsonObject args = jsonObjectOf(argument);
        const QString peer = args.value(QStringLiteral("peer_id")).toString();
        for (const QJsonValue& id : args.value(QStringLiteral("persistent_sessions")).toArray()) {
            QJsonObject tabArgs = m_startObject;
            tabArgs.insert(QStringLiteral("id"), peer);
            addSessionTab(tabArgs, peer + QLatin1Char('_') + QString::number(id.toInt()));
        }
    } else if (remote && method == QLatin1String("remote_window_coords")) {
        const TabInfo* tab = m_controller->selectedTab();
        auto* page = tab ? qobject_cast<SessionPlaceholderPage*>(tab->page.data()) : nullptr;
        if (page && page->ffi()) {
            const std::optional<QRect> frame = m_ctx.stateGlobal().windowOperations().frame(ownId());
            if (std::optional<QString> answer =
                    remoteWindowCoordsOf(*page->ffi(), frame ? std::optional<QRectF>(*frame) : std::nullopt)) {
                co_return *answer;
            }
        }
    }
    co_return QVariant();
}

QCoro::Task<QVariant> SessionScreen::newConnection(QJsonObject arguments)
{
    const QString peer = arguments.value(QStringLiteral("id")).toString();
    const int tabsBefore = m_controller->length();
    QPointer<SessionScreen> self(this);
    QTimer::singleShot(0, this, [self, peer, tabsBefore, arguments] {
        if (self) {
            runDetached(self->placeAfterNewConnection(peer, tabsBefore, arguments),
                        QStringLiteral("Failed to place the window: "));
        }
    });
    addSessionTab(arguments, peer);
    co_return QVariant();
}

QCoro::Task<void> SessionScreen::placeAfterNewConnection(QString peerId, int tabsBefore, QJsonObject arguments)
{
    QPointer<SessionScreen> self(this);
    StateGlobal& state = m_ctx.stateGlobal();
    if (state.fullscreen()) {
        state.windowOperations().setFullscreen(ownId(), false);
        state.setFullscreen(false, false);
    }
    co_await setNewConnectWindowFrame(m_ctx, ownId(), peerId, tabsBefore, m_type, optionalInt(arguments, "display"),
                                      parseParamScreenRect(arguments));
    if (!self) {
        co_return;
    }
    QTimer::singleShot(kOnTopDelayMs, this, [self] {
        if (self) {
            windowOnTop(self->m_ctx, self->ownId());
        }
    });
}

