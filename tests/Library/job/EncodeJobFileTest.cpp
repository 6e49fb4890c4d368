/*
 * Saves encode jobs to project streams and files, loads them back and compares the two by their
 * stream objects, the property trees the writer works from. FillJob supplies a job with many
 * fields moved off their defaults, and Bytes and StreamOf convert between streams and strings so
 * that damaged or handwritten input can be fed to the loader. The tests cover both forms,
 * properties left out when saving, unknown or older names, numbers a field cannot hold, and
 * refused input, which has to leave the target job as it was.
 */
#include "Library/job/EncodeJobFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Library/job/MPEGConfigFile.h"
#include "platform/vcl/ComponentText.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/Library/job/JobTestUtil.h"

using job_test::StreamOf;

namespace {

// Copies the whole buffer by its size, so the stream's position does not matter and embedded zero
// bytes in the binary form survive.
std::string Bytes(TMemoryStream& s) {
    return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Needs a job that already has one source, as a new one does. The values are fixed, so two jobs
// filled this way compare equal, which the refusal test relies on.
void FillJob(TMPEGEncodeJob& job) {
    job.MPEG().Video().Width = 352;
    job.OutputFileName = "/v/\xE5\x87\xBA\xE5\x8A\x9B \"q\" 'x'.mpg";
    job.OutputFileType = MPEGEncodeJob_OutputFileType_Graphic;
    job.OutputConfig_Graphic.OutputType = MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG;
    job.OutputConfig_Graphic.JPEGCompressionQuality = 93;
    job.OutputConfig_AVI.AudioFormat = {1, 0, 2, 0};
    auto& v = job.SourceList[0].Video;
    v.SourceFileName = "/in/K\xC3\xA4se.avi";
    v.SourceRange.Enabled = true;
    v.SourceRange.StartTime = 1.25L;
    v.SourceRange.EndTime = 9.5L;
    // One third checks that an extended number survives the text form exactly, and the second
    // entry that whole-number times do too.
    v.SourceRange.SubRangeList = {{0.5L, 1.0L / 3.0L}, {0, 2}};
    v.Deinterlace = VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2;
    v.ImageArrange.FillColor = 0x00FF8040;
    v.Clipping.Left = 8;
    v.Clipping.BottomMask = true;
    v.DeinterlaceEx.Enabled = true;
    v.DeinterlaceEx.AutoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_24_30fps;
    v.DeinterlaceEx.Add({4, VideoFilter_Deinterlace_BottomFieldEx_Anime2, 1});
    v.DeinterlaceEx.Cache = {9, 8, 7};
    auto& f = v.ForceIPict.Add();
    f.FrameNumber = 120;
    f.BitRate = 2000000;
    f.FrameQuality = 0.1;
    f.ForceQuantizeMatrix = true;
    // Changing the last of the 64 entries shows that the matrix is carried to its end.
    f.QuantizeMatrix_Intra[63] = 99;
    v.ForceIPict.Add().FrameNumber = 7;
    v.NoConvertFrameRate = true;
    auto& ghost = v.GhostReduction.Add();
    ghost.SetMethod(VideoFilter_GhostReduction_VerticalLine);
    ghost.SetVerticalLineMapCount(5);
    ghost.SetScale(-7);
    ghost.UniqueID = 11;
    v.ColorCorrection.Gamma = 12;
    auto& custom = v.ColorCorrection.Customs.Items.emplace_back();
    custom.Method = VideoFilter_ColorCorrection_Method_Filter_NoiseReduction3D;
    custom.SetParam(2, 1.0 / 7.0);
    auto& a = job.SourceList[0].Audio;
    a.SourceFileName = "/in/\xE9\x9F\xB3.wav";
    a.Effect.Volume = 0.7L;
    a.Effect.FadeOutTime = 1500;
    // Appended last because v and a refer into the list, and growing it may move its entries.
    job.SourceList.emplace_back().Video.SourceFileName = "second";
}

TEST(EncodeJobFile, RoundTripsThroughBothForms) {
    TMPEGEncodeJob original;
    FillJob(original);
    for (const bool textForm : {false, true}) {
        SCOPED_TRACE(textForm ? "text" : "binary");
        TMemoryStream stream;
        SaveEncodeJobToStream(original, stream, textForm);
        if (textForm) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix without scanning the stream.
            EXPECT_EQ(Bytes(stream).rfind("object TMPEGEncodeJobFile", 0), 0u);
        }
        // Writing leaves the position behind the data, so it has to go back to the start before
        // loading.
        stream.SetPosition(0);
        TMPEGEncodeJob loaded;
        LoadEncodeJobFromStream(loaded, stream);
        // This equality alone would miss a property that the writer drops on both sides, which is
        // why the members are also compared directly below.
        EXPECT_EQ(EncodeJobToStreamObject(loaded), EncodeJobToStreamObject(original));
        ASSERT_EQ(loaded.SourceList.size(), 2u);
        const auto& v = loaded.SourceList[0].Video;
        EXPECT_EQ(v.SourceFileName, original.SourceList[0].Video.SourceFileName);
        EXPECT_EQ(v.SourceRange, original.SourceList[0].Video.SourceRange);
        EXPECT_EQ(v.DeinterlaceEx, original.SourceList[0].Video.DeinterlaceEx);
        EXPECT_EQ(v.ForceIPict, original.SourceList[0].Video.ForceIPict);
        EXPECT_EQ(loaded.SourceList[0].Audio.Effect, original.SourceList[0].Audio.Effect);
        EXPECT_EQ(v.ColorCorrection, original.SourceList[0].Video.ColorCorrection);
        ASSERT_EQ(v.GhostReduction.Count(), 1);
        EXPECT_EQ(v.GhostReduction.Items(0).DataID(),
                  original.SourceList[0].Video.GhostReduction.Items(0).DataID());
        // Five is the count given to SetVerticalLineMapCount, so the map's length has to be
        // restored along with its method.
        EXPECT_EQ(v.GhostReduction.Items(0).VerticalLineMap().size(), 5u);
        EXPECT_EQ(v.GhostReduction.Items(0).Scale(), -7);
        EXPECT_EQ(loaded.OutputFileName, original.OutputFileName);
        EXPECT_EQ(loaded.OutputConfig_AVI.AudioFormat, original.OutputConfig_AVI.AudioFormat);
        EXPECT_EQ(loaded.MPEG().Video().Width, 352);
    }
}

// Looks at the property tree instead of the bytes: a property equal to its omitted state must be
// absent, not written with a default value.
TEST(EncodeJobFile, OmissionRules) {
    TMPEGEncodeJob job;
    auto& f = job.SourceList[0].Video.ForceIPict.Add();
    f.FrameNumber = 3;
    const TStreamObject root = EncodeJobToStreamObject(job);
    // The pointers found here and below point into root, which stays alive and unchanged to the
    // end of the test.
    const TStreamValue* sources = nullptr;
    for (const auto& p : root.Properties) {
        // An empty string is expressed by leaving the property out, so none may appear at the top
        // level.
        EXPECT_FALSE(p.Value.IsString() && p.Value.Text.empty()) << p.Name;
        if (p.Name == "Job.SourceList") sources = &p.Value;
    }
    ASSERT_NE(sources, nullptr);
    ASSERT_EQ(sources->Items.size(), 1u);
    const TStreamValue* force = nullptr;
    for (const auto& p : sources->Items[0].Properties)
        if (p.Name == "Video.ForceIPict") force = &p.Value;
    ASSERT_NE(force, nullptr);
    ASSERT_EQ(force->Items.size(), 1u);
    std::vector<std::string> names;
    for (const auto& p : force->Items[0].Properties) names.push_back(p.Name);
    // A forced I picture without a rate writes neither ForcePictType nor BitRateType.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ForcePictType"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "BitRate"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "BitRateType"), 0);
    // The matrix is left out too, since this entry does not force one.
    EXPECT_EQ(std::count(names.begin(), names.end(), "QuantizeMatrix_Intra"), 0);
    EXPECT_EQ(names.front(), "FrameNumber");
}

TEST(EncodeJobFile, OldNamesUnknownNamesAndMissingSource) {
    const std::string text =
        "object TMPEGEncodeJobFile\n"
        "  Job.OutputFileName = 'out.mpg'\n"
        "  Job.SomethingNew = 5\n"
        "  Job.OutputFileType = 7\n"
        "  Job.SourceList = <>\n"
        "end\n";
    TMemoryStream stream = StreamOf(text);
    TMPEGEncodeJob job;
    // Set to something other than the default, so that the MPEG value checked below can come only
    // from the reset and not from the job's earlier state.
    job.OutputFileType = MPEGEncodeJob_OutputFileType_AVI;
    LoadEncodeJobFromStream(job, stream);
    EXPECT_EQ(job.OutputFileName, "out.mpg");
    EXPECT_EQ(job.OutputFileType, MPEGEncodeJob_OutputFileType_MPEG);  // reset, 7 skipped
    // An empty list in the file still leaves one source, which lets callers index SourceList[0]
    // after a load.
    EXPECT_EQ(job.SourceList.size(), 1u);

    const std::string old =
        "object TMPEGEncodeJobFile\n"
        "  Job.SourceList = <\n"
        "    item\n"
        "      Video.EnableDeinterlaceEx = True\n"
        "      Video.DeinterlaceEx_FrameRate1 = 2\n"
        "      Video.DeinterlaceEx_FrameRate2 = 3\n"
        "    end>\n"
        "end\n";
    TMemoryStream oldStream = StreamOf(old);
    // Loads into the job used above. The older flat names have to land in the members of the
    // nested DeinterlaceEx object.
    LoadEncodeJobFromStream(job, oldStream);
    const auto& d = job.SourceList[0].Video.DeinterlaceEx;
    EXPECT_TRUE(d.Enabled);
    EXPECT_EQ(d.FrameRate1, 2);
    EXPECT_EQ(d.FrameRate2, 3);
}

// A load that throws must not leave a half-filled job. Each job starts equal to original, so any
// property changed before the throw would show in the comparison.
TEST(EncodeJobFile, RefusedFilesLeaveTheJob) {
    TMPEGEncodeJob original;
    FillJob(original);
    TMemoryStream good;
    SaveEncodeJobToStream(original, good, false);
    const std::string bytes = Bytes(good);
    TMemoryStream templ;
    SaveMPEGConfigToStream(TMPEGConfig(), templ, true);
    // In order: no data, a real template of another class, that class's bare header, a binary
    // project cut in half, and text whose string is never closed.
    const std::string cases[] = {
        "",
        Bytes(templ),
        "object TMPEGConfigFile\nend\n",
        bytes.substr(0, bytes.size() / 2),
        "object TMPEGEncodeJobFile\n  Job.OutputFileName = 'x\nend\n",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TMPEGEncodeJob job;
        FillJob(job);
        TMemoryStream s = StreamOf(cases[i]);
        EXPECT_THROW(LoadEncodeJobFromStream(job, s), Exception);
        EXPECT_EQ(EncodeJobToStreamObject(job), EncodeJobToStreamObject(original));
    }
}

// An x87 extended number's ten bytes: the mantissa, then the sign and exponent.
std::string Extended(uint64_t mantissa, uint16_t signAndExponent) {
    std::string bytes(10, '\0');
    // Lowest byte first: 0xC000000000000000 gives seven zero bytes and then 0xC0, and 0x7FFF
    // follows as 0xFF, 0x7F.
    for (int i = 0; i < 8; ++i) bytes[size_t(i)] = static_cast<char>(mantissa >> (8 * i));
    bytes[8] = static_cast<char>(signAndExponent);
    bytes[9] = static_cast<char>(signAndExponent >> 8);
    return bytes;
}

// Numbers a field cannot hold are passed over as values of another type are: the field keeps its
// default, and the job then reads back the same from the text form, which writes such numbers as
// words that read back as no number.
TEST(EncodeJobFile, NumbersTheFieldCannotHoldAreSkipped) {
    TMPEGEncodeJob job;
    // Differs from the default of 1.0 and has a ten-byte pattern that can be searched for in the
    // saved file.
    job.SourceList[0].Audio.Effect.Volume = 0.7L;
    TMemoryStream saved;
    SaveEncodeJobToStream(job, saved, false);
    const std::string bytes = Bytes(saved);
    long double volume = 0.7L;
    // Only the first ten bytes of an x87 long double hold its value; the rest is padding, which is
    // not in the file.
    const std::string marker(reinterpret_cast<const char*>(&volume), 10);
    const size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The volume is what the field must hold after loading: 1.0, the default, where the number is
    // skipped.
    const struct {
        const char* name;
        std::string number;
        long double volume;
    } cases[] = {
        {"not a number", Extended(0xC000000000000000u, 0x7FFF), 1.0L},
        {"infinite", Extended(0x8000000000000000u, 0x7FFF), 1.0L},
        {"minus infinite", Extended(0x8000000000000000u, 0xFFFF), 1.0L},
        {"no integer bit", Extended(0x5B00000000000000u, 0x3FFE), 1.0L},
        // An integer bit under a zero exponent: the smallest normal number, written otherwise.
        {"pseudo-denormal", Extended(0x8000000000000000u, 0),
         std::numeric_limits<long double>::min()},
    };
    // Saves the job as text and loads that into a new job. A NaN or infinity that had slipped into
    // a field would be written as a word, be skipped on reading and make the two differ.
    auto readsBackTheSame = [](const TMPEGEncodeJob& loaded) {
        TMemoryStream text;
        SaveEncodeJobToStream(loaded, text, true);
        text.SetPosition(0);
        TMPEGEncodeJob again;
        LoadEncodeJobFromStream(again, text);
        return EncodeJobToStreamObject(again) == EncodeJobToStreamObject(loaded);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = bytes;
        // Ten bytes replace ten, so everything behind the number keeps its place and only the
        // value itself is under test.
        changed.replace(at, 10, c.number);
        TMemoryStream s = StreamOf(changed);
        TMPEGEncodeJob loaded;
        LoadEncodeJobFromStream(loaded, s);
        EXPECT_EQ(loaded.SourceList[0].Audio.Effect.Volume, c.volume);
        EXPECT_TRUE(readsBackTheSame(loaded));
    }

    // Beyond a double's range, though an extended number holds it.
    TMemoryStream text = StreamOf(
        "object TMPEGEncodeJobFile\n"
        "  Job.MPEG.Video.CQ_Quality = 1E4000\n"
        "  Job.MPEG.Video.CQ_Quality_B = 33.5\n"
        "end\n");
    TMPEGEncodeJob loaded;
    LoadEncodeJobFromStream(loaded, text);
    // The number is skipped and the field keeps a new job's value, while the next line still
    // loads, so one bad number does not stop the reading.
    EXPECT_EQ(loaded.MPEG().Video().CQ_Quality, TMPEGEncodeJob().MPEG().Video().CQ_Quality);
    EXPECT_EQ(loaded.MPEG().Video().CQ_Quality_B, 33.5);
    EXPECT_TRUE(readsBackTheSame(loaded));
}

TEST(EncodeJobFile, FilesOnDisk) {
    TempFolder folder;
    TMPEGEncodeJob original;
    FillJob(original);
    // The file name is UTF-8 outside ASCII, so saving and opening both have to pass it to the
    // system intact.
    const std::string path = folder.File("\xE3\x83\x97\xE3\x83\xAD.vdp");
    SaveEncodeJobToFile(original, path, true);
    TMPEGEncodeJob loaded;
    LoadEncodeJobFromFile(loaded, path);
    EXPECT_EQ(EncodeJobToStreamObject(loaded), EncodeJobToStreamObject(original));
    // A missing file is reported as a failure to open, not as a malformed project.
    EXPECT_THROW(LoadEncodeJobFromFile(loaded, folder.File("none.vdp")), EFOpenError);
}

}  // namespace
