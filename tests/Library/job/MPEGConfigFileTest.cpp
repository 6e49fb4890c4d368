/*
 * Exercises the saving and loading of template settings in text and binary form. Most tests build
 * settings, write or hand-craft a stream, rewind it, load it and compare the two sides as property
 * trees. A tree holds streamed values alone, so fields that are left out of the file need direct
 * checks beside it. Loading merges into the settings it is given, which is why tests plant values
 * in the target beforehand: they show what a load must keep, and that a refused load changes
 * nothing.
 */
#include "Library/job/MPEGConfigFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Library/app/AppUtl.h"
#include "platform/vcl/ComponentText.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Every streamed value differs from the defaults; text with quotes, line breaks and non-ASCII.
void Fill(TMPEGConfig& c) {
    // The quotes need escaping in the text form and the bytes above 0x7F are UTF-8 sequences, so
    // this one string tries both the quoting and the character conversion.
    c.Text = "DVD 'NTSC' $$VIDEO_BITRATE$$ \xE6\x98\xA0\xE5\x83\x8F";
    c.WizardCategoryName = "DVD\\NTSC";
    c.WizardSubFormatName = "sub";
    c.WizardCaption = "caption";
    // Comes to 319 bytes, 19 before the run of letters and 300 in it. That is more than a one-byte
    // length can hold, so the binary form needs its long string kind, and the line break must
    // survive the text form.
    c.WizardDescription = "line one\r\nline two " + std::string(300, 'd');
    c.WizardTargetMedia = MPEGConfig_TargetMediaType_DVD_47GB;
    c.WizardAutoCalcVideoBitRate = true;
    auto& list = c.WizardAutoChooseList();
    list.EnableVideoSize = true;
    // Two items with different widths show that the order of the list survives as well as its
    // length.
    list.VideoSize.resize(2);
    list.VideoSize[0].MinVideoBitRate = 0;
    list.VideoSize[0].Width = 352;
    list.VideoSize[1].MinVideoBitRate = 4000000;
    list.VideoSize[1].Width = 720;
    list.VideoSize[1].Height = 480;
    list.VideoSize[1].VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Interlace;
    list.EnableVideoGOP = true;
    list.VideoGOP.resize(1);
    list.VideoGOP[0].GOP_B_FrameCount = 3;
    c.OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    c.OutputStreamType_ReadOnly = true;
    auto& v = c.Video();
    v.StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    v.Width = 720;
    v.Height = 480;
    v.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    v.CBR_BitRate = 6000000;
    // A negative value, so that a reader which lost the sign would be noticed.
    v.MaxBitRate = -1;
    v.MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_MultiLayerSearch;
    // The first entry of one matrix and the last of the other are changed, so a copy that is
    // shifted or stops early shows up. 255 is the largest value a byte can hold.
    v.QuantizeMatrix_Intra[0] = 9;
    v.QuantizeMatrix_NonIntra[63] = 255;
    v.VBR_Quality_P = -12.5;
    v.CQ_Quality = 0.1;
    // One third has no finite decimal form, so the text has to carry enough digits to give back
    // exactly the same double.
    v.AVBR_Quality = 1.0 / 3.0;
    c.Audio().StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
    c.Audio().BitRate = 448000;
    c.System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB;
    c.System().EnableCommentText = true;
    c.System().CommentText = "\xC3\xA9t\xC3\xA9";
}

// Keeps the order in which the properties are written, because the tests below check positions as
// well as presence.
std::vector<std::string> Names(const TStreamObject& o) {
    std::vector<std::string> names;
    for (const auto& p : o.Properties) names.push_back(p.Name);
    return names;
}

// Matches the exact spelling, case included, and gives null for an absent name. The result points
// into the tree, so the tree must outlive it; callers dereference it at once and therefore ask for
// names that are known to be written.
const TStreamValue* Find(const TStreamObject& o, std::string_view name) {
    for (const auto& p : o.Properties)
        if (p.Name == name) return &p.Value;
    return nullptr;
}

