/*
 * Shows one chat conversation as a list of bubbles with day separators above an input row, and
 * builds the floating chat window that hosts such a page. ChatPage reads the current conversation
 * from a ChatModel (the one it is given, else the bundle's), and chatRows turns its newest-first
 * messages into oldest-first rows with a separator at each new day. ChatListModel takes those
 * rows, inserting at the end when the old rows are an unchanged prefix and resetting otherwise.
 * ChatBubbleDelegate measures and paints each row from the model's roles, with bubbles at most 70%
 * of the viewport wide. The floating window is a Draggable whose builder makes a framed title bar
 * plus ChatPage, and registerChatWindowBuilder registers that builder at most once per context
 * registry.
 */
#include "desktop/widgets/chat_page.h"

#include <QAction>
#include <QClipboard>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/object_registry.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/window_context.h"
#include "desktop/widgets/draggable.h"
#include "desktop/widgets/window_action_panel.h"
#include "models/ffi_bundle.h"

namespace {

const QColor kAccent(0xFF0071FF);
const QColor kBlueGrey(0xFF607D8B);
// Bubbles take at most this share of the viewport's width.
constexpr double kMaxBubbleShare = 0.7;
constexpr int kRowMargin = 4;
constexpr int kSideMargin = 8;
constexpr int kPadX = 10;
constexpr int kPadY = 6;
constexpr int kTimeGap = 3;
// Times are drawn at this pixel size, kTimeGap below the message text.
constexpr int kTimePixelSize = 8;
constexpr int kInputPixelSize = 14;
// Size handed to the Draggable for the floating chat window; the title bar's height is fixed
// separately.
constexpr int kChatWindowWidth = 250;
constexpr int kChatWindowHeight = 350;
constexpr int kTitleBarHeight = 38;
// Long words break anywhere rather than run out of the bubble.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::TextWrapAnywhere;

QFont timeFont(QFont font)
{
    font.setPixelSize(kTimePixelSize);
    return font;
}

// A rounded rectangle whose bottom-left or bottom-right corner is 2 instead of 8.
QPainterPath bubblePath(const QRectF& r, bool smallBottomRight)
{
    const double big = 8;
    const double small = 2;
    // With smallBottomRight true, bl is 8 and br is 2, putting the sharp corner at bottom right;
    // false mirrors it, and both top corners stay 8. The corners are quadratic curves, not true
    // arcs.
    const double bl = smallBottomRight ? big : small;
    const double br = smallBottomRight ? small : big;
    QPainterPath p;
    p.moveTo(r.left() + big, r.top());
    p.lineTo(r.right() - big, r.top());
    p.quadTo(r.right(), r.top(), r.right(), r.top() + big);
    p.lineTo(r.right(), r.bottom() - br);
    p.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
    p.lineTo(r.left() + bl, r.bottom());
    p.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
    p.lineTo(r.left(), r.top() + big);
    p.quadTo(r.left(), r.top(), r.left() + big, r.top());
    p.closeSubpath();
    return p;
}

bool blankSender(const ChatMessage& m)
{
    // An id that is empty or whitespace only counts as blank; such messages go on the end side in
    // the accent colour.
    return m.user.id.trimmed().isEmpty();
}

} // namespace

bool ChatRow::operator==(const ChatRow& other) const
{
    // Only the message's text, sender id and time are compared; setRows uses this to find an
    // unchanged prefix.
    return separator == other.separator && date == other.date && message.text == other.message.text &&
           message.user.id == other.message.user.id && message.createdAt == other.message.createdAt;
}

QList<ChatRow> chatRows(const QList<ChatMessage>& newestFirst)
{
    QList<ChatRow> rows;
    QDate day;
    // Walks the list backwards, so the rows come out oldest first.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        const QDate date = it->createdAt.date();
        // A separator opens the list and each change of calendar day. Example: newest first as day
        // B 10:00, day A 9:00, day A 8:00 gives separator A, 8:00, 9:00, separator B, 10:00.
        if (rows.isEmpty() || date != day) {
            rows.append(ChatRow{true, date, {}});
            day = date;
        }
        rows.append(ChatRow{false, date, *it});
    }
    return rows;
}

