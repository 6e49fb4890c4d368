#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArgList.h"
#include "platform/win32/CommandLine.h"

using win32_test::Args;

namespace {

TEST(SplitCommandLineTest, WindowsRules) {
    struct Case {
        const char* text;
        Args expected;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead   trail  ", {"lead", "trail"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},  // quotes may start inside a word
        {"\"\"", {""}},            // empty quoted argument
        {"a \"\" b", {"a", "", "b"}},
        {"\\\\server\\share", {"\\\\server\\share"}},  // backslashes alone are literal
        {"a\\\\b\\c", {"a\\\\b\\c"}},
        {"\\\"a", {"\"a"}},             // \" is a literal quote
        {"\\\\\"a b\"", {"\\a b"}},     // \\" is one backslash, quote toggles
        {"\\\\\\\"a", {"\\\"a"}},       // \\\" is backslash and quote
        {"\"a\\\\\" b", {"a\\", "b"}},  // even run before a closing quote
        {"\"C:\\Program Files\\\"", {"C:\\Program Files\""}},  // odd run escapes the quote
        {"\"a\"\"b\"", {"a\"b"}},  // "" inside quotes is a literal quote
        {"\"unterminated arg", {"unterminated arg"}},
        {"-b 192 -nocrc \"in file.wav\" \"out.mp2\"",
         {"-b", "192", "-nocrc", "in file.wav", "out.mp2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, SplitCommandLine(c.text));
    }
}

TEST(QuoteCommandLineArgumentTest, QuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* arg;
        bool always;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", false, "plain"},
        {"plain", true, "\"plain\""},
        {"", false, "\"\""},
        {"a b", false, "\"a b\""},
        {"a\"b", false, "\"a\\\"b\""},
        {"dir\\", false, "dir\\"},              // no blank: left alone
        {"my dir\\", false, "\"my dir\\\\\""},  // trailing backslashes doubled before the quote
        {"a\\\"b", false, "\"a\\\\\\\"b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(c.expected, QuoteCommandLineArgument(c.arg, c.always));
    }
}

TEST(QuoteCommandLineArgumentTest, SplitterGivesEveryArgumentBack) {
    const Args hard = {
        "",
        "plain",
        "two words",
        "tab\there",
        "quote\"inside",
        "\"",
        "\"\"",
        "trailing\\",
        "trail\\\\",
        "\\\"",
        "\\\\\"x\\\\",
        "a b\\",
        "new\nline",
        "/home/user/My Music/take 1.wav",
        "$(touch x); rm -rf ~ `id` | &",
        "*?[]",
        "\xC3\xA9\xE2\x82\xAC",
    };
    for (const std::string& arg : hard) {
        SCOPED_TRACE(arg);
        for (const bool always : {false, true}) {
            EXPECT_EQ((Args{arg}), SplitCommandLine(QuoteCommandLineArgument(arg, always)));
            // Glued into a template with neighbours, as the outside-program lines are.
            EXPECT_EQ((Args{"-i", arg, "-o"}),
                      SplitCommandLine("-i " + QuoteCommandLineArgument(arg, always) + " -o"));
        }
    }
    EXPECT_EQ(hard, SplitCommandLine(JoinCommandLine(hard)));
}

}  // namespace