// Works on its own copy, so the good bytes stay usable for other cases. The checked access throws
// on an offset past the end instead of writing there.
std::string WithByte(std::string bytes, size_t at, char value) {
    bytes.at(at) = value;
    return bytes;
}

// Two settings count as equal in these tests when their trees are equal.
TStreamObject Tree(const TMPEGConfig& c) { return MPEGConfigToStreamObject(c); }

// The stream stands at its end after the write, so it has to be rewound or the loader would find
// nothing to read.
void LoadText(TMPEGConfig& c, const std::string& text) {
    TMemoryStream s;
    s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    s.SetPosition(0);
    LoadMPEGConfigFromStream(c, s);
}

// Pins the names, order and value kinds that a template with default settings writes. A change
// here means a change in the file format.
TEST(MPEGConfigFile, FreshTemplateWritesEveryOrdinalAndDefinedValue) {
    const TMPEGConfig fresh;
    const TStreamObject o = Tree(fresh);
    EXPECT_EQ(o.ClassName, "TMPEGConfigFile");
    EXPECT_EQ(o.Name, "");
    const std::vector<std::string> names = Names(o);
    // The first eleven names reach into the video part. The template's own strings are empty in
    // fresh settings and so do not appear among them.
    const std::vector<std::string> head(names.begin(), names.begin() + 11);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "MPEG.WizardTargetMedia", "MPEG.WizardAutoCalcVideoBitRate",
                        "MPEG.WizardAutoChooseList.EnableVideoSize",
                        "MPEG.WizardAutoChooseList.VideoSize",
                        "MPEG.WizardAutoChooseList.EnableVideoGOP",
                        "MPEG.WizardAutoChooseList.VideoGOP", "MPEG.OutputStreamType",
                        "MPEG.OutputStreamType_ReadOnly", "MPEG.Video.StreamType",
                        "MPEG.Video.StreamType_ReadOnly", "MPEG.Video.Width"}));
    auto count = [&](std::string_view prefix) {
        return std::count_if(names.begin(), names.end(),
                             [&](const std::string& n) { return n.starts_with(prefix); });
    };
    // 73 published and 10 defined video values, 19 audio values, and the system part without
    // its empty comment.
    EXPECT_EQ(count("MPEG.Video."), 83);
    EXPECT_EQ(count("MPEG.Audio."), 19);
    EXPECT_EQ(count("MPEG.System."), 3);
    // The three parts give 83 + 19 + 3 = 105, and the eight wizard and output names that open the
    // list above make 113.
    EXPECT_EQ(names.size(), 113u);
    // The defined values close the video part, in their order.
    const auto videoEnd = std::find(names.begin(), names.end(), "MPEG.Audio.StreamType");
    EXPECT_EQ(std::vector<std::string>(videoEnd - 10, videoEnd),
              (std::vector<std::string>{
                  "MPEG.Video.QuantizeMatrix_Intra", "MPEG.Video.QuantizeMatrix_NonIntra",
                  "MPEG.Video.VBR_Quality_P", "MPEG.Video.VBR_Quality_B",
                  "MPEG.Video.MVBR_Quality_P", "MPEG.Video.MVBR_Quality_B",
                  "MPEG.Video.AVBR_Quality", "MPEG.Video.CQ_Quality", "MPEG.Video.CQ_Quality_P",
                  "MPEG.Video.CQ_Quality_B"}));
    for (const auto& p : o.Properties) {
        SCOPED_TRACE(p.Name);
        // An empty string is left out of the file rather than written as an empty value.
        EXPECT_FALSE(p.Value.IsString() && p.Value.Text.empty());
        // Takes what follows the last dot, so MPEG.Video.Width gives Width. Without a dot the
        // search gives npos, which wraps to 0 when 1 is added, and the whole name is used.
        const std::string field = p.Name.substr(p.Name.rfind('.') + 1);
        // None of these may be written in any part of the settings. Interlace, PullDown32 and
        // their locks are still understood when read, as the test of the old names shows.
        for (const char* unstreamed :
             {"MotionSearch_OptimizeHalfPel", "OptimizeBitrateControl", "MPEG1Ext_DC11bit",
              "IntraSensitivity_Progressive_P", "IntraSensitivity_Progressive_B",
              "IntraSensitivity_Interlace_P", "IntraSensitivity_Interlace_B",
              "YUVConvert_ChromaLPF", "VBR_ConstantCQMode", "VBR_CQCorrection_Enabled",
              "VBR_CQCorrection_TargetCQ", "VBR_CQCorrection_Down", "VBR_CQCorrection_Up",
              "Interlace", "Interlace_ReadOnly", "PullDown32", "PullDown32_ReadOnly"})
            EXPECT_NE(field, unstreamed);
    }
    EXPECT_EQ(*Find(o, "MPEG.OutputStreamType"),
              TStreamValue::Ident("MPEG_OutputStreamType_System_VideoAudio"));
    // An integer is stored in a kind as narrow as its value allows, so these three defaults cover
    // the 16, 32 and 8 bit kinds.
    EXPECT_EQ(Find(o, "MPEG.Video.Width")->Type, vaInt16);
    EXPECT_EQ(Find(o, "MPEG.Video.CBR_BitRate")->Type, vaInt32);
    EXPECT_EQ(Find(o, "MPEG.Video.DC_prec")->Type, vaInt8);
    EXPECT_EQ(*Find(o, "MPEG.Video.VBR_Quality_B"), TStreamValue::Extended(20));
    EXPECT_EQ(*Find(o, "MPEG.Video.MotionSearch_AlwaysHalfPel"), TStreamValue::Boolean(true));
    // The matrix travels as one block of 64 raw bytes, not as 64 separate numbers.
    EXPECT_EQ(*Find(o, "MPEG.Video.QuantizeMatrix_Intra"),
              TStreamValue::Binary(std::string(reinterpret_cast<const char*>(kDefaultIntraQuantizeMatrix), 64)));
    EXPECT_EQ(Find(o, "MPEG.WizardAutoChooseList.VideoSize")->Type, vaCollection);
}

