#include "models/ffi_bundle.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/widgets/blockable_overlay.h"
#include "common/observable.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/checked_number.h"
#include "common/platform_model.h"
#include "models/session_log.h"
#include "models/terminal/terminal_model.h"
#include "utils/multi_window_manager.h"

Q_LOGGING_CATEGORY(lcSession, "ondaro.session")

namespace {

// The window's own calls and tabs.
class WindowSessionServices final : public SessionWindowServices {
public:
    explicit WindowSessionServices(WindowContext& ctx)
        : m_ctx(ctx)
    {
    }
    QCoro::Task<std::optional<QString>> callWindow(int windowId, QString method, QString argument) override
    {
        const QVariant reply = co_await ::callWindow(m_ctx, windowId, std::move(method), std::move(argument));
        if (!reply.isValid() || reply.isNull()) {
            co_return std::nullopt;
        }
        co_return std::optional<QString>(reply.toString());
    }
    void closeConnection(const QString& peerId) override { ::closeConnection(m_ctx, peerId); }

private:
    WindowContext& m_ctx;
};

} // namespace

AddressBookEntry AbModel::current() const
{
    for (const AddressBookEntry& book : books) {
        if (book.name == currentName.value()) {
            return book;
        }
    }
    return {};
}

QCoro::Task<void> AbModel::loadCache()
{
    co_return;
}

namespace {

// A change of the books' peers reaches the list as its load event, as the account models raise it.
void raiseLoadEvent(WindowContext& ctx, const QString& name)
{
    runDetached(
        [](QPointer<WindowContext> guard, QString event) -> QCoro::Task<void> {
            if (guard) {
                // Named first: GCC 12 mishandles a braced temporary inside a co_await expression.
                QJsonObject message;
                message.insert(QStringLiteral("name"), event);
                co_await guard->platformFFI().tryHandle(message);
            }
        }(QPointer<WindowContext>(&ctx), name),
        QStringLiteral("Failed to tell the peers of the books: "));
}

} // namespace

AbModel::AbModel(WindowContext& ctx)
    : peersModel(ctx, QStringLiteral("address book peer"), QStringLiteral("load_address_book_peers"),
                 [this] { return current().peers; })
    , m_ctx(ctx)
{
    connect(&currentName, &ObservableText::valueChanged, this, &AbModel::notifyPeersChanged);
}

QList<Peer> AbModel::allPeers() const
{
    QList<Peer> out;
    for (const AddressBookEntry& book : books) {
        out << book.peers;
    }
    return out;
}

void AbModel::setTagFilter(QStringList tags, bool intersection)
{
    selectedTags = std::move(tags);
    filterByIntersection = intersection;
    Q_EMIT tagFilterChanged();
}

QCoro::Task<void> AbModel::pullAb(std::optional<ForcePullAb> force)
{
    placeholderCalls.record(QStringLiteral("AbModel.pullAb"),
                            {force ? QVariant(force == ForcePullAb::listAndCurrent ? QStringLiteral("listAndCurrent")
                                                                                   : QStringLiteral("current"))
                                   : QVariant()});
    co_return;
}

void AbModel::notifyPeersChanged()
{
    raiseLoadEvent(m_ctx, QStringLiteral("load_address_book_peers"));
    const auto listeners = m_listeners;
    for (const auto& callback : listeners) {
        callback();
    }
}

void AbModel::addPeerUpdateListener(const QString& key, std::function<void()> callback)
{
    m_listeners.insert(key, std::move(callback));
}

void AbModel::removePeerUpdateListener(const QString& key)
{
    m_listeners.remove(key);
}

QCoro::Task<void> AbModel::reset()
{
    books.clear();
    currentName.setValue({});
    placeholderCalls.record(QStringLiteral("AbModel.reset"));
    notifyPeersChanged();
    co_await m_ctx.platformFFI().ffiBind().mainClearAb();
}

AddressBookEntry* AbModel::currentBook()
{
    for (AddressBookEntry& book : books) {
        if (book.name == currentName.value()) {
            return &book;
        }
    }
    return nullptr;
}

QStringList AbModel::addressBooksCanWrite() const
{
    QStringList out;
    for (const AddressBookEntry& book : books) {
        if (book.canWrite()) {
            out << book.name;
        }
    }
    return out;
}

