// Settings texts: summary, macros, wizard texts, record times, target media and category order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Library/config/MPEGConfigTexts.h"
#include "tests/Library/config/ConfigTestUtil.h"

using config_test::CeilF;

namespace {

// Turns the output parameter into a return value, so that an expansion can stand directly inside
// an expectation.
std::string Expand(const TMPEGConfig& c, const std::string& text) {
    AnsiString out;
    ExpandTemplateMacros(c, text, out);
    return out;
}

// Formats one number for an expected text, so the rounding of the printed digits need not be
// worked out by hand. A result of 64 characters or more would be cut off.
std::string Printf(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// trunc(capacity x 0.98 / (max(1000, b) / 8)) seconds, in whole minutes rounded down to 5.
int32_t Minutes(int64_t capacity, int64_t bitRate) {
    // The lower bound of 1000 bit/s keeps a rate of 0 from dividing by zero; such a rate counts as
    // 125 bytes per second.
    const int32_t seconds = static_cast<int32_t>(
        std::trunc(capacity * 0.98 / (std::max<int64_t>(1000, bitRate) / 8.0)));
    // For example, 2879 seconds are 47 whole minutes; 47 % 5 is 2, so the result is 45.
    return seconds / 60 - (seconds / 60) % 5;
}

}  // namespace

// One settings object is changed step by step, so later expected texts depend on earlier steps:
// the last one says MPEG-2 because of a change made before the second summary.
TEST(MPEGConfigTextsTest, SummaryOfFreshAndOtherSettings) {
    TMPEGConfig c;
    AnsiString s;
    c.GetConfigSummary(s);
    EXPECT_EQ(s, "MPEG-1 352x240 29.97fps CBR 1150 kbps,  Layer-2 44100Hz 192 kbps");

    // A name moves the technical summary into brackets behind it, and macros in the name are
    // expanded: $$DVD_NTSC becomes DVD NTSC.
    c.Text = "$$DVD_NTSC mine";
    c.Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    c.Video().RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_Auto;
    // In this mode the summary prints the quality in place of a bit rate, so the fraction must
    // survive as 62.5.
    c.Video().AVBR_Quality = 62.5;
    c.Audio().StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
    c.Audio().SamplingFrequency = 48000;
    c.Audio().BitRate = 448000;
    c.GetConfigSummary(s);
    EXPECT_EQ(s, "DVD NTSC mine (MPEG-2 352x240 29.97fps CQ_VBR 62.5,  Dolby Digital 48000 Hz "
                 "448 kbps)");

    // Without a name the brackets disappear too, and audio-only output drops the video half
    // together with its separator.
    c.Text.clear();
    c.OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    c.Audio().StreamType = MPEGAudioEncoder_StreamType_LinearPCM;
    c.Audio().BitRate = 1536000;
    c.GetConfigSummary(s);
    EXPECT_EQ(s, "Linear PCM 48000 Hz 1536 kbps");
    c.OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    // Realtime CBR reads the same rate field as CBR, hence the unchanged 1150 kbps.
    c.Video().RateControlMode = MPEGVideoEncoder_RateControlMode_Realtime_CBR;
    c.GetConfigSummary(s);
    EXPECT_EQ(s, "MPEG-2 352x240 29.97fps RT_CBR 1150 kbps");
}

TEST(MPEGConfigTextsTest, SymbolTablesTakeTheLongestNameIgnoringCase) {
    // Some names begin with another name: $$DVD_ForFilm starts with $$DVD, and taking the shorter
    // one would leave _ForFilm behind in the text. Replacement goes on right after a match, so the
    // $$DVD that follows is expanded as well. Text that matches no name passes through with its
    // dollar signs.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"$$VCD_NTSCFilm", "Video-CD NTSC Film"},
        {"$$vcd_ntscfilm_illegal!", "Illegal Video-CD NTSC Film!"},
        {"$$SVCD\\$$NTSC", "Super Video-CD\\NTSC"},
        {"$$DVD_ForFilm$$DVD", "DVD (For cinema)DVD"},
        {"$$WS_CBR_StandardFormat", "CBR   standard format"},
        {"$$Nothing here $$", "$$Nothing here $$"},
        {"$$bitrate", "$$bitrate"},  // computed macros are not in the fixed tables
        {"", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.in);
        AnsiString out;
        ExpandSymbolTables(k.in, out);
        EXPECT_EQ(out, k.out);
    }
    EXPECT_EQ(MPEGConfigMacroTable1().size(), 40u);
    EXPECT_EQ(MPEGConfigMacroTable2().size(), 55u);
}

