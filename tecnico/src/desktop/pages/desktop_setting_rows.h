// The rows every settings tab is built from: the option check box, the radio row, the button
// row, the titled card and the sub-labelled row. Labels are text keys, translated here.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QRadioButton;
class WindowContext;

struct OptionCheckBoxOptions {
    // Told the value read back after each change (never negated).
    std::function<void(bool)> update{};
    // Shows and stores the negation of the option.
    bool reverse = false;
    bool enabled = true;
    // Shown instead of the stored value; the row is then disabled.
    std::optional<bool> fakeValue{};
    // Server option; a local one otherwise.
    bool isServer = true;
    std::function<bool()> optGetter{};
    std::function<QCoro::Task<void>(QString key, bool value)> optSetter{};
    // Follows the label, which then takes only the room it needs.
    QWidget* trailing = nullptr;
};

// A check box bound to one boolean option. The shown value is always what the store reads back.
class OptionCheckBox final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionCheckBox)

public:
    OptionCheckBox(WindowContext& ctx, const QString& label, QString key, OptionCheckBoxOptions options = {},
                   QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return m_box; }
    QLabel* label() const { return m_label; }
    // Reacts to clicks: enabled and not fixed by the build.
    bool reacts() const { return m_enabled && !m_fixed; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool read() const;
    void showValue(bool value);
    void requestChange();
    static QCoro::Task<void> change(QPointer<OptionCheckBox> self, QString key, bool value,
                                    std::function<QCoro::Task<void>(QString, bool)> setter);

    WindowContext& m_ctx;
    QString m_key;
    OptionCheckBoxOptions m_options;
    bool m_enabled;
    bool m_fixed;
    QCheckBox* m_box;
    QLabel* m_label;
};

// A radio button with its label; without a handler the label is greyed and nothing reacts.
class SettingRadio final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingRadio)

public:
    SettingRadio(WindowContext& ctx, QString value, const QString& groupValue, const QString& label,
                 std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    QRadioButton* button() const { return m_button; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_value;
    std::function<void(const QString&)> m_onChanged;
    QRadioButton* m_button;
};

// A raised button; disabled means no handler. A tip (text key) is its hover tooltip.
QPushButton* settingButton(WindowContext& ctx, const QString& label, std::function<void()> onPressed,
                           bool enabled = true, const QString& tip = {}, QWidget* parent = nullptr);

// A card at most 540 wide with its translated title (size 20) above the rows.
class SettingCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingCard)

public:
    SettingCard(WindowContext& ctx, const QString& title, const QList<QWidget*>& rows, QWidget* parent = nullptr);
};

// "Label: " (greyed when not enabled) and the control, indented under the row above.
QWidget* subLabeledWidget(WindowContext& ctx, const QString& label, QWidget* control, bool enabled,
                          QWidget* parent = nullptr);
