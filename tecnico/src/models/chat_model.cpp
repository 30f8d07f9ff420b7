/*
 * Keeps a session bundle's conversations in an insertion-ordered list keyed by MessageKey and
 * sends own messages through the engine, by session id for the session chat and by connection id
 * otherwise. An incoming message may first show the connection-manager window and the chat page,
 * then raise the window, switch tabs or count an unread message before it is stored. The floating
 * chat window is a widget inserted into a blockable overlay: a press watcher reactivates it, and
 * the overlay's middle-blocked listener deactivates it. ChatInputFocus ties a QPlainTextEdit's
 * text to the model's text controller in both directions and routes Enter to handleInputKey. In
 * the connection manager, a send goes through checkClickTime, and toggleCMSidePage switches the
 * window between its narrow and wide widths, dropping overlapping calls.
 */
#include "models/chat_model.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QUuid>
#include <QVBoxLayout>

#include "common/checks.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/tab_controller.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/cm_window.h"
#include "utils/multi_window_manager.h"
#include "utils/window_frame.h"

Q_LOGGING_CATEGORY(lcChat, "ondaro.chat")

namespace {

// Milliseconds that requestChatInputFocus waits on the window clock before focusing the input.
constexpr int kFocusDelayMs = 100;
// Fixed size, in pixels, of the placeholder chat window.
constexpr double kChatWindowWidth = 250;
constexpr double kChatWindowHeight = 350;

bool isCmWindow(const WindowContext& ctx)
{
    return ctx.kind() == QLatin1String("cm");
}

// translate can throw, and the untranslated key is then used as the text: "Me" stays "Me".
QString translated(WindowContext& ctx, const QString& key)
{
    try {
        return translate(ctx, key);
    } catch (const std::exception&) {
        // A bundle made before the engine.
        return key;
    }
}

// Until the chat page exists: a plain box with the chat's title.
class PlaceholderChatWindow final : public QFrame {
public:
    PlaceholderChatWindow(const QString& title, QPointF pos, QWidget* parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("chatWindowPlaceholder"));
        setFrameShape(QFrame::Box);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(title, this);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        layout->addStretch();
        // The top-left corner is at pos, with the fixed 250 × 350 size rounded to integer
        // geometry.
        setGeometry(QRectF(pos, QSizeF(kChatWindowWidth, kChatWindowHeight)).toRect());
    }
};

// A press anywhere on the window, children included.
class PressWatcher final : public QObject {
public:
    // The watcher is parented to the watched window, so it is deleted with that window.
    PressWatcher(QWidget* window, std::function<void()> onPress)
        : QObject(window)
        , m_window(window)
        , m_onPress(std::move(onPress))
    {
        // The filter is installed on the application so that presses on any child widget reach it,
        // not only presses on the window itself.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // m_window is a QPointer, so once the window is gone the filter still runs but does
        // nothing.
        if (event->type() == QEvent::MouseButtonPress && m_window) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == m_window || m_window->isAncestorOf(w))) {
                m_onPress();
            }
        }
        // The press is never consumed, so the clicked child still receives it.
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onPress;
};

} // namespace

bool MessageKey::isOut() const
{
    // Only connection id -1 counts as outgoing; any other id, including the default -2, does not.
    return connId == ChatModel::clientModeID;
}

size_t qHash(const MessageKey& key, size_t seed)
{
    // The hash uses the same two parts that operator== compares, so keys that differ only in
    // connection id hash alike.
    return qHashMulti(seed, key.peerId, key.isOut());
}

ChatInputFocus::ChatInputFocus(ChatModel& model)
    : m_model(model)
{
}