QString chatTimeText(const QDateTime& time)
{
    const QTime t = time.time();
    // Hour unpadded, minute padded to two digits: 9:05 shows as "9:05", 14:30 as "14:30".
    return QStringLiteral("%1:%2").arg(t.hour()).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

ChatListModel::ChatListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ChatListModel::setRows(QList<ChatRow> rows)
{
    // When the new list only appends, just the added rows are announced, so the view keeps its
    // rows as they are. rows.size() > shown keeps the range non-empty. Example: 5 shown and 7 new
    // with the first 5 equal inserts rows 5 to 6.
    const qsizetype shown = m_rows.size();
    bool grows = rows.size() > shown;
    for (qsizetype i = 0; grows && i < shown; ++i) {
        grows = rows[i] == m_rows[i];
    }
    if (grows) {
        beginInsertRows({}, int(shown), int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
        return;
    }
    // Identical lists change nothing; any other change, such as a removed or edited row or another
    // conversation, resets the model.
    if (rows == m_rows) {
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ChatListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const ChatRow& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        // A separator shows its date in the default locale's long format.
        return row.separator ? QLocale().toString(row.date, QLocale::LongFormat) : row.message.text;
    case SeparatorRole:
        return row.separator;
    case TimeRole:
        return row.separator ? QString() : chatTimeText(row.message.createdAt);
    case EndSideRole:
        // End side means own messages and blank-sender ones; m_me is the id ChatPage passes to
        // setMe.
        return !row.separator && (blankSender(row.message) || row.message.user.id == m_me);
    case BlankSenderRole:
        return !row.separator && blankSender(row.message);
    default:
        return {};
    }
}

ChatBubbleDelegate::ChatBubbleDelegate(QListView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

int ChatBubbleDelegate::viewWidth() const
{
    // Without the view the width is 0, so bubbles shrink to their minimum.
    return m_view ? m_view->viewport()->width() : 0;
}

ChatBubbleDelegate::Layout ChatBubbleDelegate::layoutOf(const QStyleOptionViewItem& option,
                                                        const QModelIndex& index) const
{
    // Measured through the same outsideText conversion that paint draws, so the measured and drawn
    // text agree.
    const QString text = outsideText(index.data(Qt::DisplayRole).toString(), TextLines::many);
    const QString time = index.data(ChatListModel::TimeRole).toString();
    // The floor leaves at least one pixel for text in a tiny viewport. Example: a viewport 300
    // wide gives maxBubble 210 and maxText 190.
    const int maxBubble = std::max(2 * kPadX + 1, int(viewWidth() * kMaxBubbleShare));
    const int maxText = maxBubble - 2 * kPadX;
    const QFontMetrics fm(option.font);
    const QFontMetrics tfm(timeFont(option.font));
    // The 1 << 20 height is effectively unbounded, so the text wraps only by width.
    const QRect textBox = fm.boundingRect(QRect(0, 0, maxText, 1 << 20), kTextFlags, text);
    const int timeWidth = tfm.horizontalAdvance(time);
    // The bubble fits the wider of text and time, capped at maxText.
    const int inner = std::min(maxText, std::max(textBox.width(), timeWidth));
    Layout l;
    // Height is padding, text, gap, time line and padding; the text and time rects are relative to
    // the bubble's top-left corner.
    l.bubble = QSize(inner + 2 * kPadX, kPadY + textBox.height() + kTimeGap + tfm.height() + kPadY);
    l.text = QRect(kPadX, kPadY, inner, textBox.height());
    l.time = QRect(kPadX, kPadY + textBox.height() + kTimeGap, inner, tfm.height());
    return l;
}

QRect ChatBubbleDelegate::bubbleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout l = layoutOf(option, index);
    const bool endSide = index.data(ChatListModel::EndSideRole).toBool();
    const int width = viewWidth();
    // End-side bubbles sit kSideMargin from the right edge, the others kSideMargin from the left.
    const int x = endSide ? width - kSideMargin - l.bubble.width() : kSideMargin;
    return QRect(QPoint(option.rect.left() + x, option.rect.top() + kRowMargin), l.bubble);
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(ChatListModel::SeparatorRole).toBool()) {
        // A separator row is one text line high, plus the row margins and 4 px.
        return {viewWidth(), QFontMetrics(option.font).height() + 2 * kRowMargin + 4};
    }
    // Each row spans the viewport's width; its height adds kRowMargin above and below the bubble.
    return {viewWidth(), layoutOf(option, index).bubble.height() + 2 * kRowMargin};
}

void ChatBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.data(ChatListModel::SeparatorRole).toBool()) {
        // A separator is centred text in the placeholder colour, with no bubble.
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(option.rect, Qt::AlignCenter, text);
        painter->restore();
        return;
    }
    const bool blank = index.data(ChatListModel::BlankSenderRole).toBool();
    const Layout l = layoutOf(option, index);
    const QRect bubble = bubbleRect(option, index);
    QColor fill = blank ? kAccent : kBlueGrey;
    // A selected bubble is darkened; this delegate draws no other selection background.
    if (option.state & QStyle::State_Selected) {
        fill = fill.darker(135);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    // Blank-sender bubbles get the sharp corner at bottom right, all others at bottom left.
    painter->drawPath(bubblePath(QRectF(bubble), blank));
    // Text aligns right only for blank senders, so own non-blank messages sit on the end side with
    // left-aligned text.
    const Qt::Alignment side = blank ? Qt::AlignRight : Qt::AlignLeft;
    painter->setPen(Qt::white);
    painter->setFont(option.font);
    // Drawn as plain text: the peer's markup never renders, its marks that reorder text show.
    painter->drawText(l.text.translated(bubble.topLeft()), int(side) | kTextFlags,
                      outsideText(text, TextLines::many));
    painter->setFont(timeFont(option.font));
    painter->drawText(l.time.translated(bubble.topLeft()), int(side) | Qt::AlignVCenter,
                      index.data(ChatListModel::TimeRole).toString());
    painter->restore();
}

