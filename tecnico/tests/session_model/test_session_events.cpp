// The session's event dispatcher: every name, in its order, reaches its member; the rows that
// depend on the window's kind; the values' rules; unknown names.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "bundle_fixture.h"
#include "models/terminal/terminal_model.h"
#include "common/launcher.h"
#include "common/shared_state.h"
#include "log_capture.h"
#include "qt_printers.h"

using bundletest::BundleTest;
using bundletest::clearPlaceholderCalls;
using bundletest::placeholderMembers;
using testsupport::LogCapture;
using testsupport::waitForTask;

namespace {

// Records every text written and reports success, so the clipboard row can be checked by its
// content.
class RecordingClipboard final : public Clipboard {
public:
    QStringList texts;
    bool writeText(const QString& text) override
    {
        texts << text;
        return true;
    }
};

// The peer id used for the shared states, the listener and the events' id fields.
const QString kPeer = QStringLiteral("111");

// Every value is a text, including the features and displays, which are JSON held inside strings.
// The two displays are 16×8 at x 0 and 8×8 at x 16.
const QJsonObject kPeerInfo{{"version", "1.3.2"},     {"username", "u"},          {"hostname", "pc"},
                            {"platform", "Windows"},  {"sas_enabled", "true"},    {"current_display", "0"},
                            {"features", "{}"},
                            {"displays", R"([{"width":16,"height":8},{"x":16,"width":8,"height":8}])"}};

// Runs events through the session bundle's real listener and reports which placeholder members and
// signals each one reached.
class Dispatcher : public BundleTest {
protected:
    // The global bundle is handed to the registry, which keeps it. The clipboard is registered by
    // pointer, so the fixture member must outlive every event. The shared states for kPeer are
    // made before any event looks them up. Terminal 4 is registered so that a terminal_response
    // with terminal_id 4 finds it.
    void SetUp() override
    {
        BundleTest::SetUp();
        global = ctx().registry().adopt(std::make_unique<FFI>(ctx()));
        session = &bundle();
        ctx().registry().put<Clipboard>(&clipboard);
        initSharedStates(ctx(), kPeer);
        terminal = std::make_unique<TerminalModel>(session, 4);
        session->registerTerminalModel(4, terminal.get());
    }

    // What one event reached: the session bundle's members, then "global:" and the global
    // bundle's, then "terminal:" and the terminal's.
    QStringList reached(const QJsonObject& evt)
    {
        // Clearing both logs first makes the result hold only this event's members.
        clearPlaceholderCalls(*session);
        clearPlaceholderCalls(*global);
        // The server and chat models have no log: what they did shows in their signals.
        QStringList told;
        // The lambdas capture the local list by reference. They are kept so they can be
        // disconnected before the list goes out of scope.
        const QMetaObject::Connection c[] = {
            QObject::connect(&session->serverModel, &ServerModel::changed, [&] { told << "ServerModel.changed"; }),
            QObject::connect(&session->chatModel, &ChatModel::changed, [&] { told << "ChatModel.changed"; }),
            QObject::connect(&session->chatModel, &ChatModel::voiceCallStatusChanged,
                             [&] { told << "ChatModel.voiceCallStatus"; }),
        };
        // The terminal has no placeholder log. Growth of its pending output past this size is the
        // sign that the response reached it.
        const qsizetype terminalOutput = terminal->pendingOutput().size();
        // startEventListener gives a callable that takes the event and returns a task. waitForTask
        // blocks until that task ends, though steps it awaits may still be pending afterwards.
        waitForTask(session->ffiModel.startEventListener(session->sessionId(), kPeer)(evt));
        for (const auto& connection : c) {
            QObject::disconnect(connection);
        }
        // The order is signals, then session members, then "global:" members, then the terminal
        // marker. The rows' want lists must follow it.
        QStringList out = told + placeholderMembers(*session);
        for (const QString& m : placeholderMembers(*global)) {
            out << "global:" + m;
        }
        if (terminal->pendingOutput().size() > terminalOutput) {
            out << "terminal:TerminalModel.handleTerminalResponse";
        }
        return out;
    }

