/*
 * Checks the user data section of a video stream byte by byte, and the writer of nested, named
 * items that can follow it. BuildVideoUserData turns settings into a start code, a short header,
 * tagged items and a closing zero, or into nothing when no setting calls for a section. The tests
 * begin with plain MPEG-1 settings and change what they need.
 */
#include "Library/video/UserData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Equal average and maximum rates make this the baseline that yields no section.
TVideoUserDataSettings Mpeg1Cbr() {
    TVideoUserDataSettings s;
    s.AvgBitRate = s.MaxBitRate = 1150000;
    return s;
}

TEST(VideoUserDataTest, NoSectionForPlainMPEG1ConstantRate) {
    EXPECT_TRUE(BuildVideoUserData(Mpeg1Cbr()).empty());
}

TEST(VideoUserDataTest, VariableRateMPEG1CarriesTheMaximumRate) {
    TVideoUserDataSettings s = Mpeg1Cbr();
    s.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    s.MaxBitRate = 3000000;
    // 18,112 = 3,000,000 mod 32,768 and 91 = 3,000,000 >> 15, each followed by a marker bit.
    const uint32_t field = (18112u << 17) | (1u << 16) | (91u << 1) | 1u;
    const std::vector<uint8_t> expect = {
        0x00, 0x00, 0x01, 0xB2, 0x00, 0x87, 0x71,
        static_cast<uint8_t>(field >> 24), static_cast<uint8_t>(field >> 16),
        static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field), 0x00};
    EXPECT_EQ(BuildVideoUserData(s), expect);
}

TEST(VideoUserDataTest, MPEG2ConstantRateCarriesBothRates) {
    TVideoUserDataSettings s;
    s.MPEG2 = true;
    s.AvgBitRate = s.MaxBitRate = 6000000;
    const auto out = BuildVideoUserData(s);
    ASSERT_EQ(out.size(), 6u + 5 + 5 + 1);
    EXPECT_EQ(out[6], 0x71);
    EXPECT_EQ(out[11], 0x72);
    // Offsets of the rate bytes, one past the tags at 6 and 11. The low 15 bits of the rate come
    // first: 6,000,000 is 183 * 32,768 + 3,456.
    for (int item : {7, 12}) {
        const uint32_t bits = (uint32_t{out[item]} << 24) | (out[item + 1] << 16) |
                              (out[item + 2] << 8) | out[item + 3];
        const uint32_t rate = ((bits >> 17) & 0x7FFF) | (((bits >> 1) & 0x7FFF) << 15);
        EXPECT_EQ(rate, 6000000u);
        EXPECT_EQ(bits & 0x10001u, 0x10001u);
    }
    EXPECT_EQ(out.back(), 0x00);
}

TEST(VideoUserDataTest, ExtendedDCBlockFollowsTheComment) {
    TVideoUserDataSettings s = Mpeg1Cbr();
    s.DCPrecision = 2;
    s.Comment = "hello";
    const auto out = BuildVideoUserData(s);
    std::vector<uint8_t> expect = {0x00, 0x00, 0x01, 0xB2, 0x00, 0x87, 0x81, 0x00, 0x05};
    for (char ch : std::string("hello")) expect.push_back(static_cast<uint8_t>(ch));
    expect.push_back(0x00);
    // The zero bytes are appended singly because a literal converted to a string would end at the
    // first one. Size 28 hex is 40: 24 bytes for the precision item and 16 for the end item,
    // without the opening head.
    const std::string block = std::string("VDRNEXS") + '\0' + "00000028" + "IDCPREC" + '\0' +
                              "00000008" + "00000002" + "VDRNEXE" + '\0' + "00000000";
    ASSERT_EQ(block.size(), 56u);
    for (uint8_t b : Bytes(block)) expect.push_back(b);
    EXPECT_EQ(out, expect);
}

TEST(VideoUserDataTest, CommentsNeverEmulateStartCodesOrOverflow) {
    TVideoUserDataSettings s = Mpeg1Cbr();
    // The explicit length keeps the embedded zeros, and the split literal stops the hex escape
    // from swallowing the b.
    s.Comment = std::string("a\0\0\x01" "b", 5);
    bool cut = true;
    auto out = BuildVideoUserData(s, &cut);
    EXPECT_FALSE(cut);
    // Starts at 3 to pass over the section's own start code.
    for (size_t i = 3; i + 2 < out.size(); ++i) {
        EXPECT_FALSE(out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 1) << "at " << i;
    }

    // 70,000 bytes of two-byte characters: cut below 65,536 on a character boundary.
    s.Comment.clear();
    for (int i = 0; i < 35000; ++i) s.Comment += "\xc3\xa9";
    out = BuildVideoUserData(s, &cut);
    EXPECT_TRUE(cut);
    const size_t length = (size_t{out[7]} << 8) | out[8];
    // 65,535 is odd, so 32,767 whole characters fit.
    EXPECT_EQ(length, 65534u);
    EXPECT_EQ(out.size(), 9 + length + 1);
    EXPECT_EQ(out.back(), 0x00);
}

TEST(UserDataStreamWriterTest, NestedItemsCountTheirHeads) {
    TMPEGVideoEncoder_UserDataStreamWriter w;
    w.BeginItem("OUTER01");
    w.BeginItem("INNER01");
    w.WriteData("abc", 3);
    w.EndItem();
    w.WriteIntegerItem("VALUE01", -1);
    w.EndItem();
    EXPECT_EQ(w.Depth(), 0);
    const std::string text(w.Data().begin(), w.Data().end());
    // An item's size excludes its own 16-byte head but includes the heads of items inside it: 43,
    // or 2B hex, for the outer one.
    EXPECT_EQ(text.substr(8, 8), IntToHex8(16 + 3 + 16 + 8));
    EXPECT_EQ(text.substr(16 + 8, 8), "00000003");
    EXPECT_EQ(text.substr(16 + 19 + 16, 8), "FFFFFFFF");
    EXPECT_EQ(IntToHex8(0x2A), "0000002A");
}

}  // namespace
