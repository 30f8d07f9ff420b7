// The shared dialogs of the peer cards and the address book: rename and delete confirmation,
// and the dialogs that add peers to a book and edit a peer's tags, note and shared password.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "common/peer.h"

class WindowContext;

// "Rename" with the old name in the "Name" field. OK checks the text as typed with the
// validator (which answers an error text, shown under the field, or nothing), then hands the
// trimmed text to the action without waiting and closes; Cancel runs onCancel and closes.
// Completes when the dialog closes.
QCoro::Task<void> renameDialog(WindowContext& ctx, QString oldName, std::function<void(QString)> action,
                               std::function<std::optional<QString>(const QString&)> validator = {},
                               std::function<void()> onCancel = {});

// A red delete icon and the title; OK awaits the action and closes, Cancel closes. Completes
// when the dialog closes.
QCoro::Task<void> deleteConfirmDialog(WindowContext& ctx, std::function<QCoro::Task<void>()> submit, QString title);

// Adds copies of the peers (without password and hash) to a writable book: at once when the
// personal book is the only one, else to the book chosen in a dialog; the address-book tab
// does not offer its current book.
void addPeersToAbDialog(WindowContext& ctx, const QList<Peer>& peers);
// Sets, changes or removes a peer's password in a shared book; closes whatever the result.
void setSharedAbPasswordDialog(WindowContext& ctx, const QString& abName, const Peer& peer);
// Chooses among the current book's tags, starting with `selectedTags`; OK awaits onSubmit with
// the chosen list, then closes.
void editAbTagDialog(WindowContext& ctx, const QStringList& selectedTags,
                     std::function<QCoro::Task<void>(QStringList)> onSubmit);
// The peer's note in the current book; OK saves it and closes whatever the result.
void editAbPeerNoteDialog(WindowContext& ctx, const QString& id);

// A note field: one to three lines high, taking at most `maxLength` characters (typed or
// pasted), with the count shown under it.
class NoteEdit final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoteEdit)
public:
    static constexpr int kMaxLength = 300;
    explicit NoteEdit(const QString& text, QWidget* parent = nullptr);
    QPlainTextEdit* edit() const { return m_edit; }
    QString text() const { return m_edit->toPlainText(); }

private:
    void clip();
    void fit();

    QPlainTextEdit* m_edit;
    class QLabel* m_count;
    QString m_last;
};

// The amber information icon and "share_warning_tip" in small type: a shared book's members
// can read what is stored in it.
QWidget* shareWarningTip(WindowContext& ctx, QWidget* parent);
// Masks the field unless shown, and puts an eye button at its end: an open eye while shown, a
// crossed-out one while hidden.
class QToolButton* addVisibilityEye(class QLineEdit* field, bool shown, const QString& objectName);

// The red "Failed" notice.
void showFailedToast(WindowContext& ctx);
