#pragma once

#include "generated/handler_table.h"

namespace dz {

// One function per family fills its slots of the table.
void installStartupHandlers(HandlerTable& t);
void installOptionHandlers(HandlerTable& t);
void installCommandHandlers(HandlerTable& t);
void installBuildHandlers(HandlerTable& t);
void installIdentityHandlers(HandlerTable& t);
void installServiceHandlers(HandlerTable& t);
void installInstallationHandlers(HandlerTable& t);
void installPeerHandlers(HandlerTable& t);
void installMediaHandlers(HandlerTable& t);
void installCmHandlers(HandlerTable& t);
void installAccountHandlers(HandlerTable& t);

// The program's name, as main_get_app_name_sync answers it.
const char* appName();
void installSessionLifecycleHandlers(HandlerTable& t);
void installSessionOptionHandlers(HandlerTable& t);
void installSessionDisplayHandlers(HandlerTable& t);
void installSessionTransferHandlers(HandlerTable& t);
void installSessionActionHandlers(HandlerTable& t);

} // namespace dz
