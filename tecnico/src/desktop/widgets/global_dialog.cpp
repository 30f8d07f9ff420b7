/*
 * Builds the small pieces the settings dialogs share: a plain-text translated title, a hidden busy
 * bar, a hidden error line, and an OK/Cancel frame whose buttons and own submit and cancel run the
 * same callbacks.
 */
#include "desktop/widgets/global_dialog.h"

#include <QLabel>
#include <QProgressBar>

#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"

QLabel* dialogTitle(WindowContext& ctx, const QString& key)
{
    auto* label = new QLabel(translate(ctx, key));
    label->setObjectName(QStringLiteral("dialogTitleText"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QProgressBar* dialogProgress(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("dialogProgress"));
    // A range of 0 to 0 makes the bar run without a set value, as a busy indicator.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    bar->hide();
    return bar;
}

QLabel* dialogErrorLine(QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextRole(label, TextRole::error);
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    label->hide();
    return label;
}

void showDialogError(QLabel* line, const QString& text)
{
    if (line) {
        line->setText(text);
        // An empty text hides the line again, so passing an empty string clears the error.
        line->setVisible(!text.isEmpty());
    }
}

QWidget* okCancelDialog(WindowContext& ctx, QWidget* title, QWidget* content, std::function<void()> submit,
                        std::function<void()> cancel)
{
    QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), submit);
    ok->setObjectName(QStringLiteral("okButton"));
    // Cancel is listed before OK, and the frame's own submit and cancel get the same callbacks as
    // the buttons.
    return new CustomAlertDialog(
        ctx, {.title = title,
              .content = content,
              .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}), ok},
              .onSubmit = submit,
              .onCancel = cancel});
}
