// The desk's clock: the system clock plus an offset that tests move forward, so that expiry
// and "online" can be tested without waiting.
#pragma once

#include <chrono>
#include <string>

namespace fake_suporte {

using Instante = std::chrono::system_clock::time_point;

class Relogio final {
public:
    Instante agora() const { return std::chrono::system_clock::now() + avanco_; }
    void avancar(std::chrono::seconds quanto) { avanco_ += quanto; }

private:
    std::chrono::seconds avanco_{0};
};

// UTC, RFC 3339 with whole seconds and "Z".
std::string rfc3339(Instante instante);

}  // namespace fake_suporte
