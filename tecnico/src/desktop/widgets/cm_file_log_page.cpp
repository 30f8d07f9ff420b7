/*
 * Builds one card per file-log row and the page that stacks them. The page holds two views: index
 * 0 is the empty card, index 1 is a scroll area whose column ends in a stretch. refresh runs once
 * at construction and again on each currentJobTableChanged of the global file model. It picks the
 * view, grows or shrinks the card list to the row count, and hands row i to card i. Because cards
 * are reused, setRow resets every label a previous row could have shown, and it rebuilds the
 * action picture only when the action changes.
 */
#include "desktop/widgets/cm_file_log_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>

#include "common/formatting.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"

namespace {

// Side of the action picture in logical pixels.
constexpr int kIconSize = 24;
const QColor kGrey(0xFF9E9E9E);

// Gives an action its picture and label. Both strings are keys: one into the icon set, the other
// into the translation table.
struct ActionLook {
    CmFileAction action;
    const char* icon;
    const char* label;
    // The picture turned half a turn.
    bool turned;
};

// Any action not listed here, for example CmFileAction::none, gets no entry, so its card hides the
// action column.
const ActionLook kActions[] = {
    {CmFileAction::remoteToLocal, "arrow", "Send", false},
    {CmFileAction::localToRemote, "arrow", "Receive", true},
    {CmFileAction::remove, "delete", "Delete", false},
    {CmFileAction::createDir, "create_new_folder", "Create Folder", false},
    {CmFileAction::rename, "drive_file_move", "Rename", false},
};

// Linear search of the table that returns the first match, or null for an action with no look.
const ActionLook* lookOf(CmFileAction action)
{
    for (const ActionLook& l : kActions) {
        if (l.action == action) {
            return &l;
        }
    }
    return nullptr;
}

bool isTransfer(CmFileAction action)
{
    return action == CmFileAction::remoteToLocal || action == CmFileAction::localToRemote;
}

// Plain text, so the label's content is never read as rich text. The font is 85 % of the default
// size, for example 10 pt becomes 8.5 pt.
QLabel* smallGrey(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    setTextRole(label, TextRole::secondary);
    return label;
}

// The card of an empty log: the transfer picture above the text.
QWidget* emptyCard(WindowContext& ctx, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("cmFileLogEmpty"));
    auto* column = new QVBoxLayout(card);
    // The stretches above and below keep the picture and text centred vertically in the card.
    column->addStretch(1);
    auto* icon = new QLabel(card);
    icon->setPixmap(app_icons::pixmap(QStringLiteral("transfer"), kGrey, 48, card->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* text = new QLabel(translate(ctx, QStringLiteral("No transfers in progress")), card);
    text->setObjectName(QStringLiteral("cmFileLogEmptyText"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    QFont f = text->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    text->setFont(f);
    column->addWidget(text);
    column->addStretch(1);
    return card;
}

} // namespace

FileTransferLogCard::FileTransferLogCard(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("cmFileLogCard"));
    // A plain QWidget subclass needs this attribute to paint the style-sheet background and the
    // rounded corners set below.
    setAttribute(Qt::WA_StyledBackground, true);
    setSurfaceRole(this, SurfaceRole::card);
    setStyleSheet(QStringLiteral("#cmFileLogCard { border-radius: 6px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    m_action = new QWidget(this);
    auto* actionColumn = new QVBoxLayout(m_action);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    actionColumn->setSpacing(2);
    m_actionIcon = new QLabel(m_action);
    m_actionIcon->setAlignment(Qt::AlignCenter);
    actionColumn->addWidget(m_actionIcon);
    m_actionText = new QLabel(m_action);
    m_actionText->setObjectName(QStringLiteral("cmFileLogAction"));
    m_actionText->setTextFormat(Qt::PlainText);
    m_actionText->setAlignment(Qt::AlignCenter);
    actionColumn->addWidget(m_actionText);
    // One width for every label, so the file names line up.
    m_action->setFixedWidth(84);
    row->addWidget(m_action, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("cmFileLogName"));
    m_name->setTextFormat(Qt::PlainText);
    // Long file names wrap, which makes the card taller rather than wider; the page never scrolls
    // sideways.
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    m_total = smallGrey(this, "cmFileLogTotal");
    column->addWidget(m_total);
    m_speed = smallGrey(this, "cmFileLogSpeed");
    column->addWidget(m_speed);
    m_state = smallGrey(this, "cmFileLogState");
    column->addWidget(m_state);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("cmFileLogProgress"));
    // The value is a percent, set by setRow.
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(true);
    column->addWidget(m_progress);
    row->addLayout(column, 1);
}

// Cards are reused for whatever row now sits at their index, so every part that depends on the row
// is set or hidden here.
void FileTransferLogCard::setRow(const CmFileLog& r)
{
    const ActionLook* look = lookOf(r.action);
    // m_actionShown tells the first call apart from later ones. Without it, a first row whose
    // action equals the default none would skip setup.
    if (!m_actionShown || m_shownAction != r.action) {
        m_actionShown = true;
        m_shownAction = r.action;
        m_action->setVisible(look != nullptr);
        if (look) {
            // The picture is coloured with the card's WindowText at the moment the action changes.
            // A later palette change does not repaint it until the action changes again.
            QPixmap icon = app_icons::pixmap(QString::fromLatin1(look->icon), palette().color(QPalette::WindowText),
                                             kIconSize, devicePixelRatioF());
            if (look->turned) {
                // The ratio is set again on the turned copy, so both pictures draw at the same
                // logical size.
                icon = icon.transformed(QTransform().rotate(180));
                icon.setDevicePixelRatio(devicePixelRatioF());
            }
            m_actionIcon->setPixmap(icon);
            m_actionText->setText(translate(m_ctx, QString::fromLatin1(look->label)));
        }
    }
    setOutsideText(m_name, r.fileName);
    m_name->setToolTip(outsideToolTip(r.fileName));
    // A total size of 0 hides the total, the speed and the progress. It also keeps the division
    // below from dividing by zero.
    const bool sized = r.totalSize > 0;
    const bool running = r.state == JobState::inProgress;
    m_total->setVisible(sized);
    if (sized) {
        m_total->setText(translate(m_ctx, QStringLiteral("Total")) + QLatin1Char(' ') +
                         readableFileSize(double(r.totalSize)));
    }
    m_speed->setVisible(sized && running);
    m_progress->setVisible(sized && running);
    if (sized && running) {
        m_speed->setText(translate(m_ctx, QStringLiteral("Speed")) + QLatin1Char(' ') + readableFileSize(r.speed) +
                         QStringLiteral("/s"));
        // Example: 512 of 2048 bytes done gives 0.25 × 100 = 25, shown as "25%". The bar's value
        // is clamped to 0..100, but the text shows the unclamped figure.
        const int percent = int(std::lround(double(r.finishedSize) / double(r.totalSize) * 100));
        m_progress->setValue(std::clamp(percent, 0, 100));
        m_progress->setFormat(QString::number(percent) + QLatin1Char('%'));
    }
    // The state text appears only for send and receive rows that are not running. Other actions
    // show just the picture and the file name.
    const bool stateShown = isTransfer(r.action) && !running;
    m_state->setVisible(stateShown);
    if (stateShown) {
        m_state->setText(r.display(m_ctx));
    }
}

FileTransferLogPage::FileTransferLogPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("cmFileLogPage"));
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    fill->addWidget(m_views);
    // The empty card must be added first: refresh picks index 0 for an empty log and index 1 for
    // the list.
    m_views->addWidget(emptyCard(ctx, m_views));
    auto* scroll = new QScrollArea(m_views);
    scroll->setObjectName(QStringLiteral("cmFileLogList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(6, 6, 6, 6);
    m_list->setSpacing(6);
    // The trailing stretch keeps cards packed at the top. refresh inserts each new card just
    // before it.
    m_list->addStretch(1);
    scroll->setWidget(content);
    m_views->addWidget(scroll);
    // Without a global bundle the page is never notified, and refresh shows the empty card.
    if (FFI* global = globalFFI(ctx)) {
        connect(&global->cmFileModel, &CmFileModel::currentJobTableChanged, this, &FileTransferLogPage::refresh);
    }
    refresh();
}

void FileTransferLogPage::refresh()
{
    FFI* global = globalFFI(m_ctx);
    // A missing bundle is treated like an empty log: the empty view is shown and every card is
    // deleted.
    const QList<CmFileLog> rows = global ? global->cmFileModel.currentJobTable() : QList<CmFileLog>{};
    m_views->setCurrentIndex(rows.isEmpty() ? 0 : 1);
    // Surplus cards go from the end, so each card left keeps its index. Deleting a widget also
    // takes it out of the layout.
    while (m_cards.size() > rows.size()) {
        delete m_cards.takeLast();
    }
    QWidget* content = m_list->parentWidget();
    while (m_cards.size() < rows.size()) {
        auto* card = new FileTransferLogCard(m_ctx, content);
        // Before the closing stretch.
        m_list->insertWidget(m_list->count() - 1, card);
        m_cards.append(card);
    }
    // Card i always shows row i, in the order currentJobTable returns them.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_cards[i]->setRow(rows[i]);
    }
}
