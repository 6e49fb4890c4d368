/*
 * Checks the template side of the wizard without opening a video: the built-in list, the folder
 * scan, the tree the user picks from, and the automatic choice of picture size and GOP. Small
 * helpers load a new built-in list, find an item by file name or make a bare item from two names.
 * A template list owns its items, while lookups and views work with plain pointers to them, so the
 * list has to outlive both. The tests of the automatic choices work on a settings object of their
 * own and compare it field by field after the call.
 */
#include "encoder/wizard/WizardTemplates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Library/job/MPEGConfigFile.h"
#include "Library/job/MPEGConfigList.h"
#include "platform/vcl/Classes.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Loads a new list per call, so a test may add items or change settings without affecting another.
TTemplateList BuiltIn() {
    TTemplateList list;
    LoadBuiltInTemplates(list);
    return list;
}

// Compares names exactly, including case, and returns a pointer that the list still owns. A name
// that is not found gives nullptr, so callers that use the result directly must pass a name from
// the built-in list.
TTemplateItem* ByFile(const TTemplateList& list, const std::string& name) {
    for (const auto& t : list)
        if (t->FileName == name) return t.get();
    return nullptr;
}

// Makes an item with just the names that grouping depends on; the other settings keep their
// defaults. The caller owns it until it is moved into a list.
std::unique_ptr<TTemplateItem> Template(const std::string& category, const std::string& subFormat,
                                        const std::string& file = "x.mcf") {
    auto item = std::make_unique<TTemplateItem>();
    item->FileName = file;
    item->Settings->WizardCategoryName = category;
    item->Settings->WizardSubFormatName = subFormat;
    return item;
}

}  // namespace