TEST(MPEGConfigTextsTest, StandardSubFormatLineOfACBRTemplate) {
    TMPEGConfig c;
    c.Video().CBR_BitRate = 2520000;
    c.Audio().BitRate = 224000;
    c.WizardTargetMedia = MPEGConfig_TargetMediaType_CD_74min;
    // The rates scale to 2565090 and 228008, in sum 2793098 bit/s. On 728 MiB that lasts 2142
    // seconds, which is 35 whole minutes and already a multiple of 5.
    const int32_t minutes = Minutes(763363328, CeilF(2520000) + CeilF(224000));
    char expected[128];
    // The minutes are padded to three places, so 35 is printed with a leading space and the line
    // keeps its columns.
    std::snprintf(expected, sizeof expected, "CBR  2520kbps   %3dmin/650MB", minutes);
    EXPECT_EQ(Expand(c, "$$WS_Default"), expected);
    // The method must give the same minutes as the template line, so the two cannot drift apart.
    EXPECT_EQ(c.CalcRecordMinutes(MPEGConfig_TargetMediaType_CD_74min, false, false), minutes);
    c.WizardSubFormatName = "$$WS_VideoSize";
    AnsiString line;
    // The getter expands the macros in the stored name; this one yields the standard line with the
    // frame size added behind it.
    c.GetWizardSubFormatName(line);
    EXPECT_EQ(line, std::string(expected) + "   (352x240)");
}

TEST(MPEGConfigTextsTest, ComputedMacros) {
    TMPEGConfig c;
    c.WizardTargetMedia = MPEGConfig_TargetMediaType_DVD_47GB;
    c.Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    c.Video().RateControlMode = MPEGVideoEncoder_RateControlMode_CQ;
    c.Video().CQ_MaxBitRate = 8000000;
    c.Video().VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    c.System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
    // The expected rate in 3:2 pull-down mode is the stored frame rate times 1.25: 29.97 x 1.25
    // prints as 37.463 with five significant digits.
    const long double fps = 30000.0L / 1001.0L * 1.25L;
    // CQ counts as VBR here, and since it has no average, the rate shown is its maximum of
    // 8000000, padded to five places.
    EXPECT_EQ(Expand(c, "$$ratemode|$$bitrate|$$mediatype|$$targetfiletype|$$framerate"),
              "VBR| 8000|4.7GB|MPEG-2|" + Printf("%.5g", static_cast<double>(fps)));
    EXPECT_EQ(Expand(c, "$$widthx$$height"), "352x240");

    auto& chooser = c.WizardAutoChooseList();
    chooser.VideoSize = {{0, 352, 240}, {2000000, 480, 480}, {4000000, 720, 480}};
    EXPECT_EQ(Expand(c, "$$videosizelist"), "352x240");
    // While the list is switched off, one size is printed. Switched on, the entries are printed
    // from last to first, so the largest size, stored last, leads.
    chooser.EnableVideoSize = true;
    EXPECT_EQ(Expand(c, "$$videosizelist"), "720x480/480x480/352x240");

    // A system stream of MPEG-1 type is MPEG-1 whatever the video says; elementary follows video.
    c.System().StreamType = MPEGSystemEncoder_StreamType_MPEG1;
    EXPECT_EQ(Expand(c, "$$targetfiletype"), "MPEG-1");
    c.OutputStreamType = MPEG_OutputStreamType_VideoAudio;
    EXPECT_EQ(Expand(c, "$$targetfiletype"), "MPEG-2");

    // Fixed texts holding computed macros expand both.
    c.WizardTargetMedia = MPEGConfig_TargetMediaType_Unknown;
    // A result of 0 from rfind with start 0 means that the text begins with this prefix. The rest
    // of the description is left unchecked.
    EXPECT_EQ(Expand(c, "$$WD_FileInfo_DVD").rfind("Consists from MPEG-2 file, 720x480/", 0), 0u);
    // Unknown media expands to nothing. The brackets show that the macro itself is gone and that
    // the text around it stays.
    EXPECT_EQ(Expand(c, "[$$mediatype]"), "[]");
}

