#pragma once

#include <QByteArray>

#include <functional>

#include "common/window_context.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/platform_model.h"
#include "scenario_file.h"
#include "standin.h"

namespace testsupport {

// One window on the real stand-in engine: the scenario in force for its life, and a lookup
// whose overrides and watches `setUp` chooses before the engine API object exists.
class StandInWindow {
public:
    explicit StandInWindow(const QByteArray& scenario = "{}", const std::function<void(EngineOverrides&)>& setUp = {})
        : m_scenario(scenario)
    {
        if (setUp) {
            setUp(overrides);
        }
        ctx.platformFFI().createEngineApi(overrides.lookup());
    }

    talvoren::TalvorenImpl& engine() { return ctx.engine(); }

private:
    ScenarioFile m_scenario;

public:
    EngineOverrides overrides{talvoren::TalvorenWire::libraryLookup(StandIn::library())};
    WindowContext ctx{0, QStringLiteral("main")};
};

} // namespace testsupport
