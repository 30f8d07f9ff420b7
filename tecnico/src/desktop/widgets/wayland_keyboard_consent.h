// Before text is typed on a Linux peer with a Wayland desktop, the user is warned and asked to
// agree; the answer can be remembered for the peer, and otherwise holds for the connection.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class FFI;
class WindowContext;

bool isWaylandKeyboardPromptSuppressedForConnection(WindowContext& ctx, const QString& sessionId);
void setWaylandKeyboardPromptSuppressedForConnection(WindowContext& ctx, const QString& sessionId);
void clearWaylandKeyboardPromptSuppressedForConnection(WindowContext& ctx, const QString& sessionId);

// A Wayland peer, no stored consent, and not agreed to in this connection.
bool shouldShowWaylandKeyboardPrompt(WindowContext& ctx, bool consentStored, const QString& sessionId,
                                     bool waylandPeer);

// Opens the consent dialog; `continuation` runs once the user agrees. Returns at once.
void showWaylandKeyboardInputWarningDialog(const QString& sessionId, FFI& ffi, const QString& peerId,
                                           std::function<QCoro::Task<void>()> continuation);

// Opens the explanation page (a build setting) in the browser; false when it could not.
bool openWaylandKeyboardIssueUrl(WindowContext& ctx);

// The control entry "wayland-keyboard-input-reset-choice-tip": forgets the stored consent.
QCoro::Task<void> forgetWaylandKeyboardChoice(WindowContext* ctx, QString peerId, QString sessionId);
