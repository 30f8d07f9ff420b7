/*
 * Keeps the toolbar's pin, decoded once from a local UI option at construction, and the session's
 * collapse and hide toggles, read by init. switchCollapse and switchHide start the engine toggle
 * detached and flip the observable at once without awaiting the engine, while switchPin flips the
 * pin and then awaits writing it back as JSON text.
 */
#include "models/toolbar_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "common/detached.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/session_log.h"

namespace {

// Session toggle names as the engine knows them; the two are spelt differently (underscore and
// hyphen) and are used exactly as they stand.
const QString kCollapse = QStringLiteral("collapse_toolbar");
const QString kHide = QStringLiteral("hide-toolbar");

// The pin of the stored text; throws on a text that is no JSON or a "pin" that is no boolean.
bool decodePin(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error(error.errorString().toStdString());
    }
    // A null document counts as unpinned, while any other parsed value that is not an object, such
    // as an array, throws.
    if (doc.isNull() || !doc.isObject()) {
        if (doc.isNull()) {
            return false;
        }
        throw std::runtime_error("not an object");
    }
    const QJsonValue pin = doc.object().value(QStringLiteral("pin"));
    // A missing or null "pin" means unpinned; only a non-boolean value throws.
    if (pin.isUndefined() || pin.isNull()) {
        return false;
    }
    if (!pin.isBool()) {
        throw std::runtime_error("\"pin\" is not a boolean");
    }
    return pin.toBool();
}

} // namespace

QString toolbarPinText(bool pin)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("pin"), pin}}).toJson(QJsonDocument::Compact));
}

ToolbarState::ToolbarState(talvoren::TalvorenImpl& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    // An empty stored text keeps the default unpinned state without decoding or logging.
    const QString stored = engine.getLocalUiOption(kPinOption);
    if (stored.isEmpty()) {
        return;
    }
    try {
        m_pin.setValue(decodePin(stored));
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << QStringLiteral("Failed to decode toolbar state ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> ToolbarState::init(QUuid sessionId)
{
    // A second call while the first is still reading returns at once; it does not wait for the
    // first call to finish.
    if (initialized.value() || initializing) {
        co_return;
    }
    initializing = true;
    // The object can be destroyed while the reads are awaited, so members are touched only after
    // checking this guard.
    QPointer<ToolbarState> self(this);
    try {
        // Both reads are under way before either is awaited.
        QCoro::Task<std::optional<bool>> collapseRead = m_engine.sessionGetToggleOption(sessionId, kCollapse);
        QCoro::Task<std::optional<bool>> hideRead = m_engine.sessionGetToggleOption(sessionId, kHide);
        const std::optional<bool> c = co_await std::move(collapseRead);
        const std::optional<bool> h = co_await std::move(hideRead);
        if (!self) {
            co_return;
        }
        // A toggle the engine has no value for reads as false.
        collapse.setValue(c.value_or(false));
        hide.setValue(h.value_or(false));
    } catch (...) {
        // A failure marks the state initialised only if the object still exists, then rethrows to
        // the caller.
        if (self) {
            initializing = false;
            initialized.setValue(true);
        }
        throw;
    }
    initializing = false;
    initialized.setValue(true);
}

void ToolbarState::switchCollapse(QUuid sessionId)
{
    runDetached(m_engine.sessionToggleOption(sessionId, kCollapse), QStringLiteral("Failed to toggle the toolbar: "));
    collapse.setValue(!collapse.value());
}

void ToolbarState::switchHide(QUuid sessionId)
{
    runDetached(m_engine.sessionToggleOption(sessionId, kHide), QStringLiteral("Failed to toggle the toolbar: "));
    hide.setValue(!hide.value());
}

QCoro::Task<void> ToolbarState::switchPin()
{
    // The flip comes first because _savePin writes whatever m_pin holds when it runs.
    m_pin.setValue(!m_pin.value());
    co_await _savePin();
}

QCoro::Task<void> ToolbarState::_savePin()
{
    co_await m_engine.setLocalUiOption(kPinOption, toolbarPinText(m_pin.value()));
}