// Pins the built-in list row by row, order included. An added, dropped or moved template needs the
// same change in this table.
TEST(WizardTemplates, BuiltInListHoldsTheEighteenTemplatesInOrder) {
    const TTemplateList list = BuiltIn();
    // mpeg2 serves as a yes or no value, and frameRate holds the settings' code: 1 for 24000/1001,
    // 3 for 25 and 4 for 30000/1001. The rates are in bit/s, so 1536000 is 48000 samples of two
    // 16-bit channels.
    struct Row {
        const char* file;
        const char* category;
        const char* subFormat;
        int mpeg2, width, height, frameRate;
        TMPEGVideoEncoder_VideoEncodeMode mode;
        int videoRate;
        TMPEGAudioEncoder_StreamType audio;
        int audioRate;
        TMPEGConfig_OutputStreamType output;
        TMPEGConfig_TargetMediaType media;
        bool autoRate;
    };
    // Short names keep a row of the table on one line.
    const auto I = MPEGVideoEncoder_VideoEncodeMode_Interlace, P = MPEGVideoEncoder_VideoEncodeMode_Progressive,
               PD = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    const auto L2 = MPEGAudioEncoder_StreamType_MPEG1_Layer2, PCM = MPEGAudioEncoder_StreamType_LinearPCM;
    const auto SYS = MPEG_OutputStreamType_System_VideoAudio, ES = MPEG_OutputStreamType_VideoAudio;
    const auto CD = MPEGConfig_TargetMediaType_CD_74min, DVD = MPEGConfig_TargetMediaType_DVD_47GB;
    const Row rows[] = {
        {"SuperVideoCD (NTSC) - MPEG2 480x480 CBR.mcf", "Super Video-CD\\NTSC", "CBR   standard format", 1, 480, 480, 4, I, 2520000, L2, 224000, SYS, CD, true},
        {"SuperVideoCD (NTSCFilm) - MPEG2 480x480 CBR.mcf", "Super Video-CD\\NTSC Film", "CBR   standard format", 1, 480, 480, 1, PD, 2520000, L2, 224000, SYS, CD, true},
        {"SuperVideoCD (PAL) - MPEG2 480x576 CBR.mcf", "Super Video-CD\\PAL", "CBR   standard format", 1, 480, 576, 3, I, 2520000, L2, 224000, SYS, CD, true},
        {"VideoCD (NTSC) - MPEG1 352x240 CBR 1150kbps.mcf", "Video-CD\\NTSC", "CBR   standard format", 0, 352, 240, 4, P, 1150000, L2, 224000, SYS, CD, false},
        {"VideoCD (NTSCFilm) - MPEG1 352x240 CBR 1150kbps.mcf", "Video-CD\\NTSC Film", "CBR   standard format", 0, 352, 240, 1, P, 1150000, L2, 224000, SYS, CD, false},
        {"VideoCD (PAL) - MPEG1 352x288 CBR 1150kbps.mcf", "Video-CD\\PAL", "CBR   standard format", 0, 352, 288, 3, P, 1150000, L2, 224000, SYS, CD, false},
        {"DVD (NTSC 16_9) - MPEG2 720x480 CBR 4Mbps LPCM.mcf", "DVD\\NTSC (16:9)", "CBR   Linear PCM Audio", 1, 720, 480, 4, I, 4000000, PCM, 1536000, ES, DVD, true},
        {"DVD (NTSC 16_9) - MPEG2 720x480 CBR 4Mbps MPA.mcf", "DVD\\NTSC (16:9)", "CBR   MPEG-1 Layer II Audio (MP2)", 1, 720, 480, 4, I, 4000000, L2, 384000, SYS, DVD, true},
        {"DVD (PAL 16_9) - MPEG2 720x576 CBR 4Mbps LPCM.mcf", "DVD\\PAL (16:9)", "CBR   Linear PCM Audio", 1, 720, 576, 3, I, 4000000, PCM, 1536000, ES, DVD, true},
        {"DVD (PAL 16_9) - MPEG2 720x576 CBR 4Mbps MPA.mcf", "DVD\\PAL (16:9)", "CBR   MPEG-1 Layer II Audio (MP2)", 1, 720, 576, 3, I, 4000000, L2, 384000, SYS, DVD, true},
        {"DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps LPCM.mcf", "DVD\\NTSC", "CBR   Linear PCM Audio", 1, 720, 480, 4, I, 4000000, PCM, 1536000, ES, DVD, true},
        {"DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf", "DVD\\NTSC", "CBR   MPEG-1 Layer II Audio (MP2)", 1, 720, 480, 4, I, 4000000, L2, 384000, SYS, DVD, true},
        {"DVD (PAL 4_3) - MPEG2 720x576 CBR 4Mbps LPCM.mcf", "DVD\\PAL", "CBR   Linear PCM Audio", 1, 720, 576, 3, I, 4000000, PCM, 1536000, ES, DVD, true},
        {"DVD (PAL 4_3) - MPEG2 720x576 CBR 4Mbps MPA.mcf", "DVD\\PAL", "CBR   MPEG-1 Layer II Audio (MP2)", 1, 720, 576, 3, I, 4000000, L2, 384000, SYS, DVD, true},
        {"DVD (NTSC 4_3 Lowres) - MPEG2 352x240 CBR 2Mbps LPCM.mcf", "DVD\\NTSC (Low resolution)", "CBR   Linear PCM Audio", 1, 352, 240, 4, P, 2000000, PCM, 1536000, ES, DVD, true},
        {"DVD (NTSC 4_3 Lowres) - MPEG2 352x240 CBR 2Mbps MPA.mcf", "DVD\\NTSC (Low resolution)", "CBR   MPEG-1 Layer II Audio (MP2)", 1, 352, 240, 4, P, 2000000, L2, 384000, SYS, DVD, true},
        {"DVD (PAL 4_3 Lowres) - MPEG2 352x288 CBR 2Mbps LPCM.mcf", "DVD\\PAL (Low resolution)", "CBR   Linear PCM Audio", 1, 352, 288, 3, P, 2000000, PCM, 1536000, ES, DVD, true},
        {"DVD (PAL 4_3 Lowres) - MPEG2 352x288 CBR 2Mbps MPA.mcf", "DVD\\PAL (Low resolution)", "CBR   MPEG-1 Layer II Audio (MP2)", 1, 352, 288, 3, P, 2000000, L2, 384000, SYS, DVD, true},
    };
    // Must stop the test on a mismatch, because the loop runs over the list and uses the same
    // index in rows.
    ASSERT_EQ(list.size(), std::size(rows));
    for (size_t i = 0; i < list.size(); ++i) {
        const Row& r = rows[i];
        TTemplateItem& t = *list[i];
        SCOPED_TRACE(r.file);
        EXPECT_EQ(t.FileName, r.file);
        EXPECT_EQ(t.Category(), r.category);
        EXPECT_EQ(t.SubFormatName(), r.subFormat);
        EXPECT_FALSE(t.Caption().empty());
        // Settings may hold names marked with "$$", which are replaced by readable text for
        // display. A marker still present in a caption or description means that a name found no
        // replacement.
        EXPECT_EQ(t.Caption().find("$$"), std::string::npos);
        EXPECT_EQ(t.Description().find("$$"), std::string::npos);
        const TMPEGVideoConfig& v = t.Settings->Video();
        EXPECT_EQ(v.StreamType, r.mpeg2 ? MPEGVideoEncoder_StreamType_MPEG2 : MPEGVideoEncoder_StreamType_MPEG1);
        EXPECT_EQ(v.Width, r.width);
        EXPECT_EQ(v.Height, r.height);
        EXPECT_EQ(v.FrameRate, r.frameRate);
        EXPECT_EQ(v.VideoEncodeMode, r.mode);
        EXPECT_EQ(v.RateControlMode, MPEGVideoEncoder_RateControlMode_CBR);
        EXPECT_EQ(v.CBR_BitRate, r.videoRate);
        EXPECT_EQ(t.Settings->Audio().StreamType, r.audio);
        EXPECT_EQ(t.Settings->Audio().BitRate, r.audioRate);
        EXPECT_EQ(t.Settings->OutputStreamType, r.output);
        EXPECT_EQ(t.Settings->WizardTargetMedia, r.media);
        EXPECT_EQ(t.Settings->WizardAutoCalcVideoBitRate, r.autoRate);
    }
}

