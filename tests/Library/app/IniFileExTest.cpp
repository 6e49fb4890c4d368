/*
 * Checks what the extended ini class adds when reading: quotes around values are removed, and
 * binary data is kept as hex text. Both tests work on ini text held in memory and read back
 * through the public calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Library/app/IniFileEx.h"

namespace {

// One quote is taken from each end only when both ends have one, so "start" and "end" keep theirs.
// A value that is a single quote character counts as both ends and becomes empty.
TEST(TMemIniFileExTest, QuotesAroundValuesAreRemoved) {
    TMemIniFileEx ini("");
    ini.SetText(
        "[S]\nboth=\"a b\"\nstart=\"a\nend=a\"\none=\"\ntwo=\"\"\ninner=a\"b\"c\nnum=\"42\"\n"
        "flag=\"1\"\n");
    struct Case {
        const char* key;
        const char* expected;
    };
    for (const Case& c : {Case{"both", "a b"}, Case{"start", "\"a"}, Case{"end", "a\""},
                          Case{"one", ""}, Case{"two", ""}, Case{"inner", "a\"b\"c"},
                          Case{"missing", "def"}}) {  // the default is stripped too
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.expected, ini.ReadString("S", c.key, "\"def\""));
    }
    // The typed reads see the value without its quotes.
    EXPECT_EQ(42, ini.ReadInteger("S", "num", 0));
    EXPECT_TRUE(ini.ReadBool("S", "flag", false));
}

TEST(TMemIniFileExTest, BinaryDataAsHexPairs) {
    TMemIniFileEx ini("");
    const uint8_t bytes[] = {0, 171, 255};
    // Each byte becomes two upper-case digits without separators, so 171 is written as AB.
    ini.WriteBinaryData("B", "data", bytes, 3);
    EXPECT_EQ("00ABFF", ini.ReadString("B", "data", ""));

    ini.WriteString("B", "mixed", "00ABFFZZ01");
    ini.WriteString("B", "lower", "0aff");
    ini.WriteString("B", "odd", "0A1");
    ini.WriteString("B", "single", "0");
    struct Case {
        const char* key;
        int32_t bufSize;
        int32_t stored;
        const char* bytes;  // what the buffer of 8 x 0x55 holds afterwards, in hex
    };
    // Reading goes pair by pair and stops at the first pair that is not hex, at a lone last digit
    // or when the buffer is full. "00ABFFZZ01" gives 3 bytes, since nothing after ZZ is read.
    for (const Case& c :
         {Case{"mixed", 8, 3, "00ABFF5555555555"}, Case{"mixed", 2, 2, "00AB555555555555"},
          Case{"lower", 8, 2, "0AFF555555555555"}, Case{"odd", 8, 1, "0A55555555555555"},
          Case{"single", 8, 0, "5555555555555555"}, Case{"missing", 8, 0, "5555555555555555"}}) {
        SCOPED_TRACE(std::string(c.key) + " size " + std::to_string(c.bufSize));
        uint8_t buffer[8];
        // The fill pattern makes it visible that bytes past the returned count are not touched.
        std::memset(buffer, 0x55, sizeof buffer);
        EXPECT_EQ(c.stored, ini.ReadBinaryData("B", c.key, buffer, c.bufSize));
        std::string hex;
        char two[3];
        for (const uint8_t b : buffer) {
            std::snprintf(two, sizeof two, "%02X", b);
            hex += two;
        }
        EXPECT_EQ(c.bytes, hex);
    }
}

}  // namespace