std::optional<Peer> AbModel::find(const QString& id) const
{
    for (const Peer& p : current().peers) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

QStringList AbModel::getPeerTags(const QString& id) const
{
    QStringList out;
    if (const auto p = find(id)) {
        for (const auto& t : p->tags) {
            out << t.toString();
        }
    }
    return out;
}

QStringList AbModel::idExistIn(const QString& id) const
{
    QStringList out;
    for (const AddressBookEntry& book : books) {
        if (std::any_of(book.peers.begin(), book.peers.end(), [&](const Peer& p) { return p.id == id; })) {
            out << book.name;
        }
    }
    return out;
}

QCoro::Task<bool> AbModel::changeAlias(QString alias, QString id)
{
    placeholderCalls.record(QStringLiteral("AbModel.changeAlias"), {alias, id});
    AddressBookEntry* book = currentBook();
    if (!book) {
        co_return false;
    }
    for (Peer& p : book->peers) {
        if (p.id == id) {
            p.alias = alias;
            notifyPeersChanged();
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> AbModel::changePersonalHashPassword(QString id, QString hash)
{
    // Never the hash itself: it stands for a password.
    placeholderCalls.record(QStringLiteral("AbModel.changePersonalHashPassword"), {id, !hash.isEmpty()});
    for (AddressBookEntry& book : books) {
        if (!book.personal) {
            continue;
        }
        for (Peer& p : book.peers) {
            if (p.id == id && p.hash != hash) {
                p.hash = hash;
                notifyPeersChanged();
                co_return true;
            }
        }
    }
    co_return false;
}

QCoro::Task<bool> AbModel::changeTagForPeers(QStringList ids, QStringList tags)
{
    placeholderCalls.record(QStringLiteral("AbModel.changeTagForPeers"), {ids, tags});
    AddressBookEntry* book = currentBook();
    if (!book || !book->canWrite()) {
        co_return false;
    }
    bool changed = false;
    for (Peer& p : book->peers) {
        if (ids.contains(p.id)) {
            p.tags = QJsonArray::fromStringList(tags);
            changed = true;
        }
    }
    if (changed) {
        notifyPeersChanged();
    }
    co_return changed;
}

QCoro::Task<bool> AbModel::deletePeers(QStringList ids)
{
    placeholderCalls.record(QStringLiteral("AbModel.deletePeers"), {ids});
    AddressBookEntry* book = currentBook();
    if (!book || !book->canWrite()) {
        co_return false;
    }
    const bool removed = book->peers.removeIf([&](const Peer& p) { return ids.contains(p.id); }) > 0;
    if (removed) {
        notifyPeersChanged();
    }
    co_return removed;
}


QString connTypeText(ConnType type)
{
    switch (type) {
    case ConnType::defaultConn:
        return QStringLiteral("ConnType.defaultConn");
    case ConnType::fileTransfer:
        return QStringLiteral("ConnType.fileTransfer");
    case ConnType::portForward:
        return QStringLiteral("ConnType.portForward");
    case ConnType::rdp:
        return QStringLiteral("ConnType.rdp");
    case ConnType::viewCamera:
        return QStringLiteral("ConnType.viewCamera");
    case ConnType::terminal:
        return QStringLiteral("ConnType.terminal");
    }
    return QStringLiteral("ConnType.defaultConn");
}

QCoro::Task<void> FFI::close(bool closeSession)
{
    const QPointer<FFI> self(this);
    closed = true;
    chatModel.close();
    for (const QPointer<TerminalModel>& terminal : std::as_const(m_terminals)) {
        if (terminal) {
            terminal->dispose();
        }
    }
    m_terminals.clear();
    if (!imageModel.image.isNull()) {
        co_await setCanvasConfig(canvasModel, m_sessionId, ffiModel.pi.currentDisplay,
                                 cursorModel.x - cursorModel.displayOriginX, cursorModel.y - cursorModel.displayOriginY,
                                 canvasModel.x, canvasModel.y, canvasModel.scale);
        if (!self) {
            co_return;
        }
    }
    imageModel.callbacksOnFirstImage.clear();
    shortcutModel.clear();
    co_await imageModel.update(QImage());
    if (!self) {
        co_return;
    }
    cursorModel.clear();
    ffiModel.clear();
    canvasModel.clear();
    inputModel.resetModifiers();
    inputModel.disposeRelativeMouseMode();
    inputModel.disposeSideButtonTracking();
    if (closeSession) {
        co_await m_ctx.engine().sessionClose(m_sessionId);
        if (!self) {
            co_return;
        }
    }
    qCDebug(lcSession).noquote() << "model " + id + " closed";
    id.clear();
}

void FFI::login(const QString& osUsername, const QString& osPassword, const QUuid& sessionId, const QString& password,
                bool remember)
{
    // Started, not awaited: a failure is the engine's to report.
    m_ctx.engine().sessionLogin(sessionId, osUsername, osPassword, password, remember);
}

void FFI::send2FA(const QUuid& sessionId, const QString& code, bool trustThisDevice)
{
    m_ctx.engine().sessionSend2Fa(sessionId, code, trustThisDevice);
}

QCoro::Task<bool> FFI::invokeMethod(const QString& method, const QVariant& arguments)
{
    return m_ctx.platformFFI().invokeMethod(method, arguments);
}

void FFI::registerTerminalModel(int terminalId, TerminalModel* model)
{
    qCDebug(lcSession).noquote() << "[FFI] Registering terminal model for terminal " + QString::number(terminalId);
    m_terminals.insert(terminalId, model);
}

void FFI::unregisterTerminalModel(int terminalId)
{
    qCDebug(lcSession).noquote() << "[FFI] Unregistering terminal model for terminal " + QString::number(terminalId);
    m_terminals.remove(terminalId);
}

void FFI::routeTerminalResponse(const QJsonObject& evt)
{
    const int terminalId = TerminalModel::getTerminalIdFromEvt(evt);
    const QPointer<TerminalModel> model = m_terminals.value(terminalId);
    if (model) {
        model->handleTerminalResponse(evt);
    }
}

void FFI::_applyPendingMonitorRestore()
{
    const std::optional<int> pending = ffiModel.pendingMonitorRestore;
    ffiModel._cancelPendingMonitorRestore();
    if (!pending || closed) {
        return;
    }
    const int n = displayCount();
    const bool valid = *pending == -1 ? n > 0 : (*pending >= 0 && *pending < n);
    if (!valid) {
        return;
    }
    openMonitorInTheSameTab(*pending, *this, false, false);
}

namespace {

// The first frame or texture of a (re)connection.
QCoro::Task<void> firstFrame(QPointer<FFI> self)
{
    FfiModel& m = self->ffiModel;
    if (m.waitingForImageDialogShown.value()) {
        m.waitingForImageDialogShown.setValue(false);
        if (m.waitingForImageTimer) {
            m.waitingForImageTimer->cancel();
        }
        self->dialogManager.dismissByTag(self->sessionId().toString(QUuid::WithoutBraces) +
                                         QStringLiteral("-waiting-for-image"));
    }
    if (!m.waitForFirstImage.value()) {
        co_return;
    }
    m.waitForFirstImage.setValue(false);
    // The pending display itself stays for the restore below.
    if (m.pendingMonitorRestoreTimer) {
        m.pendingMonitorRestoreTimer->cancel();
        m.pendingMonitorRestoreTimer.reset();
    }
    m.resetRestartReconnectState();
    self->dialogManager.dismissAll();
    std::exception_ptr failure;
    try {
        co_await self->canvasModel.applyFirstFrameStyles();
        if (!self) {
            co_return;
        }
        const auto callbacks = self->imageModel.callbacksOnFirstImage;
        for (const auto& callback : callbacks) {
            callback(self->id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // The restore runs even when the styles failed; their error comes after it.
    self->_applyPendingMonitorRestore();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

void FFI::onEvent2UIRgba()
{
    runDetached(firstFrame(QPointer<FFI>(this)), QStringLiteral("Failed to show the first frame: "));
}

talvoren::TalvorenImpl& FFI::engine()
{
    return m_ctx.engine();
}

void FFI::rememberDisplayForReconnect(int display)
{
    ffiModel.lastSelectedDisplay = display;
    ffiModel._cancelPendingMonitorRestore();
}

void FFI::clearImage()
{
    runDetached(imageModel.update(QImage()), QStringLiteral("Failed to clear the image: "));
}

void FFI::switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId, bool updateCursorPos)
{
    ffiModel.switchToNewDisplay(display, sessionId, peerId, updateCursorPos);
}

SessionWindowServices& sessionWindowServices(WindowContext& ctx)
{
    if (auto* registered = ctx.registry().find<SessionWindowServices>()) {
        return *registered;
    }
    return *ctx.registry().adopt<SessionWindowServices>(std::make_unique<WindowSessionServices>(ctx));
}

FFI* globalFFI(WindowContext& ctx)
{
    return ctx.registry().find<FFI>();
}