// Writes a small template list to memory and loads it twice, without and with an AC-3 encoder at
// hand. A template must go only if it would really need the encoder.
TEST(WizardTemplates, AC3TemplatesAreDroppedOnlyWithoutAnEncoder) {
    TMPEGConfigList list;
    // The second entry is the edge case: its audio type is AC-3, but its output holds video alone,
    // so it stays in the list either way.
    for (auto [name, audio, output] :
         {std::tuple{"ac3.mcf", MPEGAudioEncoder_StreamType_Dolby_AC3, MPEG_OutputStreamType_System_VideoAudio},
          std::tuple{"ac3-video-only.mcf", MPEGAudioEncoder_StreamType_Dolby_AC3, MPEG_OutputStreamType_System_VideoOnly},
          std::tuple{"mp2.mcf", MPEGAudioEncoder_StreamType_MPEG1_Layer2, MPEG_OutputStreamType_VideoAudio}}) {
        // Add returns an item that belongs to the list, so it is filled in place and not deleted
        // here.
        TMPEGConfigListItem* item = list.Add();
        item->FileName = name;
        item->MPEGConfig().Audio().StreamType = audio;
        item->MPEGConfig().OutputStreamType = output;
    }
    TMemoryStream stream;
    list.SaveToResourceStream(stream, false);
    for (bool available : {false, true}) {
        SCOPED_TRACE(available);
        // The stream stands at its end after saving and again after the first load, so it is
        // rewound before each read.
        stream.SetPosition(0);
        // A new list per pass, so the names found without an encoder do not mix with those found
        // with one.
        TTemplateList templates;
        LoadBuiltInTemplates(stream, available, templates);
        std::vector<std::string> names;
        for (const auto& t : templates) names.push_back(t->FileName);
        if (available) EXPECT_EQ(names, (std::vector<std::string>{"ac3.mcf", "ac3-video-only.mcf", "mp2.mcf"}));
        else EXPECT_EQ(names, (std::vector<std::string>{"ac3-video-only.mcf", "mp2.mcf"}));
    }
}

