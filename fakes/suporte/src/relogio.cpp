/*
 * Formats a desk instant as UTC RFC 3339 text, dropping any fraction of a second.
 */
#include "relogio.h"

#include <ctime>

namespace fake_suporte {

std::string rfc3339(Instante instante) {
    const std::time_t t = std::chrono::system_clock::to_time_t(instante);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return texto;
}

}  // namespace fake_suporte
