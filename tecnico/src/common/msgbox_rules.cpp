/*
 * Maps a message box's type text and caller inputs to its look. Buttons are prepended, so the last
 * one added ends up leftmost. Icon rules overwrite each other in sequence, while the colour takes
 * the first branch that matches. For example, type "error" with a link gives OK without Cancel,
 * buttons [jumpLink, ok] and the cancel icon.
 */
#include "common/msgbox_rules.h"

MsgBoxLook msgBoxLook(const QString& type, const MsgBoxInputs& inputs)
{
    auto has = [&type](const char* word) { return type.contains(QLatin1String(word)); };
    auto is = [&type](const char* word) { return type == QLatin1String(word); };

    MsgBoxLook look;
    look.insecureConnection = has("insecure-connection");
    look.hasOk = !(is("connecting") || is("success") || has("nook"));
    // A caller's explicit hasCancel wins over the value derived from the type.
    look.hasCancel = inputs.hasCancel.value_or(!(has("error") || has("nocancel") || is("restarting")));
    look.okClosesSession = !has("custom");

    // Each button goes to the front: JumpLink, Reconnect, Close, Cancel, OK.
    if (look.hasOk) {
        look.buttons.prepend(MsgBoxButton::ok);
    }
    if (look.hasCancel) {
        look.buttons.prepend(MsgBoxButton::cancel);
    }
    if (has("hasclose")) {
        look.buttons.prepend(MsgBoxButton::close);
    }
    // Reconnect needs the exact title and both a reconnect handler and a timeout.
    if (inputs.hasReconnectHandler && inputs.title == QLatin1String("Connection Error") && inputs.hasReconnectTimeout) {
        look.buttons.prepend(MsgBoxButton::reconnect);
    }
    if (!inputs.link.isEmpty()) {
        look.buttons.prepend(MsgBoxButton::jumpLink);
    }

    // Later rules win over earlier ones.
    if (has("error") || is("re-input-password")) {
        look.icon = MsgBoxIcon::cancel;
    }
    if (has("success")) {
        look.icon = MsgBoxIcon::check;
    }
    if (is("wait-uac") || is("wait-remote-accept-nook")) {
        look.icon = MsgBoxIcon::hourglass;
    }
    if (is("on-uac") || is("on-foreground-elevated")) {
        look.icon = MsgBoxIcon::shield;
    }
    // Checked last, so "success-info" shows the info icon but still takes the success colour
    // below.
    if (has("info")) {
        look.icon = MsgBoxIcon::info;
    }

    if (has("success")) {
        look.iconColor = 0xFF32BEA6;
    } else if (has("error") || is("re-input-password")) {
        look.iconColor = 0xFFE04F5F;
    } else {
        look.iconColor = 0xFF2C8CFF;
    }
    return look;
}
