/*
 * Checks the forced-picture list: reading its comma-separated text lines into entries, writing
 * them back, normalising an entry and summing up the bit rates. Most tests go through Load, which
 * starts from an empty list, and then inspect entries by index, which works because a completed
 * load sorts them by frame number. Bad values fall into two groups: most are passed over or
 * replaced, while a bad minimum bit rate raises EConvertError. The file test adds that a failed
 * load from disk keeps the earlier list.
 */
#include "Library/job/ForceIPict.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/vcl/SysUtils.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

using Item = TMPEGEncodeJob_Source_Video_ForceIPictItem;
using List = TMPEGEncodeJob_Source_Video_ForceIPict;

// Lets EConvertError through, so it suits only text that loads; the test of partial loads keeps
// its own list, because this one would be lost with the exception.
List Load(std::string_view text) {
    List list;
    list.LoadFromText(text);
    return list;
}

TEST(ForceIPictText, LinesLoadAsTheirEntries) {
    struct Case {
        const char* line;
        int count;  // entries kept
        bool force;
        TMPEGVideoEncoder_PictType type;
        int32_t bitRate;
        TMPEGVideoEncoder_RateControlMode rateType;
    };
    constexpr auto I = MPEGVideoEncoder_PictType_I;
    constexpr auto P = MPEGVideoEncoder_PictType_P;
    constexpr auto B = MPEGVideoEncoder_PictType_B;
    constexpr auto CBR = MPEGVideoEncoder_RateControlMode_CBR;
    constexpr auto CQ = MPEGVideoEncoder_RateControlMode_CQ;
    const Case cases[] = {
        {"300", 1, true, I, 0, CBR},
        {"300,P", 1, true, P, 0, CBR},
        {"300 b", 1, true, B, 0, CBR},
        {"300,,", 0, false, I, 0, CBR},
        {"-3,I", 0, false, I, 0, CBR},
        {"x,I", 0, false, I, 0, CBR},
        {"300,,2000", 1, false, I, 2000000, CBR},
        {"300,,%70", 1, false, I, 70, CQ},
        {"300,,-1", 0, false, I, 0, CBR},
        {"300,PictType=p", 1, true, P, 0, CBR},
        {"300,,bitrate=cq:55", 1, false, I, 55, CQ},
        {"300,,BitRate=VBR:55", 0, false, I, 0, CBR},
        {"300,,BitRate=55", 0, false, I, 0, CBR},
        // kbit/s whose bit/s form leaves 32 bits is not a number.
        {"300,,3000000", 0, false, I, 0, CBR},
        {"300,,BitRate=CBR:3000000", 0, false, I, 0, CBR},
        {"300,,\"BitRate=CBR:800\"", 1, false, I, 800000, CBR},
        {"300,I,Unknown=5,NoEquals", 1, true, I, 0, CBR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const List list = Load(c.line);
        ASSERT_EQ(list.Count(), c.count);
        if (c.count == 0) continue;
        const Item& item = list.Items(0);
        EXPECT_EQ(item.FrameNumber, 300);
        EXPECT_EQ(item.ForcePictType, c.force);
        if (c.force) {
            EXPECT_EQ(item.PictType, c.type);
        }
        EXPECT_EQ(item.BitRate, c.bitRate);
        EXPECT_EQ(item.BitRateType, c.rateType);
    }
}

TEST(ForceIPictText, CbrLineWithMinimumRoundTrips) {
    // Already written the way the saver writes it, so saving must give back the same characters.
    // Both rates are in kbit/s here and in bit/s in the entry, 500 becoming 500000.
    const char* line = "120,I,BitRate=CBR:2000,MinBitRate=500";
    const List list = Load(line);
    ASSERT_EQ(list.Count(), 1);
    const Item& item = list.Items(0);
    EXPECT_EQ(item.FrameNumber, 120);
    EXPECT_TRUE(item.ForcePictType);
    EXPECT_EQ(item.PictType, MPEGVideoEncoder_PictType_I);
    EXPECT_EQ(item.BitRate, 2000000);
    EXPECT_EQ(item.BitRateType, MPEGVideoEncoder_RateControlMode_CBR);
    EXPECT_TRUE(item.ForceMinBitRate);
    EXPECT_EQ(item.MinBitRate, 500000);
    EXPECT_EQ(list.SaveToText(), std::string(line) + "\r\n");
}

TEST(ForceIPictText, EveryFieldRoundTripsAndListIsSorted) {
    Item a;
    a.FrameNumber = 900;
    a.ForcePictType = false;
    a.BitRate = 40;
    a.BitRateType = MPEGVideoEncoder_RateControlMode_CQ;
    a.ForceQualityPB = true;
    a.Quality_P = 0.1;
    // Fourteen significant digits: the text has to carry enough of them for the exact comparison
    // below to hold.
    a.Quality_B = 1234.5678901234;
    a.ForceMinBitRate = true;
    a.MinBitRate = 300000;
    a.FrameQuality = 2.5;
    a.NewGroup = true;
    a.IPStillImage = true;
    a.ForceQuantizeMatrix = true;
    for (int i = 0; i < 64; ++i) {
        // Gives 1 to 253 here and 255 down to 192 below, so all values fit a byte and a swapped
        // matrix or a shifted entry would show.
        a.QuantizeMatrix_Intra[i] = static_cast<uint8_t>(i * 4 + 1);
        a.QuantizeMatrix_NonIntra[i] = static_cast<uint8_t>(255 - i);
    }
    a.ForceMotionSearchType = true;
    a.MotionSearchType = MPEGVideoEncoder_MotionSearchSpeed_Slow;
    a.ForceVBRRelativeQuality = true;
    a.VBRRelativeQuality = MPEGVideoEncoder_VBRRelativeQuality_High;
    Item b;
    b.FrameNumber = 10;
    b.PictType = MPEGVideoEncoder_PictType_B;
    List list;
    list.Add() = a;
    list.Add() = b;

    const List loaded = Load(list.SaveToText());
    ASSERT_EQ(loaded.Count(), 2);
    // Added second but found first, because loading sorts frame 10 before frame 900.
    EXPECT_EQ(loaded.Items(0), b);
    EXPECT_EQ(loaded.Items(1), a);
}

TEST(ForceIPictText, LaterLineForSameFrameReplacesEarlier) {
    // The second line for frame 50 replaces the first instead of adding to it, and the line ends
    // deliberately mix CR LF with a bare LF.
    const List list = Load("50,P\r\n20,I\n50,B,NewGroup=1\r\n");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).FrameNumber, 20);
    EXPECT_EQ(list.Items(1).FrameNumber, 50);
    EXPECT_EQ(list.Items(1).PictType, MPEGVideoEncoder_PictType_B);
    EXPECT_TRUE(list.Items(1).NewGroup);
}

