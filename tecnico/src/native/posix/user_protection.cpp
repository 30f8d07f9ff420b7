/*
 * Passes each secret through unchanged; on POSIX the file mode protects it.
 */
#include "native/user_protection.h"

std::optional<std::string> protectForUser(std::string_view plain)
{
    return std::string(plain);
}

std::optional<std::string> unprotectForUser(std::string_view blob)
{
    return std::string(blob);
}