    // Adds the name to the other values and replaces any "name" key already there.
    static QJsonObject event(const char* name, QJsonObject rest = {})
    {
        rest.insert("name", QString::fromLatin1(name));
        return rest;
    }

    FFI* global = nullptr;
    FFI* session = nullptr;
    RecordingClipboard clipboard;
    std::unique_ptr<TerminalModel> terminal;
};

} // namespace

// Every row must reach exactly its want list and log no "Event is not handled". Rows with an empty
// want list are checked through the state asserted after the loop.
TEST_F(Dispatcher, EveryNameReachesItsMemberInTheTablesOrder)
{
    struct Row {
        const char* name;
        QJsonObject rest;
        QStringList want;
    };
    // A new event name needs a row here at its place in the dispatcher's order, or the names check
    // after the loop fails.
    const Row rows[] = {
        {"msgbox", {}, {}},
        {"toast", {{"text", "hi"}}, {}},
        {"set_multiple_windows_session", {}, {}},
        {"peer_info", kPeerInfo, {"ChatModel.voiceCallStatus"}},
        {"sync_peer_info", {}, {}},
        {"sync_platform_additions", {{"platform_additions", R"({"is_wayland":true})"}}, {}},
        {"connection_ready", {{"secure", "true"}}, {}},
        {"switch_display", {{"display", "1"}, {"width", "300"}, {"height", "200"}}, {}},
        {"cursor_id", {{"id", "5"}}, {}},
        {"cursor_position", {{"x", "12"}, {"y", "7"}}, {}},
        {"clipboard", {{"content", "copied"}}, {}},
        {"permission", {{"audio", "false"}}, {}},
        {"chat_client_mode", {{"text", "hi"}}, {"ChatModel.changed"}},
        // No client 3 in this window: dropped.
        {"chat_server_mode", {{"id", "3"}, {"text", "hi"}}, {}},
        {"terminal_response", {{"terminal_id", 4}, {"type", "error"}}, {"terminal:TerminalModel.handleTerminalResponse"}},
        {"file_dir", {}, {}},
        {"empty_dirs", {}, {}},
        {"job_progress", {}, {}},
        {"job_done", {}, {}},
        {"job_error", {}, {}},
        {"override_file_confirm", {}, {}},
        {"load_last_job", {}, {}},
        {"update_folder_files", {}, {}},
        // Without their values both are logged and change nothing.
        {"add_connection", {}, {}},
        {"on_client_remove", {}, {}},
        {"update_quality_status", {{"speed", "3 Mb/s"}}, {}},
        {"update_block_input_state", {{"input_state", "on"}}, {}},
        {"update_privacy_mode", {}, {}},
        {"show_elevation", {{"show", true}}, {"ServerModel.changed"}},
        {"cancel_msgbox", {{"tag", "x"}}, {}},
        {"switch_back", {{"peer_id", 111}}, {}},
        {"portable_service_running", {{"running", "true"}}, {}},
        {"on_url_scheme_received", {}, {}},
        {"on_voice_call_waiting", {}, {"ChatModel.voiceCallStatus"}},
        {"on_voice_call_started", {}, {"ChatModel.voiceCallStatus"}},
        {"on_voice_call_closed", {{"reason", "x"}}, {"ChatModel.voiceCallStatus"}},
        // Only the connection manager takes a call.
        {"on_voice_call_incoming", {}, {}},
        {"update_voice_call_state", {}, {}},
        {"fingerprint", {{"fingerprint", "ab:cd"}}, {}},
        {"sync_peer_hash_password_to_personal_ab", {{"id", "9"}, {"hash", "h"}}, {}},
        // Reaches the global bundle's log: a rename makes a row there.
        {"cm_file_transfer_log", {{"rename", R"({"connId": 5, "path": "/a", "newName": "b"})"}}, {}},
        {"sync_peer_option", {{"k", "view-only"}, {"v", true}}, {}},
        {"follow_current_display", {}, {}},
        {"use_texture_render", {}, {}},
        {"selected_files", {}, {}},
        {"send_emptry_dirs", {}, {}},
        {"record_status", {{"start", "true"}}, {}},
        {"printer_request", {}, {}},
        {"screenshot", {}, {}},
        {"exit_relative_mouse_mode", {}, {}},
        {"shortcut_triggered", {{"action", "toggle_chat"}}, {}},
    };
    // The chat row's conversation is looked up under this id after the loop.
    session->id = kPeer;
    // A call in progress, which the peer information ends.
    session->chatModel.onVoiceCallStarted();
    // Two displays until the peer_info row's own list replaces them.
    session->ffiModel.pi.displays = {PeerDisplay{}, PeerDisplay{}};
    session->ffiModel.pi.version = "1.3.2";
    bool chatToggled = false;
    // The shortcut_triggered row names this action. The handler may run after the event's task
    // ends, which is why its flag is awaited later.
    session->shortcutModel.register_(QStringLiteral("toggle_chat"), std::function<void()>([&] { chatToggled = true; }));
    // The peer_info row ends after awaited steps; the later rows must not race it.
    int peerInfosApplied = 0;
    // Counts completed peer-info applications, which may finish after the event's task.
    QObject::connect(&session->ffiModel, &FfiModel::peerInfoApplied, [&] { ++peerInfosApplied; });
    QStringList names;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        names << row.name;
        // A fresh capture for each row makes the not-handled check apply to that row alone.
        LogCapture log;
        EXPECT_EQ(reached(event(row.name, row.rest)), row.want);
        EXPECT_TRUE(log.startingWith("Event is not handled").isEmpty());
        if (QLatin1String(row.name) == QLatin1String("peer_info")) {
            EXPECT_TRUE(testsupport::spinUntil([&] { return peerInfosApplied > 0; }));
        }
    }
    // The collected names must equal sessionEventNames() in order.
    EXPECT_EQ(names, sessionEventNames()) << "the table's order is the test order";

    // What the rows without a placeholder did.
    EXPECT_TRUE(testsupport::spinUntil([&] { return session->ffiModel.pi.isSet; }));
    EXPECT_EQ(session->ffiModel.pi.hostname, "pc");
    // The Wayland flag comes from the sync_platform_additions row's JSON text.
    EXPECT_TRUE(session->ffiModel.pi.isWayland());
    // The text "false" is stored as the boolean false. A default of true makes a missing key fail
    // the check.
    EXPECT_EQ(session->ffiModel.permissions->value("audio", true), false);
    // The block-input value "on" reads as true.
    EXPECT_TRUE(BlockInputState::find(ctx(), kPeer).value());
    EXPECT_TRUE(session->ffiModel.viewOnly);
    EXPECT_TRUE(session->ffiModel.useTextureRenderReceived);
    EXPECT_EQ(session->ffiModel.secure, std::optional<bool>(true));
    EXPECT_EQ(session->cursorModel.x, 12.0);
    EXPECT_EQ(session->cursorModel.id(), "5");
    // The whole cursor_id event is cached, including its name.
    EXPECT_EQ(session->ffiModel.cachedPeerData.lastCursorId, (QJsonObject{{"name", "cursor_id"}, {"id", "5"}}));
    EXPECT_EQ(clipboard.texts, QStringList{"copied"});
    EXPECT_EQ(services.closed, QStringList{"111"});
    EXPECT_EQ(FingerprintState::find(ctx(), kPeer).value(), "ab:cd");
    EXPECT_EQ(session->qualityMonitorModel.data().speed, std::optional<QString>("3 Mb/s"));
    EXPECT_TRUE(session->elevationModel.running);
    EXPECT_TRUE(session->recordingModel.recording);
    EXPECT_TRUE(testsupport::spinUntil([&] { return chatToggled; }));
    // Only the client-mode message "hi" is kept. The server-mode message to the absent client 3
    // was dropped.
    const MessageBody* chat = session->chatModel.conversation(MessageKey{session->id, ChatModel::clientModeID});
    ASSERT_NE(chat, nullptr);
    ASSERT_EQ(chat->chatMessages.size(), 1);
    EXPECT_EQ(chat->chatMessages[0].text, "hi");
    EXPECT_TRUE(session->serverModel.showElevation());
    // The rename row made job table 5 and a row named from the path and new name: "/a -> b".
    ASSERT_NE(global->cmFileModel.jobTable(5), nullptr);
    EXPECT_EQ(global->cmFileModel.jobTable(5)->value(0).fileName, "/a -> b");
    {
        // Repeats the two rows whose failures are only logged, each logging its line exactly once.
        LogCapture log;
        reached(event("chat_server_mode", {{"id", "3"}, {"text", "x"}}));
        reached(event("add_connection", {}));
        EXPECT_EQ(log.startingWith("Failed to receive msg, peerId is null").size(), 1);
        EXPECT_EQ(log.startingWith("Failed to call loginRequest,error:").size(), 1);
    }
}

