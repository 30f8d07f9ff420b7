/*
 * Creates one Handle child of the host for each configured edge or corner. A left press on a
 * handle calls the shared StartResize with that handle's edges. rebuild recreates the handles
 * whenever the edge list changes. place lays them out from the border width and the host's size.
 * The event filter re-places them when the host is resized or gains a child, so the handles follow
 * its size and stay raised above its children.
 */
#include "utils/resize_border.h"

#include <QEvent>
#include <QMouseEvent>

namespace {

class Handle final : public QWidget {
public:
    Handle(QWidget* parent, Qt::Edges edges, const ResizeBorder::StartResize& start)
        : QWidget(parent)
        , m_edges(edges)
        , m_start(start)
    {
        setObjectName(QStringLiteral("resizeEdge"));
        setCursor(cursorFor(edges));
    }
    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Every press is accepted, including non-left ones, so it never reaches the widget
        // underneath.
        if (event->button() == Qt::LeftButton && m_start) {
            m_start(m_edges);
        }
        event->accept();
    }

private:
    static Qt::CursorShape cursorFor(Qt::Edges e)
    {
        // A corner gets a diagonal cursor, chosen by which diagonal it lies on.
        if (e == (Qt::TopEdge | Qt::LeftEdge) || e == (Qt::BottomEdge | Qt::RightEdge)) {
            return Qt::SizeFDiagCursor;
        }
        if (e == (Qt::TopEdge | Qt::RightEdge) || e == (Qt::BottomEdge | Qt::LeftEdge)) {
            return Qt::SizeBDiagCursor;
        }
        // A left or right edge alone gives the horizontal cursor; any other single edge gives the
        // vertical one.
        return e & (Qt::LeftEdge | Qt::RightEdge) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    }

    Qt::Edges m_edges;
    ResizeBorder::StartResize m_start;
};

} // namespace

ResizeBorder::ResizeBorder(QWidget* host, StartResize startResize)
    : QObject(host)
    , m_host(host)
    , m_startResize(std::move(startResize))
{
    host->installEventFilter(this);
}

void ResizeBorder::setEdges(const QList<Qt::Edges>& edges)
{
    m_edges = edges;
    rebuild();
}

void ResizeBorder::setWidth(int width)
{
    // Negative widths become 0, and place then hides every handle.
    m_width = std::max(0, width);
    place();
}

void ResizeBorder::setEnabled(bool enabled)
{
    m_enabled = enabled;
    place();
}

QList<QWidget*> ResizeBorder::handles() const
{
    QList<QWidget*> out;
    for (const auto& h : m_handles) {
        if (h) {
            out << h.data();
        }
    }
    return out;
}

void ResizeBorder::rebuild()
{
    // A handle already deleted with the host is a null QPointer, and delete on null does nothing.
    for (const auto& h : std::as_const(m_handles)) {
        delete h.data();
    }
    m_handles.clear();
    // If the host is gone, no new handles are made.
    if (!m_host) {
        return;
    }
    for (Qt::Edges e : std::as_const(m_edges)) {
        m_handles << new Handle(m_host, e, m_startResize);
    }
    place();
}

// Corners are squares of the width; edges run between them.
void ResizeBorder::place()
{
    if (!m_host) {
        return;
    }
    const int w = m_width;
    const int W = m_host->width();
    const int H = m_host->height();
    for (const auto& h : std::as_const(m_handles)) {
        if (!h) {
            continue;
        }
        const Qt::Edges e = static_cast<Handle*>(h.data())->edges();
        const bool left = e & Qt::LeftEdge;
        const bool right = e & Qt::RightEdge;
        const bool top = e & Qt::TopEdge;
        const bool bottom = e & Qt::BottomEdge;
        // Example: for a host of 800x600 with width 5, the bottom-left corner is 5x5 at (0,595),
        // and the bottom edge starts at (5,595) and is 790 wide.
        const int x = left ? 0 : right ? W - w : w;
        const int y = top ? 0 : bottom ? H - w : w;
        const int width = (left || right) ? w : W - 2 * w;
        const int height = (top || bottom) ? w : H - 2 * w;
        // A host less than two widths across would give a negative size, which is clamped to 0.
        h->setGeometry(x, y, std::max(0, width), std::max(0, height));
        h->setVisible(m_enabled && w > 0);
        // Raised on every pass so the handles stay above content added after them.
        h->raise();
    }
}

bool ResizeBorder::eventFilter(QObject* watched, QEvent* event)
{
    // ChildAdded re-places the handles, which raises them back over the new child.
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        place();
    }
    // The event always passes on to its target.
    return QObject::eventFilter(watched, event);
}
