/*
 * Keeps widgets stacked above a host widget's own content. Overlay parents each entry to the host,
 * sizes it to the host's rectangle and raises it, and its event filter on the host resizes the
 * entries with the host and raises them again when the host gains a new child widget. The window's
 * root overlay is kept in the window context's registry under one fixed tag, and OverlayKeyState
 * resolves to its attached overlay first, then to that root. PointerSink accepts every pointer
 * event it gets so none reaches the widgets behind it.
 */
#include "common/widgets/overlay.h"

#include <QChildEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTimer>

#include "common/object_registry.h"
#include "common/window_context.h"

// Accepting marks the event handled, so Qt does not pass it on to the parent widgets.
void PointerSink::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}
void PointerSink::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
void PointerSink::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
void PointerSink::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}
void PointerSink::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

namespace {
// root() and setRoot() both use this tag, so they read and write the same registry slot.
const QString kRootTag = QStringLiteral("globalKey");
}

Overlay::Overlay(QWidget* host)
    : QObject(host)
    , m_host(host)
{
    // The filter lets the overlay see the host's resize and child-added events.
    host->installEventFilter(this);
}

void Overlay::insert(QWidget* entry)
{
    // m_host is a QPointer and is null once the host is destroyed; the entry is then neither
    // parented nor tracked.
    if (!m_host) {
        return;
    }
    entry->setParent(m_host);
    entry->setGeometry(m_host->rect());
    m_entries.append(entry);
    entry->show();
    // The entry is appended and then raised, so the newest entry is both last in the list and
    // topmost.
    entry->raise();
}

void Overlay::remove(QWidget* entry)
{
    const auto index = m_entries.indexOf(entry);
    if (index < 0) {
        return;
    }
    m_entries.removeAt(index);
    entry->hide();
    // Deletion is deferred, so an entry that removes itself from one of its own handlers is not
    // destroyed while that handler runs.
    entry->deleteLater();
}

QList<QWidget*> Overlay::entries() const
{
    // Destroyed entries leave null pointers in m_entries; they are skipped here but stay in the
    // list.
    QList<QWidget*> alive;
    for (const auto& e : m_entries) {
        if (e) {
            alive.append(e);
        }
    }
    return alive;
}

Overlay* Overlay::root(WindowContext& ctx)
{
    return ctx.registry().find<Overlay>(kRootTag);
}

void Overlay::setRoot(WindowContext& ctx, Overlay* overlay)
{
    ctx.registry().put<Overlay>(overlay, kRootTag);
}

void Overlay::restack()
{
    // The flag is cleared first so that a later ChildAdded can schedule another restack.
    m_restackPending = false;
    // Raising in list order leaves the last entry on top, so bottom-to-top order is kept.
    for (const auto& e : std::as_const(m_entries)) {
        if (e) {
            e->raise();
        }
    }
}

bool Overlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host) {
        if (event->type() == QEvent::Resize) {
            for (const auto& e : std::as_const(m_entries)) {
                if (e) {
                    e->setGeometry(m_host->rect());
                }
            }
        } else if (event->type() == QEvent::ChildAdded && !m_restackPending) {
            // A widget the host adds later is stacked on top; the entries go back above it.
            if (static_cast<QChildEvent*>(event)->child()->isWidgetType() && !m_entries.isEmpty()) {
                // The flag turns many children added in one pass into one restack, and the
                // zero-delay timer runs it after the code that added the child has finished.
                m_restackPending = true;
                QTimer::singleShot(0, this, &Overlay::restack);
            }
        }
    }
    // This returns the base result, so the host still receives every event.
    return QObject::eventFilter(watched, event);
}

OverlayKeyState::OverlayKeyState(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(&ctx)
{
}

Overlay* OverlayKeyState::state() const
{
    if (m_overlay) {
        return m_overlay;
    }
    // m_ctx is a QPointer, so this yields null once the window context is gone.
    return m_ctx ? Overlay::root(*m_ctx) : nullptr;
}

WindowContext* OverlayKeyState::context() const
{
    return m_ctx;
}
