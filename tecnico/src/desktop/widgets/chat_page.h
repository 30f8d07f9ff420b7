// The view of one chat model: the current conversation's messages, newest at the bottom, and an
// input for the next one. It shows in the connection manager's side page and in the floating
// chat window over a remote-desktop page; it holds no state of its own and follows the model.
#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

#include "models/chat_model.h"

class QAbstractButton;
class QListView;
class QPlainTextEdit;
class WindowContext;

enum class ChatPageType { desktopCM, mobileMain };

// One row of the message list: a date before the first message of each day, or a message.
struct ChatRow {
    bool separator = false;
    QDate date;
    ChatMessage message;

    bool operator==(const ChatRow& other) const;
};

// The rows for a conversation stored newest first: oldest at the top.
QList<ChatRow> chatRows(const QList<ChatMessage>& newestFirst);
// "9:05": the hour unpadded, the minute on two digits.
QString chatTimeText(const QDateTime& time);

// The rows as the list view reads them.
class ChatListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatListModel)

public:
    enum Role {
        SeparatorRole = Qt::UserRole + 1,
        // "9:05" under a message.
        TimeRole,
        // The message stands at the end side: an own one or one without a sender.
        EndSideRole,
        // Sent without a sender id: drawn in the accent colour, text at the end.
        BlankSenderRole,
    };

    explicit ChatListModel(QObject* parent = nullptr);

    // The own user's id, whose messages stand at the end side.
    void setMe(const QString& id) { m_me = id; }
    // New rows after the shown ones are added; any other change replaces the whole list.
    void setRows(QList<ChatRow> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ChatRow> m_rows;
    QString m_me;
};

// Bubbles at most 70 % of the view wide, the time under the text, date rows centred.
class ChatBubbleDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatBubbleDelegate)

public:
    explicit ChatBubbleDelegate(QListView* view);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the bubble of a message row lies within the row, in the view's current width.
    QRect bubbleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    struct Layout {
        QSize bubble;
        QRect text;
        QRect time;
    };
    Layout layoutOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    int viewWidth() const;

    QPointer<QListView> m_view;
};

class ChatPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatPage)

public:
    // Without a model, the window's global bundle's.
    ChatPage(WindowContext& ctx, ChatModel* model = nullptr, std::optional<ChatPageType> type = std::nullopt,
             QWidget* parent = nullptr);

    ChatModel* model() const { return m_model; }
    // A disconnected client's chat in the connection manager: the messages without the input.
    bool readOnly() const { return m_readOnly; }
    QListView* messageList() const { return m_list; }
    ChatListModel* rows() const { return m_rows; }
    QPlainTextEdit* input() const { return m_input; }
    QAbstractButton* sendButton() const { return m_send; }

private:
    void refresh();
    bool computeReadOnly() const;
    void copySelection() const;

    WindowContext& m_ctx;
    QPointer<ChatModel> m_model;
    std::optional<ChatPageType> m_type;
    bool m_readOnly = false;
    QListView* m_list = nullptr;
    ChatListModel* m_rows = nullptr;
    QWidget* m_inputRow = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QAbstractButton* m_send = nullptr;
};

// The floating chat window: a 250 × 350 box over the session page at the shared chat position
// (chatInitPos the first time), dragged by its title bar and kept inside the page; every drag is
// also stored in the model. Its close button hides it.
QWidget* buildDraggableChatWindow(WindowContext& ctx, ChatModel& model, QPointF chatInitPos, QWidget* parent);

// Lets the chat models of the window show the floating chat window.
void registerChatWindowBuilder(WindowContext& ctx);
