/*
 * Checks the telecine pattern functions on plain entry lists, without a dialog or a video. Make
 * turns a text of '0', '1' and '2' into entries, the function under test changes or reads them,
 * and Flags and Types turn the result back into something easy to compare. Most tests are tables
 * of cases whose scoped trace names the failing row. Together they fix how patterns are filled,
 * continued, checked and walked, and how types and rates are chosen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/frames/TelecinePattern.h"

namespace {

// Entries as text: "0", "1" or "2" (copy) per position.
std::string Flags(const TProcess24fpsData& data) {
    std::string s;
    for (int32_t p = 0; p < data.Count(); ++p)
        s += data.Entry(p).Repeat ? '2' : data.Entry(p).Marked ? '1' : '0';
    return s;
}

std::vector<int> Types(const TProcess24fpsData& data) {
    std::vector<int> t;
    for (int32_t p = 0; p < data.Count(); ++p) t.push_back(data.Entry(p).DeinterlaceType);
    return t;
}

// A '2' sets both the output mark and the repeat flag, since a copy is an output as well. The
// default type 5 shows in the results wherever a pattern left the type alone.
TProcess24fpsData Make(const std::string& flags, uint8_t type = 5) {
    TProcess24fpsData data;
    data.SetCount(static_cast<int32_t>(flags.size()));
    for (int32_t p = 0; p < data.Count(); ++p)
        data.Entry(p) = {static_cast<uint8_t>(flags[static_cast<size_t>(p)] != '0'), type,
                         static_cast<uint8_t>(flags[static_cast<size_t>(p)] == '2')};
    return data;
}

TEST(TelecinePattern, PatternLanguage) {
    struct Case {
        const char* pattern;
        int32_t from;
        const char* flags;  // after the fill, from "00000000" with every type 5
        std::vector<int> types;
        // The number of positions written, which is less than the rest of the list when the text
        // ends in a lone lead letter: that stops the fill instead of starting the text again.
        // "0D1M" from 2 writes positions 2 and 3 and returns 2.
        int32_t written;
    };
    // A digit sets the flag and the letters after it the type, in either case: E is 2, ME 3 and AE
    // 4; O is 6, MO 7 and AO 8. D is 9, and both MD and AD give 10. Digits without a letter keep
    // the type that was there.
    const Case cases[] = {
        {"10010", 0, "10010100", {5, 5, 5, 5, 5, 5, 5, 5}, 8},
        {"1D0", 0, "10101010", {9, 5, 9, 5, 9, 5, 9, 5}, 8},
        {"1n0e2o0d1f", 3, "00010201", {5, 5, 5, 0, 2, 6, 9, 14}, 5},
        {"1MD0ME2MO1MF", 0, "10211021", {10, 3, 7, 15, 10, 3, 7, 15}, 8},
        {"1ad0AE2aO1aF", 0, "10211021", {10, 4, 8, 16, 10, 4, 8, 16}, 8},
        // A lead letter before something else is a code on its own; X is the next step and
        // leaves the flags.
        {"1AX0", 0, "10010010", {5, 5, 5, 5, 5, 5, 5, 5}, 8},
        {"1A", 0, "10000000", {5, 5, 5, 5, 5, 5, 5, 5}, 1},
        {"0D1M", 2, "00010000", {5, 5, 9, 5, 5, 5, 5, 5}, 2},
        {"", 0, "00000000", {5, 5, 5, 5, 5, 5, 5, 5}, 0},
        {"1", 8, "00000000", {5, 5, 5, 5, 5, 5, 5, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TProcess24fpsData data = Make("00000000");
        EXPECT_EQ(telecine::FillPattern(data, c.from, c.pattern), c.written);
        EXPECT_EQ(Flags(data), c.flags);
        EXPECT_EQ(Types(data), c.types);
    }
    TProcess24fpsData copies = Make("2222");
    telecine::FillPattern(copies, 0, "1x");
    // '1' turns a copy into a plain output, while 'x' leaves the copy as it is.
    EXPECT_EQ(Flags(copies), "1212");
}

TEST(TelecinePattern, Insert32) {
    struct Case {
        const char* before;
        int32_t current;
        // The direction in which a running rhythm is shifted. After position 0 "0100101001" reads
        // 10010; previous continues it one step earlier as 00101, next one step later as 01001.
        // The entry at the current position is kept in that case, but is rewritten when the rhythm
        // restarts.
        bool previous;
        const char* after;
    };
    const Case cases[] = {
        // Two differences at best: restart at the current position with phase 0.
        {"0000000000", 0, false, "1001010010"},
        {"0000000000", 3, true, "0001001010"},
        // The five after position 0 are phase 0 exactly: continue from position 1 shifted.
        {"0100101001", 0, true, "0001010010"},
        {"0100101001", 0, false, "0010010100"},
        // One difference still continues; copies are cleared.
        {"2100111002", 0, true, "2001010010"},
        // Near the end fewer than five positions are compared.
        {"000000010", 6, false, "000000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " at " << c.current << " "
                                        << (c.previous ? "previous" : "next"));
        TProcess24fpsData data = Make(c.before);
        telecine::Insert32(data, c.current, c.previous);
        EXPECT_EQ(Flags(data), c.after);
    }
}

TEST(TelecinePattern, CheckFindsFirstBrokenPosition) {
    // Outputs at 0, 3, 5 and 8 and again at 10: gaps of 3 and 2 in turn, four outputs in ten
    // positions.
    std::string ten = "1001010010";
    struct Case {
        std::string flags;
        // Output frames per source frame. With two positions per frame, 0.8 means an output every
        // 2.5 positions on average, 1.0 every second position and 2.0 every position. The result
        // is -1 when nothing is broken, and zeros before the first output do not count as an
        // error.
        long double ratio;
        int32_t error;
    };
    const Case cases[] = {
        {ten + ten + ten, 0.8L, -1}, {"0000" + ten + ten, 0.8L, -1},
        {"1111111111", 0.8L, 2},     {"1000000000", 0.8L, 8},
        {"11111111", 2.0L, -1},      {"1010101010", 1.0L, -1},
        {"1000000000001", 0.4L, -1}, {"", 0.8L, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(telecine::CheckSync(Make(c.flags), c.ratio), c.error);
    }
}

TEST(TelecinePattern, StepTablesStayInsideTheirFamilies) {
    // Ctrl+Down cycles through the variants of one family and back to the start.
    const std::vector<std::vector<int>> families = {
        {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10}, {11, 12}, {13, 14, 15, 16}};
    for (const auto& family : families) {
        SCOPED_TRACE(family.front());
        uint8_t t = static_cast<uint8_t>(family.front());
        // Runs up to and including the family's size, so the last step has to wrap: for {9, 10} it
        // goes to 10 and then back to 9. Each step is also undone with the previous table.
        for (size_t i = 1; i <= family.size(); ++i) {
            t = telecine::StepType(telecine::kNextVariant, t);
            EXPECT_EQ(t, family[i % family.size()]);
            EXPECT_EQ(telecine::StepType(telecine::kPreviousVariant, t),
                      family[(i - 1) % family.size()]);
        }
    }
    struct Case {
        uint8_t type;
        uint8_t previous, next;
    };
    // A family step lands on the first type of the neighbouring family, whatever the variant: 7
    // goes back to 1 and on to 9. Types 17 and 255 belong to no family and go to 0 like 16 does.
    const Case cases[] = {{0, 9, 1},  {1, 0, 5},  {7, 1, 9},  {10, 5, 0},
                          {16, 0, 0}, {17, 0, 0}, {255, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(telecine::StepType(telecine::kPreviousFamily, c.type), c.previous);
        EXPECT_EQ(telecine::StepType(telecine::kNextFamily, c.type), c.next);
    }
}

TEST(TelecinePattern, OutputWalks) {
    // The outputs are at 0, 2, 5, 6 and 8, with copies at 0 and 6.
    const TProcess24fpsData data = Make("2010012010");
    EXPECT_EQ(telecine::OutputCount(data), 5);
    // Counts the outputs before the position and not the one on it: those at 0 and 2.
    EXPECT_EQ(telecine::OutputIndexBefore(data, 5), 2);
    EXPECT_EQ(telecine::OutputPosition(data, 0), 0);
    EXPECT_EQ(telecine::OutputPosition(data, 3), 6);
    // An index past the end gives the last output; only a list with no output gives -1.
    EXPECT_EQ(telecine::OutputPosition(data, 40), 8);
    EXPECT_EQ(telecine::OutputPosition(Make("000"), 0), -1);
    // A copy shows the nearest earlier plain output; at the first output it shows itself.
    EXPECT_EQ(telecine::PicturePosition(data, 0), 0);
    EXPECT_EQ(telecine::PicturePosition(data, 6), 5);
    EXPECT_EQ(telecine::PicturePosition(data, 5), 5);
    struct Case {
        int32_t from;
        int direction, nth;
        int32_t to;
    };
    // When there are too few outputs in that direction, the walk ends at the edge of the list:
    // from 8 forward at the last position 9, and from 2 back by three at 0.
    const Case cases[] = {{0, 1, 1, 2}, {0, 1, 2, 5}, {8, 1, 1, 9}, {5, -1, 2, 0}, {2, -1, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.direction << "x" << c.nth);
        EXPECT_EQ(telecine::StepToOutput(data, c.from, c.direction, c.nth), c.to);
    }
}

TEST(TelecinePattern, RatesAndTexts) {
    struct Case {
        int32_t r1, r2;
        long double source;
        const char* text;
    };
    // The text is source * r1 / r2 with one decimal, and a zero decimal is dropped: 29.97 * 4 / 5
    // = 23.976 becomes "24 fps", and 23.976 * 2 / 5 = 9.59 becomes "9.6 fps".
    const Case cases[] = {{4, 5, 29.97L, "24 fps"},
                          {4, 5, 25.0L, "20 fps"},
                          {2, 1, 29.85L, "59.7 fps"},
                          {1, 2, 30.0L, "15 fps"},
                          {2, 5, 23.976L, "9.6 fps"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(telecine::TargetRateText(c.r1, c.r2, c.source), c.text);
    }
    int32_t a = 0, b = 0;
    // Indexed by telecine type: the first three keep four of five frames, type 3 keeps the source
    // rate, and the last two double it.
    const int expected[6][2] = {{4, 5}, {4, 5}, {4, 5}, {1, 1}, {2, 1}, {2, 1}};
    for (int type = 0; type < 6; ++type) {
        telecine::TelecineTypeRate(type, a, b);
        EXPECT_EQ(a, expected[type][0]) << type;
        EXPECT_EQ(b, expected[type][1]) << type;
    }
}

}  // namespace
