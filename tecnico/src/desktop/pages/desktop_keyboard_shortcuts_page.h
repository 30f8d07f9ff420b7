// The keyboard-shortcut page: every action this platform offers with its binding, recording a
// new combination, clearing one, and returning to the engine's defaults. Every change is
// stored at once in the local option "keyboard-shortcuts".
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "common/keyboard_shortcuts.h"

class QVBoxLayout;
class WindowContext;

class KeyboardShortcutsPageBody final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyboardShortcutsPageBody)

public:
    struct Settings {
        // One compact row per action; otherwise a list tile.
        bool compact = true;
        // The edit button's tooltip; "Edit" when absent.
        std::optional<QString> editTooltip{};
        // Shown above everything else when given; the body takes it over.
        QWidget* header = nullptr;
        // The enable and pass-through switches on the page itself.
        bool showToggles = false;
    };

    KeyboardShortcutsPageBody(WindowContext& ctx, Settings settings, QWidget* parent = nullptr);

    // Asks first; on yes replaces the bindings with the engine's defaults for this platform.
    QCoro::Task<void> resetToDefaultsWithConfirm();
    // Records a new combination for the action, or removes every binding of it.
    QCoro::Task<void> onEdit(KeyboardShortcutActionEntry entry);
    QCoro::Task<void> onClear(KeyboardShortcutActionEntry entry);
    // The translated label of the table's entry with the id, or the id itself.
    QString labelFor(const QString& actionId) const;

    // Reads the stored option afresh.
    void rebuild();

private:
    QJsonObject readJson() const;
    // Stores, has the engine reload after the store completed, and rebuilds while shown.
    QCoro::Task<void> writeJson(QJsonObject settings);
    QCoro::Task<void> setBinding(QString actionId, std::optional<QJsonObject> binding,
                                 std::optional<QString> clearActionId = std::nullopt);
    QCoro::Task<void> setEnabled(bool value);
    QCoro::Task<void> setPassThrough(bool value);
    QWidget* actionRow(const KeyboardShortcutActionEntry& entry, int indent, QWidget* parent);
    QWidget* heading(const QString& name, bool subgroup, QWidget* parent);

    WindowContext& m_ctx;
    Settings m_settings;
    QPointer<QWidget> m_header;
    QWidget* m_content = nullptr;
};

// The full page: a title bar with the back arrow and "Reset to defaults", over the body.
class DesktopKeyboardShortcutsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopKeyboardShortcutsPage)

public:
    explicit DesktopKeyboardShortcutsPage(WindowContext& ctx, QWidget* parent = nullptr);

    KeyboardShortcutsPageBody* body() const { return m_body; }

private:
    KeyboardShortcutsPageBody* m_body;
};
