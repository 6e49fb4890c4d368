// The movie player's argument and file checks on a headless window: errors of the parent and
// the path, files that are no movie, one movie at a time, and a scrambled copy made here that
// loads from its name and leaves the file unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/movie/CDShow.h"
#include "engine/graphics2d/movie/MovieKeystream.h"
#include "platform/win32/WindowBackend.h"

namespace {

// Checks how CDShow accepts or refuses what it is given, without showing a picture. The fixture
// gives each test a headless window and a scratch directory; MakeMovie puts real movies there and
// Bytes reads files back for comparison. Each test follows the order the player needs:
// SetParentState, then Load, then Play, with Stop or Abort last. Results are read from return
// values, GetLastError and, for playback, the message posted to the parent window.
class MovieLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The backend is chosen before the class is registered and the window created, as both
        // calls go through it.
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0, nullptr,
                       nullptr,   nullptr, nullptr,        nullptr, "MovieLoadTest", nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "MovieLoadTest", "movie", WS_POPUP, 0, 0, 320, 240, nullptr,
                                  nullptr, nullptr, nullptr);
        // The process id keeps test processes that run at the same time out of each other's files;
        // TearDown empties the directory between tests of one process.
        dir_ = "/tmp/movie_load_test_" + std::to_string(::getpid());
        ASSERT_EQ(std::system(("mkdir -p " + dir_).c_str()), 0);
    }
    void TearDown() override {
        DestroyWindow(window_);
        std::system(("rm -rf " + dir_).c_str());
    }
    // A one-second MPEG-1 movie made by ffmpeg.
    std::string MakeMovie(const std::string& name) {
        const std::string path = dir_ + "/" + name;
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=1:size=160x120:rate=25 "
            "-f lavfi -i sine=frequency=440:duration=1 -c:v mpeg1video -c:a mp2 -f mpeg '" + path + "'";
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    // A file that cannot be opened gives an empty vector, not an error.
    static std::vector<char> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
    }

    HWND window_ = nullptr;
    std::string dir_;
};

TEST_F(MovieLoadTest, ArgumentErrors) {
    CDShow player;
    EXPECT_EQ(player.SetParentState(nullptr), -1);
    EXPECT_EQ(player.GetLastError(), CDShow::kNoParent);
    EXPECT_EQ(player.Load("x.mpg"), 0);
    EXPECT_EQ(player.GetLastError(), CDShow::kLoadWithoutParent);
    ASSERT_EQ(player.SetParentState(window_), 0);
    // The successful call clears the kLoadWithoutParent left by the refused Load.
    EXPECT_EQ(player.GetLastError(), 0u);
    // The cast gives both list elements the type const char*, which the braced list needs to
    // deduce one.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(player.Load(path), 0);
        EXPECT_EQ(player.GetLastError(), CDShow::kNoPath);
    }
    EXPECT_EQ(player.Play(0, 0), 0);
    EXPECT_EQ(player.Abort(), 0);
}

TEST_F(MovieLoadTest, FilesThatAreNoMovieFailAndCutMoviesEnd) {
    CDShow player;
    ASSERT_EQ(player.SetParentState(window_), 0);
    const std::string text = dir_ + "/notes.pak";
    // The temporary stream closes at the end of the statement, so the text is on disk before Load
    // reads it.
    std::ofstream(text) << "not a movie at all, but long enough to be probed as something";
    const std::string wave = dir_ + "/tone.mpg";
    // ffmpeg picks the container from the extension, so the tone is written as .wav and then
    // renamed: a sound file under a movie's name.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=1 '" +
                           wave + ".wav' && mv '" + wave + ".wav' '" + wave + "'").c_str()), 0);
    std::string truncated = MakeMovie("cut.mpg");
    std::vector<char> bytes = Bytes(truncated);
    // Opening for output empties the file, so its bytes had to be read beforehand; only the first
    // 600 go back.
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), 600);
    for (const std::string& path : {text, wave, dir_ + "/missing.mpg"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(player.Load(path.c_str()), 0);
        // These failures show only in the return value; the error stays 0, unlike the argument
        // errors.
        EXPECT_EQ(player.GetLastError(), 0u);
        EXPECT_EQ(player.GetMovieLoaded(), 0);
    }
    // A cut movie plays what it has and ends.
    ASSERT_EQ(player.Load(truncated.c_str()), 1);
    ASSERT_EQ(player.Play(0, 0), 1);
    int ends = 0;
    // At most 500 waits of 10 ms, about five seconds when no message arrives.
    for (int i = 0; i < 500 && ends == 0; ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The comparison adds 1 for an end message and 0 for others; two queued together would
            // make the count 2 and fail the check below.
            ends += msg.message == CDShow::kMovieMessage && msg.wParam == 1 && msg.lParam == 0;
            DispatchMessageA(&msg);
        }
    }
    EXPECT_EQ(ends, 1);
    player.Release();
}

TEST_F(MovieLoadTest, ScrambledCopyLoadsAndStaysOnDisk) {
    const std::string plain = MakeMovie("plain.mpg");
    std::vector<char> bytes = Bytes(plain);
    const std::string scrambled = dir_ + "/opening.pak";
    // The key comes from the path itself, so the copy must be scrambled with the very string that
    // Load gets later.
    movie::ApplyMovieKeystream(MakeFileID(scrambled.c_str()),
                               reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    std::ofstream(scrambled, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    CDShow player;
    ASSERT_EQ(player.SetParentState(window_), 0);
    for (const std::string& path : {plain, scrambled}) {
        SCOPED_TRACE(path);
        const std::vector<char> before = Bytes(path);
        ASSERT_EQ(player.Load(path.c_str()), 1);
        EXPECT_EQ(player.GetMovieLoaded(), 1);
        EXPECT_EQ(player.Load(plain.c_str()), 0);  // one movie at a time
        // Stop still succeeds, so the refused second Load left the first movie in place.
        EXPECT_EQ(player.Stop(), 1);
        EXPECT_EQ(Bytes(path), before);
        // The same player serves both files, so Abort has to free it for the next round's Load.
        EXPECT_EQ(player.Abort(), 1);
        EXPECT_EQ(player.GetMovieLoaded(), 0);
        EXPECT_EQ(Bytes(path), before);
    }
}

}  // namespace
