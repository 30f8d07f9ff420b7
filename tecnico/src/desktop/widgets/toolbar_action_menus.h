// The toolbar's keyboard menu and its small members: control actions, chat, voice call,
// recording and close. Dropdown entries are built afresh at each opening; the buttons follow
// their models through refresh().
#pragma once

#include <QPointer>
#include <QString>

#include "desktop/widgets/remote_toolbar_buttons.h"

class FFI;
class QWidget;
class WindowContext;

IconSubmenuButton* makeControlMenu(WindowContext& ctx, FFI& ffi, QWidget* parent);
// Shown only while the peer lets this side control it: refreshKeyboardMenu hides it otherwise.
IconSubmenuButton* makeKeyboardMenu(WindowContext& ctx, FFI& ffi, QWidget* parent);
void refreshKeyboardMenu(IconSubmenuButton* menu, FFI& ffi);
IconSubmenuButton* makeChatMenu(WindowContext& ctx, FFI& ffi, QWidget* parent);

// The voice call as its status says: "Waiting" while the peer has not answered, a dropdown
// while connected, nothing otherwise.
class VoiceCallMenu final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VoiceCallMenu)

public:
    VoiceCallMenu(WindowContext& ctx, FFI& ffi, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<FFI> m_ffi;
    IconMenuButton* m_waiting;
    IconSubmenuButton* m_connected;
};

// Start or stop recording the session, unless the option or the peer's permission hides it.
class RecordMenu final : public IconMenuButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordMenu)

public:
    RecordMenu(WindowContext& ctx, FFI& ffi, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<FFI> m_ffi;
};

// The peer id is the bundle's, read when an entry is built or pressed.

// Closes the session's tab unless the end-of-session note dialog cancels it.
IconMenuButton* makeCloseMenu(WindowContext& ctx, FFI& ffi, QWidget* parent);