// Builds a folder with usable, excluded, damaged and unrelated files and checks which of them the
// scan takes up.
TEST(WizardTemplates, FolderScanSkipsExcludedAndBrokenFilesAndEntersSubfolders) {
    TempFolder dir;
    std::filesystem::create_directories(dir.File("Template/more"));
    TMPEGConfig config;
    config.WizardCategoryName = "Mine\\Own";
    // The same valid settings go under every name, so a file that is left out can only have been
    // rejected for its name. The two spellings of unlock.mcf show that case does not matter.
    for (const char* name : {"Template/unlock.mcf", "Template/UNLOCK.MCF",
                             "Template/VideoCD (PAL) - MPEG1 352x288 CBR 1150kbps.mcf",
                             "Template/SuperVideoCD (PAL) - MPEG2 240x576 VBR  750kbps.mcf",
                             "Template/mine.mcf", "Template/more/deeper.mcf"})
        SaveMPEGConfigToFile(config, dir.File(name), false);
    // Has the right extension but unreadable contents: the scan must pass over it and carry on
    // with the others.
    WriteWholeFile(dir.File("Template/broken.mcf"), "not a settings file");
    WriteWholeFile(dir.File("Template/notes.txt"), "ignored");
    TTemplateList templates;
    ScanTemplateFolder(dir.File("Template"), templates);
    std::vector<std::string> names;
    for (const auto& t : templates) names.push_back(t->FileName);
    // A folder is listed in no fixed order, so the names are sorted before they are compared.
    // Scanned items carry their full path as FileName, unlike the built-in ones.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{dir.File("Template/mine.mcf"), dir.File("Template/more/deeper.mcf")}));
    TTemplateList none;
    // A folder that does not exist must leave the list empty and raise nothing.
    ScanTemplateFolder(dir.File("NoSuchFolder"), none);
    EXPECT_TRUE(none.empty());
}

// Tests the name rule by itself, without files. The whole name counts, apart from case: the PAL
// DVD name with 7Mbps is excluded, while the same name with 5Mbps is not.
TEST(WizardTemplates, ExclusionTextNamesTheOlderStandardFiles) {
    struct Case {
        const char* name;
        bool excluded;
    } const cases[] = {
        {"unlock.mcf", true},
        {"DVD (PAL) - MPEG2 720x576 VBR 7Mbps.mcf", true},
        {"dvd (pal) - mpeg1 352x288 cbr 1850kbps.mcf", true},
        {"SuperVideoCD (NTSCFilm) - MPEG2 352x480 VBR 1020kbps.mcf", true},
        {"SuperVideoCD (PAL) - MPEG2 480x576 VBR 1950kbps.mcf", true},
        {"VideoCD (NTSCFilm) - MPEG1 352x240 CBR 1150kbps.mcf", true},
        {"DVD (PAL) - MPEG2 720x576 VBR 5Mbps.mcf", false},
        {"my own.mcf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsExcludedTemplateFile(c.name), c.excluded);
    }
}

// Builds the tree from the built-in list plus two items of its own, one hidden and one in a new
// category, and checks order, icons and which templates share a leaf.
TEST(WizardTemplates, TreeGroupsCategoriesWithIconsAndHidesHiddenOnes) {
    TTemplateList list = BuiltIn();
    // Any category under "$$HIDE" must stay out of the tree. The item is second to last once both
    // are added, which is how it is found again below.
    list.push_back(Template("$$HIDE\\Secret", "x"));
    list.push_back(Template("Mine\\Single", ""));
    const auto root = BuildTemplateTree(list);
    std::vector<std::string> top;
    for (const auto& n : root->Children) top.push_back(n->Text);
    // The order is not that of the list, which starts with Super Video-CD: Video-CD comes first,
    // and the added category follows the built-in ones. The hidden one is absent.
    EXPECT_EQ(top, (std::vector<std::string>{"Video-CD", "Super Video-CD", "DVD", "Mine"}));
    EXPECT_EQ(root->Children[0]->ImageIndex, 1);
    EXPECT_EQ(root->Children[1]->ImageIndex, 2);
    // -1 stands for a node without an icon.
    EXPECT_EQ(root->Children[2]->ImageIndex, -1);
    // Both audio forms of one DVD category share one leaf.
    TTemplateItem* mpa = ByFile(list, "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf");
    TTemplateItem* lpcm = ByFile(list, "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps LPCM.mcf");
    TTemplateNode* node = FindTemplateNode(*root, mpa);
    // Must stop the test here, because the lines below read through the pointer.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, FindTemplateNode(*root, lpcm));
    EXPECT_EQ(node->Text, "NTSC");
    EXPECT_EQ(node->Parent->Text, "DVD");
    EXPECT_EQ(node->ViewItem->Templates.size(), 2u);
    EXPECT_FALSE(node->ViewItem->Single);
    // A template that is not in the tree gives a null pointer and not some nearby node.
    EXPECT_EQ(FindTemplateNode(*root, list[list.size() - 2].get()), nullptr);
    TTemplateNode* single = FindTemplateNode(*root, list.back().get());
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single->ViewItem->Single);
}

