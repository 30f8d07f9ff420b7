// Secrets taken out of texts bound for a log.
#include <gtest/gtest.h>

#include "common/redact.h"
#include "qt_printers.h"

TEST(RedactSecrets, EveryFormOfPasswordAndConnToken)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"JSON", R"({"id":"123","password":"s3cr3t","connToken":"tok"})",
         R"({"id":"123","password":"***","connToken":"***"})"},
        {"JSON with blanks and escapes", R"({"password" : "a\"b\\", "x": 1})", R"({"password" : "***", "x": 1})"},
        {"JSON value not a text", R"({"password": 1234, "connToken":null})", R"({"password": ***, "connToken":***})"},
        {"JSON inside a JSON string", R"(["multi_window","{\"id\":\"1\",\"password\":\"a\\\"b\",\"x\":1}"])",
         R"(["multi_window","{\"id\":\"1\",\"password\":\"***\",\"x\":1}"])"},
        {"map", "{id: 123, password: s3cr3t, isSharedPassword: false}",
         "{id: 123, password: ***, isSharedPassword: false}"},
        {"map, last entry", "{connToken: abc}", "{connToken: ***}"},
        {"argument list", "[--connect, 123, --password, s3cr3t, --relay]", "[--connect, 123, --password, ***, --relay]"},
        {"JSON argument list", R"(["--connect","123","--password","s3 cr\"et"])",
         R"(["--connect","123","--password","***"])"},
        {"command line", "ondaro --connect 123 --password s3cr3t", "ondaro --connect 123 --password ***"},
        {"command line, equals sign", "--password=s3cr3t --x", "--password=*** --x"},
        {"command line, quoted", R"(--password "two words")", R"(--password "***")"},
        {"link", "talvoren://connection/new/123?password=s3cr3t&relay=1",
         "talvoren://connection/new/123?password=***&relay=1"},
        {"link, token last", "https://x/api?id=1&connToken=abc#frag", "https://x/api?id=1&connToken=***#frag"},
        {"nothing secret", R"({"id":"123","isSharedPassword":true,"passwordHint":"x"})",
         R"({"id":"123","isSharedPassword":true,"passwordHint":"x"})"},
        {"a key that only ends like one", "?mypassword=1&xconnToken=2", "?mypassword=1&xconnToken=2"},
        // A link reader lowers and decodes the names: so does the log.
        {"link, name in capitals", "talvoren://123?PASSWORD=s3cr3t&Relay=1", "talvoren://123?PASSWORD=***&Relay=1"},
        {"link, name percent-encoded", "talvoren://123?key=k&pass%77ord=s3cr3t", "talvoren://123?key=k&pass%77ord=***"},
        {"link, token in mixed case", "https://x/api?CONNTOKEN=abc", "https://x/api?CONNTOKEN=***"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redactSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}