TEST(MPEGConfigTextsTest, RecordTimes) {
    TMPEGConfig c;
    c.Video().RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    c.Video().VBR_AvgBitRate = 4000000;
    c.Video().VBR_MaxBitRate = 8000000;
    c.Video().MinAvgBitRate = 2000000;
    c.Video().MinBitRate = 1000000;
    // 4200 MiB in bytes, the capacity that the media table gives for this type.
    const int64_t dvd = 4404019200;
    const auto media = MPEGConfig_TargetMediaType_DVD_47GB;
    // The rates scale to 4071571 + 195436 = 4267007 bit/s, which gives 8091 seconds. That is 134
    // whole minutes, rounded down to 130.
    EXPECT_EQ(c.CalcRecordMinutes(media, false, false), Minutes(dvd, CeilF(4000000) + CeilF(192000)));
    // As PCM: stereo 44.1 kHz counted at 1411.2 kbit/s.
    EXPECT_EQ(c.CalcRecordMinutes(media, true, false), Minutes(dvd, CeilF(4000000) + CeilF(1411200)));
    // Longest: the limited minimum average (or the total minimum when the mode is locked).
    EXPECT_EQ(c.CalcRecordMinutes(media, false, true), Minutes(dvd, CeilF(2000000) + CeilF(192000)));
    // With the mode locked, the longest time uses the 300000 minimum of the two-pass mode, and
    // neither the 2000000 minimum average nor the 1000000 minimum set above.
    c.Video().RateControlMode_ReadOnly = true;
    EXPECT_EQ(c.CalcRecordMinutes(media, false, true), Minutes(dvd, CeilF(300000) + CeilF(192000)));

    // Two elementary streams count with the system factor; a 0 rate divides by 1000 / 8.
    c.OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    c.Video().RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
    c.Video().CBR_BitRate = 0;
    // The seconds are cut to a whole number but not rounded to five minutes; that step belongs to
    // the minutes.
    EXPECT_EQ(c.CalcRecordSeconds(media, false, false), static_cast<int32_t>(dvd * 0.98 / 125));
    c.OutputStreamType = MPEG_OutputStreamType_VideoAudio;
    c.Video().CBR_BitRate = 1000000;
    EXPECT_EQ(c.CalcRecordSeconds(MPEGConfig_TargetMediaType_CD_650MB, false, false),
              static_cast<int32_t>(676331520 * 0.98 / ((CeilF(1000000) + CeilF(192000)) / 8.0)));
    // Unknown media has a capacity of 0, so no time fits on it.
    EXPECT_EQ(c.CalcRecordSeconds(MPEGConfig_TargetMediaType_Unknown, false, false), 0);
}

TEST(MPEGConfigTextsTest, TargetMediaTable) {
    const struct {
        TMPEGConfig_TargetMediaType type;
        const char* name;
        int64_t mib;
    } cases[] = {
        {MPEGConfig_TargetMediaType_Unknown, "Unknown media", 0},
        {MPEGConfig_TargetMediaType_CD_650MB, "CD-R 650MB (ISO)", 645},
        {MPEGConfig_TargetMediaType_CD_700MB, "CD-R 700MB (ISO)", 695},
        {MPEGConfig_TargetMediaType_CD_800MB, "CD-R 800MB (ISO)", 795},
        {MPEGConfig_TargetMediaType_CD_74min, "CD-R 74min (VCD/SVCD)", 728},
        {MPEGConfig_TargetMediaType_CD_80min, "CD-R 80min (VCD/SVCD)", 787},
        {MPEGConfig_TargetMediaType_DVD_47GB, "DVD 4.7 GB (UDF)", 4200},
        {MPEGConfig_TargetMediaType_DVD_85GB, "DVD 8.5 GB (UDF)", 7900},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(GetTargetMediaTypeName(k.type), k.name);
        const auto& info = GetTargetMediaTypeInfo(k.type);
        // Capacities are held in bytes, and 1048576 bytes make one MiB. The sizes differ from
        // those in the names: the 650MB disc counts as 645 MiB.
        EXPECT_EQ(info.Capacity / 1048576, k.mib);
        // The capacity has to lie within the range of the graph. Unknown media, with a capacity of
        // 0, is checked too.
        EXPECT_LE(info.Capacity, info.GraphMaximum);
    }
    EXPECT_EQ(GetOutputStreamTypeName(MPEG_OutputStreamType_System_VideoAudio),
              "System (Video+Audio)");
    // A value outside the named types must give an empty text and not an index past the table.
    EXPECT_EQ(GetOutputStreamTypeName(static_cast<TMPEGConfig_OutputStreamType>(6)), "");
}

