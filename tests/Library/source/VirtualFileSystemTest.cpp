/*
 * Checks how a file identifier is filled, compared and turned into a readable stream. An
 * identifier carries a name, a file system GUID and a block of internal data; setting a native
 * path or a live stream key fills them, and CreateStream uses them to open the source. Live
 * streams go through a registry shared by the program, so a stream must be registered before its
 * key is opened and stay alive until the key is unregistered. Failures are checked by exception
 * type, and where it matters by exact message.
 */
#include <gtest/gtest.h>

#include "Library/source/VirtualFileSystem.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

TEST(VirtualFileSystemTest, ComparesNameFileSystemAndData) {
    TVFS_FileAccessIdentifier a, b, c, empty;
    a.SetNativeFile("/media/Clip.avi");
    b.SetNativeFile("/media/Clip.avi");
    c.SetNativeFile("/media/clip.avi");
    EXPECT_TRUE(a.IsAssigned());
    EXPECT_FALSE(empty.IsAssigned());
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));  // another case names another file
    ASSERT_EQ(a.InternalData().size(), 256u);
    // The block starts with a length byte followed by the characters: "/media/Clip.avi" has 15, so
    // they fill bytes 1 to 15 of the 256.
    EXPECT_EQ(a.InternalData()[0], 15);
    EXPECT_EQ(std::string(a.InternalData().begin() + 1, a.InternalData().begin() + 16),
              "/media/Clip.avi");

    // As read back from a stored form.
    TVFS_FileAccessIdentifier stored;
    stored.SetFileName(a.FileName());
    stored.SetFileSystemGUID(a.FileSystemGUID());
    stored.SetInternalData(a.InternalData().data(), a.InternalData().size());
    EXPECT_TRUE(stored.Equals(a));
    // The same bytes with one fewer at the end no longer compare equal, so the length of the data
    // counts as well as its content.
    stored.SetInternalData(a.InternalData().data(), 255);
    EXPECT_FALSE(stored.Equals(a));
    a.Clear();
    EXPECT_TRUE(a.Equals(empty));
}

TEST(VirtualFileSystemTest, RefusesPathsLongerThanAnIdentifierHolds) {
    TVFS_FileAccessIdentifier id;
    // 255 characters is the limit: one length byte and 255 characters fill the 256-byte block
    // exactly.
    const std::string longest = "/" + std::string(254, 'a');
    id.SetNativeFile(longest);
    EXPECT_EQ(id.FileName(), longest);
    const std::string tooLong = "/" + std::string(299, 'a');
    try {
        id.SetNativeFile(tooLong);
        ADD_FAILURE() << "accepted";
    } catch (const EVFSPathTooLong& e) {
        EXPECT_EQ(std::string(e.what()), "The file name is too long: " + tooLong);
    }
    EXPECT_EQ(id.FileName(), longest);  // unchanged
}

TEST(VirtualFileSystemTest, OpensNativeFilesAndLiveStreams) {
    TempFolder folder;
    WriteWholeFile(folder.File("data.bin"), "native bytes");
    TVFS_FileAccessIdentifier native;
    native.SetNativeFile(folder.File("data.bin"));
    auto stream = native.CreateStream();
    EXPECT_EQ(stream->GetSize(), 12);

    TLargeMemoryStream memory;
    // Writing leaves the stream's own position at its end, yet the view opened below reads from
    // the first byte.
    memory.WriteBuffer("in memory", 9);
    const uint32_t key = RegisterLiveStream(&memory);
    TVFS_FileAccessIdentifier live;
    live.SetLargeStream(key, "memory source");
    // A live stream is identified by its 32-bit key alone, hence four bytes. The text passed with
    // it serves as the file name.
    ASSERT_EQ(live.InternalData().size(), 4u);
    auto view = live.CreateStream();
    char text[9];
    view->ReadBuffer(text, 9);
    EXPECT_EQ(std::string(text, 9), "in memory");
    EXPECT_EQ(view->Write("x", 1), 0);  // read-only
    // Taken out of the registry while memory still exists. The same key is used again below as one
    // that no longer leads to a stream.
    UnregisterLiveStream(key);

    struct Case {
        const char* what;
        TVFS_FileAccessIdentifier id;
    };
    TVFS_FileAccessIdentifier unknownKey, forged, noSystem;
    unknownKey.SetLargeStream(key, "gone");  // no longer registered
    forged.SetLargeStream(0, "forged");
    noSystem.SetFileName("nothing");
    for (const Case& c : {Case{"unregistered", unknownKey}, Case{"never a key", forged},
                          Case{"no file system", noSystem}}) {
        SCOPED_TRACE(c.what);
        try {
            c.id.CreateStream();
            ADD_FAILURE() << "opened";
        } catch (const Exception& e) {
            // All three cases must fail with the same text, which quotes the identifier's file
            // name, such as 'gone' for the unregistered key.
            EXPECT_EQ(std::string(e.what()), "Can not open file '" + c.id.FileName() + "' .");
        }
    }
    // Here the identifier itself is valid and only the file is absent, so the error expected is
    // EFOpenError.
    TVFS_FileAccessIdentifier missing;
    missing.SetNativeFile(folder.File("missing.bin"));
    EXPECT_THROW(missing.CreateStream(), EFOpenError);
}

}  // namespace
