/*
 * Keeps one window's keep-awake holders in a set of keys and holds keep_awake only while that set
 * is non-empty. enable() reads the stored option on each call and disable() never does, so turning
 * the option off stops new holds but leaves current ones in place.
 */
#include "common/wakelock_manager.h"

#include <QLoggingCategory>

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "native/keep_awake.h"

namespace {
Q_LOGGING_CATEGORY(lcWakelock, "ondaro.wakelock")
const char* kKeepAwakeOption = "keep-awake-during-outgoing-sessions";
} // namespace

WakelockManager::WakelockManager(WindowContext& context)
    : m_context(context)
{
}

WakelockManager::~WakelockManager()
{
    // Only a held lock is released, so release never runs unpaired.
    if (m_isAwakeHeld) {
        keep_awake::release();
    }
}

bool WakelockManager::optionOn() const
{
    // Off only when stored as "N"; an option that cannot be read keeps the default, on.
    try {
        return m_context.engine().mainGetLocalOption(QString::fromLatin1(kKeepAwakeOption)) != QLatin1String("N");
    } catch (const std::exception& e) {
        qCWarning(lcWakelock).noquote() << QStringLiteral("Failed to read %1: %2")
                                               .arg(QLatin1String(kKeepAwakeOption), QString::fromUtf8(e.what()));
        return true;
    }
}

void WakelockManager::enable(Key key)
{
    if (!optionOn()) {
        return;
    }
    m_enabledKeys.insert(key);
    // Acquires once, on the first key; more keys only join the set.
    if (!m_isAwakeHeld) {
        m_isAwakeHeld = true;
        keep_awake::acquire();
    }
}

void WakelockManager::disable(Key key)
{
    m_enabledKeys.remove(key);
    // Releases only when the last key leaves. Because keys form a set, enabling a key twice and
    // disabling it once still releases.
    if (m_enabledKeys.isEmpty() && m_isAwakeHeld) {
        keep_awake::release();
        m_isAwakeHeld = false;
    }
}
