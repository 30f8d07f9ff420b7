#pragma once

#include <QEvent>
#include <QWidget>

#include <functional>

class WindowContext;

// The root of every window's content. A rebuild renews every page of the window with the
// current language and theme: each widget below receives a rebuild event (depth first) and is
// repainted. Pages keep their state; a widget whose texts come from translate refreshes them
// when it receives the event.
class RefreshWrapper final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RefreshWrapper)

public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    RefreshWrapper(WindowContext& ctx, const Builder& builder, QWidget* parent = nullptr);

    static QEvent::Type rebuildEventType();
    // The nearest enclosing wrapper; null, with a log line, when there is none.
    static RefreshWrapper* of(const QWidget* widget);

    QWidget* content() const { return m_content; }
    void rebuild();

private:
    WindowContext& m_ctx;
    QWidget* m_content = nullptr;
};
