// A page's hold on its window's close: the first close of the window is refused, the page's
// work runs (its failure is logged), then the close prevention goes off and the window closes
// for real. Close requests made while the work runs are refused too, so a second click on the
// window's close button cannot cut the work short.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;
class WindowContext;

class WindowCloseHook final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowCloseHook)

public:
    using Work = std::function<QCoro::Task<void>()>;

    // Owned by `page`. `failure` starts the log line of a failed work ("Failed to ...: ").
    WindowCloseHook(WindowContext& ctx, QWidget* page, Work work, QString failure);
    ~WindowCloseHook() override;

    // Watches the window the context is attached to, else the page's own window; called again
    // when the page is shown, as the page may have been built before its window.
    void watch();
    bool closing() const { return m_stage != Stage::open; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Stage { open, working, released };
    QCoro::Task<void> run();

    WindowContext& m_ctx;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_window;
    Work m_work;
    QString m_failure;
    Stage m_stage = Stage::open;
};
