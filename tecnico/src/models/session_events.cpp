// The session's engine events, by name, in one ordered table: the first row whose name
// matches handles the event.
#include <QJsonValue>

#include <array>

#include "common/detached.h"
#include "common/launcher.h"
#include "common/shared_state.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/checked_number.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"

namespace {

// What a row gets: the bound model (checked by the dispatcher before the row runs), the event
// and the two bound values.
struct Dispatch {
    // Guarded pointer, so a deleted model reads as null instead of dangling.
    QPointer<FfiModel> model;
    QJsonObject evt;
    QUuid sessionId;
    QString peerId;

    // Dereferences without a check; rows may call it only because dispatch returns early on a null
    // model.
    FfiModel& m() const { return *model; }
    // The bundle; null once it is gone, and then the row does nothing.
    FFI* bundle() const { return model ? model->parent.data() : nullptr; }
    // A value's text form, "" when absent.
    QString text(const char* key) const
    {
        // Missing keys yield an undefined value, handled below as empty text.
        const QJsonValue v = evt.value(QLatin1String(key));
        if (v.isString()) {
            return v.toString();
        }
        if (v.isUndefined() || v.isNull()) {
            return {};
        }
        if (v.isBool()) {
            // A JSON bool becomes "true" or "false", so text("show") == "true" also accepts a real
            // boolean.
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        }
        if (v.isDouble()) {
            // Wrapping the number in an array lets QJsonDocument serialise it; mid(1) and
            // chopped(1) strip the brackets, e.g. 1.5 gives "[1.5]" and then "1.5".
            return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        }
        // Arrays and objects come back as compact JSON text.
        return QString::fromUtf8(QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
                                     .toJson(QJsonDocument::Compact));
    }
    // Only the text "true" counts as true.
    bool isTextTrue(const char* key) const
    {
        const QJsonValue v = evt.value(QLatin1String(key));
        // Unlike text(), a JSON bool true is not enough here: the value must be the string "true".
        return v.isString() && v.toString() == QLatin1String("true");
    }
    std::optional<DesktopType> windowKind() const
    {
        // Empty while the model or its bundle is gone, which never compares equal to any
        // DesktopType.
        return model && model->parent ? model->parent->context().launch().currentDesktopType : std::nullopt;
    }
};

using Row = QCoro::Task<void> (*)(Dispatch d);

// Unawaited work of a row: its failure is logged under the event's name.
void startRowWork(QCoro::Task<void> task, const Dispatch& d)
{
    // The task runs without the row awaiting it, so the row and dispatch finish before this work
    // does; the error prefix carries the event's name.
    runDetached(std::move(task),
                QStringLiteral("Failed to handle event %1: ").arg(d.evt.value(QStringLiteral("name")).toString()));
}

// The rows. Rows named "bundle" in the comments reach a sibling model through the bundle.
const std::array<std::pair<const char*, Row>, 51> kRows{{
    {"msgbox", [](Dispatch d) -> QCoro::Task<void> { d.m().handleMsgBox(d.evt, d.sessionId); co_return; }},
    {"toast", [](Dispatch d) -> QCoro::Task<void> { d.m().handleToast(d.evt); co_return; }},
    {"set_multiple_windows_session",
     [](Dispatch d) -> QCoro::Task<void> { d.m().handleMultipleWindowsSession(d.evt, d.sessionId); co_return; }},
    {"peer_info",
     [](Dispatch d) -> QCoro::Task<void> {
         // Peer info is handled detached, so the listener's task ends before that work is done.
         startRowWork(d.m().handlePeerInfo(d.evt, d.peerId, false), d);
         co_return;
     }},
    {"sync_peer_info",
     [](Dispatch d) -> QCoro::Task<void> { d.m().handleSyncPeerInfo(d.evt, d.sessionId, d.peerId); co_return; }},
    {"sync_platform_additions", [](Dispatch d) -> QCoro::Task<void> { d.m().handlePlatformAdditions(d.evt); co_return; }},
    {"connection_ready",
     [](Dispatch d) -> QCoro::Task<void> {
         // secure and direct must be the string "true"; stream_type is passed as text, empty when
         // absent.
         d.m().setConnectionType(d.peerId, d.isTextTrue("secure"), d.isTextTrue("direct"), d.text("stream_type"));
         // Runs after the connection type is stored, on every ready event.
         d.m().resetRestartReconnectState();
         co_return;
     }},
    {"switch_display",
     [](Dispatch d) -> QCoro::Task<void> { d.m().handleSwitchDisplay(d.evt, d.sessionId, d.peerId); co_return; }},
    {"cursor_id",
     [](Dispatch d) -> QCoro::Task<void> {
         d.m().updateLastCursorId(d.evt);
         d.m().handleCursorId(d.evt);
         co_return;
     }},
    {"cursor_position",
     [](Dispatch d) -> QCoro::Task<void> {
         // Every row that goes through bundle() does nothing once the bundle is gone.
         if (FFI* b = d.bundle()) {
             // Awaited, so this row's task ends only when the cursor update has.
             co_await b->cursorModel.updateCursorPosition(d.evt, d.peerId);
         }
     }},
    {"clipboard",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             // Missing content sets the clipboard to empty text.
             Clipboard::of(b->context()).setText(d.text("content"));
         }
         co_return;
     }},
    {"permission", [](Dispatch d) -> QCoro::Task<void> { d.m().updatePermission(d.evt, d.peerId); co_return; }},
    {"chat_client_mode",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             // Client-mode messages go under the fixed client-mode id.
             startRowWork(b->chatModel.receive(ChatModel::clientModeID, d.text("text")), d);
         }
         co_return;
     }},
    {"chat_server_mode",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             // Server-mode messages carry their own id, read as text and converted through
             // checkedWholeNumber.
             startRowWork(b->chatModel.receive(checkedWholeNumber(d.text("id"), "id"), d.text("text")), d);
         }
         co_return;
     }},
    {"terminal_response",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->routeTerminalResponse(d.evt);
         }
         co_return;
     }},
    {"file_dir",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->fileModel.receiveFileDir(d.evt);
         }
         co_return;
     }},
    {"empty_dirs",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->fileModel.receiveEmptyDirs(d.evt);
         }
         co_return;
     }},
    {"job_progress",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->fileModel.onJobProgress(d.evt);
         }
         co_return;
     }},
    {"job_done",
     [](Dispatch d) -> QCoro::Task<void> {
         // Only the model is guarded across the await, so the bundle gets its own guard below.
         FFI* b = d.bundle();
         if (!b) {
             co_return;
         }
         // The QPointer tells whether the bundle survived the jobDone await.
         const QPointer<FFI> bundle(b);
         const bool refresh = co_await b->fileModel.jobController.jobDone(d.evt);
         // The refresh runs detached, and only when jobDone reported one is needed and the bundle
         // still exists.
         if (refresh && bundle) {
             startRowWork(bundle->fileModel.refreshAll(), d);
         }
     }},
    {"job_error",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->fileModel.handleJobError(d.evt);
         }
         co_return;
     }},
    {"override_file_confirm",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->fileModel.postOverrideFileConfirm(d.evt);
         }
         co_return;
     }},
    {"load_last_job",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             startRowWork(b->fileModel.jobController.loadLastJob(d.evt), d);
         }
         co_return;
     }},
    {"update_folder_files",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->fileModel.jobController.updateFolderFiles(d.evt);
         }
         co_return;
     }},
    {"add_connection",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->serverModel.addConnection(d.evt);
         }
         co_return;
     }},
    {"on_client_remove",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->serverModel.onClientRemove(d.evt);
         }
         co_return;
     }},
    {"update_quality_status",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->qualityMonitorModel.updateQualityStatus(d.evt);
         }
         co_return;
     }},
    {"update_block_input_state",
     [](Dispatch d) -> QCoro::Task<void> { d.m().updateBlockInputState(d.evt, d.peerId); co_return; }},
    {"update_privacy_mode",
     [](Dispatch d) -> QCoro::Task<void> { d.m().updatePrivacyMode(d.sessionId, d.peerId); co_return; }},
    {"show_elevation",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             // Compared as text, so both the string "true" and a JSON true switch elevation on.
             b->serverModel.setShowElevation(d.text("show") == QLatin1String("true"));
         }
         co_return;
     }},
    {"cancel_msgbox", [](Dispatch d) -> QCoro::Task<void> { d.m().cancelMsgBox(d.evt, d.sessionId); co_return; }},
    {"switch_back",
     [](Dispatch d) -> QCoro::Task<void> {
         FFI* b = d.bundle();
         if (!b) {
             co_return;
         }
         const QPointer<FFI> bundle(b);
         // Switching sides is awaited before the connection is closed.
         co_await b->context().engine().sessionSwitchSides(d.sessionId);
         // The bundle may be deleted during the await; the engine's context is then not touched
         // again.
         if (!bundle) {
             co_return;
         }
         // Closes by the event's own peer_id, not by the peer id bound to the listener.
         sessionWindowServices(bundle->context()).closeConnection(d.text("peer_id"));
     }},
    {"portable_service_running",
     [](Dispatch d) -> QCoro::Task<void> { d.m()._handlePortableServiceRunning(d.evt); co_return; }},
    {"on_url_scheme_received", [](Dispatch d) -> QCoro::Task<void> { d.m().onUrlSchemeReceived(d.evt); co_return; }},
    {"on_voice_call_waiting",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->chatModel.onVoiceCallWaiting();
         }
         co_return;
     }},
    {"on_voice_call_started",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->chatModel.onVoiceCallStarted();
         }
         co_return;
     }},
    {"on_voice_call_closed",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->chatModel.onVoiceCallClosed(d.text("reason"));
         }
         co_return;
     }},
    {"on_voice_call_incoming",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->chatModel.onVoiceCallIncoming();
         }
         co_return;
     }},
    {"update_voice_call_state",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->serverModel.updateVoiceCallState(d.evt);
         }
         co_return;
     }},
    {"fingerprint",
     [](Dispatch d) -> QCoro::Task<void> {
         // Written only while the peer's values are registered.
         if (FFI* b = d.bundle()) {
             // find returns null while the peer's values are not registered, and the fingerprint
             // is then dropped.
             if (auto* value = b->context().registry().find<ObservableText>(FingerprintState::tag(d.peerId))) {
                 value->setValue(d.text("fingerprint"));
             }
         }
         co_return;
     }},
    {"sync_peer_hash_password_to_personal_ab",
     [](Dispatch d) -> QCoro::Task<void> {
         // Runs only in the main window and only when both id and hash are present.
         FFI* b = d.bundle();
         if (!b || d.windowKind() != DesktopType::main || !d.evt.contains(QStringLiteral("id")) ||
             !d.evt.contains(QStringLiteral("hash"))) {
             co_return;
         }
         // The hash goes to the address book of the window's global bundle, not this session's.
         if (FFI* global = globalFFI(b->context())) {
             startRowWork(
                 [](AbModel* ab, QString id, QString hash) -> QCoro::Task<void> {
                     co_await ab->changePersonalHashPassword(std::move(id), std::move(hash));
                 }(&global->abModel, d.text("id"), d.text("hash")),
                 d);
         }
     }},
    {"cm_file_transfer_log",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             if (FFI* global = globalFFI(b->context())) {
                 // The log goes to the global bundle's file model; it is skipped when there is no
                 // global bundle.
                 global->cmFileModel.onFileTransferLog(d.evt);
             }
         }
         co_return;
     }},
    {"sync_peer_option", [](Dispatch d) -> QCoro::Task<void> { d.m()._handleSyncPeerOption(d.evt, d.peerId); co_return; }},
    {"follow_current_display",
     [](Dispatch d) -> QCoro::Task<void> { d.m().handleFollowCurrentDisplay(d.evt, d.sessionId, d.peerId); co_return; }},
    {"use_texture_render",
     [](Dispatch d) -> QCoro::Task<void> { d.m()._handleUseTextureRender(d.evt, d.sessionId); co_return; }},
    {"selected_files", [](Dispatch) -> QCoro::Task<void> { co_return; }},
    {"send_emptry_dirs", [](Dispatch) -> QCoro::Task<void> { co_return; }},
    {"record_status",
     [](Dispatch d) -> QCoro::Task<void> {
         // Recording state is applied only in remote and camera-view windows; any other window
         // kind ignores it.
         const auto kind = d.windowKind();
         FFI* b = d.bundle();
         if (b && (kind == DesktopType::remote || kind == DesktopType::viewCamera)) {
             b->recordingModel.updateStatus(d.isTextTrue("start"));
         }
         co_return;
     }},
    {"printer_request",
     [](Dispatch d) -> QCoro::Task<void> { d.m()._handlePrinterRequest(d.evt, d.sessionId); co_return; }},
    {"screenshot", [](Dispatch d) -> QCoro::Task<void> { d.m()._handleScreenshot(d.evt, d.sessionId); co_return; }},
    {"exit_relative_mouse_mode",
     [](Dispatch d) -> QCoro::Task<void> {
         if (FFI* b = d.bundle()) {
             b->inputModel.exitRelativeMouseModeWithKeyRelease();
         }
         co_return;
     }},
    {"shortcut_triggered",
     [](Dispatch d) -> QCoro::Task<void> {
         // A non-string action, or a missing one, is ignored.
         const QJsonValue action = d.evt.value(QStringLiteral("action"));
         FFI* b = d.bundle();
         if (b && action.isString()) {
             b->shortcutModel.onTriggered(action.toString());
         }
         co_return;
     }},
}};

