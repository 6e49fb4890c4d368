/*
 * Exercises CheckOutputNotOpenInput, which turns down an output path that reaches a file this
 * process holds open for reading. The fixture fills a fresh folder with one input, an equal copy
 * of it and several links, and the tests then open something, ask about a path and compare the
 * answer. No list of inputs is passed to the check, so the open descriptors and handles are
 * themselves the state under test and must stay open across the call.
 */
#include "platform/win32/SameFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "TempFolder.h"
#include "platform/win32/Windows.h"

namespace {

// A descriptor closed at the end of the scope.
class ScopedFd {
  public:
    // Takes ownership of the descriptor. The -1 of a failed open is kept too, so a test can assert
    // on Get(), and the destructor skips it.
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Resolves symbolic links, giving an empty string on failure. With a null buffer realpath
// allocates the result, hence the free, which accepts null as well.
std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string result = resolved ? resolved : "";
    ::free(resolved);
    return result;
}

class SameFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        input_ = folder_.File("in.bin");
        WriteWholeFile(input_, "input bytes");
        // Same bytes but a different inode: a check that compared contents would refuse it.
        WriteWholeFile(folder_.File("copy.bin"), "input bytes");
        ASSERT_EQ(::symlink(input_.c_str(), folder_.File("soft").c_str()), 0);
        // A hard link resolves to its own path, so comparing resolved names could not tie it to
        // in.bin.
        ASSERT_EQ(::link(input_.c_str(), folder_.File("hard").c_str()), 0);
        ASSERT_EQ(::symlink(folder_.File("soft").c_str(), folder_.File("soft2").c_str()), 0);
        ASSERT_EQ(::symlink(folder_.File("gone").c_str(), folder_.File("dangling").c_str()), 0);
    }

    TempFolder folder_;
    std::string input_;
};

TEST_F(SameFileTest, OutputNamingAnOpenInputIsRefusedThroughEveryName) {
    const struct {
        const char* name;
        int flags;  // how the input is held open
        bool refused;
    } cases[] = {
        {"in.bin", O_RDONLY, true},   {"soft", O_RDONLY, true},     {"soft2", O_RDONLY, true},
        {"hard", O_RDONLY, true},     {"in.bin", O_RDWR, true},     {"hard", O_RDWR, true},
        // Not inputs: held for writing only, or only as a path.
        {"in.bin", O_WRONLY, false},  {"in.bin", O_PATH, false},
        // Other files: an equal copy, a name that does not exist, a link to nothing.
        {"copy.bin", O_RDONLY, false}, {"new.bin", O_RDONLY, false},
        {"dangling", O_RDONLY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        // Reopened for each case and closed at the end of the iteration, so one case's access mode
        // cannot affect the next.
        const ScopedFd input(::open(input_.c_str(), c.flags | O_CLOEXEC));
        ASSERT_GE(input.Get(), 0);
        const std::string output = folder_.File(c.name);
        std::string why = "untouched";
        EXPECT_EQ(CheckOutputNotOpenInput(output, &why), !c.refused);
        if (c.refused) {
            EXPECT_EQ(why, output + " is the same file as the open input " + RealPath(input_));
        } else {
            // An accepted output must leave the caller's string alone.
            EXPECT_EQ(why, "untouched");
        }
    }
}

TEST_F(SameFileTest, ClosingTheInputLiftsTheRefusal) {
    {
        const HANDLE input = CreateFileA(input_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(input, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(CheckOutputNotOpenInput(folder_.File("hard")));
        CloseHandle(input);
    }
    EXPECT_TRUE(CheckOutputNotOpenInput(folder_.File("hard")));
}

TEST_F(SameFileTest, DevicesAndFoldersHaveNothingToProtect) {
    // Standard input is often /dev/null opened for reading; writing there destroys nothing.
    const ScopedFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(null.Get(), 0);
    EXPECT_TRUE(CheckOutputNotOpenInput("/dev/null"));
    const ScopedFd folder(::open(folder_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folder.Get(), 0);
    EXPECT_TRUE(CheckOutputNotOpenInput(folder_.Path()));
    EXPECT_TRUE(CheckOutputNotOpenInput(""));
}

}  // namespace
