#include "common/fixed_colors.h"
#include "common/widgets/unread_badge.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kIconSize = 24;

// A speech bubble, drawn so the program needs no icon file for it.
QIcon chatIcon()
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
    QPolygonF tail;
    tail << QPointF(7, 16) << QPointF(7, 21) << QPointF(12, 16);
    bubble.addPolygon(tail);
    p.fillPath(bubble.simplified(), Qt::gray);
    return QIcon(pixmap);
}

// Keeps the badge at the icon's top-right corner.
class IconWithBadge final : public QWidget {
public:
    IconWithBadge(const QIcon& icon, ObservableInt* count, QWidget* parent)
        : QWidget(parent)
    {
        auto* image = new QLabel(this);
        image->setPixmap(icon.pixmap(kIconSize, kIconSize));
        image->setGeometry(0, 0, kIconSize, kIconSize);
        m_badge = new UnreadBadge(count, 12, 8, this);
        setFixedSize(kIconSize, kIconSize);
        m_badge->move(kIconSize - m_badge->width(), 0);
        m_badge->raise();
    }

private:
    UnreadBadge* m_badge;
};

} // namespace

UnreadBadge::UnreadBadge(ObservableInt* count, int size, int fontSize, QWidget* parent)
    : QLabel(parent)
{
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    setWordWrap(false);
    setStyleSheet(QStringLiteral("background: %3; color: white; border-radius: %1px; font-size: %2px;")
                      .arg(size / 2.0)
                      .arg(fontSize)
                      .arg(fixed_colors::css(fixed_colors::kRed)));
    if (count) {
        connect(count, &ObservableInt::valueChanged, this, &UnreadBadge::update);
    }
    update(count ? count->value() : 0);
}

void UnreadBadge::update(int count)
{
    setText(QString::number(count));
    setVisible(count >= 1);
}

QWidget* unreadMessageCountBuilder(ObservableInt* count, int size, int fontSize, QWidget* parent)
{
    return new UnreadBadge(count, size, fontSize, parent);
}

QWidget* unreadTopRightBuilder(ObservableInt* count, const QIcon& icon, QWidget* parent)
{
    return new IconWithBadge(icon.isNull() ? chatIcon() : icon, count, parent);
}
