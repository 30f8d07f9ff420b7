#include "common/window_context.h"

#include <QLocale>
#include <QWidget>

#include "common/object_registry.h"
#include "common/theme.h"
#include "common/window_clock.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/wakelock_manager.h"
#include "common/platform_model.h"
#include "common/state_model.h"

namespace {
constexpr const char* kContextProperty = "ondaroWindowContext";
}

WindowContext::WindowContext(int windowId, QString kind, QObject* parent)
    : QObject(parent)
    , m_windowId(windowId)
    , m_kind(std::move(kind))
    , m_platform(std::make_unique<PlatformFFI>(*this))
    , m_wakelock(std::make_unique<WakelockManager>(*this))
{
}

// What refers to the context goes first, while the context is still whole.
WindowContext::~WindowContext()
{
    m_wakelock.reset();
    if (m_registry) {
        m_registry->clear();
    }
    m_theme.reset();
    m_stateGlobal.reset();
    m_platform.reset();
}

talvoren::TalvorenImpl& WindowContext::engine() const
{
    return m_platform->ffiBind();
}

const QString& WindowContext::localeName() const
{
    if (!m_localeName) {
        m_localeName = QLocale::system().name();
    }
    return *m_localeName;
}

bool WindowContext::isCustomClient()
{
    if (!m_customClient) {
        m_customClient = engine().isCustomClient();
    }
    return *m_customClient;
}

StateGlobal& WindowContext::stateGlobal()
{
    if (!m_stateGlobal) {
        m_stateGlobal = std::make_unique<StateGlobal>(*this);
    }
    return *m_stateGlobal;
}

WindowClock& WindowContext::clock()
{
    if (!m_clock) {
        m_clock = std::make_unique<QtWindowClock>();
    }
    return *m_clock;
}

void WindowContext::setClock(std::unique_ptr<WindowClock> clock)
{
    m_clock = std::move(clock);
    Q_EMIT clockChanged();
}

ObjectRegistry& WindowContext::registry()
{
    if (!m_registry) {
        m_registry = std::make_unique<ObjectRegistry>();
    }
    return *m_registry;
}

WindowTheme& WindowContext::theme()
{
    if (!m_theme) {
        m_theme = std::make_unique<WindowTheme>(*this);
    }
    return *m_theme;
}

void WindowContext::attach(QWidget* topLevel)
{
    m_topLevel = topLevel;
    topLevel->setProperty(kContextProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

WindowContext* WindowContext::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kContextProperty);
        if (v.isValid()) {
            return qobject_cast<WindowContext*>(v.value<QObject*>());
        }
    }
    return nullptr;
}
