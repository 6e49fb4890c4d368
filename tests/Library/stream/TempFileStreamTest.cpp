#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "Library/stream/TempFileStream.h"
#include "platform/win32/FaultInjection.h"
#include "StreamTestUtil.h"

namespace {

TEST(TTempFileStream, PrivateScratchFileRemovedWhenFreed) {
    stream_test::ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    std::string names[2];
    {
        TTempFileStream first;
        TTempFileStream second;
        names[0] = first.FileName();
        names[1] = second.FileName();
        EXPECT_EQ(names[0].rfind(dir.File("tmp_"), 0), 0u) << names[0];
        EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp");
        EXPECT_NE(names[0], names[1]);
        struct stat st {};
        ASSERT_EQ(::stat(names[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        first.WriteBuffer("hello", 5);
        first.SetPosition(0);
        char text[6] = {};
        first.ReadBuffer(text, 5);
        EXPECT_STREQ(text, "hello");
    }
    EXPECT_FALSE(stream_test::Exists(names[0]));
    EXPECT_FALSE(stream_test::Exists(names[1]));
}

// Another program held the name when it was created and freed it before the clash was looked
// at (two test programs sharing the temporary folder): the stream moves on instead of failing.
TEST(TTempFileStream, NameFreedAfterAClashIsTakenAgain) {
    stream_test::ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    ScopedFault clash(FaultKind::CreateFile, ERROR_FILE_EXISTS, 1, "tmp_");
    TTempFileStream stream;
    EXPECT_EQ(clash.Hits(), 1);
    EXPECT_EQ(stream.FileName().rfind(dir.File("tmp_"), 0), 0u) << stream.FileName();
    EXPECT_TRUE(stream_test::Exists(stream.FileName()));
}

TEST(TTempFileStream, UnwritableTemporaryFolderRaisesCreateError) {
    ::setenv("TMPDIR", "/proc/self", 1);  // a folder nobody can create files in
    EXPECT_THROW(TTempFileStream(), EFCreateError);
}

}  // namespace
