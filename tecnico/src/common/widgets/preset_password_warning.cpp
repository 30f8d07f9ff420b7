/*
 * Shows a security warning while the engine reports a preset password. The constructor shows a
 * busy progress bar and starts the ask coroutine. After the engine answers, ask passes setContent
 * one of three things: a yellow box with a red title and text, a label with an exception's
 * message, or null. setContent swaps the progress bar for that content, or shrinks the widget to
 * zero size when it gets null. QPointers let the coroutine stop if the view or the context is
 * destroyed while it waits.
 */
#include "common/fixed_colors.h"
#include "common/widgets/preset_password_warning.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include "common/translate.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

QWidget* warningBox(WindowContext& ctx)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("presetPasswordWarningBox"));
    box->setStyleSheet(QStringLiteral("#presetPasswordWarningBox { background: %1; }")
        .arg(fixed_colors::css(fixed_colors::kYellow)));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto* title = new QLabel(translate(ctx, QStringLiteral("Security Alert")));
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 18px;")
        .arg(fixed_colors::css(fixed_colors::kRed)));
    auto* text = new QLabel(translate(ctx, QStringLiteral("preset_password_warning")));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(fixed_colors::css(fixed_colors::kRed)));
    text->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(text);
    return box;
}

} // namespace

PresetPasswordWarning::PresetPasswordWarning(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar;
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    progress->setRange(0, 0);
    layout->addWidget(progress);
    // The returned task is not kept; once the await resumes, the QPointer checks inside ask guard
    // against a destroyed view or context.
    ask(QPointer<PresetPasswordWarning>(this), QPointer<WindowContext>(&ctx));
}

QCoro::Task<void> PresetPasswordWarning::ask(QPointer<PresetPasswordWarning> view, QPointer<WindowContext> ctx)
{
    QWidget* content = nullptr;
    try {
        const bool preset = co_await ctx->engine().isPresetPassword();
        // Either object may have been destroyed while the call was pending.
        if (!view || !ctx) {
            co_return;
        }
        // The warning appears only when the password is preset and this option's value equals "N";
        // any other value leaves the content null.
        if (preset && ctx->engine().mainGetBuildinOption(QStringLiteral("remove-preset-password-warning")) == "N") {
            content = warningBox(*ctx);
        }
    } catch (const std::exception& e) {
        // Only the view is checked here because the error label does not need the context.
        if (!view) {
            co_return;
        }
        content = new QLabel(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
    // Null content makes setContent collapse the widget.
    view->setContent(content);
}

void PresetPasswordWarning::setContent(QWidget* content)
{
    // This removes and deletes the progress bar, along with any earlier content.
    while (QLayoutItem* item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (content) {
        layout()->addWidget(content);
    } else {
        // Nothing to say: an empty box of zero size.
        setFixedSize(0, 0);
    }
}

QWidget* buildPresetPasswordWarning(WindowContext& ctx, QWidget* parent)
{
    return new PresetPasswordWarning(ctx, parent);
}
