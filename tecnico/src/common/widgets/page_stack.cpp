/*
 * Shows full-window pages for a window context, one stack per context, which is created the first
 * time it is asked for. pushPage parents each page to the window's top-level widget, gives the
 * page its own Overlay and makes that overlay the window's root through followTop. The root
 * overlay from before the first page is remembered and put back when the stack empties. Pages are
 * tracked through QPointers, and destroyed pages are pruned before use. A filter on the top-level
 * widget keeps every page sized to it.
 */
#include "common/widgets/page_stack.h"

#include <QEvent>

#include <algorithm>

#include <memory>

#include "common/object_registry.h"
#include "common/widgets/overlay.h"
#include "common/window_context.h"

PageStack::PageStack(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
{
}

PageStack& PageStack::of(WindowContext& ctx)
{
    if (auto* stack = ctx.registry().find<PageStack>()) {
        return *stack;
    }
    // adopt takes the unique_ptr, so the registry holds the new stack and later calls find it.
    return *ctx.registry().adopt(std::make_unique<PageStack>(ctx));
}

void PageStack::pushPage(QWidget* page)
{
    QWidget* host = m_ctx.topLevel();
    // The page is deleted even when there is no host, so the ownership promised to the caller
    // still holds.
    if (!page || !host) {
        delete page;
        return;
    }
    // The top-level widget can differ between pushes; the filter moves, so only the current host's
    // resizes are followed.
    if (m_host != host) {
        if (m_host) {
            m_host->removeEventFilter(this);
        }
        m_host = host;
        host->installEventFilter(this);
    }
    // With pages already up, Overlay::root names a page's overlay, so the base overlay is captured
    // only at depth zero.
    if (depth() == 0) {
        m_baseOverlay = Overlay::root(m_ctx);
    }
    page->setParent(host);
    // This overlay is a direct child of the page, which is how followTop finds it.
    new Overlay(page);
    // The root overlay also follows when a page is deleted some other way than popPage.
    connect(page, &QObject::destroyed, this, &PageStack::followTop);
    page->setAutoFillBackground(true);
    page->setGeometry(host->rect());
    page->show();
    page->raise();
    page->setFocus(Qt::OtherFocusReason);
    m_pages.append(page);
    followTop();
    Q_EMIT changed();
}

void PageStack::popPage()
{
    prune();
    if (m_pages.isEmpty()) {
        return;
    }
    QPointer<QWidget> page = m_pages.takeLast();
    // A page's own back button pops it: it goes once its click has returned.
    page->hide();
    page->deleteLater();
    followTop();
    Q_EMIT changed();
}

QWidget* PageStack::top() const
{
    for (auto it = m_pages.crbegin(); it != m_pages.crend(); ++it) {
        if (*it) {
            return *it;
        }
    }
    return nullptr;
}

int PageStack::depth() const
{
    // Only live pages are counted, so destroyed pages that have not yet been pruned do not add to
    // the depth.
    return int(std::count_if(m_pages.begin(), m_pages.end(), [](const QPointer<QWidget>& p) { return !p.isNull(); }));
}

bool PageStack::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        // Pruning first matters because the loop below dereferences every page.
        prune();
        for (const QPointer<QWidget>& page : m_pages) {
            page->setGeometry(m_host->rect());
        }
    }
    return QObject::eventFilter(watched, event);
}

void PageStack::prune()
{
    m_pages.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
}

void PageStack::followTop()
{
    prune();
    // For example, after pushing A and B the root is B's overlay; after two pops it is
    // m_baseOverlay again, which is null if the window had no root.
    Overlay* top = m_pages.isEmpty() ? m_baseOverlay.data()
                                     : m_pages.last()->findChild<Overlay*>(QString(), Qt::FindDirectChildrenOnly);
    Overlay::setRoot(m_ctx, top);
}
