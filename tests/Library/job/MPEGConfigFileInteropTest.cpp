// Our binary templates read by an outside implementation of component streaming: its text form
// must load through our text reader into equal settings, and agree with our own text form value
// by value.
#include <gtest/gtest.h>

#include "Library/job/MPEGConfigFile.h"
#include "platform/vcl/ComponentText.h"
#include "tests/platform/vcl/OutsideStreamReader.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

TEST(MPEGConfigFileInterop, OutsideTextOfOurTemplateLoadsEqual) {
    TempFolder dir;
    const OutsideStreamReader outside(dir.Path());
    ASSERT_TRUE(outside.Ok()) << "fpc (fp-compiler) is missing or cannot build the converter";

    TMPEGConfig original;
    original.Text = "\xE6\x98\xA0\xE5\x83\x8F 'q'";
    original.Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    original.Video().Width = 720;
    original.Video().VBR_Quality_P = -12.5;
    original.Video().AVBR_Quality = 1.0 / 3.0;
    original.Video().QuantizeMatrix_Intra[5] = 200;
    original.WizardAutoChooseList().VideoGOP.resize(2);
    original.WizardAutoChooseList().VideoGOP[1].MinVideoBitRate = 2500000;
    original.System().CommentText = "comment";
    SaveMPEGConfigToFile(original, dir.File("t.mcf"), false);
    SaveMPEGConfigToFile(original, dir.File("ours.txt"), true);

    const std::string theirText = outside.ResourceToText(dir.File("t.mcf"));
    ASSERT_FALSE(theirText.empty());
    const TStreamObject theirs = ParseObjectText(theirText);
    const TStreamObject ours = ParseObjectText(ReadWholeFile(dir.File("ours.txt")));
    EXPECT_EQ(theirs.ClassName, "TMPEGConfigFile");
    ExpectSameStreamProperties(ours.Properties, theirs.Properties);

    TMPEGConfig loaded;
    WriteWholeFile(dir.File("theirs.mcf"), theirText);
    LoadMPEGConfigFromFile(loaded, dir.File("theirs.mcf"));
    EXPECT_EQ(MPEGConfigToStreamObject(loaded), MPEGConfigToStreamObject(original));
}

}  // namespace
