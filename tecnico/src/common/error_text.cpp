/*
 * Turns an exception into text, preferring an engine call error's own message over what().
 */
#include "common/error_text.h"

#include "generated_bridge/engine_call_error.h"

QString errorText(const std::exception& e)
{
    if (const auto* engine = dynamic_cast<const talvoren::EngineCallError*>(&e)) {
        return engine->message();
    }
    return whatText(e);
}

QString whatText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}