TEST(ForceIPictText, MalformedValuesAreSkipped) {
    // 128 hex digits make one matrix of 64 bytes; the property needs two of them, joined by a
    // colon.
    const std::string good(128, 'A');
    const std::string badPair = "ZZ" + std::string(126, '0');
    struct Case {
        std::string line;
        double frameQuality;
        bool forceMatrix;
        uint8_t intra0;
        bool forcePB;
        // Zero means that no search type is forced.
        int motion;
    };
    // A missing or short second matrix drops the whole property, but an unreadable pair only turns
    // that entry into 16 and keeps the rest. An unknown search type is not dropped either: "zz"
    // and 99 both force type 2, while 5 is kept.
    const Case cases[] = {
        {"7,I,FrameQuality=abc", 0, false, 0, false, 0},
        {"7,I,FrameQuality=1.25", 1.25, false, 0, false, 0},
        {"7,I,QuantizeMatrix=" + good, 0, false, 0, false, 0},
        {"7,I,QuantizeMatrix=" + good + ":" + good.substr(1), 0, false, 0, false, 0},
        {"7,I,QuantizeMatrix=" + badPair + ":" + good, 0, true, 16, false, 0},
        {"7,I,Quality_PB=1:x", 0, false, 0, false, 0},
        {"7,I,Quality_PB=1:2", 0, false, 0, true, 0},
        {"7,I,MotionSearchType=zz", 0, false, 0, false, 2},
        {"7,I,MotionSearchType=99", 0, false, 0, false, 2},
        {"7,I,MotionSearchType=5", 0, false, 0, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const List list = Load(c.line);
        ASSERT_EQ(list.Count(), 1);
        const Item& item = list.Items(0);
        EXPECT_EQ(item.FrameQuality, c.frameQuality);
        EXPECT_EQ(item.ForceQuantizeMatrix, c.forceMatrix);
        EXPECT_EQ(item.QuantizeMatrix_Intra[0], c.intra0);
        EXPECT_EQ(item.ForceQualityPB, c.forcePB);
        EXPECT_EQ(item.ForceMotionSearchType, c.motion != 0);
        if (c.motion != 0) {
            EXPECT_EQ(item.MotionSearchType, c.motion);
        }
    }
}

// The comma always separates fields, so "1,5" is a quality of 1 followed by a bare rate of 5
// kbit/s, stored as 5000.
TEST(ForceIPictText, CommaDecimalSplitsIntoTwoFields) {
    const List list = Load("10,I,FrameQuality=1,5");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).FrameQuality, 1.0);
    EXPECT_EQ(list.Items(0).BitRate, 5000);
    EXPECT_EQ(list.Items(0).BitRateType, MPEGVideoEncoder_RateControlMode_CBR);
}

TEST(ForceIPictText, BadMinimumStopsLoadKeepingEarlierEntries) {
    // A word, a fraction, and a whole number too large once scaled: 2500000 kbit/s is 2500000000
    // bit/s, above the 32-bit limit of 2147483647.
    for (const char* bad : {"fast", "2500000", "1.5"}) {
        SCOPED_TRACE(bad);
        List list;
        // The bad value sits on the third line. The two entries before it stay, its own entry is
        // not added, and the line for frame 1 is never reached.
        const std::string text = std::string("9,I\r\n3,P\r\n5,I,BitRate=CBR:900,MinBitRate=") +
                                 bad + "\r\n1,B\r\n";
        try {
            list.LoadFromText(text);
            ADD_FAILURE() << "load succeeded";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not integer.");
        }
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Items(0).FrameNumber, 9);  // unsorted: the load stopped before sorting
        EXPECT_EQ(list.Items(1).FrameNumber, 3);
    }
}