ChatPage::ChatPage(WindowContext& ctx, ChatModel* model, std::optional<ChatPageType> type, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_type(type)
{
    setObjectName(QStringLiteral("chatPage"));
    // With no model given the page falls back to the bundle's chat model; with neither, the input
    // row is hidden and the list stays empty.
    if (!model) {
        if (FFI* global = globalFFI(ctx)) {
            model = &global->chatModel;
        }
    }
    m_model = model;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_rows = new ChatListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("chatMessages"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new ChatBubbleDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Adjust lays the items out again on resize, which reruns the delegate's width-dependent
    // sizing.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(true);
    // Selected messages are copied with the usual keys or the context menu.
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(translate(ctx, QStringLiteral("Copy")), m_list);
    copy->setObjectName(QStringLiteral("chatCopy"));
    copy->setShortcut(QKeySequence::Copy);
    // With WidgetShortcut, Copy and Select All act only while the list has focus, not while typing
    // in the input.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &ChatPage::copySelection);
    auto* selectAll = new QAction(translate(ctx, QStringLiteral("Select All")), m_list);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetShortcut);
    connect(selectAll, &QAction::triggered, m_list, &QListView::selectAll);
    m_list->addActions({copy, selectAll});
    // Both an append and a reset scroll to the newest row.
    connect(m_rows, &QAbstractItemModel::rowsInserted, m_list, &QListView::scrollToBottom);
    connect(m_rows, &QAbstractItemModel::modelReset, m_list, &QListView::scrollToBottom);
    column->addWidget(m_list, 1);

    m_inputRow = new QWidget(this);
    m_inputRow->setObjectName(QStringLiteral("chatInputRow"));
    auto* row = new QHBoxLayout(m_inputRow);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(4);
    m_input = new QPlainTextEdit(m_inputRow);
    m_input->setObjectName(QStringLiteral("chatInput"));
    m_input->setPlaceholderText(translate(ctx, QStringLiteral("Write a message")));
    m_input->setLayoutDirection(Qt::LeftToRight);
    QFont inputFont = m_input->font();
    inputFont.setPixelSize(kInputPixelSize);
    m_input->setFont(inputFont);
    m_input->setTabChangesFocus(true);
    // Two text lines tall plus 16 px for the frame and padding.
    m_input->setFixedHeight(QFontMetrics(inputFont).lineSpacing() * 2 + 16);
    setSurfaceRole(m_input, SurfaceRole::outlinedCard);
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 8px; padding: 2px 4px; }"));
    row->addWidget(m_input, 1);
    auto* send = new QToolButton(m_inputRow);
    send->setObjectName(QStringLiteral("chatSend"));
    send->setAutoRaise(true);
    send->setIconSize(QSize(22, 22));
    send->setIcon(QIcon(app_icons::pixmap(QStringLiteral("send"), kAccent, 22, devicePixelRatioF())));
    send->setToolTip(translate(ctx, QStringLiteral("Send")));
    m_send = send;
    row->addWidget(send, 0, Qt::AlignBottom);
    column->addWidget(m_inputRow);

    // Without a model nothing is connected: the send button is inert and refresh returns early.
    if (!m_model) {
        m_inputRow->hide();
        return;
    }
    // The connection manager's send goes through its click guard; the model knows which it is.
    QPointer<ChatModel> guard = m_model;
    connect(send, &QToolButton::clicked, this, [guard] {
        if (guard) {
            guard->submitInput();
        }
    });
    m_model->inputNode().attach(m_input);
    // The own id is read once here; EndSideRole compares against it.
    m_rows->setMe(m_model->me().id);
    connect(m_model, &ChatModel::changed, this, &ChatPage::refresh);
    // Only the connection-manager page follows the server model, as its read-only state depends on
    // the client's disconnected flag.
    if (m_type == ChatPageType::desktopCM) {
        if (FFI* global = globalFFI(ctx)) {
            connect(&global->serverModel, &ServerModel::changed, this, &ChatPage::refresh);
        }
    }
    refresh();
}

