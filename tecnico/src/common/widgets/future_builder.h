#pragma once

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

#include "common/common_log.h"

// Shows what a builder makes of an asynchronous value once it arrives; an empty container
// until then, and for good when the value failed (the error goes to the debug log).
class FutureView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FutureView)

public:
    explicit FutureView(QWidget* parent = nullptr);
    void setContent(QWidget* content);
};

namespace detail {
template <typename T>
QCoro::Task<void> fillFutureView(QCoro::Task<T> task, std::function<QWidget*(const T&)> build,
                                 QPointer<FutureView> target)
{
    try {
        const T v = co_await task;
        if (target) {
            target->setContent(build(v));
        }
    } catch (const std::exception& e) {
        qCDebug(lcCommon).noquote() << QString::fromUtf8(e.what());
    }
}
} // namespace detail

template <typename T>
QWidget* futureBuilder(QCoro::Task<T> value, std::function<QWidget*(const T&)> builder, QWidget* parent = nullptr)
{
    auto* view = new FutureView(parent);
    detail::fillFutureView<T>(std::move(value), std::move(builder), QPointer<FutureView>(view));
    return view;
}