// Entries are grouped by the first word of their name, and a separator stands where two groups
// meet, provided that at least one of them has two entries or more.
TEST(WizardTemplates, SeparatorsStandBetweenGroupsOfTwoOrMore) {
    // separators has one value per entry, telling whether a line stands before it. In the first
    // case CBR has two entries, so the change to VBR at entry 2 gets a line; with one of each,
    // there is none.
    struct Case {
        std::vector<const char*> names;
        std::vector<bool> separators;
    } const cases[] = {
        {{"CBR a", "CBR b", "VBR a"}, {false, false, true}},
        {{"CBR a", "VBR a"}, {false, false}},
        {{"CBR a", "VBR a", "VBR b"}, {false, true, false}},
        {{"x", "y", "CBR a"}, {false, false, true}},  // names without a space form one group
        {{"cbr a", "CBR b"}, {false, false}},
    };
    for (const Case& c : cases) {
        TTemplateList items;
        // The view keeps plain pointers to items that the list owns. Adding more items moves the
        // owning pointers but not the items, so pointers taken earlier stay valid.
        TTemplateViewItem view;
        for (const char* n : c.names) {
            items.push_back(Template("A\\B", n));
            view.Add(items.back().get());
        }
        for (size_t i = 0; i < c.names.size(); ++i) {
            SCOPED_TRACE(std::string(c.names[0]) + " entry " + std::to_string(i));
            EXPECT_EQ(view.HasSeparatorBefore(static_cast<int>(i)), c.separators[i]);
        }
    }
}

// Looks up the file to preselect for a category, named here in its marked "$$" form. The
// lower-case DVD name shows that case is ignored, and a category without a default gives an empty
// name.
TEST(WizardTemplates, DefaultTemplatePerCategory) {
    EXPECT_EQ(GetDefaultTemplateFileName("$$VCD\\$$NTSC"), "VideoCD (NTSC) - MPEG1 352x240 CBR 1150kbps.mcf");
    EXPECT_EQ(GetDefaultTemplateFileName("$$dvd\\$$pal_lowresolution"), "DVD (PAL) - MPEG1 352x288 CBR 1850kbps MPA.mcf");
    EXPECT_EQ(GetDefaultTemplateFileName("$$DVD\\$$NTSC_16_9"), "");
}

