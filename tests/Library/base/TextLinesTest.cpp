// Message text split at "\r\n", "\r" and "\n".
#include "Library/base/TextLines.h"

#include <gtest/gtest.h>

TEST(TextLinesTest, SplitsAtEveryKindOfBreak) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        Lines lines;
    } const cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},  // "\n\r" is two breaks, unlike "\r\n"
        {"a\r\rb", {"a", "", "b"}},
        {"a\r\n", {"a"}},
        {"\rb", {"", "b"}},
        {"a\r\n\r\n", {"a", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(SplitLines(c.text), c.lines);
    }
}
