// The session menu model: builders that read one session's state and return the entries of the
// toolbar's menus with their actions, and keep the session's shortcut handlers in step with
// what the menus offer (an entry that is absent or disabled has no handler).
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

#include "desktop/widgets/remote_toolbar_buttons.h"

class FFI;
class OverlayDialogManager;
class QWidget;
class WindowContext;

// A command entry; without onPressed it is shown disabled. A divider stands for a separator.
struct TTextMenu {
    QString child;
    std::function<void()> onPressed{};
    // The "OS Password" entry's edit button, its own button beside the label.
    std::function<void()> onTrailingPressed{};
    bool divider = false;
    QString actionId{};
};

struct TToggleMenu {
    QString child;
    bool value = false;
    std::function<void(bool)> onChanged{};
    QString actionId{};
};

struct TRadioMenu {
    QString child;
    QString value;
    QString groupValue;
    std::function<void(const QString&)> onChanged{};
    QString actionId{};
};

// Window-wide state of the menus.
bool osPasswordEditPending(WindowContext& ctx);
// Monotonic milliseconds of the last privacy-mode switch from a menu entry; an hour before
// start-up until then.
qint64 togglePrivacyModeTime(WindowContext& ctx);

// The binding step: the ids are unbound, then each entry with an action id binds its action
// (a check entry flips its value as built, a radio selects its own value; a disabled one unbinds).
QList<TTextMenu> registerTextMenuShortcuts(FFI& ffi, const QList<TTextMenu>& entries, const QStringList& ids,
                                           bool unbindFirst);
QList<TToggleMenu> registerToggleMenuShortcuts(FFI& ffi, const QList<TToggleMenu>& entries, const QStringList& ids);
QList<TRadioMenu> registerRadioMenuShortcuts(FFI& ffi, const QList<TRadioMenu>& entries, const QStringList& ids);

// The control actions; `context` is the page, used to open other connections.
QList<TTextMenu> toolbarControls(QWidget* context, const QString& id, FFI& ffi);
QCoro::Task<void> handleOsPasswordAction(QUuid sessionId, OverlayDialogManager& dialogManager);
void handleOsPasswordEditIcon(const QUuid& sessionId, OverlayDialogManager& dialogManager);

QCoro::Task<QList<TToggleMenu>> toolbarDisplayToggle(QString id, QPointer<FFI> ffi);
// Builds can flip "show-remote-cursor" (following the remote cursor forces it on).
QCoro::Task<QList<TToggleMenu>> toolbarCursor(QString id, QPointer<FFI> ffi);
QCoro::Task<QList<TRadioMenu>> toolbarViewStyle(QPointer<FFI> ffi);
QCoro::Task<QList<TRadioMenu>> toolbarImageQuality(QString id, QPointer<FFI> ffi);
QCoro::Task<QList<TRadioMenu>> toolbarCodec(QPointer<FFI> ffi);
QList<TToggleMenu> toolbarKeyboardToggles(FFI& ffi);
QList<TToggleMenu> toolbarPrivacyMode(const QString& active, FFI& ffi);

// The "Virtual display" submenu's entries for the peer's driver, all disabled while privacy mode
// is on; each action calls `onClick` after sending its request. Empty without a driver.
std::vector<ToolbarMenuEntry> getVirtualDisplayMenuChildren(FFI& ffi, const QString& id,
                                                            std::function<void()> onClick = {});

// Connects the menus' entries to the session's shortcuts: a refresher per group and one build
// of each group.
void registerToolbarShortcuts(QWidget* context, const QString& id, FFI& ffi);