TEST(MPEGConfigFile, TextAndBinaryTemplatesLoadToTheSameSettings) {
    TMPEGConfig original;
    Fill(original);
    original.Video().VBR_CQCorrection_Enabled = true;  // not streamed
    for (const bool textForm : {false, true}) {
        SCOPED_TRACE(textForm ? "text" : "binary");
        TMemoryStream stream;
        SaveMPEGConfigToStream(original, stream, textForm);
        const char first = *static_cast<const char*>(stream.Memory());
        // The text form opens with the word object and the binary form with the byte 0xFF. Both
        // operands are char, so the comparison holds whether char is signed or not.
        EXPECT_EQ(first, textForm ? 'o' : '\xFF');
        stream.SetPosition(0);
        TMPEGConfig loaded;
        // Planted before the load: the file has no such field, so a loader that reset the settings
        // first would lose the 7.
        loaded.Video().IntraSensitivity_Interlace_B = 7;
        LoadMPEGConfigFromStream(loaded, stream);
        EXPECT_EQ(Tree(loaded), Tree(original));
        EXPECT_EQ(loaded.Text, original.Text);
        EXPECT_EQ(loaded.WizardAutoChooseList().VideoSize[1].Height, 480);
        EXPECT_EQ(std::memcmp(loaded.Video().QuantizeMatrix_NonIntra,
                              original.Video().QuantizeMatrix_NonIntra, 64),
                  0);
        // Exact equality is intended, for the text form as well as the binary one.
        EXPECT_EQ(loaded.Video().AVBR_Quality, 1.0 / 3.0);
        // Fields the file does not hold keep the values of the settings loaded into.
        EXPECT_FALSE(loaded.Video().VBR_CQCorrection_Enabled);
        EXPECT_EQ(loaded.Video().IntraSensitivity_Interlace_B, 7);
    }
}

