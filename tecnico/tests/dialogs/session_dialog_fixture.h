// A dialog window whose bundle is a session: the engine calls the session dialogs send are
// watched, and what the engine answers them (remember, trusted devices) is the test's.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "common/widgets/custom_alert_dialog.h"
#include "dialog_fixture.h"

namespace dialogtest {

struct SessionAnswers {
    bool remember = false;
    bool trustedDevices = false;
};

struct SessionDialogWindow : DialogWindow {
    explicit SessionDialogWindow(SessionAnswers a = {}, const QByteArray& scenario = "{}",
                                 const std::function<void(testsupport::EngineOverrides&)>& more = {})
        : DialogWindow(scenario, [a, more](testsupport::EngineOverrides& o) {
            o.answer("session_get_remember", [a](const auto&) { return dz::Value(a.remember); });
            o.answer("session_get_enable_trusted_devices", [a](const auto&) { return dz::Value(a.trustedDevices); });
            for (const char* f : {"session_login", "session_send2fa", "session_send_selected_session_id",
                                  "session_elevate_direct", "session_elevate_with_logon", "session_peer_option",
                                  "session_input_os_password", "session_switch_sides", "session_restart_remote_device",
                                  "session_send_note", "session_set_custom_image_quality", "session_set_custom_fps",
                                  "session_set_trackpad_speed"}) {
                o.watch(f);
            }
            if (more) {
                more(o);
            }
        })
    {
    }

    QUuid sid() const { return ffi->sessionId(); }
    QString sidText() const { return ffi->sessionId().toString(QUuid::WithoutBraces); }
    const std::vector<std::vector<std::string>>& calls(const std::string& f) { return standIn.overrides.calls(f); }
    QWidget* view(const QString& tag) { return dm().viewOf(tag); }
};

// The dialog button with the text key.
inline QAbstractButton* buttonKey(QWidget* view, const QString& key)
{
    if (!view) {
        return nullptr;
    }
    for (auto* b : view->findChildren<QAbstractButton*>()) {
        if (b->property("textKey").toString() == key) {
            return b;
        }
    }
    return nullptr;
}

// The action row's text keys, left to right.
inline QStringList buttonKeys(QWidget* view)
{
    QStringList out;
    if (auto* frame = qobject_cast<CustomAlertDialog*>(view)) {
        for (QWidget* w : frame->actions()) {
            out << w->property("textKey").toString();
        }
    }
    return out;
}

// The line edit inside the named field.
inline QLineEdit* editIn(QWidget* view, const char* name)
{
    QWidget* field = view ? view->findChild<QWidget*>(name) : nullptr;
    return field ? field->findChild<QLineEdit*>() : nullptr;
}

// Every text the view shows in its labels, joined by new lines.
inline QString labelsText(QWidget* view)
{
    QStringList out;
    if (view) {
        for (auto* l : view->findChildren<QLabel*>()) {
            if (l->isVisibleTo(view) && !l->text().isEmpty()) {
                out << l->text();
            }
        }
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace dialogtest
