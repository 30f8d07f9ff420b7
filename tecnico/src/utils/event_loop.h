// A queue of events consumed one at a time on the window's clock, and its file-transfer form:
// the overwrite questions of a session, answered in order so that one dialog is open at a time
// and a decision kept for a send applies to its later conflicts.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "common/window_clock.h"
#include "common/window_context.h"

template <typename Type, typename Data>
class BaseEvent {
public:
    using Callback = std::function<QCoro::Task<void>(Data)>;

    BaseEvent(Type type, Data data) : type(type), data(std::move(data)) {}
    virtual ~BaseEvent() = default;
    BaseEvent(const BaseEvent&) = delete;
    BaseEvent& operator=(const BaseEvent&) = delete;

    // Empty when nobody takes the type any more.
    virtual Callback findCallback(Type type) = 0;

    QCoro::Task<void> consume()
    {
        const Callback callback = findCallback(type);
        if (!callback) {
            co_return;
        }
        co_await callback(data);
    }

    Type type;
    Data data;
};

template <typename Type, typename Data>
class BaseEventLoop {
public:
    using Event = BaseEvent<Type, Data>;
    using EventRef = std::shared_ptr<Event>;

    static constexpr int kPeriodMs = 100;

    explicit BaseEventLoop(WindowContext& ctx) : m_ctx(ctx) {}
    virtual ~BaseEventLoop()
    {
        *m_alive = false;
        if (m_timer) {
            m_timer->cancel();
        }
    }
    BaseEventLoop(const BaseEventLoop&) = delete;
    BaseEventLoop& operator=(const BaseEventLoop&) = delete;

    // Starts ticking; a loop already ticking or in a run starts nothing more.
    void onReady()
    {
        m_closed = false;
        if (m_running || (m_timer && m_timer->isActive())) {
            return;
        }
        arm();
    }
    void close()
    {
        m_closed = true;
        if (m_timer) {
            m_timer->cancel();
            m_timer.reset();
        }
    }
    void pushEvent(EventRef event) { events.push_back(std::move(event)); }

    bool isRunning() const { return m_running; }
    bool isTicking() const { return m_timer && m_timer->isActive(); }

    std::deque<EventRef> events;

protected:
    virtual QCoro::Task<void> onPreConsume(EventRef) { co_return; }
    virtual QCoro::Task<void> onPostConsume(EventRef) { co_return; }
    virtual QCoro::Task<void> onPreEventsLoop() { co_return; }
    virtual QCoro::Task<void> onEventsClear() { co_return; }

    WindowContext& m_ctx;

private:
    void arm()
    {
        m_timer = m_ctx.clock().singleShot(kPeriodMs, [this] { _handleTimer(); });
    }

    void _handleTimer()
    {
        if (events.empty()) {
            arm();
            return;
        }
        // No second run while this one waits for answers.
        m_timer.reset();
        m_running = true;
        run(m_alive);
    }

    QCoro::Task<void> run(std::shared_ptr<bool> alive)
    {
        co_await onPreEventsLoop();
        while (*alive && !events.empty()) {
            EventRef event = events.front();
            events.pop_front();
            co_await onPreConsume(event);
            if (!*alive) {
                co_return;
            }
            co_await event->consume();
            if (!*alive) {
                co_return;
            }
            co_await onPostConsume(event);
        }
        if (!*alive) {
            co_return;
        }
        co_await onEventsClear();
        if (!*alive) {
            co_return;
        }
        m_running = false;
        if (!m_closed) {
            arm();
        }
    }

    ClockTimerHandle m_timer;
    bool m_running = false;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

enum class FileDialogType { overwrite };

// What the overwrite questions need of the session's file model.
class FileDialogTarget : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDialogTarget)
public:
    using QObject::QObject;
    virtual std::optional<int> transferConflictBatchId(int jobId) const = 0;
    virtual std::optional<int> rememberedConflictBatchId() const = 0;
    virtual std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<int> batchId) const = 0;
    virtual QCoro::Task<void> overrideFileConfirm(QJsonObject evt, std::optional<bool> overrideConfirm, bool skip) = 0;
};

class _FileDialogEvent final : public BaseEvent<FileDialogType, QJsonObject> {
public:
    _FileDialogEvent(QPointer<FileDialogTarget> fileModel, FileDialogType type, QJsonObject data)
        : BaseEvent(type, std::move(data))
        , fileModel(std::move(fileModel))
    {
    }

    Callback findCallback(FileDialogType type) override;

    // Weak: a queued question keeps no closed session alive.
    QPointer<FileDialogTarget> fileModel;
    // Filled in just before the event is consumed.
    std::optional<bool> overrideConfirm;
    bool skip = false;
};

class FileDialogEventLoop final : public BaseEventLoop<FileDialogType, QJsonObject> {
public:
    using BaseEventLoop::BaseEventLoop;

    // The run's batch and its decision.
    std::optional<int> currentBatchId;
    std::optional<bool> overrideConfirm;
    bool skip = false;

protected:
    QCoro::Task<void> onPreConsume(EventRef event) override;
    QCoro::Task<void> onEventsClear() override;
};
