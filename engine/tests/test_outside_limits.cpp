// What comes from outside the process has a bound before it is kept: reply bodies of the HTTP
// client, the nesting of JSON.
#include <gtest/gtest.h>

#include <string>

#include "core/json_text.h"
#include "fake_http/server.h"
#include "handlers/http_client.h"

namespace {

// 64 × 1024 = 65536 bytes, the bound that the expected error text calls "64 KiB".
constexpr size_t kLimit = 64 * 1024;
// Far past the limit: a client that reads it all fails the bound below by a wide margin.
constexpr uint64_t kFlood = uint64_t(128) << 20;
// What socket buffers on both sides may take beyond what the client read before it hung up.
constexpr uint64_t kSlack = uint64_t(16) << 20;

using fakehttp::flood;

} // namespace

TEST(HttpReplyLimit, AReplyPastTheLimitFailsWithoutBeingReadToItsEnd)
{
    fakehttp::Server server;
    struct Case {
        const char* name;
        fakehttp::Response response;
        bool ok;
    };
    const Case cases[] = {
        {"a declared length past the limit", flood(kFlood, false), false},
        {"chunks without a length, far past the limit", flood(kFlood, true), false},
        {"one byte past the limit, in chunks", flood(kLimit + 1, true), false},
        {"a declared length at the limit", flood(kLimit, false), true},
        {"chunks up to the limit", flood(kLimit, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond("/api/ab", c.response);
        // Taking the counter before each case measures only the bytes that this case's reply sent.
        const uint64_t before = server.floodBytesSent();
        // kLimit is passed as the reply bound of this request.
        const dz::http::Outcome o = dz::http::send(server.url("/api/ab"), "get", std::nullopt, {}, {}, kLimit, {});
        EXPECT_EQ(o.ok, c.ok) << o.error;
        if (c.ok) {
            EXPECT_EQ(o.status, 200);
            EXPECT_EQ(o.body.size(), kLimit);
            // "{} " is how the flooded body starts, so the client kept the body from its
            // beginning.
            EXPECT_EQ(o.body.substr(0, 3), "{} ");
        } else {
            EXPECT_EQ(o.error, "the reply is larger than 64 KiB");
            EXPECT_TRUE(o.body.empty());
        }
        // Sent bytes must stay under 64 KiB plus 16 MiB, far below the 128 MiB of the flood, which
        // holds only if the client stopped reading and hung up.
        EXPECT_LT(server.floodBytesSent() - before, kLimit + kSlack) << "the client read on past its limit";
    }
}

TEST(HttpReplyLimit, TheLimitReadsAsAPersonWouldSayIt)
{
    // 16 MiB and 3 KiB read in their unit, while 1000 is no whole number of KiB and reads in
    // bytes.
    EXPECT_EQ(dz::http::tooLargeText(16 * 1024 * 1024), "the reply is larger than 16 MiB");
    EXPECT_EQ(dz::http::tooLargeText(3 * 1024), "the reply is larger than 3 KiB");
    EXPECT_EQ(dz::http::tooLargeText(1000), "the reply is larger than 1000 bytes");
}

TEST(OutsideJson, NestingPastTheLimitIsRefusedWhileReading)
{
    // nested(d) opens d lists and closes them again, so it nests exactly d levels deep.
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // At exactly the maximum depth the text parses and dumps back to its 2·depth characters.
    EXPECT_EQ(dz::parseOutsideJson(nested(dz::kMaxOutsideJsonDepth)).dump().size(), 2 * size_t(dz::kMaxOutsideJsonDepth));
    // The second argument sets a lower limit; the object a, the object b, the list and the object
    // c make four levels, which is just allowed.
    EXPECT_EQ(dz::parseOutsideJson(R"({"a":{"b":[1,{"c":null}]}})", 4).dump(), R"({"a":{"b":[1,{"c":null}]}})");

    struct Case {
        const char* name;
        std::string text;
    };
    const Case tooDeep[] = {
        {"one level past the limit", nested(dz::kMaxOutsideJsonDepth + 1)},
        {"objects past the limit", [] {
             std::string text;
             for (int i = 0; i <= dz::kMaxOutsideJsonDepth; ++i) {
                 text += R"({"a":)";
             }
             return text + "1" + std::string(size_t(dz::kMaxOutsideJsonDepth) + 1, '}');
         }()},
        {"ten megabytes of open lists, never closed", std::string(10 << 20, '[')},
    };
    for (const auto& c : tooDeep) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(dz::parseOutsideJson(c.text), dz::JsonTooDeep);
    }
    try {
        dz::parseOutsideJson(nested(5), 4);
        ADD_FAILURE() << "five levels passed a limit of four";
    } catch (const dz::JsonTooDeep& e) {
        // The message carries the limit that applied, here 4.
        EXPECT_STREQ(e.what(), "the JSON nests deeper than 4 levels");
    }
    // Text that is no JSON gives a discarded value instead of JsonTooDeep.
    EXPECT_TRUE(dz::parseOutsideJson("not json").is_discarded()) << "what is no JSON stays an ordinary failure";
}
