// The shared session and connection dialogs the session model opens. Until the common dialogs
// are built, each shows a small stand-in dialog in the given manager, filed under its own name
// as tag, holding its arguments (property "args") and a text; the password, login and
// second-factor stand-ins submit to the session, the waiting one closes it on Cancel.
#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>

class DesktopTabController;
class FFI;
class OverlayDialogManager;

void enterPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void enterUserLoginDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, bool waitForAccept);
void enterUserLoginAndPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void enter2FaDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void wrongPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, const QString& type,
                         const QString& title, const QString& text);
// Closes every dialog of the manager first.
void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager& dialogManager);
void showWaitUacDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, const QString& type);
void showElevationError(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                        OverlayDialogManager& dialogManager);
void showOnBlockDialog(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                       OverlayDialogManager& dialogManager);

// The local option "allow-ask-for-note" is on and the session has an audit server for "conn",
// an audit GUID and no note yet.
bool allowAskForNoteAtEndOfConnection(FFI* ffi, bool);
// The end-of-connection note dialog: true when the user cancelled closing. The stand-in
// answers the window's ConnEndNoteAnswer.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI& ffi, QString type, QString title, QString text);

// What the stand-in note dialog answers (registered in the window's registry; false without).
class ConnEndNoteAnswer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnEndNoteAnswer)
public:
    using QObject::QObject;
    bool closeCancelled = false;
    int asked = 0;
};

// The end-of-connection audit note a closing session tab offers; true when the user cancelled
// closing. Until the note exists it never cancels, unless the window's registry holds a
// TabAuditNoteCheck that says otherwise.
QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(QString peerId, DesktopTabController& controller);

class TabAuditNoteCheck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabAuditNoteCheck)
public:
    using QObject::QObject;
    // True: the user cancelled closing the peer's tab.
    std::function<bool(const QString& peerId)> cancelled;
};

// The bundle that owns the manager; null for a window's own manager.
FFI* bundleOf(OverlayDialogManager& dialogManager);
// Closes the bundle's session tab (the manager's window closes its current one without a bundle).
void closeSessionOf(OverlayDialogManager& dialogManager);
