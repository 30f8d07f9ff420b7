// Options of the engine's stores read and written as yes/no values, and the small checks
// built on them. Every function reaches the engine through the window's context.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

class WindowContext;

// The read rule of option_rules, for Qt texts.
bool option2bool(const QString& key, const QString& value);
// The write rule; reads the custom-client flag at its first use.
QString bool2option(WindowContext& ctx, const QString& key, bool value);

// Server options.
QCoro::Task<bool> mainGetBoolOption(WindowContext& ctx, QString key);
bool mainGetBoolOptionSync(WindowContext& ctx, const QString& key);
QCoro::Task<void> mainSetBoolOption(WindowContext& ctx, const QString& key, bool value);
// Local options.
bool mainGetLocalBoolOptionSync(WindowContext& ctx, const QString& key);
QCoro::Task<void> mainSetLocalBoolOption(WindowContext& ctx, const QString& key, bool value);
// The per-peer option "allow-wayland-keyboard"; no other peer key is read this way.
bool mainGetPeerBoolOptionSync(WindowContext& ctx, const QString& peerId);

// A fixed key's control is shown but disabled.
bool isOptionFixed(WindowContext& ctx, const QString& key);
// The build's custom-client flag, read once per window and kept.
bool isCustomClient(WindowContext& ctx);

QString defaultOptionYes(WindowContext& ctx);
QString defaultOptionNo(WindowContext& ctx);
QString defaultOptionLang(WindowContext& ctx);
QString defaultOptionTheme(WindowContext& ctx);
QString defaultOptionWhitelist(WindowContext& ctx);
QString defaultOptionApproveMode(WindowContext& ctx);
QString defaultOptionAccessMode(WindowContext& ctx);

// Server options "whitelist" and "id-whitelist": neither empty nor ",".
bool whitelistNotEmpty(WindowContext& ctx);
bool idWhitelistNotEmpty(WindowContext& ctx);
// Built-in options that lock a setting when exactly "Y".
bool isUnlockPinDisabled(WindowContext& ctx);
bool isChangeIdDisabled(WindowContext& ctx);
bool isChangePermanentPasswordDisabled(WindowContext& ctx);

// Writes "stop-service" as the negation of start without waiting for the write; completes at
// once. A failed write is only logged.
QCoro::Task<void> start_service(WindowContext& ctx, bool start);
QCoro::Task<bool> callMainCheckSuperUserPermission(WindowContext& ctx);
