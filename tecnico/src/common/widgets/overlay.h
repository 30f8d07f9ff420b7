// The overlay layers of a window: entries drawn above a host widget's content, the newest on
// top. Every window has a root overlay over its whole content (the application root installs
// it); pages with an overlay of their own (the session pages' blockable overlay) build one
// over their body and name it with an OverlayKeyState.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QMouseEvent;
class QWheelEvent;
class WindowContext;

// Takes every pointer event that reaches it, so nothing under it receives one.
class PointerSink : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PointerSink)

public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

class Overlay final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Overlay)

public:
    // The overlay lives as long as its host.
    explicit Overlay(QWidget* host);

    QWidget* host() const { return m_host; }
    // Puts the entry above every other entry, filling the host.
    void insert(QWidget* entry);
    // Takes the entry out (it is deleted later); an entry that is not here changes nothing.
    void remove(QWidget* entry);
    // The entries, bottom to top.
    QList<QWidget*> entries() const;

    // The window's root overlay; null when the window has none.
    static Overlay* root(WindowContext& ctx);
    static void setRoot(WindowContext& ctx, Overlay* overlay);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restack();

    QPointer<QWidget> m_host;
    QList<QPointer<QWidget>> m_entries;
    bool m_restackPending = false;
};

// Names the overlay that dialogs go into: the overlay built with this key, else the window's
// root overlay, else none.
class OverlayKeyState : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayKeyState)

public:
    explicit OverlayKeyState(WindowContext& ctx, QObject* parent = nullptr);

    Overlay* state() const;
    // The overlay built with this key, if any.
    Overlay* attached() const { return m_overlay; }
    void attach(Overlay* overlay) { m_overlay = overlay; }
    WindowContext* context() const;

private:
    QPointer<WindowContext> m_ctx;
    QPointer<Overlay> m_overlay;
};
