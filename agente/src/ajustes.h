#pragma once

#include <string_view>

// Build-time settings of the agent.
inline constexpr std::string_view versaoAgente = "0.7.0";
// Dialog titles start with this until a heartbeat reply brings another brand.
inline constexpr std::string_view marcaPadrao = "Ondaro";
// The help desk's name and how to reach it, one line.
inline constexpr std::string_view linhaContato =
    "Central de Suporte Ondaro (suporte@ondaro.example, telefone 0800 000 0000)";
// A chat link; the URL-escaped message text is appended to it.
inline constexpr std::string_view linkSuporte = "https://chat.ondaro.example/suporte?texto=";
// The support server's Ed25519 public key in standard base64, or empty to fetch it at enrolment.
inline constexpr std::string_view chaveEmbutida = "";
