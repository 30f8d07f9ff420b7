#pragma once

#include "so.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint32_t estiloPerguntar = 0x00011124;  // yes/no, "no" default, system-modal
inline constexpr std::uint32_t estiloNotificar = 0x00011040;  // OK, information, system-modal
inline constexpr std::uint32_t limitePergunta = 120;          // seconds on screen
inline constexpr std::uint32_t limiteNotificacao = 5;
// An answer later than this after the box went up counts as none.
inline constexpr std::chrono::seconds prazoResposta{125};

// What perguntar and notificar need of the console session; the system's by default, a fake in
// tests.
class PortaSessao {
public:
    virtual ~PortaSessao() = default;
    virtual std::string usuarioLogado() = 0;
    virtual so::RespostaSessao mensagemSessao(std::string_view titulo, std::string_view texto,
                                              std::uint32_t estilo, std::uint32_t limiteSegundos,
                                              bool esperar) = 0;
    virtual std::chrono::steady_clock::time_point agora() { return std::chrono::steady_clock::now(); }
};

PortaSessao& portaSistema();
// The port perguntar and notificar use; portaSistema() unless a test installed another
// (nullptr puts the system's back).
PortaSessao& portaSessao();
void instalarPortaSessao(PortaSessao* porta);

struct Resposta {
    bool sim = false;
    std::string quem;  // the user, or the user (or nobody) with the reason in parentheses
};

// Asks the console user yes or no, for up to 120 s; everything but a timely yes is no.
Resposta perguntar(PortaSessao& porta, std::string_view titulo, std::string_view texto);
Resposta perguntar(std::string_view titulo, std::string_view texto);

// A 5-second notice on the console user's desktop that is not waited for; nothing when nobody
// is logged on.
void notificar(PortaSessao& porta, std::string_view titulo, std::string_view texto);
void notificar(std::string_view titulo, std::string_view texto);