// The expected settings are the filled ones with a single change, so a loader that started from
// the defaults would fail on the other filled values.
TEST(MPEGConfigFile, TemplateWithOnlyTheWidthChangesOnlyTheWidth) {
    TMPEGConfig config;
    Fill(config);
    TMPEGConfig expected;
    expected.Assign(config);
    expected.Video().Width = 640;
    LoadText(config, "object TMPEGConfigFile\r\n  MPEG.Video.Width = 640\r\nend\r\n");
    EXPECT_EQ(Tree(config), Tree(expected));
}

// One bad property must not stop the load. The last three lines are valid and come after the bad
// ones, which proves that reading goes on.
TEST(MPEGConfigFile, UnknownNamesAndWrongKindsAreSkipped) {
    TMPEGConfig config;
    // The refusals differ in cause: unknown names, a string for a number, 3000000000 above the
    // 32-bit limit of 2147483647, an unknown identifier, 2 matrix bytes where 64 are needed, a
    // number for an object, and a name that goes on below a string.
    LoadText(config,
             "object TMPEGConfigFile\n"
             "  MPEG.FutureSetting = 5\n"
             "  MPEG.Video.Future.Deep = 'x'\n"
             "  Other.Width = 1\n"
             "  MPEG.Video.Height = 'tall'\n"
             "  MPEG.Video.Width = 3000000000\n"
             "  MPEG.Video.StreamType = MPEGVideoEncoder_StreamType_MPEG9\n"
             "  MPEG.Video.QuantizeMatrix_Intra = {0102}\n"
             "  MPEG.Video.CQ_Quality = True\n"
             "  MPEG.Audio = 3\n"
             "  MPEG.Text.Inner = 'x'\n"
             "  mpeg.video.framerate = 3\n"
             "  MPEG.Video.CQ_Quality_P = 7\n"
             "  MPEG.System.CommentText = 'kept'\n"
             "end\n");
    // Names match without regard to case, and a whole number is accepted for a floating-point
    // value.
    TMPEGConfig expected;
    expected.Video().FrameRate = 3;
    expected.Video().CQ_Quality_P = 7;
    expected.System().CommentText = "kept";
    EXPECT_EQ(Tree(config), Tree(expected));
}

