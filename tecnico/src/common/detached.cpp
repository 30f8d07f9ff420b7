#include "common/detached.h"

#include <QCoreApplication>
#include <QEvent>

#include "common/common_log.h"

Q_LOGGING_CATEGORY(lcCommon, "ondaro.common")

namespace {

QCoro::Task<void> logFailure(QCoro::Task<void> task, QString failurePrefix)
{
    try {
        co_await task;
    } catch (const std::exception& e) {
        qCWarning(lcCommon).noquote() << failurePrefix + QString::fromUtf8(e.what());
    }
}

} // namespace

void runDetached(QCoro::Task<void> task, QString failurePrefix)
{
    logFailure(std::move(task), std::move(failurePrefix));
}

void finishQueuedWork()
{
    // Each turn may queue the next one (a resumed caller ending in turn); a few are enough.
    for (int turn = 0; turn < 8; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
