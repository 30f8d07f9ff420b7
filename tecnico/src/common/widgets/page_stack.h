// The window's full pages above its normal content (the keyboard-shortcut page over the
// settings): the newest covers the whole window until it is popped. While a page is up it is
// the window's root overlay, so its dialogs, toasts and menus show above it.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class Overlay;
class WindowContext;

class PageStack final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageStack)

public:
    explicit PageStack(WindowContext& ctx, QObject* parent = nullptr);
    static PageStack& of(WindowContext& ctx);

    // Shows the page over the window's content; the stack owns it from now on.
    void pushPage(QWidget* page);
    // Closes the newest page; nothing when none is open.
    void popPage();
    QWidget* top() const;
    int depth() const;

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prune();
    void followTop();

    WindowContext& m_ctx;
    QList<QPointer<QWidget>> m_pages;
    QPointer<QWidget> m_host;
    // The window's own root overlay, given back when the last page goes.
    QPointer<Overlay> m_baseOverlay;
};