// Sets a video rate on a built-in template and checks the size and GOP that its own tables choose
// for that rate.
TEST(WizardTemplates, AutomaticSizeAndGOPFollowTheVideoRate) {
    const TTemplateList list = BuiltIn();
    // -1 means that the GOP must stay as the template had it. The 4:3 DVD template drops to a
    // width of 352 at 3000000 bit/s and keeps 720 at 4000000, while the 16:9 one keeps 720 even at
    // 1000000.
    struct Case {
        const char* file;
        int rate;
        int width, height, i, p, b;
    } const cases[] = {
        {"SuperVideoCD (NTSC) - MPEG2 480x480 CBR.mcf", 2150000, 480, 480, 1, 8, 2},
        {"SuperVideoCD (NTSC) - MPEG2 480x480 CBR.mcf", 1500000, 480, 480, 1, 10, 2},
        {"SuperVideoCD (PAL) - MPEG2 480x576 CBR.mcf", 2520000, 480, 576, 1, 5, 2},
        {"DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf", 3000000, 352, 480, -1, -1, -1},
        {"DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf", 4000000, 720, 480, -1, -1, -1},
        {"DVD (PAL 4_3) - MPEG2 720x576 CBR 4Mbps LPCM.mcf", 9000000, 720, 576, -1, -1, -1},
        {"DVD (PAL 4_3) - MPEG2 720x576 CBR 4Mbps LPCM.mcf", 1000000, 352, 576, -1, -1, -1},
        {"DVD (NTSC 16_9) - MPEG2 720x480 CBR 4Mbps MPA.mcf", 1000000, 720, 480, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.rate));
        TMPEGConfig settings;
        // Works on a copy, so cases that use the same template all start from its unchanged
        // settings.
        settings.Assign(*ByFile(list, c.file)->Settings);
        // Taken by value and not by reference, since it has to keep the GOP and frame rate from
        // before the automatic choice.
        const TMPEGVideoConfig before = settings.Video();
        settings.Video().CBR_BitRate = c.rate;
        AutoChooseSizeAndGOP(settings);
        const TMPEGVideoConfig& v = settings.Video();
        EXPECT_EQ(v.Width, c.width);
        EXPECT_EQ(v.Height, c.height);
        EXPECT_EQ(v.GOP_I_FrameCount, c.i < 0 ? before.GOP_I_FrameCount : c.i);
        EXPECT_EQ(v.GOP_P_FrameCount, c.p < 0 ? before.GOP_P_FrameCount : c.p);
        EXPECT_EQ(v.GOP_B_FrameCount, c.b < 0 ? before.GOP_B_FrameCount : c.b);
        // Choosing another size must not disturb the frame rate, whatever size was chosen.
        EXPECT_EQ(v.FrameRate, before.FrameRate);
    }
}

// Applies one entry of a size table to settings that already hold a rate and a mode, and checks
// which side wins.
TEST(WizardTemplates, SizeItemKeepsTheContentsModeAcrossFilmAndVideoRates) {
    const auto P = MPEGVideoEncoder_VideoEncodeMode_Progressive, I = MPEGVideoEncoder_VideoEncodeMode_Interlace,
               PD = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    // The first fields describe the settings before the call, the item fields the table entry, and
    // the last two the outcome. Rate codes 1 and 4 count as film and video forms of the same
    // system, so MPEG-2 settings keep their own rate and mode across them.
    struct Case {
        const char* name;
        bool mpeg2;
        int height, frameRate;
        TMPEGVideoEncoder_VideoEncodeMode mode;
        int itemHeight, itemRate;
        TMPEGVideoEncoder_VideoEncodeMode itemMode;
        int expectRate;
        TMPEGVideoEncoder_VideoEncodeMode expectMode;
    } const cases[] = {
        {"film pull-down keeps against a video item", true, 480, 1, PD, 480, 4, I, 1, PD},
        {"video keeps against a film item", true, 480, 4, I, 480, 1, P, 4, I},
        {"same side of 288, same rate: mode stays", true, 480, 4, P, 480, 4, I, 4, P},
        {"crossing 288 takes the item's", true, 480, 4, P, 240, 4, I, 4, I},
        {"MPEG-1 always takes the item's", false, 240, 4, P, 240, 4, I, 4, I},
        {"another rate takes the item's", true, 576, 3, I, 576, 4, P, 4, P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMPEGConfig s;
        s.Video().StreamType = c.mpeg2 ? MPEGVideoEncoder_StreamType_MPEG2 : MPEGVideoEncoder_StreamType_MPEG1;
        s.Video().Height = c.height;
        s.Video().FrameRate = c.frameRate;
        s.Video().VideoEncodeMode = c.mode;
        // Width, height and aspect ratio are taken from the item in all cases; only the rate and
        // the mode depend on what was set before.
        ApplyVideoSizeItem(s, {0, 352, c.itemHeight, c.itemMode, c.itemRate, 3});
        EXPECT_EQ(s.Video().Width, 352);
        EXPECT_EQ(s.Video().Height, c.itemHeight);
        EXPECT_EQ(s.Video().AspectRatio, 3);
        EXPECT_EQ(s.Video().FrameRate, c.expectRate);
        EXPECT_EQ(s.Video().VideoEncodeMode, c.expectMode);
    }
}
