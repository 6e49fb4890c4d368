// Our binary files read by an outside implementation of the class library's streaming: a small
// Free Pascal program converts them to text with its ObjectResourceToText, and that text must
// load through our text reader into the same object.
#include <gtest/gtest.h>

#include "platform/vcl/ComponentText.h"
#include "tests/platform/vcl/OutsideStreamReader.h"
#include "tests/platform/vcl/StreamedClassesExpect.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

using namespace streamed;

class OutsideReader : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(reader_.Ok()) << "fpc (fp-compiler) is missing or cannot build the converter";
    }

    // Our binary resource of root, converted to text by the outside program.
    std::string OutsideText(const TRoot& root) {
        {
            TFileStream out(dir_.File("root.bin"), fmCreate);
            WriteComponentResource(out, "ROOT", root);
        }
        return reader_.ResourceToText(dir_.File("root.bin"));
    }

    TempFolder dir_;
    OutsideStreamReader reader_{dir_.Path()};
};

TEST_F(OutsideReader, TextOfOurBinaryLoadsIntoTheSameObject) {
    TRoot fresh, filled;
    Fill(filled);
    for (const TRoot* root : {&fresh, &filled}) {
        SCOPED_TRACE(root == &fresh ? "fresh" : "filled");
        const std::string text = OutsideText(*root);
        ASSERT_FALSE(text.empty());
        const TStreamObject theirs = ParseObjectText(text);
        const TStreamObject ours = WriteComponent(*root);
        EXPECT_EQ(theirs.ClassName, "TRoot");
        ExpectSameStreamProperties(ours.Properties, theirs.Properties);
        TRoot loaded;
        TReader().ReadObject(theirs, loaded);
        ExpectSame(*root, loaded);
    }
}

}  // namespace
