#pragma once

#include "generated/handler_table.h"

namespace dz {

// One function per family fills its slots of the table.
void installStartupHandlers(HandlerTable& t);
void installOptionHandlers(HandlerTable& t);
void installCommandHandlers(HandlerTable& t);
void installBuildHandlers(HandlerTable& t);

} // namespace dz
