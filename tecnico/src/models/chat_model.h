// The text chat of one session bundle and the two places it shows: the floating chat window over
// a remote-desktop page, and the connection manager's side page with one conversation per
// client. Also the voice-call state the toolbar and the connection manager show.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

#include "common/text_editing_controller.h"
#include "models/cm_client.h"

class BlockableOverlayState;
class ChatModel;
class ClockTimer;
class FFI;
class QKeyEvent;
class QPlainTextEdit;
class QWidget;
class WindowContext;

// One conversation: the partner's peer id and the connection id, -1 for the chat of a
// controlling-side session. Keys are equal when the peer ids are and both are, or both are not,
// a session chat: a client that reconnects under a new id finds its conversation, while the
// session chat with a peer and a connection-manager chat with it stay apart.
struct MessageKey {
    QString peerId;
    int connId = -2;

    bool isOut() const;
    bool operator==(const MessageKey& other) const { return peerId == other.peerId && isOut() == other.isOut(); }
};
size_t qHash(const MessageKey& key, size_t seed = 0);

struct ChatUser {
    QString id;
    QString firstName;
};

struct ChatMessage {
    QString text;
    ChatUser user;
    // Local clock when the record was made.
    QDateTime createdAt;
    QString status = QStringLiteral("none");
};

struct MessageBody {
    ChatUser chatUser;
    // Newest first.
    QList<ChatMessage> chatMessages;
    void insert(ChatMessage message) { chatMessages.prepend(std::move(message)); }
    void clear() { chatMessages.clear(); }
};

// The chat input's focus: the view attaches its input here, and the model gives it focus and
// runs its key handler on it.
class ChatInputFocus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatInputFocus)

public:
    explicit ChatInputFocus(ChatModel& model);
    // Binds the input's text both ways to the model's text and runs the Enter handler on it.
    void attach(QPlainTextEdit* input);
    bool isAttached() const { return !m_input.isNull(); }
    bool hasFocus() const;
    // Gives focus to an attached input that can take it.
    void requestFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChatModel& m_model;
    QPointer<QPlainTextEdit> m_input;
    bool m_syncing = false;
};

// What builds the floating chat window's content, registered in the window's registry by the
// window layer above; without one a plain placeholder shows.
class ChatWindowBuilder : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatWindowBuilder)

public:
    using QObject::QObject;
    virtual QWidget* build(ChatModel& model, QPointF initPos, QWidget* parent) = 0;
};

class ChatModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatModel)

public:
    // The chat of the controlling side's own session.
    static constexpr int clientModeID = -1;
    static constexpr int kCmNarrowWidth = 300;
    static constexpr int kCmWideWidth = 700;
    static constexpr int kCmHeight = 490;

    ChatModel(WindowContext& ctx, FFI* parent);
    ~ChatModel() override;

    QPointer<FFI> parent;

    // Conversations in insertion order.
    const QList<std::pair<MessageKey, MessageBody>>& messages() const { return m_messages; }
    // The conversation stored under a key equal to this one.
    const MessageBody* conversation(const MessageKey& key) const;
    const MessageKey& currentKey() const { return m_currentKey; }
    const ChatUser& me() const { return m_me; }
    // The partner of the current conversation.
    std::optional<ChatUser> currentUser() const;

    bool isConnManager() const { return m_isConnManager; }
    void setConnManager(bool on) { m_isConnManager = on; }
    bool isShowCMSidePage() const { return m_isShowCMSidePage; }
    VoiceCallStatus voiceCallStatus() const { return m_voiceCallStatus; }

    TextEditingController& textController() { return m_text; }
    ChatInputFocus& inputNode() { return m_inputNode; }
    // Enter sends (through the click guard in the connection manager), Enter with the left Shift
    // inserts a line, Enter on an empty input does nothing; true when the event is consumed.
    bool handleInputKey(const QKeyEvent& event);
    // Sends the input's text as an own message and clears the input: through the click guard in
    // the connection manager, where a text that changed meanwhile stays unsent.
    void submitInput();

    // Stores and sends an own message; a blank one is dropped.
    void send(ChatMessage message);
    // The connection manager's send: through the click guard, and only when the same client is
    // still selected and connected and the text unchanged.
    void checkSend(std::function<void()> send);
    void insertMessage(const MessageKey& key, ChatMessage message);
    // A conversation kept for the key's peer follows the key's connection id.
    void updateConnIdOfKey(const MessageKey& key);
    void changeCurrentKey(const MessageKey& key);
    QCoro::Task<void> receive(int connId, QString text);
    QCoro::Task<void> showChatPage(MessageKey key);
    QCoro::Task<void> toggleCMChatPage(MessageKey key);
    QCoro::Task<void> toggleCMSidePage();
    QCoro::Task<void> toggleCMFilePage();
    void requestChatInputFocus();

    void toggleChatOverlay(std::optional<QPointF> chatInitPos = std::nullopt, bool requestSoftKeyboard = true);
    void showChatWindowOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
    void hideChatWindowOverlay();
    bool isChatWindowShown() const { return !m_chatWindowOverlayEntry.isNull(); }
    QWidget* chatWindowOverlayEntry() const { return m_chatWindowOverlayEntry; }

    void close();
    // Empties the session chats; their partners stay.
    void resetClientMode();
    void onVoiceCallWaiting();
    void onVoiceCallStarted();
    void onVoiceCallClosed(const QString& reason);
    // Only the connection manager is called.
    void onVoiceCallIncoming();
    // A new connection has no voice call yet.
    void setVoiceCallStatusNotStarted() { setVoiceCallStatus(VoiceCallStatus::notStarted); }

    void setOverlayState(BlockableOverlayState* state);
    BlockableOverlayState* overlayState() const;
    bool chatWindowActive() const { return m_chatWindowActive; }
    void setChatWindowActive(bool active);
    QPointF chatWindowPosition() const { return m_chatWindowPosition; }
    void setChatWindowPosition(QPointF position);

Q_SIGNALS:
    // Something the chat pages show changed.
    void changed();
    void voiceCallStatusChanged(VoiceCallStatus status);
    void chatWindowActiveChanged(bool active);
    void chatWindowPositionChanged(QPointF position);

private:
    int findIndex(const MessageKey& key) const;
    void setVoiceCallStatus(VoiceCallStatus status);
    void setMiddleBlocked(bool blocked);

    WindowContext& m_ctx;
    QPointer<QWidget> m_chatWindowOverlayEntry;
    bool m_isConnManager = false;
    bool m_chatWindowActive = true;
    QPointer<BlockableOverlayState> m_overlayState;
    QMetaObject::Connection m_blockedConnection;
    VoiceCallStatus m_voiceCallStatus = VoiceCallStatus::notStarted;
    TextEditingController m_text;
    QPointF m_chatWindowPosition{20, 80};
    ChatUser m_me;
    QList<std::pair<MessageKey, MessageBody>> m_messages;
    MessageKey m_currentKey{QString(), -2};
    bool m_isShowCMSidePage = false;
    ChatInputFocus m_inputNode{*this};
    bool m_sidePageToggleBusy = false;
};
