/*
 * Writes each engine log line to standard error and also keeps it in a queue capped at the newest
 * 512 lines, which take() returns as one text and then empties; one mutex guards both.
 */
#include "core/log.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace dz::log {

namespace {

constexpr size_t kKeptLines = 512;

std::mutex g_mutex;
std::deque<std::string> g_lines;

} // namespace

void line(const std::string& text)
{
    std::lock_guard lock(g_mutex);
    std::fprintf(stderr, "dazavozovaz: %s\n", text.c_str());
    g_lines.push_back(text);
    if (g_lines.size() > kKeptLines) {
        g_lines.pop_front();
    }
}

std::string take()
{
    std::lock_guard lock(g_mutex);
    std::string out;
    for (const auto& l : g_lines) {
        out += l;
        out += '\n';
    }
    g_lines.clear();
    return out;
}

} // namespace dz::log
