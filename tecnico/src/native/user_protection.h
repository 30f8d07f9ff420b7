#pragma once

#include <optional>
#include <string>
#include <string_view>

// Per-user protection of a secret kept in a file: on Windows the data-protection service in the
// current user's scope, so only the same user on the same computer can read it back. On POSIX
// the bytes pass unchanged; the file's own mode (0600 in a 0700 folder) protects them there.
// Both answer nothing when the system refuses.
std::optional<std::string> protectForUser(std::string_view plain);
std::optional<std::string> unprotectForUser(std::string_view blob);
