// Its own program: the scratch-name counter is process-wide, and only a fresh process shows the
// numbering a run starts with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Library/stream/LargeStream.h"
#include "StreamTestUtil.h"

namespace {

TEST(MakeUniqueTempFileName, FirstNameOfARunCarriesOne) {
    stream_test::ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(MakeUniqueTempFileName(u"", u"vbr", u"tmp"), Utf8ToWide(dir.File("vbr_1.tmp")));
    EXPECT_EQ(MakeUniqueTempFileName(u"", u"vbr", u"tmp"), Utf8ToWide(dir.File("vbr_2.tmp")));
    EXPECT_EQ(MakeUniqueTempFileName(u"", u"cutstrm", u"dat"),
              Utf8ToWide(dir.File("cutstrm_3.dat")))
        << "one counter for every prefix";
}

}  // namespace
