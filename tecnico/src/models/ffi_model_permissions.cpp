// What the peer grants this viewer, view-only and show-my-cursor, and the peer's privacy-mode
// and block-input states.
#include <QDebug>

#include "common/detached.h"
#include "common/formatting.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"

namespace {

// Builds "{key: true, key: false}" for the session log in the map's iteration order. An empty map
// gives "{}".
QString permissionsText(const PermissionMap& map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        parts << it.key() + QStringLiteral(": ") + (it.value() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

// A peer that has never sent a "keyboard" entry counts as granting it, because the default handed
// to value is true. After clearPermissions this reads true again.
bool FfiModel::keyboard() const
{
    return permissions->value(QStringLiteral("keyboard"), true);
}

void FfiModel::clearPermissions()
{
    permissions->clear();
}

void FfiModel::updatePermission(const QJsonObject& evt, const QString& peerId)
{
    // Read before the loop stores new values, so a change from granted to withdrawn can be seen
    // further down.
    const bool hadKeyboard = keyboard();
    for (auto it = evt.constBegin(); it != evt.constEnd(); ++it) {
        // The "name" entry and empty keys are not permissions and are never stored.
        if (it.key() == QLatin1String("name") || it.key().isEmpty()) {
            continue;
        }
        const QJsonValue v = it.value();
        // Only the JSON string "true" grants. A JSON boolean true, a number or any other text
        // stores false. Keys missing from this event keep their earlier value, since entries are
        // only inserted here.
        permissions->insert(it.key(), v.isString() && v.toString() == QLatin1String("true"));
    }
    if (parent) {
        WindowContext& ctx = parent->context();
        // Only the default connection writes the keyboard grant to the per-peer shared state.
        if (parent->connType == ConnType::defaultConn) {
            // Guarded like every other writer: with the page gone the steps below must still run.
            try {
                KeyboardEnabledState::find(ctx, peerId).setValue(keyboard());
            } catch (const SharedStateMissing&) {
            }
        }
        // Acts only on the change. For example, keyboard granted before, "false" in this event and
        // relative mouse mode on: the mode is switched off and a toast is shown. If the keyboard
        // was already withdrawn, nothing repeats.
        if (hadKeyboard && !keyboard() && parent->inputModel.relativeMouseMode.value()) {
            parent->inputModel.setRelativeMouseMode(false);
            showToast(ctx, translate(ctx, QStringLiteral("rel-mouse-permission-lost-tip")));
        }
    }
    // Logged after the shared state and mouse mode are updated, with the whole stored map.
    qCInfo(lcSession).noquote() << QStringLiteral("updatePermission: ") + permissionsText(*permissions);
    Q_EMIT changed();
}

void FfiModel::setViewOnly(const QString& peerId, bool value)
{
    // Without a parent, neither the cursor state nor viewOnly changes.
    if (!parent) {
        return;
    }
    WindowContext& ctx = parent->context();
    // A peer whose version compares below 1.2.0 is ignored, so viewOnly keeps its earlier value.
    if (versionCmp(ctx, pi.version, QStringLiteral("1.2.0")) < 0) {
        return;
    }
    try {
        // View-only forces the peer's cursor to show, and the || skips the engine read in that
        // case. Otherwise the session's "show-remote-cursor" toggle decides.
        const bool show = value || ctx.engine().sessionGetToggleOptionSync(sessionId, QStringLiteral("show-remote-cursor"));
        ShowRemoteCursorState::find(ctx, peerId).setValue(show);
    } catch (const std::exception&) {
        // A missing state or a failed read leaves the cursor state as it was.
    }
    // Runs even when the cursor step threw, and changed is emitted only on a real change.
    if (value != viewOnly) {
        viewOnly = value;
        Q_EMIT changed();
    }
}

void FfiModel::setShowMyCursor(bool value)
{
    // Emits changed only when the value really changes.
    if (value != showMyCursor) {
        showMyCursor = value;
        Q_EMIT changed();
    }
}

// Dispatches on the "k" text. Unknown keys are ignored. A view-only value that is not a bool
// throws invalid_argument to the caller before anything changes.
void FfiModel::_handleSyncPeerOption(const QJsonObject& evt, const QString& peerId)
{
    const QString key = evt.value(QStringLiteral("k")).toString();
    if (key == QLatin1String("view-only")) {
        const QJsonValue v = evt.value(QStringLiteral("v"));
        if (!v.isBool()) {
            throw std::invalid_argument("\"v\" of view-only is not a boolean");
        }
        setViewOnly(peerId, v.toBool());
    } else if (key == QLatin1String("keyboard_mode")) {
        if (parent) {
            // Started without waiting, so this handler returns before the keyboard mode is
            // updated.
            runDetached(parent->inputModel.updateKeyboardMode(), QStringLiteral("Failed to update the keyboard mode: "));
        }
    } else if (key == QLatin1String("input_source")) {
        if (parent) {
            parent->context().stateGlobal().getInputSource(true);
        }
    }
}

void FfiModel::updatePrivacyMode(const QUuid& session, const QString& peerId)
{
    // Starts the task without waiting for it. The caller returns before the privacy state is set.
    runDetached(updatePrivacyModeTask(session, peerId), QStringLiteral("Failed to update the privacy mode: "));
}

// Session and peer come by value, so they stay valid across the suspension below.
QCoro::Task<void> FfiModel::updatePrivacyModeTask(QUuid session, QString peerId)
{
    const QPointer<FfiModel> self(this);
    // Emitted at once, before any check or suspension.
    Q_EMIT changed();
    if (!parent) {
        co_return;
    }
    // A guarded pointer, so a bundle deleted during the option read is noticed after the co_await.
    QPointer<FFI> bundle = parent;
    try {
        // Stays empty when privacy mode is off, and the state is then set to "".
        QString value;
        if (bundle->context().engine().sessionGetToggleOptionSync(session, QStringLiteral("privacy-mode"))) {
            const std::optional<QString> key =
                co_await bundle->context().engine().sessionGetOption(session, QStringLiteral("privacy-mode-impl-key"));
            if (!self || !bundle) {
                co_return;
            }
            // A missing or empty implementation key falls back to "privacy_mode_impl_mag".
            value = key && !key->isEmpty() ? *key : QStringLiteral("privacy_mode_impl_mag");
        }
        PrivacyModeState::find(bundle->context(), peerId).setValue(value);
    } catch (const std::exception&) {
        // A missing state or an engine error leaves the state as it was.
    }
}

void FfiModel::updateBlockInputState(const QJsonObject& evt, const QString& peerId)
{
    // Emitted even when there is no parent and nothing else happens.
    Q_EMIT changed();
    if (!parent) {
        return;
    }
    try {
        // Only the text "on" sets true. "off", a missing key or a non-string value all set false.
        BlockInputState::find(parent->context(), peerId)
            .setValue(evt.value(QStringLiteral("input_state")).toString() == QLatin1String("on"));
    } catch (const SharedStateMissing&) {
    }
}
