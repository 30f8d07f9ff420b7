// Secrets taken out of texts bound for a log.
#include <gtest/gtest.h>

#include "common/redact.h"
#include "utils/uni_links.h"
#include "qt_printers.h"

// redactSecrets replaces each password or connToken value with *** and keeps the quotes and
// separators around it. This holds in JSON, JSON nested in a JSON string, map text, argument
// lists, command lines and link queries. Keys that merely contain the word, such as passwordHint
// or mypassword, are left alone.
TEST(RedactSecrets, EveryFormOfPasswordAndConnToken)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // The rows fix where a value ends in each form. A quoted value ends at its closing quote, past
    // any escaped quotes. A map or list value ends at the next comma or bracket. A command-line or
    // key=value value ends at the next blank unless it is quoted. A link value ends at the next
    // "&".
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
        {"link, token last", "https://x/api?id=1&connToken=abc", "https://x/api?id=1&connToken=***"},
        {"key=value list ends at a blank", "user=ana password=s3cr3t host=h", "user=ana password=*** host=h"},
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
        // The row name is traced, so a failure names the form that leaked or was over-redacted.
        EXPECT_EQ(redactSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

// The log hides what the link reader takes as the secret: one table drives both, so the two
// cannot drift apart.
TEST(RedactSecrets, LinkValuesEndWhereTheLinkReaderEndsThem)
{
    // key is compared with the name as the parser returns it, which is why the token row uses
    // lower-case "conntoken". secret is null when no parameter has that name. logged is the
    // expected redactSecrets output.
    struct Case {
        const char* name;
        const char* link;
        const char* key;
        const char* secret; // as the link reader takes it; null when it takes none
        const char* logged;
    };
    // Each row pairs what the reader decodes with what the log hides. The reader turns percent
    // escapes and "+" into characters, while the log hides the raw encoded span up to the next
    // "&". An empty value is logged as it stands.
    const Case cases[] = {
        {"a blank inside", "talvoren://connect/987654321?password=tryout secretTail&relay=1", "password",
         "tryout secretTail", "talvoren://connect/987654321?password=***&relay=1"},
        {"a tab inside", "talvoren://connect/1?password=ab\tcd&relay=1", "password", "ab\tcd",
         "talvoren://connect/1?password=***&relay=1"},
        {"a percent-encoded blank", "talvoren://connect/1?password=ab%20cd&relay=1", "password", "ab cd",
         "talvoren://connect/1?password=***&relay=1"},
        {"a plus as blank", "talvoren://connect/1?password=ab+cd", "password", "ab cd", "talvoren://connect/1?password=***"},
        {"an equals sign", "talvoren://connect/1?password=ab=cd&relay=1", "password", "ab=cd",
         "talvoren://connect/1?password=***&relay=1"},
        {"a percent-encoded hash", "talvoren://connect/1?password=ab%23cd&relay=1", "password", "ab#cd",
         "talvoren://connect/1?password=***&relay=1"},
        // The reader stops at "#"; the log also hides what follows, as it may be the rest of a
        // secret typed with a "#".
        {"a hash", "talvoren://connect/1?password=ab#cd&relay=1", "password", "ab", "talvoren://connect/1?password=***&relay=1"},
        {"the token, blank, last", "talvoren://connect/1?relay=1&connToken=tok en", "conntoken", "tok en",
         "talvoren://connect/1?relay=1&connToken=***"},
        {"a name in capitals", "talvoren://connect/1?PASSWORD=a b&relay=1", "password", "a b",
         "talvoren://connect/1?PASSWORD=***&relay=1"},
        {"repeated, the later wins", "talvoren://connect/1?password=a b&password=c d", "password", "c d",
         "talvoren://connect/1?password=***&password=***"},
        {"an empty value", "talvoren://connect/1?password=&relay=1", "password", "", "talvoren://connect/1?password=&relay=1"},
        {"several, between other parameters", "talvoren://connect/1?password=a b&relay=1&connToken=t k&password=c%26d e",
         "password", "c&d e", "talvoren://connect/1?password=***&relay=1&connToken=***&password=***"},
        // The word as a value is no secret; a secret after it still is.
        {"the word as a value", "talvoren://connect/1?user=password&note=password=x y&password=z w", "password", "z w",
         "talvoren://connect/1?user=password&note=password=x y&password=***"},
        {"the word as a value only", "talvoren://connect/1?user=password&relay=1", "password", nullptr,
         "talvoren://connect/1?user=password&relay=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop keeps the last value whose name equals key, so a repeated parameter yields its
        // later value, as the "repeated" row expects.
        const auto link = UriLink::parse(QString::fromUtf8(c.link));
        ASSERT_TRUE(link.has_value());
        std::optional<QString> secret;
        for (const auto& [k, v] : link->query) {
            if (k == QLatin1String(c.key)) {
                secret = v;
            }
        }
        // An absent secret must match a null row. The word "password" used only as a value does
        // not count as a parameter.
        EXPECT_EQ(secret, c.secret ? std::optional(QString::fromUtf8(c.secret)) : std::nullopt);
        const QString logged = redactSecrets(QString::fromUtf8(c.link));
        EXPECT_EQ(logged, QString::fromUtf8(c.logged));
        // Besides matching the expected text, the decoded secret must not appear anywhere in the
        // log. An empty secret is skipped because an empty text is contained in any text.
        if (secret && !secret->isEmpty()) {
            EXPECT_FALSE(logged.contains(*secret)) << logged.toStdString();
        }
    }
}