// Hash syncing happens only in the main window. Recording status is taken only by remote and
// camera windows. File transfer and connection-manager windows take neither.
TEST_F(Dispatcher, RowsThatDependOnTheWindowKind)
{
    const QJsonObject hash = event("sync_peer_hash_password_to_personal_ab", {{"id", "9"}, {"hash", "h"}});
    const QJsonObject record = event("record_status", {{"start", "true"}});
    struct Case {
        DesktopType kind;
        bool hashSynced;
        bool recordingUpdated;
    };
    const Case cases[] = {
        {DesktopType::main, true, false},
        {DesktopType::remote, false, true},
        {DesktopType::viewCamera, false, true},
        {DesktopType::fileTransfer, false, false},
        {DesktopType::cm, false, false},
    };
    // The legacy book takes a hash locally before it uploads (which fails here: nobody is logged in).
    Peer nine;
    nine.id = "9";
    global->abModel.setBooks({AddressBookEntry{.name = kLegacyAbName, .peers = {nine}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        ctx().launch().currentDesktopType = c.kind;
        // Clearing the hash and the recording flag for each case makes each case's result depend
        // on that case alone.
        global->abModel.book(kLegacyAbName)->peers[0].hash.clear();
        reached(hash);
        EXPECT_EQ(global->abModel.book(kLegacyAbName)->peers[0].hash, c.hashSynced ? "h" : "");
        session->recordingModel.recording = false;
        reached(record);
        EXPECT_EQ(session->recordingModel.recording, c.recordingUpdated);
    }
    // Back in the main window, a sync event without a hash reaches nothing.
    ctx().launch().currentDesktopType = DesktopType::main;
    EXPECT_EQ(reached(event("sync_peer_hash_password_to_personal_ab", {{"id", "9"}})), QStringList{});
}

TEST_F(Dispatcher, ValuesFollowTheirRules)
{
    // Only the text "true" counts as true, and stream_type stays empty when absent.
    reached(event("connection_ready", {{"secure", "true"}, {"direct", "false"}}));
    EXPECT_EQ(session->ffiModel.secure, std::optional<bool>(true));
    EXPECT_EQ(session->ffiModel.direct, std::optional<bool>(false));
    EXPECT_EQ(session->ffiModel.cachedPeerData.streamType, "");
    // A JSON true is not the text "true".
    reached(event("connection_ready", {{"secure", true}, {"direct", "true"}, {"stream_type", "udp"}}));
    EXPECT_EQ(session->ffiModel.secure, std::optional<bool>(false));
    EXPECT_EQ(session->ffiModel.direct, std::optional<bool>(true));
    EXPECT_EQ(session->ffiModel.cachedPeerData.streamType, "udp");

    // Only row 29 compares the text form.
    reached(event("show_elevation", {{"show", true}}));
    EXPECT_TRUE(session->serverModel.showElevation());
    // "yes" is not the text "true", so the elevation prompt is hidden again.
    reached(event("show_elevation", {{"show", "yes"}}));
    EXPECT_FALSE(session->serverModel.showElevation());
    session->recordingModel.recording = true;
    // record_status also compares the text, so a JSON true stops recording.
    reached(event("record_status", {{"start", true}}));
    EXPECT_FALSE(session->recordingModel.recording);

    // A non-text action reaches nothing and does not throw.
    EXPECT_EQ(reached(event("shortcut_triggered", {{"action", 3}})), QStringList{});
    EXPECT_EQ(reached(event("send_empty_dirs")), QStringList{}) << "only the engine's spelling matches";

    // The file rows reach the session's job table.
    JobController& jobs = session->fileModel.jobController;
    Entry file;
    file.path = QStringLiteral("/a");
    // addTransferJob returns the new job's id. The events carry it as a text, and the job sits in
    // row 0.
    const QString job = QString::number(jobs.addTransferJob(file, true));
    // The finished size arrives as a text and is read as the number 3.
    reached(event("job_progress", {{"id", job}, {"file_num", "1"}, {"speed", "2"}, {"finished_size", "3"}}));
    EXPECT_EQ(jobs.job(0).finishedSize, 3);
    // The folder info is JSON held inside a text, and its num_entries becomes the file count.
    reached(event("update_folder_files", {{"info", QString(R"({"id": %1, "num_entries": 4, "total_size": 9})").arg(job)}}));
    EXPECT_EQ(jobs.job(0).fileCount, 4);
    reached(event("job_error", {{"id", job}, {"err", "boom"}, {"file_num", "1"}}));
    EXPECT_EQ(jobs.job(0).state, JobState::error);
    // Restoring the last job adds a second row in the paused state. It is added after the event's
    // task, so the row count is awaited.
    reached(event("load_last_job", {{"value", R"({"remote": "/r", "to": "/l", "show_hidden": false, "file_num": 0,
                                                   "is_remote": true})"}}));
    EXPECT_TRUE(testsupport::spinUntil([&] { return jobs.rowCount() == 2; }));
    EXPECT_EQ(jobs.job(1).state, JobState::paused);

    // The fingerprint of a peer whose values are gone is dropped.
    removeSharedStates(ctx(), kPeer);
    // The shared states are removed first, and the event still must not throw.
    EXPECT_NO_THROW(reached(event("fingerprint", {{"fingerprint", "x"}})));
}

TEST_F(Dispatcher, UnknownNamesAndBadNumbers)
{
    LogCapture log;
    // An unknown name reaches nothing and logs exactly one line naming it.
    EXPECT_EQ(reached(event("no_such_event")), QStringList{});
    EXPECT_EQ(log.lines().filter("no_such_event"), QStringList{"Event is not handled in the fixed branch: no_such_event"});

    // A numeric id throws std::invalid_argument, which passes out through waitForTask.
    EXPECT_THROW(reached(event("cursor_id", {{"id", 5}})), std::invalid_argument) << "a cursor id is a text";

    // The client id must be a text holding a whole number: trailing letters, empty text, fractions
    // and a value too large to parse all throw.
    for (const char* bad : {"3x", "", "1.5", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(reached(event("chat_server_mode", {{"id", bad}})), std::invalid_argument);
    }

    // A dispatcher outlives its bundle: it then does nothing.
    auto gone = std::make_unique<FFI>(ctx());
    auto listener = gone->ffiModel.startEventListener(gone->sessionId(), kPeer);
    // The listener is also handed to the platform callback, so it is held outside the bundle that
    // is destroyed next.
    ctx().platformFFI().setEventCallback(listener);
    gone.reset();
    EXPECT_NO_THROW(waitForTask(listener(event("msgbox"))));
}
