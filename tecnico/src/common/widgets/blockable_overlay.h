// The overlay host of a session page (the page, a middle layer that can swallow presses, then
// the session's dialogs and chat window), and the layers that keep the pointer and keyboard
// away from parts of a window while a remote user moves this computer's mouse.
#pragma once

#include <QMetaObject>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "common/widgets/overlay.h"

// Every child widget fills the whole widget, later children above earlier ones.
class FillStack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A child whose size hint changed asks its parent for a new layout; with no layout of its
    // own the stack passes the request up, so a child that grows later gets its room.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class ObservableBool;

class BlockableOverlayState final : public OverlayKeyState {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BlockableOverlayState)

public:
    using OverlayKeyState::OverlayKeyState;

    bool middleBlocked() const { return m_middleBlocked; }
    // Only a real change is told to the listeners.
    void setMiddleBlocked(bool blocked);
    QMetaObject::Connection addMiddleBlockedListener(QObject* context, std::function<void(bool)> listener);
    // Run on a press that the middle layer takes.
    std::function<void()> onMiddleBlockedClick;

    // The session's dialogs and chat window follow this overlay; a press the middle layer takes
    // clears the block. The session bundle (`FFI`) sits in a layer above this one, so any bundle
    // with a dialog manager and a chat model will do.
    template <typename SessionBundle>
    void applyFfi(SessionBundle& ffi)
    {
        ffi.dialogManager.setOverlayState(this);
        ffi.chatModel.setOverlayState(this);
        onMiddleBlockedClick = [this] { setMiddleBlocked(false); };
    }

Q_SIGNALS:
    void middleBlockedChanged(bool blocked);

private:
    bool m_middleBlocked = false;
};

class BlockableOverlay final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BlockableOverlay)

public:
    BlockableOverlay(QWidget* underlying, BlockableOverlayState* state, QWidget* parent = nullptr);

    QWidget* underlying() const { return m_underlying; }
    QWidget* middleLayer() const { return m_middle; }
    Overlay* overlay() const { return m_overlay; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_underlying;
    QWidget* m_middle;
    Overlay* m_overlay;
};

// While the flag is true the child takes no pointer input and none of its controls can take
// the keyboard focus.
QWidget* preventMouseKeyBuilder(ObservableBool* block, QWidget* child);

// While the flag is true the child takes no input and a half-black layer covers it.
QWidget* dimmedBlockBuilder(ObservableBool* block, QWidget* child);

// Blocks the child while the engine reports remote mouse input within the last 120 ms, checked
// when the pointer enters it (`use` may say that blocking does not apply); leaving unblocks.
// With `mask`, a half-black cover shows while blocked.
QWidget* buildRemoteBlock(WindowContext& ctx, ObservableBool* block, QWidget* child, bool mask,
                          std::function<QCoro::Task<bool>()> use = {});