bool ChatPage::computeReadOnly() const
{
    // Read-only applies only to a connection-manager page that has a model.
    if (m_type != ChatPageType::desktopCM || !m_model) {
        return false;
    }
    FFI* global = globalFFI(m_ctx);
    if (!global) {
        return false;
    }
    // The client whose id equals the conversation's connection id decides; if none matches, the
    // page stays writable.
    for (const ClientPtr& c : global->serverModel.clients()) {
        if (c->id == m_model->currentKey().connId) {
            return c->disconnected;
        }
    }
    return false;
}

void ChatPage::refresh()
{
    if (!m_model) {
        return;
    }
    const MessageBody* body = m_model->conversation(m_model->currentKey());
    // A missing conversation empties the list, which setRows turns into a reset unless the list is
    // already empty.
    m_rows->setRows(body ? chatRows(body->chatMessages) : QList<ChatRow>{});
    m_readOnly = computeReadOnly();
    m_inputRow->setVisible(!m_readOnly);
}

void ChatPage::copySelection() const
{
    QModelIndexList picked = m_list->selectionModel()->selectedIndexes();
    // The indexes are sorted by row so the text is copied in list order.
    std::sort(picked.begin(), picked.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList texts;
    for (const QModelIndex& i : picked) {
        // Separators are skipped, and the raw message text is copied, not its drawn form.
        if (!i.data(ChatListModel::SeparatorRole).toBool()) {
            texts << i.data(Qt::DisplayRole).toString();
        }
    }
    if (!texts.isEmpty()) {
        QGuiApplication::clipboard()->setText(texts.join(QLatin1Char('\n')));
    }
}

namespace {

// The title bar: the chat icon and "Chat", paler while the window is not the active layer, and
// the close button.
QWidget* chatTitleBar(WindowContext& ctx, ChatModel& model, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("chatTitleBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 4, 0);
    auto* title = new QWidget(bar);
    title->setObjectName(QStringLiteral("chatTitle"));
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    auto* icon = new QLabel(title);
    icon->setPixmap(app_icons::pixmap(QStringLiteral("chat"), kAccent, 18, bar->devicePixelRatioF()));
    titleRow->addWidget(icon);
    auto* text = new QLabel(translate(ctx, QStringLiteral("Chat")), title);
    text->setTextFormat(Qt::PlainText);
    titleRow->addWidget(text);
    // The icon and title are dimmed to 0.4 opacity while the chat window is not active, following
    // chatWindowActiveChanged; the effect is the connection's receiver.
    auto* opacity = new QGraphicsOpacityEffect(title);
    title->setGraphicsEffect(opacity);
    const auto follow = [opacity](bool active) { opacity->setOpacity(active ? 1.0 : 0.4); };
    follow(model.chatWindowActive());
    QObject::connect(&model, &ChatModel::chatWindowActiveChanged, opacity, follow);
    row->addWidget(title);
    row->addStretch(1);
    QPointer<ChatModel> guard(&model);
    auto* close = new ActionIcon(QStringLiteral("Close"), app_icons::tabbarGlyph(app_icons::kClose),
                                 [guard] {
                                     if (guard) {
                                         guard->hideChatWindowOverlay();
                                     }
                                 },
                                 true, 12, 27, bar);
    close->setObjectName(QStringLiteral("chatWindowClose"));
    row->addWidget(close);
    return bar;
}

QWidget* chatWindowFrame(WindowContext& ctx, ChatModel& model, QWidget* parent, const DragHandler& drag)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("chatWindowFrame"));
    frame->setAutoFillBackground(true);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    // The title bar goes into a CustomAppBar that holds the drag handler, with its height fixed to
    // kTitleBarHeight.
    auto* appBar = new CustomAppBar(drag, chatTitleBar(ctx, model, nullptr), frame);
    appBar->setObjectName(QStringLiteral("chatAppBar"));
    appBar->setFixedHeight(kTitleBarHeight);
    column->addWidget(appBar);
    // Built with no page type, this page is never read-only.
    column->addWidget(new ChatPage(ctx, &model, std::nullopt, frame), 1);
    return frame;
}

// The registered builder ignores the base's argument and returns the same window as
// buildDraggableChatWindow.
class FloatingChatBuilder final : public ChatWindowBuilder {
public:
    explicit FloatingChatBuilder(WindowContext& ctx)
        : ChatWindowBuilder(nullptr)
        , m_ctx(ctx)
    {
    }
    QWidget* build(ChatModel& model, QPointF initPos, QWidget* parent) override
    {
        return buildDraggableChatWindow(m_ctx, model, initPos, parent);
    }

private:
    WindowContext& m_ctx;
};

} // namespace

