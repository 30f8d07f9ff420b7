#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "common/window_context.h"

// The warning about a preset permanent password: a progress indicator while the engine is
// asked, "Error: <error>" when asking failed, the yellow warning box when the password is a
// preset one and the build's "remove-preset-password-warning" is exactly "N", else nothing.
class PresetPasswordWarning final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PresetPasswordWarning)

public:
    explicit PresetPasswordWarning(WindowContext& ctx, QWidget* parent = nullptr);

private:
    static QCoro::Task<void> ask(QPointer<PresetPasswordWarning> view, QPointer<WindowContext> ctx);
    // Replaces the progress indicator; null leaves nothing.
    void setContent(QWidget* content);
};

QWidget* buildPresetPasswordWarning(WindowContext& ctx, QWidget* parent = nullptr);
