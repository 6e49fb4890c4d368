/*
 * Pins down the 32-bit identifiers made from names: MakeStrID against fixed values, then
 * MakeFileID, which drops the folders, lowers the case and must agree with MakeStrID on what is
 * left.
 */
#include <gtest/gtest.h>

#include "engine/base/archive/FileNameHash.h"

TEST(FileNameHash, StringIdentifiers) {
    // The top byte is the sum of the bytes modulo 256: for "abc" 0x61 + 0x62 + 0x63 = 0x126 gives
    // 0x26. Null and empty text both give 0.
    const struct {
        const char* text;
        uint32_t id;
    } cases[] = {{"abc", 0x26616263},          {"a", 0x61000061}, {"ABC", 0xC6414243},
                 {"\xE3\x81\x82", 0xE6087313}, {"", 0},           {nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(MakeStrID(c.text), c.id);
    }
}

TEST(FileNameHash, FileIdentifiersTakeTheLowerCasedFileName) {
    for (const char* path : {"C:\\Data\\ABC", "abc", "sub/Abc", "x:ABC"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(MakeFileID(path), 0x26616263u);
    }
    // A separator at the very end does not start a new name, so "dir\" is kept with its separator.
    EXPECT_EQ(MakeFileID("c:\\dir\\"), MakeStrID("dir\\"));
    EXPECT_EQ(MakeFileID(nullptr), 0u);
    EXPECT_EQ(MakeFileID(""), 0u);
}

TEST(FileNameHash, DoubleByteCharactersAreNeitherSeparatorsNorLowered) {
    // 0x95 0x5C is one character whose second byte is '\'; 0x82 0x60 one whose second is 'A'.
    EXPECT_EQ(MakeFileID("dir\\\x95\x5C"
                         "A.txt"),
              MakeStrID("\x95\x5C"
                        "a.txt"));
    EXPECT_EQ(MakeFileID("\x82\x60"
                         "B"),
              MakeStrID("\x82\x60"
                        "b"));
}
