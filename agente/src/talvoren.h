#pragma once

// The link to the remote-desktop program: its executable, its ID and its access password.

#include "erro.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::chrono::seconds intervaloIdRemoto{600};
inline constexpr std::chrono::seconds limiteIdRemoto{10};
inline constexpr std::chrono::seconds limiteSenhaRemota{20};
inline constexpr std::size_t tamanhoMinimoSenha = 10;

// The first candidate that exists: the configuration's "talvoren_exe", then "Ondaro\Ondaro.exe"
// and "Talvoren\talvoren.exe" in "ProgramFiles". Relative paths are never candidates (they would
// run from whatever folder the agent is in). Empty when there is none.
std::string acharTalvoren();

// The remote-desktop program's ID, read with "--get-id" at most once per 600 s: the time of the
// attempt is set before the program runs, so a failed or empty read keeps the previous ID for
// that long. The lock is held for the whole call; concurrent callers wait.
class CacheIdRemoto final {
public:
    using Relogio = std::function<std::chrono::steady_clock::time_point()>;
    explicit CacheIdRemoto(Relogio relogio = {});
    std::string idRemoto();

private:
    std::mutex trava_;
    Relogio relogio_;
    std::string id_;
    std::optional<std::chrono::steady_clock::time_point> ultimaTentativa_;
};

// The process's cache.
std::string idRemoto();

// Sets the program's access password with "--password" (20 s). Shorter than 10 bytes is refused
// before anything runs. The password is never logged and never part of an error.
Erro definirSenhaRemota(std::string_view senha);
