// The standard dialog frame (title, content, buttons; Enter submits, Escape cancels) and the
// standard dialog button.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QMargins>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class WindowContext;

struct CustomAlertDialogOptions {
    QWidget* title = nullptr;
    // The theme's dialog title spacing when absent.
    std::optional<QMargins> titlePadding{};
    QWidget* content = nullptr;
    // Left to right; none shows no button row.
    std::optional<QList<QWidget*>> actions{};
    // The content's box: at most 500 wide, no other limit.
    int contentMaxWidth = 500;
    std::function<void()> onSubmit{};
    std::function<void()> onCancel{};
};

class CustomAlertDialog final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomAlertDialog)

public:
    CustomAlertDialog(WindowContext& ctx, CustomAlertDialogOptions options, QWidget* parent = nullptr);
    ~CustomAlertDialog() override;

    // Tab was pressed in this build of the dialog: Enter now reaches the focused control.
    bool tabPressed() const { return m_tabPressed; }
    QWidget* contentWidget() const { return m_options.content; }
    const QList<QWidget*> actions() const { return m_options.actions.value_or(QList<QWidget*>{}); }
    // Wide enough for wrapped text to take the width it may have, and tall enough for all of it.
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool ownsWidget(const QObject* object) const;
    void focusNextControl();
    void requestFocusIfLost();

    CustomAlertDialogOptions m_options;
    bool m_tabPressed = false;
};

struct DialogButtonOptions {
    QIcon icon{};
    bool isOutline = false;
    // Style sheet of the label (for example "font-size: 13px;").
    QString style{};
    // Merged into the button's own style sheet.
    QString buttonStyle{};
};

// The label is the translation of the text key; no action draws the button disabled.
QPushButton* dialogButton(WindowContext& ctx, const QString& text, std::function<void()> onPressed,
                          const DialogButtonOptions& options = {}, QWidget* parent = nullptr);