QWidget* buildDraggableChatWindow(WindowContext& ctx, ChatModel& model, QPointF chatInitPos, QWidget* parent)
{
    // The position is kept per context; chatInitPos is used only while the stored position is
    // invalid.
    DraggableKeyPosition& position = DraggablePositions::of(ctx).chatWindow;
    if (position.isInvalid()) {
        position.update(chatInitPos);
    }
    QPointer<ChatModel> guard(&model);
    DraggableOptions options{.checkKeyboard = true,
                             .checkScreenSize = true,
                             .width = kChatWindowWidth,
                             .height = kChatWindowHeight,
                             .chatModel = &model,
                             .builder = [&ctx, guard](QWidget* p, const DragHandler& drag) -> QWidget* {
                                 return guard ? chatWindowFrame(ctx, *guard, p, drag) : new QWidget(p);
                             }};
    auto* entry = new Draggable(position, std::move(options), parent);
    entry->setObjectName(QStringLiteral("draggableChatWindow"));
    return entry;
}

void registerChatWindowBuilder(WindowContext& ctx)
{
    // Registers only once: a builder already in the registry is kept.
    if (!ctx.registry().find<ChatWindowBuilder>()) {
        ctx.registry().adopt(std::unique_ptr<ChatWindowBuilder>(new FloatingChatBuilder(ctx)));
    }
}