TEST(MPEGConfigTextsTest, WizardCategoriesAndCaptions) {
    TMPEGConfig c;
    AnsiString text;
    // The category already has a group and a name around its backslash, so the file path plays no
    // part.
    c.WizardCategoryName = "$$SVCD\\$$NTSC";
    c.GetWizardCategory("/t/x.mcf", text);
    EXPECT_EQ(text, "Super Video-CD\\NTSC");
    // A trailing backslash names a group alone; the file name without its extension completes it.
    c.WizardCategoryName = "MyFormats\\";
    c.GetWizardCategory("/home/u/Template/Anime.mcf", text);
    EXPECT_EQ(text, "MyFormats\\Anime");
    // A category without a backslash has no group and is filed under Other.
    c.WizardCategoryName = "Mine";
    c.GetWizardCategory("/t/x.mcf", text);
    EXPECT_EQ(text, "Other\\Mine");
    // The hide macro empties the whole category, not just its own part.
    c.WizardCategoryName = "$$DVD\\$$HIDE";
    c.GetWizardCategory("/t/x.mcf", text);
    EXPECT_EQ(text, "");

    // No caption is stored yet, so the file name stands in. It is cut at the last dot alone, which
    // keeps the dot inside My.Template.
    c.GetWizardCaption("/t/My.Template.mcf", text);
    EXPECT_EQ(text, "My.Template");
    c.WizardCaption = "$$WC_VCD_PAL";
    c.GetWizardCaption("/t/x.mcf", text);
    EXPECT_EQ(text, "Video CD for PAL (Europe)");
}

TEST(MPEGConfigTextsTest, BuiltDescriptionOfFreshSettings) {
    TMPEGConfig c;
    AnsiString text;
    c.GetWizardDescription(text);
    // Kilobytes per minute: 1366013 bits per second are about 166.75 KB per second, or 10005 KB
    // per minute. Divided by 1024 once more, this prints as 9.77 MB.
    const double k = (CeilF(1150000) + CeilF(192000)) / 8.0 / 1024.0 * 60;
    // The text is compared character by character, so the lone \r after the first sentence counts
    // as much as the \r\n pairs elsewhere.
    const std::string expected =
        "Creates MPEG-1 file.\rThe file extension is \".mpg\".\r\n\r\n"
        "Video Information\r\n    Resolution: 352x240 pixel\r\n    Framerate: 29.97 fps\r\n"
        "    Bitrate: average 1150 kbps\r\n\r\n"
        "Audio Information\r\n    Sampling Frequency: 44100 Hz\r\n"
        "    Number of channels: 2ch Stereo\r\n    Bitrate: 192 kbps\r\n\r\n" +
        Printf("Produces %.2f MB (average) per 1 minute.", k / 1024);
    EXPECT_EQ(text, expected);

    c.OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    c.Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer3;
    // At this rate the amount is given in whole KB: 64000 / 8 / 1024 x 60 = 468.75. Audio-only
    // output adds no container factor.
    c.Audio().BitRate = 64000;
    c.Audio().ChannelMode = 3;
    c.GetWizardDescription(text);
    EXPECT_EQ(text, "Creates MPEG-Audio layer III file.\rThe file extension is \".mp3\".\r\n\r\n"
                    "Video part will not be included in the file.\r\n\r\n"
                    "Audio Information\r\n    Sampling Frequency: 44100 Hz\r\n"
                    "    Number of channels: 1ch Mono\r\n    Bitrate: 64 kbps\r\n\r\n" +
                        Printf("Produces %.0f KB (average) per 1 minute.", 64000 / 8.0 / 1024 * 60));

    // A stored description replaces the built one completely, after its macros are expanded.
    c.WizardDescription = "$$WD_TVSystem_PAL";
    c.GetWizardDescription(text);
    EXPECT_EQ(text, "PAL standard used in Europe and some other countries.");
}

TEST(MPEGConfigTextsTest, CategoryOrder) {
    std::vector<std::string> paths = {"zeta\\a",           "Other\\Mine",  "DVD\\PAL",
                                      "Video-CD\\NTSC",    "DVD\\NTSC",    "alpha",
                                      "Super Video-CD",    "dvd\\ntsc film", "Video-CD"};
    // The comparison returns a signed number, and the sort needs a yes or no for "comes before".
    // Paths that compare equal would keep their input order.
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return CompareCategoryPath(a, b) < 0;
    });
    // Known categories come first in a fixed order, so Other stands before alpha. A parent comes
    // directly before its children, and case is ignored: the lower-case dvd path sorts between the
    // two upper-case ones.
    const std::vector<std::string> expected = {"Video-CD",  "Video-CD\\NTSC", "Super Video-CD",
                                               "DVD\\NTSC", "dvd\\ntsc film", "DVD\\PAL",
                                               "Other\\Mine", "alpha",        "zeta\\a"};
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(CompareCategoryPath("DVD\\PAL", "dvd\\pal"), 0);
    EXPECT_LT(CompareCategoryName("Illegal", "Other"), 0);
    // Even a name that would lead the alphabet comes after a known one.
    EXPECT_GT(CompareCategoryName("aaa", "VBR   standard format"), 0);
    // Neither name is known, so the alphabet decides.
    EXPECT_LT(CompareCategoryName("Apple", "banana"), 0);
}
