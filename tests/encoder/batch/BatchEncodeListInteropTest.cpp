// Our binary batch lists read by an outside implementation of component streaming: its text form
// must load through our text reader into an equal list, and agree with our own text form value by
// value.
#include <gtest/gtest.h>

#include "encoder/batch/BatchEncodeList.h"
#include "platform/vcl/ComponentText.h"
#include "tests/platform/vcl/OutsideStreamReader.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

TEST(BatchEncodeListInterop, OutsideTextOfOurListLoadsEqual) {
    TempFolder dir;
    const OutsideStreamReader outside(dir.Path());
    ASSERT_TRUE(outside.Ok()) << "fpc (fp-compiler) is missing or cannot build the converter";

    TBatchEncodeList original;
    for (int i = 0; i < 2; ++i) {
        TBatchEncodeItem& item = original.Add();
        item.Job().OutputFileName = "/o/\xE6\x98\xA0-" + std::to_string(i) + ".mpg";
        item.Job().SourceList[0].Video.SourceRange.EndTime = 12.5L + i;
        item.Encoded = i == 0;
        item.InformationText = "Succeeded";
    }
    original.SaveToFile(dir.File("b.vbq"), false);
    original.SaveToFile(dir.File("ours.txt"), true);

    const std::string theirText = outside.ResourceToText(dir.File("b.vbq"));
    ASSERT_FALSE(theirText.empty());
    const TStreamObject theirs = ParseObjectText(theirText);
    const TStreamObject ours = ParseObjectText(ReadWholeFile(dir.File("ours.txt")));
    EXPECT_EQ(theirs.ClassName, "TVidruneBatchEncodeList");
    ExpectSameStreamProperties(ours.Properties, theirs.Properties);

    TBatchEncodeList loaded;
    WriteWholeFile(dir.File("theirs.vbq"), theirText);
    loaded.LoadFromFile(dir.File("theirs.vbq"));
    EXPECT_EQ(loaded.ToStreamObject(), original.ToStreamObject());
}

}  // namespace