void ChatInputFocus::attach(QPlainTextEdit* input)
{
    // On re-attach, the filter is removed from the previous input.
    if (m_input) {
        m_input->removeEventFilter(this);
    }
    m_input = input;
    if (!input) {
        return;
    }
    input->installEventFilter(this);
    input->setPlainText(m_model.textController().text());
    // The guard makes both lambdas ignore a destroyed input, and the comparison with m_input makes
    // them ignore an input replaced by a later attach, whose connections are not removed.
    QPointer<QPlainTextEdit> guard(input);
    connect(input, &QPlainTextEdit::textChanged, this, [this, guard] {
        // m_syncing stops the echo: setText on the controller emits changed, which would otherwise
        // write back into this input.
        if (guard && guard == m_input && !m_syncing) {
            m_syncing = true;
            m_model.textController().setText(guard->toPlainText());
            m_syncing = false;
        }
    });
    connect(&m_model.textController(), &TextEditingController::changed, input, [this, guard] {
        // Only external changes are copied into the input. After clear(), for example, the
        // controller text is "" while the input still shows the old text, so the input is emptied
        // and its cursor is moved to the end.
        if (guard && guard == m_input && !m_syncing && guard->toPlainText() != m_model.textController().text()) {
            m_syncing = true;
            guard->setPlainText(m_model.textController().text());
            guard->moveCursor(QTextCursor::End);
            m_syncing = false;
        }
    });
}

bool ChatInputFocus::hasFocus() const
{
    return m_input && m_input->hasFocus();
}

void ChatInputFocus::requestFocus()
{
    // A disabled input, or one with Qt::NoFocus, is left alone.
    if (m_input && m_input->isEnabled() && m_input->focusPolicy() != Qt::NoFocus) {
        m_input->setFocus(Qt::OtherFocusReason);
    }
}

