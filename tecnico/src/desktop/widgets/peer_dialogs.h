// The shared dialogs the peer cards open: rename and delete confirmation, and the address-book
// dialogs, which record what they were asked until the accounts pages build them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "common/peer.h"
#include "models/placeholder_log.h"

class WindowContext;

// "Rename" with the old name in the "Name" field; OK trims the text, checks it with the
// validator (which answers an error text or nothing), hands it to the action and closes.
// Completes when the dialog closes.
QCoro::Task<void> renameDialog(WindowContext& ctx, QString oldName, std::function<void(QString)> action,
                               std::function<std::optional<QString>(const QString&)> validator = {},
                               std::function<void()> onCancel = {});

// A red delete icon and the title; OK awaits the action and closes, Cancel closes. Completes
// when the dialog closes.
QCoro::Task<void> deleteConfirmDialog(WindowContext& ctx, std::function<QCoro::Task<void>()> submit, QString title);

// The address-book dialogs: what each was asked, and the tag dialog's action for a test to run.
class AbDialogPlaceholders final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AbDialogPlaceholders)
public:
    using QObject::QObject;
    PlaceholderLog calls;
    std::function<QCoro::Task<void>(QStringList)> lastTagAction;
};

// The window's own, made at first use.
AbDialogPlaceholders& abDialogPlaceholders(WindowContext& ctx);

void addPeersToAbDialog(WindowContext& ctx, const QList<Peer>& peers);
void setSharedAbPasswordDialog(WindowContext& ctx, const QString& abName, const Peer& peer);
void editAbTagDialog(WindowContext& ctx, const QStringList& selectedTags,
                     std::function<QCoro::Task<void>(QStringList)> onSubmit);
void editAbPeerNoteDialog(WindowContext& ctx, const QString& id);

// The red "Failed" notice.
void showFailedToast(WindowContext& ctx);
