/*
 * Draws each file job as a card in a list and turns mouse events on the card's buttons into
 * signals. layout() is the one source of geometry, and paint, editorEvent and helpEvent all call
 * it, so hit-testing matches what is drawn. Row data come from the JobController behind the index,
 * copied on each call. The hover and press state, each a button plus a job id, lives in the
 * delegate across events and is read by paint. resumeClicked or deleteClicked is emitted only when
 * the press and the release hit the same button of the same job.
 */
#include "desktop/pages/file_manager_jobs.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QTransform>

#include <algorithm>

#include "common/formatting.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/window_context.h"
#include "models/file_model/job_controller.h"

namespace {

constexpr int kCardMarginX = 6;
constexpr int kCardMarginY = 3;
constexpr int kPadding = 8;
constexpr int kIconSize = 24;
constexpr int kGap = 10;
constexpr int kLineGap = 2;
constexpr int kProgressGap = 4;
constexpr int kProgressHeight = 16;
// Square icon buttons; the job list is narrow, so their texts show as tooltips.
constexpr int kButtonSize = 28;
constexpr int kButtonIcon = 18;
constexpr int kButtonGap = 2;
constexpr qreal kSmallScale = 0.85;
const QColor kGrey(0xFF9E9E9E);

// A style sheet gives fonts in pixels, and then the point size is -1.
QFont smallFont(QFont f)
{
    if (f.pixelSize() > 0) {
        // Pixel fonts shrink in whole pixels with a floor of 1, e.g. 12 px becomes qRound(10.2) =
        // 10 px; point fonts scale exactly.
        f.setPixelSize(std::max(1, qRound(f.pixelSize() * kSmallScale)));
    } else {
        f.setPointSizeF(f.pointSizeF() * kSmallScale);
    }
    return f;
}

const JobController* jobsOf(const QModelIndex& index)
{
    // Null when the index belongs to any other model, and the callers then fall back to empty
    // data.
    return qobject_cast<const JobController*>(index.model());
}

// A copy: the status text settles a finished row's sizes, which the table keeps as reported.
JobProgress rowOf(const QModelIndex& index)
{
    const JobController* jobs = jobsOf(index);
    // A missing controller or a row past the table's end gives a default JobProgress, so an empty
    // card is drawn and the table is never indexed out of range.
    return jobs && index.row() < jobs->jobTable().size() ? jobs->job(index.row()) : JobProgress{};
}

bool showsProgress(const JobProgress& row)
{
    // Only transfers still running get a bar; deletions and paused or finished transfers do not.
    return row.type == JobType::transfer && row.state == JobState::inProgress;
}

QString progressLabel(const JobProgress& row)
{
    QString label = row.percentText();
    // The speed is appended only when the row asks for it, as the readable size followed by "/s".
    if (row.showSpeed) {
        label += QLatin1Char(' ') + readableFileSize(row.speed) + QStringLiteral("/s");
    }
    return label;
}

} // namespace

JobCardDelegate::JobCardDelegate(WindowContext& ctx, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_ctx(ctx)
{
}

JobCardDelegate::Layout JobCardDelegate::layout(const QRect& rect, const QModelIndex& index,
                                                const QWidget* widget) const
{
    const JobProgress row = rowOf(index);
    const QFont font = widget ? widget->font() : QFont();
    const QFontMetrics fm(font);
    const QFontMetrics small(smallFont(font));
    Layout l;
    // Example: a row at (0,0) sized 300x74 gives a card from (6,3) to (293,70) and an inner area
    // from (14,11) to (285,62), whose centre y is 36, so the icon's top is at 24.
    l.card = rect.adjusted(kCardMarginX, kCardMarginY, -kCardMarginX, -kCardMarginY);
    const QRect inner = l.card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    l.icon = QRect(inner.left(), inner.center().y() - kIconSize / 2, kIconSize, kIconSize);

    const int buttonTop = inner.center().y() - kButtonSize / 2;
    // right() is left + width - 1, hence the + 1: in the example the button spans x 258 to 285,
    // ending on the inner edge.
    l.remove = QRect(inner.right() + 1 - kButtonSize, buttonTop, kButtonSize, kButtonSize);
    int right = l.remove.left();
    // A paused job gets a resume button to the left of remove, e.g. at x 228, and the text column
    // narrows by 30 px.
    if (row.state == JobState::paused) {
        l.resume = QRect(right - kButtonGap - kButtonSize, buttonTop, kButtonSize, kButtonSize);
        right = l.resume.left();
    }

    const int left = l.icon.right() + 1 + kGap;
    // Example: left = 37 + 1 + 10 = 48 and width = 258 - 10 - 48 = 200; the clamp keeps very
    // narrow rows at zero width instead of negative.
    const int width = std::max(0, right - kGap - left);
    l.name = QRect(left, inner.top(), width, fm.height());
    l.status = QRect(left, l.name.bottom() + 1 + kLineGap, width, small.height());
    // Otherwise progress stays an empty rect, which paint reads as "no bar".
    if (showsProgress(row)) {
        l.progress = QRect(left, l.status.bottom() + 1 + kProgressGap, width, kProgressHeight);
    }
    return l;
}

QSize JobCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics fm(option.font);
    const QFontMetrics small(smallFont(option.font));
    // Every card has room for the progress bar, so rows keep their height as jobs change.
    const int content = std::max(fm.height() + kLineGap + small.height() + kProgressGap + kProgressHeight,
                                 kButtonSize);
    // The narrowest card; the list stretches every card to its own width.
    const int width = 2 * (kCardMarginX + kPadding) + kIconSize + 2 * kGap + 2 * kButtonSize + kButtonGap;
    // Example: with font heights 16 and 14, content = max(52, 28) = 52, so rows are 74 px tall and
    // at least 130 px wide.
    return {width, content + 2 * (kPadding + kCardMarginY)};
}

void JobCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    JobProgress row = rowOf(index);
    const QWidget* widget = option.widget;
    const Layout l = layout(option.rect, index, widget);
    const ThemeColors& colors = MyTheme::colors(widget);
    const QColor text = option.palette.color(QPalette::Text);
    const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    // The whole card takes the hover colour while the mouse is anywhere over the row.
    painter->setBrush((option.state & QStyle::State_MouseOver) ? colors.hover : colors.card);
    painter->drawRoundedRect(l.card, 6, 6);

    // Any job that is not a transfer is drawn as a deletion.
    const bool deletion = row.type != JobType::transfer;
    QPixmap icon = app_icons::pixmap(deletion ? QStringLiteral("delete") : QStringLiteral("forward"), text, kIconSize, dpr);
    if (!deletion && row.isRemoteToLocal) {
        // Transfers from remote to local turn the arrow round; the ratio is set again on the
        // rotated copy so it is drawn at the same logical size.
        icon = icon.transformed(QTransform().rotate(180));
        icon.setDevicePixelRatio(dpr);
    }
    painter->drawPixmap(l.icon.topLeft(), icon);

    // Long paths lose their beginning, so the file's own name stays in view.
    const QFont font = widget ? widget->font() : option.font;
    painter->setFont(font);
    painter->setPen(text);
    painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideLeft,
                                                    l.name.width()));

    const QString status = row.getStatus(m_ctx);
    const QFont small = smallFont(font);
    painter->setFont(small);
    painter->setPen(kGrey);
    painter->drawText(l.status, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(status, Qt::ElideRight, l.status.width()));

    if (!l.progress.isEmpty()) {
        const QRectF bar(l.progress);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.background);
        painter->drawRoundedRect(bar, 3, 3);
        // A total below 1 gives no fill instead of a division by zero; the ratio is clamped to
        // 0..1, e.g. 30 of 120 bytes gives 0.25, a quarter of the bar.
        const double fraction =
            row.totalSize < 1 ? 0.0 : std::clamp(double(row.finishedSize) / double(row.totalSize), 0.0, 1.0);
        const QRectF filled(bar.left(), bar.top(), bar.width() * fraction, bar.height());
        if (fraction > 0) {
            QPainterPath clip;
            clip.addRoundedRect(bar, 3, 3);
            painter->save();
            // Clipping to the rounded bar keeps the fill's left corners round.
            painter->setClipPath(clip);
            painter->setBrush(colors.accent);
            painter->drawRect(filled);
            painter->restore();
        }
        const QString label = progressLabel(row);
        painter->save();
        // The label is drawn twice over the whole bar: first in the text colour, then white
        // clipped to the filled part.
        painter->setClipRect(bar);
        painter->setPen(text);
        painter->drawText(bar, Qt::AlignCenter, label);
        painter->restore();
        // The label's part over the filled portion reads white.
        painter->save();
        painter->setClipRect(filled);
        painter->setPen(Qt::white);
        painter->drawText(bar, Qt::AlignCenter, label);
        painter->restore();
    }

    const bool rowHovered = option.state & QStyle::State_MouseOver;
    if (!l.resume.isEmpty()) {
        // The stored hover job must match this row as well, so a button is lit only on the card
        // under the mouse; pressed needs only the job to match.
        paintButton(painter, l.resume, QStringLiteral("refresh"), rowHovered && m_hoverJob == row.id && m_hover == Button::resume,
                    m_pressedJob == row.id && m_pressed == Button::resume, widget);
    }
    paintButton(painter, l.remove, QStringLiteral("close"), rowHovered && m_hoverJob == row.id && m_hover == Button::remove,
                m_pressedJob == row.id && m_pressed == Button::remove, widget);
    painter->restore();
}