// The older pair of flags maps to the single mode: both true gives the pulldown mode, Interlace
// alone decides otherwise, and a lock on either flag becomes the lock on the mode.
TEST(MPEGConfigFile, OldEncodeModeNames) {
    const struct {
        const char* lines;
        TMPEGVideoEncoder_VideoEncodeMode mode;
        bool locked;
    } cases[] = {
        {"MPEG.Video.Interlace = True\n  MPEG.Video.PullDown32 = True\n",
         MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown, false},
        {"MPEG.Video.Interlace = True\n  MPEG.Video.PullDown32 = False\n",
         MPEGVideoEncoder_VideoEncodeMode_Interlace, false},
        {"MPEG.Video.Interlace = False\n  MPEG.Video.Interlace_ReadOnly = True\n",
         MPEGVideoEncoder_VideoEncodeMode_Progressive, true},
        {"MPEG.Video.PullDown32_ReadOnly = True\n", MPEGVideoEncoder_VideoEncodeMode_Interlace,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TMPEGConfig config;
        // The last case holds only a lock, so the mode expected there is this starting one, left
        // untouched.
        config.Video().VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Interlace;
        LoadText(config, std::string("object TMPEGConfigFile\n  ") + c.lines + "end\n");
        EXPECT_EQ(config.Video().VideoEncodeMode, c.mode);
        EXPECT_EQ(config.Video().VideoEncodeMode_ReadOnly, c.locked);
    }
}

// Two kinds of failure are told apart: content that is not a template at all, and a template that
// is damaged inside. Neither may change the settings.
TEST(MPEGConfigFile, RefusedOrDamagedFilesLeaveTheSettingsAlone) {
    TMPEGConfig source;
    Fill(source);
    TMemoryStream good;
    SaveMPEGConfigToStream(source, good, false);
    const std::string goodBytes(static_cast<const char*>(good.Memory()),
                                static_cast<size_t>(good.Size()));
    // Builds a binary file with no properties, so that the resource name and the root class are
    // the only grounds for refusing it.
    auto resource = [](std::string_view name, const char* className) {
        TStreamObject o;
        o.ClassName = className;
        TMemoryStream s;
        WriteObjectResource(s, name, o);
        return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    };
    // The damaged kind relies on the layout of the binary form: the value's kind byte follows the
    // name directly, and WizardTargetMedia is 17 characters long, so the offset lands on that
    // byte.
    const struct {
        const char* what;
        std::string bytes;
        bool invalidImage;
    } cases[] = {
        {"empty file", "", true},
        {"project text", "object TMPEGEncodeJobFile\r\nend\r\n", true},
        {"first word longer than object", "objects TMPEGConfigFile\nend\n", true},
        {"project binary", resource("JOB", "TMPEGEncodeJobFile"), true},
        {"other root", resource("MPEG", "TOther"), true},
        {"batch list under the template name", resource("MPEG", "TVidruneBatchEncodeList"), true},
        {"truncated binary", goodBytes.substr(0, goodBytes.size() - 7), false},
        {"damaged value kind", WithByte(goodBytes, goodBytes.find("WizardTargetMedia") + 17, '\x63'),
         false},
        {"damaged text", "object TMPEGConfigFile\n  MPEG.Video.Width = \nend\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMPEGConfig config;
        // Differs from the default width, so a loader that cleared the settings before failing
        // would be caught.
        config.Video().Width = 123;
        const TStreamObject before = Tree(config);
        TMemoryStream s;
        if (!c.bytes.empty()) s.WriteBuffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        s.SetPosition(0);
        if (c.invalidImage) {
            // Written out instead of using EXPECT_THROW because the message is checked too.
            try {
                LoadMPEGConfigFromStream(config, s);
                ADD_FAILURE() << "accepted";
            } catch (const EInvalidImage& e) {
                EXPECT_EQ(e.Message(), "The image is invalid");
            }
        } else {
            // The binary reading fails, so the text conversion's error is what arrives.
            EXPECT_THROW(LoadMPEGConfigFromStream(config, s), EParserError);
        }
        EXPECT_EQ(Tree(config), before);
    }
}

TEST(MPEGConfigFile, FilesOnDisk) {
    TempFolder dir;
    TMPEGConfig original;
    Fill(original);
    // Saves text under the template extension; the load below must recognise the form from the
    // content.
    SaveMPEGConfigToFile(original, dir.File("t.mcf"), true);
    EXPECT_TRUE(ReadWholeFile(dir.File("t.mcf")).starts_with("object TMPEGConfigFile\r\n"));
    TMPEGConfig loaded;
    LoadMPEGConfigFromFile(loaded, dir.File("t.mcf"));
    EXPECT_EQ(Tree(loaded), Tree(original));
    EXPECT_THROW(LoadMPEGConfigFromFile(loaded, dir.File("missing.mcf")), EFOpenError);
    // An output that is an open input is refused before it is truncated.
    TFileStream input(dir.File("t.mcf"), fmOpenRead | fmShareDenyWrite);
    EXPECT_THROW(SaveMPEGConfigToFile(original, dir.File("t.mcf"), false), EFCreateError);
    // The refused save asked for the binary form, so a file that still starts with the text form's
    // first word was not overwritten.
    EXPECT_TRUE(ReadWholeFile(dir.File("t.mcf")).starts_with("object"));
}

}  // namespace
