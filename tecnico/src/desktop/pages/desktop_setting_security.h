// The Security and Network tabs of the settings, and the lock that guards both on an installed
// copy until the unlock PIN or an administrator check opens it.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QCoro/QCoroTask>

#include "common/observable.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class WindowContext;

// The bar "Unlock ... Settings": asks for the unlock PIN when one is set and the build does not
// disable it, else for administrator rights; onUnlocked runs once either agrees. The PIN is read
// at the press and handed only to the PIN dialog.
QAbstractButton* settingsLockRow(WindowContext& ctx, const QString& label, std::function<void()> onUnlocked);

// A check box row that stores nothing itself: the box shows a value and a click anywhere on the
// row calls the handler while the row reacts.
class SettingCheckRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingCheckRow)

public:
    struct Options {
        QString tip{};
        bool boxEnabled = true;
        bool labelEnabled = true;
        bool reacts = true;
        // An amber sign between the box and the label while the value is on.
        bool warnWhenOn = false;
        int indent = 0;
    };
    SettingCheckRow(WindowContext& ctx, const QString& label, bool checked, Options options,
                    std::function<void(bool shown)> onClick, QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return m_box; }
    QLabel* label() const { return m_label; }
    void setChecked(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCheckBox* m_box;
    QLabel* m_warning = nullptr;
    QLabel* m_label;
    bool m_reacts;
    std::function<void(bool)> m_onClick;
};

// A tab that builds its content from the engine's values and builds it again after changes; the
// scroll position stays.
class LockedSettingsTab : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LockedSettingsTab)

public:
    bool locked() const { return m_locked.value(); }
    void rebuild();

protected:
    // Locked at creation exactly on an installed copy.
    LockedSettingsTab(WindowContext& ctx, QString lockLabel, QWidget* parent);
    // The tab's cards, shown under the lock row and without input while locked.
    virtual QWidget* buildContent() = 0;

    WindowContext& m_ctx;

private:
    QString m_lockLabel;
    ObservableBool m_locked;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_body;
};

class SafetyTab final : public LockedSettingsTab {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SafetyTab)

public:
    explicit SafetyTab(WindowContext& ctx, QWidget* parent = nullptr);

protected:
    QWidget* buildContent() override;

private:
    QWidget* permissions();
    QWidget* password();
    QWidget* tfa();
    QWidget* idCard();
    QWidget* securityCard();
    QWidget* numericOption(const QString& switchLabel, const QString& switchKey, const QString& subLabel,
                           const QString& valueKey, const QString& hint);
};

class NetworkTab final : public LockedSettingsTab {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkTab)

public:
    explicit NetworkTab(WindowContext& ctx, QWidget* parent = nullptr);

protected:
    QWidget* buildContent() override;
};

// The proxy dialog; returns once it is shown.
QCoro::Task<void> changeSocks5Proxy(WindowContext& ctx);