void JobCardDelegate::paintButton(QPainter* painter, const QRect& rect, const QString& icon, bool hovered,
                                  bool pressed, const QWidget* widget) const
{
    const ThemeColors& colors = MyTheme::colors(widget);
    const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
    if (hovered || pressed) {
        QColor back = colors.accent;
        // A translucent accent circle, twice as strong while pressed.
        back.setAlphaF(pressed ? 0.24F : 0.12F);
        painter->setPen(Qt::NoPen);
        painter->setBrush(back);
        painter->drawEllipse(rect);
    }
    // Centres the icon: (28 - 18) / 2 = 5 px in from each edge.
    const QPoint at(rect.left() + (rect.width() - kButtonIcon) / 2, rect.top() + (rect.height() - kButtonIcon) / 2);
    painter->drawPixmap(at, app_icons::pixmap(icon, colors.accent, kButtonIcon, dpr));
}

JobCardDelegate::Button JobCardDelegate::buttonAt(const Layout& l, const QPoint& pos) const
{
    if (l.remove.contains(pos)) {
        return Button::remove;
    }
    if (!l.resume.isEmpty() && l.resume.contains(pos)) {
        return Button::resume;
    }
    return Button::none;
}

bool JobCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    // Hover and press state are keyed by the job's id rather than its row, so they stay with the
    // job even if its row number changes.
    const int id = index.data(JobController::IdRole).toInt();
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    auto repaint = [view] {
        if (view) {
            view->viewport()->update();
        }
    };
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const Button hover = buttonAt(layout(option.rect, index, option.widget), mouse->position().toPoint());
        // The viewport is repainted only when the hovered button or job changes, not on every
        // move.
        if (hover != m_hover || id != m_hoverJob) {
            m_hover = hover;
            m_hoverJob = id;
            repaint();
        }
        // Not consumed, so the view still sees the move.
        return false;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        m_pressed = buttonAt(layout(option.rect, index, option.widget), mouse->position().toPoint());
        // -1 marks "no press", matching no job id.
        m_pressedJob = m_pressed == Button::none ? -1 : id;
        repaint();
        // Consumed only on a button, so clicks elsewhere on the card still reach the view, e.g.
        // for selection.
        return m_pressed != Button::none;
    }
    case QEvent::MouseButtonDblClick:
        // The second press of a double click acts no second time.
        return buttonAt(layout(option.rect, index, option.widget),
                        static_cast<QMouseEvent*>(event)->position().toPoint()) != Button::none;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || m_pressed == Button::none) {
            return false;
        }
        // The press is copied and cleared before any check, so every left release ends it,
        // whatever follows.
        const Button pressed = m_pressed;
        const int pressedJob = m_pressedJob;
        m_pressed = Button::none;
        m_pressedJob = -1;
        repaint();
        // A press that slid off its button before the release does nothing.
        if (pressedJob != id || buttonAt(layout(option.rect, index, option.widget), mouse->position().toPoint()) != pressed) {
            return true;
        }
        if (pressed == Button::resume) {
            Q_EMIT resumeClicked(id);
        } else {
            Q_EMIT deleteClicked(id);
        }
        return true;
    }
    default:
        return false;
    }
}

bool JobCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    // Other help events, and invalid indexes, go to the base delegate.
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const Layout l = layout(option.rect, index, view);
    QString tip;
    QRect area;
    // Buttons are checked before texts; the padding and icon areas give no tooltip.
    if (l.remove.contains(event->pos())) {
        tip = translate(m_ctx, QStringLiteral("Delete"));
        area = l.remove;
    } else if (!l.resume.isEmpty() && l.resume.contains(event->pos())) {
        tip = translate(m_ctx, QStringLiteral("Resume"));
        area = l.resume;
    } else if (l.name.contains(event->pos())) {
        tip = index.data(Qt::DisplayRole).toString();
        area = l.name;
    } else if (l.status.contains(event->pos())) {
        tip = rowOf(index).getStatus(m_ctx);
        area = l.status;
    }
    // Outside every area the shown tooltip is hidden and the event is still consumed.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Passing the area hides the tooltip once the mouse leaves that rect, e.g. moving from the
    // name onto the status.
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view->viewport(), area);
    return true;
}