// Runs one event through the table, looking for its name.
QCoro::Task<void> dispatch(Dispatch d)
{
    // With the model gone, no row runs and nothing is logged.
    if (!d.model) {
        co_return;
    }
    // A missing or non-string name reads as empty text, which matches no row.
    const QString name = d.evt.value(QStringLiteral("name")).toString();
    // Linear scan in table order; names must match exactly, and only the first match runs.
    for (const auto& [rowName, row] : kRows) {
        if (name == QLatin1String(rowName)) {
            // The row's task is awaited, so the caller's task completes when the row's awaited
            // work completes; detached work inside the row may still be running.
            co_await row(std::move(d));
            co_return;
        }
    }
    // Names without a row are only logged at debug level.
    qCDebug(lcSession).noquote() << "Event is not handled in the fixed branch: " + name;
}

} // namespace

// Lists the handled names in table order, one per row.
QStringList sessionEventNames()
{
    QStringList names;
    for (const auto& row : kRows) {
        names << QString::fromLatin1(row.first);
    }
    return names;
}

FfiModel::EventListener FfiModel::startEventListener(const QUuid& session, const QString& peerId)
{
    // The model is captured as a QPointer, so events arriving after it is deleted are dropped by
    // dispatch.
    return [model = QPointer<FfiModel>(this), session, peerId](QJsonObject evt) -> QCoro::Task<void> {
        return dispatch(Dispatch{model, std::move(evt), session, peerId});
    };
}
