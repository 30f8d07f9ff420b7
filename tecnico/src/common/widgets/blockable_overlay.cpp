/*
 * Stacks a session page under layers that can take the pointer and keyboard away from it.
 * BlockableOverlay holds three children created in this order, which sets their stacking: the page
 * at the bottom, then a MiddleLayer, then the Overlay. The MiddleLayer lets the pointer through
 * until the shared BlockableOverlayState reports a block, and from then on it takes every press.
 * PreventMouseKey, DimCover and RemoteBlock each watch an ObservableBool. While the flag is true
 * they cover a child with a pointer sink, strip the focus from its controls and may dim it; when
 * it turns false they undo this.
 */
#include "common/widgets/blockable_overlay.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "common/checks.h"
#include "common/detached.h"
#include "common/observable.h"
#include "common/window_context.h"

namespace {

// Over the page: transparent to the pointer unless blocked, then it takes every press.
class MiddleLayer final : public QWidget {
public:
    // Starts in the state's current mode and follows later changes. With no state it stays
    // transparent for good. The listener's context is this layer, so the connection ends when the
    // layer is destroyed.
    MiddleLayer(BlockableOverlayState* state, QWidget* parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(QStringLiteral("middleLayer"));
        follow(state && state->middleBlocked());
        if (state) {
            state->addMiddleBlockedListener(this, [this](bool blocked) { follow(blocked); });
        }
    }

protected:
    // A press only arrives here while the layer is blocked, because otherwise the layer is
    // transparent to the pointer. Accepting the press keeps it from travelling on to the parent.
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        if (m_state && m_state->onMiddleBlockedClick) {
            m_state->onMiddleBlockedClick();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    // Transparency is the inverse of the block: when unblocked, the pointer passes through to the
    // page beneath.
    void follow(bool blocked) { setAttribute(Qt::WA_TransparentForMouseEvents, !blocked); }

    // A QPointer, so once the state is destroyed a press does nothing instead of calling through a
    // dangling pointer.
    QPointer<BlockableOverlayState> m_state;
};

class DimCover final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Alpha 128 of 255 gives a half-black layer over the whole widget.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 128)); }
};

// A stack: every child fills it.
class PreventMouseKey final : public FillStack {
public:
    // The child is reparented before the cover is created, so the cover is the later child and
    // sits above it. apply then sets up the starting state from the flag.
    PreventMouseKey(ObservableBool* block, QWidget* child)
        : m_child(child)
    {
        setObjectName(QStringLiteral("preventMouseKey"));
        child->setParent(this);
        m_cover = new PointerSink(this);
        m_cover->setObjectName(QStringLiteral("inputCover"));
        apply(block && block->value());
        if (block) {
            QObject::connect(block, &ObservableBool::valueChanged, this, [this](bool on) { apply(on); });
        }
    }

    // The stack has no layout, so it reports the child's hints as its own.
    QSize sizeHint() const override { return m_child ? m_child->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return m_child ? m_child->minimumSizeHint() : QSize(); }

private:
    // The cover is raised every time so that it stays above the child. A policy is saved only when
    // it is not NoFocus. A second apply(true) therefore finds NoFocus and keeps the first saved
    // value, so StrongFocus survives a repeated block. The property is cleared once restored, so a
    // repeated unblock changes nothing.
    void apply(bool blocked)
    {
        m_cover->setVisible(blocked);
        m_cover->raise();
        if (!m_child) {
            return;
        }
        // findChildren searches recursively, and the prepend adds the child itself, so every
        // control at any depth loses its focus.
        QList<QWidget*> all = m_child->findChildren<QWidget*>();
        all.prepend(m_child);
        for (QWidget* w : all) {
            if (blocked) {
                if (w->focusPolicy() != Qt::NoFocus) {
                    w->setProperty("ondaroFocusPolicy", int(w->focusPolicy()));
                    w->setFocusPolicy(Qt::NoFocus);
                }
                if (w->hasFocus()) {
                    w->clearFocus();
                }
            } else if (const QVariant kept = w->property("ondaroFocusPolicy"); kept.isValid()) {
                w->setFocusPolicy(Qt::FocusPolicy(kept.toInt()));
                w->setProperty("ondaroFocusPolicy", QVariant());
            }
        }
    }

    // If the child is deleted elsewhere, this becomes null and apply only toggles the cover.
    QPointer<QWidget> m_child;
    QWidget* m_cover;
};

