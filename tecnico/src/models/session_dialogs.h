// The dialogs a session shows on its own dialog manager while it connects and runs: peer
// password, OS login, two-factor code, waiting notices and the Windows session choice;
// elevation, OS password, restart and switch sides; audit notes and the close confirmation;
// custom image quality and trackpad speed.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class DesktopTabController;
class FFI;
class OverlayDialogManager;
class TextEditingController;
class WindowContext;
struct PeerInfo;

// Connection prompts. Each one dismisses every dialog of the manager first and is filed under
// its own name as tag ("enterPasswordDialog", ...).
void enterPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void enterUserLoginDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, bool waitForAccept);
void enterUserLoginAndPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void enter2FaDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void wrongPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, const QString& type,
                         const QString& title, const QString& text);
void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager& dialogManager);
// `sessions` is the event's JSON array of {"sid", "name"}; unreadable or empty shows nothing.
void showWindowsSessionsDialog(const QString& title, const QString& text, OverlayDialogManager& dialogManager,
                               const QUuid& sessionId, const QString& sessions);

// Elevation and the peer's OS account. Tags: "<session>-<type>", "<session>-request-elevation",
// "<session>-wait-uac".
void showOnBlockDialog(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                       OverlayDialogManager& dialogManager);
void showRequestElevationDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void showWaitUacDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, const QString& type);
void showElevationError(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                        OverlayDialogManager& dialogManager);
// The stored OS password is never shown: the field starts empty (bullets as placeholder while one
// is stored) and "os-password" is written only when the field was edited.
void showSetOSPassword(const QUuid& sessionId, bool login, OverlayDialogManager& dialogManager,
                       std::optional<QString> osPassword, std::function<void()> onClose);
QCoro::Task<void> showRestartRemoteDevice(const PeerInfo& pi, QString id, QUuid sessionId,
                                          OverlayDialogManager& dialogManager);
QCoro::Task<void> showConfirmSwitchSidesDialog(QUuid sessionId, QString id, OverlayDialogManager& dialogManager);

// Audit notes.
inline constexpr int kNoteMaxLength = 256;
// The note field: Enter adds a line break (also when a dialog around it would submit), Escape
// runs `onEscape`; at most 256 characters.
class NoteTextField final : public QPlainTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoteTextField)
public:
    NoteTextField(TextEditingController* controller, std::function<void()> onEscape, QWidget* parent = nullptr);
    ~NoteTextField() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void insertLineBreak();
    void enforceLimit();

    TextEditingController* m_controller;
    std::function<void()> m_onEscape;
    bool m_filtering = false;
    // Where the last edit of the text ended: what goes beyond the limit is cut from there.
    int m_lastEditEnd = 0;
};
NoteTextField* buildNoteTextField(TextEditingController* controller, std::function<void()> onEscape);

void showAuditDialog(FFI& ffi);
// The local option "allow-ask-for-note" is on and the session has an audit server for "conn",
// an audit GUID and no note yet; with `checkClose`, closing here must also end the session.
bool allowAskForNoteAtEndOfConnection(FFI* ffi, bool checkClose);
// The end-of-connection note: true when the user called the close (or the end) off. Without a
// type it is a close request.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI& ffi, std::optional<QString> type = std::nullopt,
                                                      std::optional<QString> title = std::nullopt,
                                                      std::optional<QString> text = std::nullopt);
// A tab page that holds a session bundle.
class SessionBundleSource {
public:
    virtual ~SessionBundleSource() = default;
    virtual FFI* sessionBundle() const = 0;
};
// True when the tab of `tabId` must stay open.
QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(QString tabId, DesktopTabController& controller);
// Sends the note to the API server; the outcome goes to the debug log only.
QCoro::Task<void> updateAuditNoteByGuid(WindowContext& ctx, QString guid, QString note);
// The confirmation before a back-navigation closes the connection.
void clientClose(const QUuid& sessionId, FFI& ffi);

// Session settings dialogs.
QCoro::Task<void> customImageQualityDialog(QUuid sessionId, QString peerId, FFI& ffi);
void trackpadSpeedDialog(const QUuid& sessionId, FFI& ffi);

// The bundle that owns the manager; null for a window's own manager.
FFI* bundleOf(OverlayDialogManager& dialogManager);
// Closes the bundle's session tab (the manager's window closes its current one without a bundle).
void closeSessionOf(OverlayDialogManager& dialogManager);
