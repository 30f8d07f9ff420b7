#include "common/window_context.h"

#include <QWidget>

#include <stdexcept>

#include "generated_bridge/talvoren_impl.h"

namespace {
constexpr const char* kContextProperty = "ondaroWindowContext";
}

WindowContext::WindowContext(int windowId, QString kind, QObject* parent)
    : QObject(parent)
    , m_windowId(windowId)
    , m_kind(std::move(kind))
{
}

WindowContext::~WindowContext() = default;

talvoren::TalvorenImpl& WindowContext::createEngineApi(talvoren::TalvorenWire::Lookup lookup)
{
    auto platform = std::make_unique<talvoren::TalvorenPlatform>(
        this, std::make_unique<talvoren::TalvorenWire>(std::move(lookup)));
    m_engine = std::make_unique<talvoren::TalvorenImpl>(std::move(platform));
    return *m_engine;
}

talvoren::TalvorenImpl& WindowContext::engine() const
{
    if (!m_engine) {
        throw std::logic_error("Field '_ffiBind' has not been initialized.");
    }
    return *m_engine;
}

void WindowContext::attach(QWidget* topLevel)
{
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