class RemoteBlock final : public FillStack {
public:
    // The content is a PreventMouseKey built on the same flag. The mask is created after it so
    // that it lies above it. The mask is transparent to the pointer so that the sink beneath it
    // still takes the presses.
    RemoteBlock(WindowContext& ctx, ObservableBool* block, QWidget* child, bool mask,
                std::function<QCoro::Task<bool>()> use)
        : m_ctx(&ctx)
        , m_block(block)
        , m_use(std::move(use))
    {
        setObjectName(QStringLiteral("remoteBlock"));
        m_content = preventMouseKeyBuilder(block, child);
        m_content->setParent(this);
        if (mask) {
            m_mask = new DimCover(this);
            m_mask->setObjectName(QStringLiteral("remoteBlockMask"));
            m_mask->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_mask->setVisible(block && block->value());
            if (block) {
                QObject::connect(block, &ObservableBool::valueChanged, m_mask, &QWidget::setVisible);
            }
        }
    }

    QSize sizeHint() const override { return m_content->sizeHint(); }
    QSize minimumSizeHint() const override { return m_content->minimumSizeHint(); }

protected:
    // Enter starts the asynchronous check without waiting for it, and any failure is reported
    // under the given prefix. Leave clears the flag at once. Each step is skipped once its context
    // or flag has been destroyed.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Enter && m_ctx && m_block) {
            runDetached(shouldBeBlocked(*m_ctx, m_block, m_use), QStringLiteral("Failed to check the remote mouse: "));
        } else if (event->type() == QEvent::Leave && m_block) {
            m_block->setValue(false);
        }
        return FillStack::event(event);
    }

private:
    QPointer<WindowContext> m_ctx;
    QPointer<ObservableBool> m_block;
    std::function<QCoro::Task<bool>()> m_use;
    QWidget* m_content;
    QWidget* m_mask = nullptr;
};

} // namespace

bool FillStack::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QWidget::event(event);
}

void FillStack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QObject* o : children()) {
        if (o->isWidgetType()) {
            // Every widget child fills the stack, covers included, each time the stack is resized.
            static_cast<QWidget*>(o)->setGeometry(rect());
        }
    }
}

void BlockableOverlayState::setMiddleBlocked(bool blocked)
{
    if (blocked == m_middleBlocked) {
        return;
    }
    m_middleBlocked = blocked;
    Q_EMIT middleBlockedChanged(blocked);
}

QMetaObject::Connection BlockableOverlayState::addMiddleBlockedListener(QObject* context,
                                                                         std::function<void(bool)> listener)
{
    // Qt drops the connection when the context object is destroyed. The returned handle allows an
    // earlier disconnect.
    return connect(this, &BlockableOverlayState::middleBlockedChanged, context, std::move(listener));
}

BlockableOverlay::BlockableOverlay(QWidget* underlying, BlockableOverlayState* state, QWidget* parent)
    : QWidget(parent)
    , m_underlying(underlying)
{
    setObjectName(QStringLiteral("blockableOverlay"));
    // The page is added first, so the middle layer and the overlay created after it sit above it.
    underlying->setParent(this);
    m_middle = new MiddleLayer(state, this);
    m_overlay = new Overlay(this);
    if (state) {
        state->attach(m_overlay);
    }
}

void BlockableOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_underlying->setGeometry(rect());
    m_middle->setGeometry(rect());
}

QWidget* preventMouseKeyBuilder(ObservableBool* block, QWidget* child)
{
    return new PreventMouseKey(block, child);
}

QWidget* dimmedBlockBuilder(ObservableBool* block, QWidget* child)
{
    // The stack is returned without a parent, so the caller must place it. The cover is raised on
    // every change so that it stays above the input-blocking layer.
    auto* stack = new FillStack;
    stack->setObjectName(QStringLiteral("dimmedBlock"));
    preventMouseKeyBuilder(block, child)->setParent(stack);
    auto* cover = new DimCover(stack);
    cover->setObjectName(QStringLiteral("dimmedBlockCover"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setVisible(block && block->value());
    if (block) {
        QObject::connect(block, &ObservableBool::valueChanged, cover, [cover](bool on) {
            cover->setVisible(on);
            cover->raise();
        });
    }
    return stack;
}

QWidget* buildRemoteBlock(WindowContext& ctx, ObservableBool* block, QWidget* child, bool mask,
                          std::function<QCoro::Task<bool>()> use)
{
    return new RemoteBlock(ctx, block, child, mask, std::move(use));
}
