// Message lines before display: star and note markers by font size, variables in decimal and
// full-width digits, escaped percent signs, unclosed markers, and double-byte characters whose
// trail byte looks like '\' or '%'-adjacent text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/adv/AdvTextLines.h"

namespace kivo::game {
namespace {

// Code page 932 bytes used below.
const std::string kStar = "\x81\x9A";
const std::string kNote = "\x81\xF4";
const std::string kSo = "\x83\x5C";  // a katakana whose trail byte is '\'
const std::string kWide12 = "\x82\x50\x82\x51";
const std::string kWideMinus = "\x81\x7C";

TEST(AdvTextLinesTest, LinesAsDrawn) {
    const std::map<uint32_t, int32_t> variables = {{0x30000010, 12}, {0x10, -5}, {0xABC, 0}};
    const struct {
        const char* name;
        std::string in;
        uint32_t fontSize;
        uint32_t digitStyle;
        std::string out;
    } cases[] = {
        {"plain", "hello", 0, 0, "hello"},
        {"star and note, size 0", "a" + kStar + "b" + kNote, 0, 0, "a\x01" "b\x04"},
        {"star and note, size 2", kStar + kNote, 2, 0, "\x03\x06"},
        {"unknown size draws size 0", kStar, 7, 0, "\x01"},
        {"variable", "n=%30000010%.", 0, 0, "n=12."},
        {"lower-case hex, negative", "%10%/%abc%", 0, 0, "-5/0"},
        {"full-width digits", "%30000010%", 0, 1, kWide12},
        {"full-width minus", "%10%", 0, 1, kWideMinus + "\x82\x54"},
        {"missing variable prints 0", "[%99%]", 0, 0, "[0]"},
        {"escaped percent", "100\\% sure", 0, 0, "100% sure"},
        {"unclosed marker kept", "50% off", 0, 0, "50% off"},
        {"trail byte backslash is no escape", kSo + "%10%", 0, 0, kSo + "-5"},
        {"two markers in a row", "%10%%10%", 0, 0, "-5-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextLineContext context;
        context.fontSize = c.fontSize;
        context.digitStyle = c.digitStyle;
        context.readVariable = [&](uint32_t word, int32_t& value) {
            const auto it = variables.find(word);
            if (it == variables.end()) return false;
            value = it->second;
            return true;
        };
        std::vector<std::string> lines = {c.in, "second " + kStar};
        PrepareTextLines(lines, context);
        EXPECT_EQ(lines[0], c.out);
        EXPECT_EQ(lines[1], "second " + std::string(1, static_cast<char>(1 + (c.fontSize <= 2 ? c.fontSize : 0))));
    }
}

}  // namespace
}  // namespace kivo::game