TEST(ForceIPictFile, FailedLoadLeavesListAndFilesIgnoreCommaLocale) {
    TempFolder folder;
    List list;
    Item& item = list.Add();
    item.FrameNumber = 42;
    item.ForcePictType = false;
    item.FrameQuality = 1.5;
    item.BitRate = 33;
    item.BitRateType = MPEGVideoEncoder_RateControlMode_CQ;
    item.ForceQualityPB = true;
    item.Quality_P = 0.75;
    item.Quality_B = 2.25;

    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
    // Saving and loading both run while the locale writes decimals with a comma, which this format
    // would read as a field separator.
    const std::string path = folder.File("pictures \xC3\xA4.txt");
    list.SaveToTextFile(path);
    List loaded;
    loaded.LoadFromTextFile(path);
    // Put back before the checks, so that a failing one cannot leave the German locale to later
    // tests.
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_EQ(ReadWholeFile(path),
              "42,,BitRate=CQ:33,Quality_PB=0.75:2.25,FrameQuality=1.5\r\n");
    EXPECT_EQ(loaded, list);

    // The first line is valid and the second fails. Unlike LoadFromText, which keeps entries read
    // before the error, the file load must leave the old list whole.
    WriteWholeFile(path, "1,I\r\n2,I,MinBitRate=x\r\n");
    EXPECT_THROW(loaded.LoadFromTextFile(path), EConvertError);
    EXPECT_EQ(loaded, list);
    EXPECT_THROW(loaded.LoadFromTextFile(folder.File("missing.txt")), EFOpenError);
    EXPECT_EQ(loaded, list);
}

TEST(ForceIPictItem, NormalizeByPictureType) {
    struct Case {
        const char* name;
        bool force;
        TMPEGVideoEncoder_PictType type;
        TMPEGVideoEncoder_RateControlMode rateType;
        bool result;
        bool stillImage;
        int32_t bitRate;
        bool qualityPB;
        bool minRate;
    };
    constexpr auto CBR = MPEGVideoEncoder_RateControlMode_CBR;
    constexpr auto CQ = MPEGVideoEncoder_RateControlMode_CQ;
    const Case cases[] = {
        {"not forced", false, MPEGVideoEncoder_PictType_I, CQ, false, false, 0, false, false},
        {"I with CQ", true, MPEGVideoEncoder_PictType_I, CQ, true, false, 5000, true, true},
        {"I with CBR", true, MPEGVideoEncoder_PictType_I, CBR, true, false, 5000, false, true},
        {"P", true, MPEGVideoEncoder_PictType_P, CQ, false, true, 0, false, false},
        {"B", true, MPEGVideoEncoder_PictType_B, CBR, false, true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item item;
        item.ForcePictType = c.force;
        item.PictType = c.type;
        item.BitRateType = c.rateType;
        item.IPStillImage = true;
        item.BitRate = 5000;
        item.ForceQualityPB = true;
        item.ForceMinBitRate = true;
        item.ForceQuantizeMatrix = true;
        item.FrameQuality = -1;
        EXPECT_EQ(item.Normalize(), c.result);
        EXPECT_EQ(item.NewGroup, c.result);
        EXPECT_EQ(item.IPStillImage, c.stillImage);
        EXPECT_EQ(item.BitRate, c.bitRate);
        EXPECT_EQ(item.ForceQualityPB, c.qualityPB);
        EXPECT_EQ(item.ForceMinBitRate, c.minRate);
        EXPECT_EQ(item.ForceQuantizeMatrix, c.type == MPEGVideoEncoder_PictType_I && c.force);
        // A negative quality is brought up to zero in all cases.
        EXPECT_EQ(item.FrameQuality, 0);
    }
}

TEST(ForceIPict, BitRateStats) {
    struct Case {
        const char* name;
        const char* text;
        int32_t avg, max, min;
    };
    // Default 4000 kbit/s over 100 frames.
    const Case cases[] = {
        {"no CBR entries", "5,,%40", 4000000, 4000000, 4000000},
        {"half at 2000", "50,I,BitRate=CBR:2000", 3000000, 4000000, 2000000},
        {"from frame 0", "0,I,BitRate=CBR:2000", 2000000, 2000000, 2000000},
        {"capped at default", "0,I,BitRate=CBR:9000\r\n75,I,BitRate=CBR:1000", 3250000,
         4000000, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t avg = 0, max = 0, min = 0;
        Load(c.text).GetBitRateStats(4000000, 100, avg, max, min);
        // The average may be off by one from rounding; maximum and minimum have to be exact.
        EXPECT_NEAR(avg, c.avg, 1);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(min, c.min);
    }
}

}  // namespace
