#pragma once

// A logged-on user's request to cancel continuous access, filed by the command "revogar" in
// "pedidos/revogar.txt" and forwarded by the background process before each heartbeat.

#include <cstddef>

// "revogar.txt" holds a user name and a time: anything bigger is not a request.
inline constexpr std::size_t limiteRevogar = 1024;

// Forwards a pending request, if any: sent, the file goes; failed, it stays for the next cycle.
// A link, a FIFO, a file with a second name or one over 1 KiB is logged and removed unread.
void verificarRevogacao();