bool ChatInputFocus::eventFilter(QObject* watched, QEvent* event)
{
    // An input being destroyed still gets events (hide, destroy) when it is only a QWidget any
    // more: look at the kind first, so the pointer is read only for a key press.
    if (event->type() == QEvent::KeyPress && watched == m_input) {
        // A true result consumes the key, so the Enter that sent the message does not also insert
        // a newline.
        return m_model.handleInputKey(*static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

ChatModel::ChatModel(WindowContext& ctx, FFI* parent)
    : parent(parent)
    , m_ctx(ctx)
    , m_me{QUuid::createUuid().toString(QUuid::WithoutBraces), translated(ctx, QStringLiteral("Me"))}
{
}

ChatModel::~ChatModel()
{
    // The window widget is parented to the overlay host, not to the model, so without this delete
    // it would stay after the model is gone.
    if (m_chatWindowOverlayEntry) {
        delete m_chatWindowOverlayEntry.data();
    }
}

int ChatModel::findIndex(const MessageKey& key) const
{
    // The scan uses MessageKey::operator==, so a key for the same peer and direction matches even
    // when its connection id differs. Returns -1 when nothing matches.
    for (int i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].first == key) {
            return i;
        }
    }
    return -1;
}

const MessageBody* ChatModel::conversation(const MessageKey& key) const
{
    const int i = findIndex(key);
    // The returned pointer points into the list and becomes invalid after any append or removal.
    return i < 0 ? nullptr : &m_messages[i].second;
}

std::optional<ChatUser> ChatModel::currentUser() const
{
    if (const MessageBody* body = conversation(m_currentKey)) {
        return body->chatUser;
    }
    return std::nullopt;
}

bool ChatModel::handleInputKey(const QKeyEvent& event)
{
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    // Enter on an empty input is swallowed: nothing is sent and no newline is inserted.
    if (enter && m_text.text().isEmpty()) {
        return true;
    }
    const FFI* global = globalFFI(m_ctx);
    // Shift is read from the global FFI's peer tab model; without a global FFI it is treated as
    // released.
    const bool leftShift = global && global->peerTabModel.shiftDown();
    // Other keys, and Shift+Enter, go on to the input, which inserts the newline.
    if (!enter || leftShift) {
        return false;
    }
    submitInput();
    return true;
}

void ChatModel::submitInput()
{
    // The message is built now. In the connection manager, checkSend drops it if the text changes
    // before the guard calls back.
    ChatMessage message{m_text.text(), m_me, m_ctx.clock().now().toLocalTime()};
    if (m_isConnManager) {
        // The guard calls back later, by which time the model may be gone.
        QPointer<ChatModel> self(this);
        checkSend([self, message] {
            if (self) {
                self->send(message);
                // The input is cleared only when the guarded send actually runs; a rejected send
                // leaves the text in place.
                self->m_text.clear();
            }
        });
    } else {
        send(message);
        m_text.clear();
    }
}

void ChatModel::send(ChatMessage message)
{
    // The trimmed text is what is stored and sent: "  hi \n" becomes "hi". An all-blank text is
    // dropped, though submitInput still clears the input.
    const QString trimmed = message.text.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    message.text = trimmed;
    insertMessage(m_currentKey, message);
    // Session-chat messages go through the parent session's id; all others go through the
    // connection manager by connection id.
    if (m_currentKey.connId == clientModeID && parent) {
        runDetached(m_ctx.engine().sessionSendChat(parent->sessionId(), trimmed),
                    QStringLiteral("Failed to send the chat message: "));
    } else {
        runDetached(m_ctx.engine().cmSendChat(m_currentKey.connId, trimmed),
                    QStringLiteral("Failed to send the chat message: "));
    }
    Q_EMIT changed();
    m_inputNode.requestFocus();
}

void ChatModel::checkSend(std::function<void()> sendAction)
{
    // The connection id and text are captured now and compared when the guard calls back.
    // Switching to another client, or editing the text in between, cancels the send.
    const int connId = m_currentKey.connId;
    const QString text = m_text.text();
    QPointer<ChatModel> self(this);
    checkClickTime(m_ctx, connId, [self, connId, text, sendAction = std::move(sendAction)] {
        if (!self || self->m_currentKey.connId != connId || self->m_text.text() != text || !self->parent) {
            return;
        }
        // The send runs only when a client with that id is listed and not disconnected.
        for (const ClientPtr& c : self->parent->serverModel.clients()) {
            if (c->id == connId && !c->disconnected) {
                sendAction();
                return;
            }
        }
    });
}

void ChatModel::insertMessage(const MessageKey& key, ChatMessage message)
{
    // This runs first, so a reconnected client's conversation is already stored under the new
    // connection id when it is looked up.
    updateConnIdOfKey(key);
    int i = findIndex(key);
    if (i < 0) {
        // A new conversation takes its partner from the message's sender, which is m_me when the
        // first message is an own one.
        m_messages.append({key, MessageBody{message.user, {}}});
        i = int(m_messages.size()) - 1;
    }
    // The message is prepended, so the newest message comes first.
    m_messages[i].second.insert(std::move(message));
}

void ChatModel::updateConnIdOfKey(const MessageKey& key)
{
    const int i = findIndex(key);
    // An equal key with another connection id moves the conversation to the end of the list under
    // the new key. For example, peer "abc" stored under connection 3 is re-added as {abc, 7}.
    if (i >= 0 && m_messages[i].first.connId != key.connId) {
        MessageBody body = std::move(m_messages[i].second);
        m_messages.removeAt(i);
        m_messages.append({key, std::move(body)});
    }
    // The current conversation follows the new key, and when there is no current conversation yet
    // (empty peer id), this key becomes current.
    if (m_currentKey == key || m_currentKey.peerId.isEmpty()) {
        m_currentKey = key;
    }
}

void ChatModel::changeCurrentKey(const MessageKey& key)
{
    updateConnIdOfKey(key);
    QString name;
    if (parent) {
        // The partner name is the session's user name for the session chat, or otherwise the name
        // of the first client with that peer id.
        if (key.connId == clientModeID) {
            name = parent->ffiModel.pi.username;
        } else {
            for (const ClientPtr& c : parent->serverModel.clients()) {
                if (c->peerId == key.peerId) {
                    name = c->name;
                    break;
                }
            }
        }
    }
    const int i = findIndex(key);
    if (i < 0) {
        m_messages.append({key, MessageBody{ChatUser{key.peerId, name}, {}}});
    } else if (!name.isEmpty()) {
        m_messages[i].second.chatUser.firstName = name;
    }
    m_currentKey = key;
    Q_EMIT changed();
}

QCoro::Task<void> ChatModel::receive(int connId, QString text)
{
    QPointer<ChatModel> self(this);
    if (!parent) {
        qCDebug(lcChat) << "Failed to receive msg, session state is null";
        co_return;
    }
    if (text.isEmpty()) {
        co_return;
    }
    // Showing the connection-manager window is awaited, and the model or its parent may be gone
    // afterwards.
    if (isCmWindow(m_ctx)) {
        co_await showCmWindow(m_ctx);
        if (!self || !parent) {
            co_return;
        }
    }
    QString peerId;
    ClientPtr client;
    // An unknown connection id leaves peerId empty, and the message is then dropped below.
    if (connId == clientModeID) {
        peerId = parent->id;
    } else {
        for (const ClientPtr& c : parent->serverModel.clients()) {
            if (c->id == connId) {
                client = c;
                peerId = c->peerId;
                break;
            }
        }
    }
    if (peerId.isEmpty()) {
        qCDebug(lcChat) << "Failed to receive msg, peerId is null";
        co_return;
    }
    const MessageKey key{peerId, connId};
    // The page is shown before the message is stored, and this await can also outlive the model.
    co_await showChatPage(key);
    if (!self || !parent) {
        co_return;
    }
    ChatUser sender;
    if (connId == clientModeID) {
        sender = ChatUser{peerId, parent->ffiModel.pi.username};
        WindowOperations& ops = m_ctx.stateGlobal().windowOperations();
        const int ownId = m_ctx.stateGlobal().windowId();
        auto* tabs = m_ctx.registry().find<DesktopTabController>();
        // The tab index is -1 when there is no tab controller or no tab for this peer; unselected
        // is true only for an existing tab that is not the selected one.
        const int tabIndex = tabs ? tabs->indexOfKey(parent->id) : -1;
        const bool unselected = tabIndex >= 0 && tabs->selected() != tabIndex;
        // A minimized window is raised and jumps to the session's tab. A visible window with
        // another tab selected raises that peer's unread count instead. A visible window with this
        // tab selected does neither.
        if (ops.isMinimized(ownId)) {
            windowOnTop(m_ctx, ownId);
            if (unselected) {
                tabs->jumpTo(tabIndex);
            }
        } else if (unselected) {
            try {
                ObservableInt& unread = UnreadChatCountState::find(m_ctx, peerId);
                unread.setValue(unread.value() + 1);
            } catch (const SharedStateMissing&) {
                // The session's page is gone.
            }
        }
    } else {
        // The client may have gone while the window came up.
        client.reset();
        // The lookup is repeated because the client list can change during the awaits above.
        for (const ClientPtr& c : parent->serverModel.clients()) {
            if (c->id == connId) {
                client = c;
                break;
            }
        }
        if (!client) {
            qCDebug(lcChat) << "Failed to receive msg, client is null";
            co_return;
        }
        windowOnTop(m_ctx);
        const TabInfo* selected = parent->serverModel.tabController().selectedTab();
        // The view jumps to the client when its tab is already selected or the input lacks focus;
        // the unread count rises only while the user types in another client's conversation.
        if ((selected && selected->key == QString::number(connId)) || !m_inputNode.hasFocus()) {
            parent->serverModel.jumpTo(connId);
        } else {
            client->unreadChatMessageCount.setValue(client->unreadChatMessageCount.value() + 1);
        }
        sender = ChatUser{client->peerId, client->name};
    }
    insertMessage(key, ChatMessage{text, sender, m_ctx.clock().now().toLocalTime()});
    // A session chat always becomes current; a client's conversation becomes current only when
    // none is current yet.
    if (connId == clientModeID || m_currentKey.peerId.isEmpty()) {
        m_currentKey = key;
    }
    Q_EMIT changed();
}

QCoro::Task<void> ChatModel::showChatPage(MessageKey key)
{
    // The connection manager opens its side page if it is not shown; elsewhere the floating window
    // is opened if it is not shown.
    if (m_isConnManager) {
        if (!m_isShowCMSidePage) {
            co_await toggleCMChatPage(key);
        }
    } else if (!isChatWindowShown()) {
        toggleChatOverlay();
    }
}

QCoro::Task<void> ChatModel::toggleCMChatPage(MessageKey key)
{
    // The global FFI's chat model is used when there is one, and it may not be this model.
    FFI* global = globalFFI(m_ctx);
    ChatModel& model = global ? global->chatModel : *this;
    // The extra connection-id check covers what operator== ignores, so a reconnected client's new
    // id still reaches changeCurrentKey.
    if (!(model.m_currentKey == key && model.m_currentKey.connId == key.connId)) {
        model.changeCurrentKey(key);
    }
    co_await model.toggleCMSidePage();
}

QCoro::Task<void> ChatModel::toggleCMSidePage()
{
    // The busy flag drops overlapping toggles: a call made during the awaits below returns at once
    // with no effect.
    if (m_sidePageToggleBusy) {
        co_return;
    }
    m_sidePageToggleBusy = true;
    QPointer<ChatModel> self(this);
    try {
        // When closing, the flag flips before the window is resized to the narrow 300 × 490. When
        // opening, it flips only after the window is resized to the wide 700 × 490.
        if (m_isShowCMSidePage) {
            m_isShowCMSidePage = false;
            Q_EMIT changed();
            co_await showCmWindow(m_ctx);
            if (self) {
                setWindowsCmWindowBounds(m_ctx, QSize(kCmNarrowWidth, kCmHeight));
            }
        } else {
            if (FFI* global = globalFFI(m_ctx)) {
                // Opening clears the unread count of the client whose tab is selected; tab keys
                // are connection ids written as decimal strings.
                if (const TabInfo* tab = global->serverModel.tabController().selectedTab()) {
                    for (const ClientPtr& c : global->serverModel.clients()) {
                        if (QString::number(c->id) == tab->key) {
                            c->unreadChatMessageCount.setValue(0);
                        }
                    }
                }
            }
            requestChatInputFocus();
            co_await showCmWindow(m_ctx);
            if (self) {
                setWindowsCmWindowBounds(m_ctx, QSize(kCmWideWidth, kCmHeight));
                m_isShowCMSidePage = true;
                Q_EMIT changed();
            }
        }
    } catch (...) {
        if (self) {
            m_sidePageToggleBusy = false;
        }
        throw;
    }
    if (self) {
        m_sidePageToggleBusy = false;
    }
}

QCoro::Task<void> ChatModel::toggleCMFilePage()
{
    co_await toggleCMSidePage();
}

void ChatModel::requestChatInputFocus()
{
    QPointer<ChatModel> self(this);
    // The model may be destroyed before the 100 ms delay ends.
    m_ctx.clock().singleShot(kFocusDelayMs, [self] {
        if (self) {
            self->m_inputNode.requestFocus();
        }
    });
}

void ChatModel::toggleChatOverlay(std::optional<QPointF> chatInitPos, bool /*requestSoftKeyboard*/)
{
    if (isChatWindowShown()) {
        hideChatWindowOverlay();
    } else {
        showChatWindowOverlay(chatInitPos);
    }
}

void ChatModel::setMiddleBlocked(bool blocked)
{
    if (m_overlayState) {
        m_overlayState->setMiddleBlocked(blocked);
    }
}

void ChatModel::showChatWindowOverlay(std::optional<QPointF> chatInitPos)
{
    if (isChatWindowShown()) {
        return;
    }
    // The window is marked active and the middle blocked before the overlay check, so both stay
    // set even when nothing is shown.
    setChatWindowActive(true);
    setMiddleBlocked(true);
    // An overlay state never given, or one whose overlay is gone, has nowhere to show it.
    Overlay* overlay = m_overlayState ? m_overlayState->state() : nullptr;
    if (!overlay || !overlay->host()) {
        return;
    }
    // An explicit position wins; otherwise the stored position is used, which starts at (20, 80).
    const QPointF pos = chatInitPos.value_or(m_chatWindowPosition);
    QWidget* entry = nullptr;
    // A registered builder supplies the content; otherwise a placeholder titled with the
    // translated "Chat" is used.
    if (auto* builder = m_ctx.registry().find<ChatWindowBuilder>()) {
        entry = builder->build(*this, pos, overlay->host());
    } else {
        entry = new PlaceholderChatWindow(translated(m_ctx, QStringLiteral("Chat")), pos, overlay->host());
    }
    QPointer<ChatModel> self(this);
    // The watcher is parented to the entry and dies with it. A press on a deactivated window
    // reactivates it and blocks the middle again.
    new PressWatcher(entry, [self] {
        if (self && !self->m_chatWindowActive) {
            self->setChatWindowActive(true);
            self->setMiddleBlocked(true);
        }
    });
    overlay->insert(entry);
    // Storing the entry is what makes isChatWindowShown true; the QPointer clears itself if the
    // widget is destroyed elsewhere, which then counts as hidden.
    m_chatWindowOverlayEntry = entry;
    requestChatInputFocus();
}

void ChatModel::hideChatWindowOverlay()
{
    if (!isChatWindowShown()) {
        return;
    }
    setMiddleBlocked(false);
    QWidget* entry = m_chatWindowOverlayEntry;
    // The field is cleared before removal, so the window already counts as hidden while it is
    // being removed.
    m_chatWindowOverlayEntry = nullptr;
    Overlay* overlay = m_overlayState ? m_overlayState->state() : nullptr;
    if (overlay) {
        overlay->remove(entry);
    } else {
        entry->deleteLater();
    }
}

void ChatModel::close()
{
    hideChatWindowOverlay();
    Q_EMIT changed();
}

void ChatModel::resetClientMode()
{
    // Only session chats are emptied. Their partners stay, and no changed signal is emitted.
    for (auto& [key, body] : m_messages) {
        if (key.connId == clientModeID) {
            body.clear();
        }
    }
}

void ChatModel::setVoiceCallStatus(VoiceCallStatus status)
{
    // The signal is emitted only on an actual change.
    if (m_voiceCallStatus != status) {
        m_voiceCallStatus = status;
        Q_EMIT voiceCallStatusChanged(status);
    }
}

void ChatModel::onVoiceCallWaiting()
{
    setVoiceCallStatus(VoiceCallStatus::waitingForResponse);
}

void ChatModel::onVoiceCallStarted()
{
    setVoiceCallStatus(VoiceCallStatus::connected);
}

void ChatModel::onVoiceCallClosed(const QString& /*reason*/)
{
    setVoiceCallStatus(VoiceCallStatus::notStarted);
}

void ChatModel::onVoiceCallIncoming()
{
    // Outside the connection manager, an incoming call leaves the status unchanged.
    if (m_isConnManager) {
        setVoiceCallStatus(VoiceCallStatus::incoming);
    }
}

void ChatModel::setOverlayState(BlockableOverlayState* state)
{
    // The previous state's listener is dropped before switching states.
    QObject::disconnect(m_blockedConnection);
    m_overlayState = state;
    if (state) {
        // When the overlay unblocks the middle, the window becomes inactive; blocking never
        // activates it, which is left to the press watcher and to showing the window.
        m_blockedConnection = state->addMiddleBlockedListener(this, [this](bool blocked) {
            if (!blocked) {
                setChatWindowActive(false);
            }
        });
    }
}

BlockableOverlayState* ChatModel::overlayState() const
{
    return m_overlayState;
}

void ChatModel::setChatWindowActive(bool active)
{
    if (m_chatWindowActive != active) {
        m_chatWindowActive = active;
        Q_EMIT chatWindowActiveChanged(active);
    }
}

void ChatModel::setChatWindowPosition(QPointF position)
{
    // Both signals are emitted even when the position is unchanged.
    m_chatWindowPosition = position;
    Q_EMIT chatWindowPositionChanged(position);
    Q_EMIT changed();
}
