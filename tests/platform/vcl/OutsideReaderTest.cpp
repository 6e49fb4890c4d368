// Our binary files read by an outside implementation of the class library's streaming: a small
// Free Pascal program converts them to text with its ObjectResourceToText, and that text must
// load through our text reader into the same object.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>

#include "platform/vcl/ComponentText.h"
#include "tests/platform/vcl/StreamedClassesExpect.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

using namespace streamed;

constexpr const char* kConverterSource = R"(program restotext;
{$mode objfpc}{$H+}
uses Classes;
var Input, Output: TFileStream;
begin
  Input := TFileStream.Create(ParamStr(1), fmOpenRead);
  Output := TFileStream.Create(ParamStr(2), fmCreate);
  try
    ObjectResourceToText(Input, Output);
  finally
    Output.Free;
    Input.Free;
  end;
end.
)";

int RunShell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

class OutsideReader : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(RunShell("command -v fpc >/dev/null"), 0) << "fpc (fp-compiler) is not installed";
        WriteWholeFile(dir_.File("restotext.pas"), kConverterSource);
        ASSERT_EQ(RunShell("cd " + Quote(dir_.Path()) + " && fpc -v0 restotext.pas >/dev/null 2>&1"), 0);
    }

    // Our binary resource of root, converted to text by the outside program.
    std::string OutsideText(const TRoot& root) {
        {
            TFileStream out(dir_.File("root.bin"), fmCreate);
            WriteComponentResource(out, "ROOT", root);
        }
        EXPECT_EQ(RunShell(Quote(dir_.File("restotext")) + " " + Quote(dir_.File("root.bin")) + " " +
                      Quote(dir_.File("root.txt"))),
                  0);
        return ReadWholeFile(dir_.File("root.txt"));
    }

    TempFolder dir_;
};

// Values equal, floats as numbers: the outside writer prints 21 significant digits of its own.
void ExpectSameValues(const TStreamValue& ours, const TStreamValue& theirs) {
    if (ours.Type == vaExtended && theirs.Type == vaExtended) {
        EXPECT_NEAR(static_cast<double>(ours.Float), static_cast<double>(theirs.Float),
                    std::fabs(static_cast<double>(ours.Float)) * 1e-15);
        return;
    }
    ASSERT_EQ(ours.Type, theirs.Type);
    if (ours.Type == vaCollection) {
        ASSERT_EQ(ours.Items.size(), theirs.Items.size());
        for (size_t i = 0; i < ours.Items.size(); ++i) {
            const auto& a = ours.Items[i].Properties;
            const auto& b = theirs.Items[i].Properties;
            ASSERT_EQ(a.size(), b.size());
            for (size_t j = 0; j < a.size(); ++j) {
                EXPECT_EQ(a[j].Name, b[j].Name);
                ExpectSameValues(a[j].Value, b[j].Value);
            }
        }
        return;
    }
    EXPECT_EQ(ours, theirs);
}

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
        ASSERT_EQ(theirs.Properties.size(), ours.Properties.size()) << text;
        for (size_t i = 0; i < ours.Properties.size(); ++i) {
            SCOPED_TRACE(ours.Properties[i].Name);
            EXPECT_EQ(theirs.Properties[i].Name, ours.Properties[i].Name);
            ExpectSameValues(ours.Properties[i].Value, theirs.Properties[i].Value);
        }
        TRoot loaded;
        TReader().ReadObject(theirs, loaded);
        ExpectSame(*root, loaded);
    }
}

}  // namespace
