// What a message box's type text chooses: its buttons, icon, icon colour and what OK does.
// Every rule either compares the whole type or looks for a word anywhere in it.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

enum class MsgBoxIcon { none, cancel, check, hourglass, shield, info };
enum class MsgBoxButton { jumpLink, reconnect, close, cancel, ok };

struct MsgBoxInputs {
    QString title{};
    QString link{};
    // Derived from the type when absent.
    std::optional<bool> hasCancel{};
    bool hasReconnectHandler = false;
    bool hasReconnectTimeout = false;
};

struct MsgBoxLook {
    // The insecure-connection box replaces everything below.
    bool insecureConnection = false;
    bool hasOk = false;
    bool hasCancel = false;
    // Left to right.
    QList<MsgBoxButton> buttons;
    MsgBoxIcon icon = MsgBoxIcon::none;
    QRgb iconColor = 0;
    // OK without an onSubmit closes the session (the window kind is the caller's test).
    bool okClosesSession = false;
};

MsgBoxLook msgBoxLook(const QString& type, const MsgBoxInputs& inputs = {});
