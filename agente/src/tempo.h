#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// A point in UTC time. Nanoseconds reach from 1677 to 2262; times outside are held at the ends,
// which still compare rightly with any real "now".
using Instante = std::chrono::sys_time<std::chrono::nanoseconds>;

// Seconds since 1970 as an Instante, held at the ends when out of range.
Instante emInstante(std::chrono::seconds desde1970);

// An RFC 3339 date and time: "YYYY-MM-DDTHH:MM:SS", optional fraction, then "Z" or "+hh:mm" /
// "-hh:mm". Anything else (no offset, out-of-range fields, extra text) gives nullopt.
std::optional<Instante> lerRfc3339(std::string_view texto);

// "YYYY-MM-DDTHH:MM:SSZ": UTC, whole seconds (the fraction is dropped).
std::string rfc3339Utc(Instante t);

// The local date and time of `t` with its offset, "YYYY-MM-DDTHH:MM:SS+hh:mm" ("Z" is never used).
std::string rfc3339Local(std::time_t t);
