// Replies far past a client's limit whose size it learns only by reading them: 1 and 4 GiB in
// chunks of 1 MiB that announce no total, sent as fast as the loopback takes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fake_http/server.h"
#include "peak_memory.h"

namespace testsupport {

// How long a test waits for one flooded request: the request's own time limit must be longer, so
// only the size limit can end it; a loaded machine takes seconds to read past that.
constexpr int kFloodWaitMs = 30000;

// `request` sends one request to `path` on `server` and checks how it failed. Reading must stop
// once the limit is passed, however long the flood: the process's peak memory rises by no more
// than `limit` and a small margin, and the server sent only a small part of the flood.
template <typename Request>
void checkChunkedFloods(fakehttp::Server& server, const std::string& path, qint64 limit, Request request)
{
    constexpr qint64 margin = 64 * 1024 * 1024;
    for (const uint64_t flood : {1ull << 30, 4ull << 30}) {
        SCOPED_TRACE(std::to_string(flood >> 20) + " MiB");
        server.respond(path, fakehttp::chunkedFlood(flood, 1024 * 1024));
        const uint64_t before = server.floodBytesSent();
        const PeakMemory peak;
        ASSERT_TRUE(peak.measurable());
        request();
        EXPECT_LT(peak.growth(), limit + margin);
        EXPECT_LT(server.floodBytesSent() - before, flood / 8);
    }
}

} // namespace testsupport
