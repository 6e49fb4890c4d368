// Our binary projects read by an outside implementation of component streaming: its text form
// must load through our text reader into an equal job, and agree with our own text form value by
// value.
#include <gtest/gtest.h>

#include "Library/job/EncodeJobFile.h"
#include "platform/vcl/ComponentText.h"
#include "tests/platform/vcl/OutsideStreamReader.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Both routes to the same job are compared twice: first as parsed property lists, then as a job
// loaded from the converter's text.
TEST(EncodeJobFileInterop, OutsideTextOfOurProjectLoadsEqual) {
    TempFolder dir;
    const OutsideStreamReader outside(dir.Path());
    ASSERT_TRUE(outside.Ok()) << "fpc (fp-compiler) is missing or cannot build the converter";

    TMPEGEncodeJob original;
    original.MPEG().Video().Width = 480;
    original.OutputFileName = "/v/\xE5\x87\xBA\xE5\x8A\x9B 'q'.mpg";
    original.OutputConfig_Wave.Format = {1, 0, 2, 0, 0x44, 0xAC};
    auto& v = original.SourceList[0].Video;
    // The names mix non-ASCII UTF-8 with single quotes, and one third has no exact decimal form,
    // so both text writers must escape and print enough digits to match.
    v.SourceFileName = "/in/K\xC3\xA4se.avi";
    v.SourceRange.Enabled = true;
    v.SourceRange.StartTime = 1.0L / 3.0L;
    v.SourceRange.SubRangeList = {{0.5L, 2.25L}};
    v.Deinterlace = VideoFilter_Deinterlace_DoubleEx;
    v.DeinterlaceEx.Add({6, VideoFilter_Deinterlace_Field_Double, 1});
    auto& f = v.ForceIPict.Add();
    f.FrameNumber = 300;
    f.BitRate = 40;
    f.BitRateType = MPEGVideoEncoder_RateControlMode_CQ;
    f.Quality_P = -2.5;
    original.SourceList[0].Audio.Effect.Volume = 0.75L;
    // The last argument picks the form: false writes binary for the outside reader, true writes
    // our own text.
    SaveEncodeJobToFile(original, dir.File("p.vdp"), false);
    SaveEncodeJobToFile(original, dir.File("ours.txt"), true);

    const std::string theirText = outside.ResourceToText(dir.File("p.vdp"));
    ASSERT_FALSE(theirText.empty());
    const TStreamObject theirs = ParseObjectText(theirText);
    const TStreamObject ours = ParseObjectText(ReadWholeFile(dir.File("ours.txt")));
    EXPECT_EQ(theirs.ClassName, "TMPEGEncodeJobFile");
    ExpectSameStreamProperties(ours.Properties, theirs.Properties);

    TMPEGEncodeJob loaded;
    // The text is stored under the binary project's extension, and the loader is given no form
    // argument, so it has to recognise text by itself.
    WriteWholeFile(dir.File("theirs.vdp"), theirText);
    LoadEncodeJobFromFile(loaded, dir.File("theirs.vdp"));
    // Comparing stream objects compares what a project file would carry, property by property.
    EXPECT_EQ(EncodeJobToStreamObject(loaded), EncodeJobToStreamObject(original));
}

}  // namespace
