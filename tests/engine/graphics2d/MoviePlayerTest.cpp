// The movie player in a real window with the demo movie and its scrambled copy: the picture
// shows the test pattern's bars, the worker's end message comes once (none after Abort), the
// sound written by SDL's disk driver matches ffmpeg's decode, and the scrambled file on disk
// stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics2d/movie/CDShow.h"
#include "platform/win32/WindowBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Movie(const char* name) { return std::string(VR_BIN_DIR) + "/dat/movie/" + name; }

std::vector<uint8_t> ReadAll(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.insert(out.end(), buffer, buffer + n);
    pclose(p);
    return out;
}

// sox's statistics of a raw mono 16-bit 44.1 kHz file, by name, without the silence at its
// ends (a sound device plays some before the first sound and after the last).
std::map<std::string, double> SoxStats(const std::string& path) {
    const auto text = ReadAll("sox -t raw -r 44100 -e signed -b 16 -c 1 '" + path +
                              "' -n silence 1 1 0 reverse silence 1 1 0 reverse stats 2>&1");
    std::map<std::string, double> stats;
    const std::string s(text.begin(), text.end());
    for (const char* key : {"Pk lev dB", "RMS lev dB", "Length s"}) {
        const size_t at = s.find(key);
        if (at != std::string::npos) stats[key] = std::atof(s.c_str() + at + std::strlen(key));
    }
    return stats;
}

// A copy of a mono 16-bit file without its runs of 256 or more zero samples, for comparing
// sound with sound: a device the loaded machine left without data plays such runs, and the
// decode may hold digital silence of its own, so both sides lose them alike.
std::string WithoutSilentRuns(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    std::vector<int16_t> kept;
    kept.reserve(samples.size());
    for (size_t i = 0; i < samples.size();) {
        size_t run = 0;
        while (i + run < samples.size() && samples[i + run] == 0) ++run;
        if (run == 0) {
            kept.push_back(samples[i++]);
            continue;
        }
        if (run < 256) kept.insert(kept.end(), run, int16_t{0});
        i += run;
    }
    const std::string cut = path + ".cut";
    std::ofstream out(cut, std::ios::binary);
    out.write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size() * 2));
    return cut;
}

class MoviePlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl);
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0, nullptr,
                       nullptr,   nullptr, nullptr,        nullptr, "MoviePlayerTest", nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "MoviePlayerTest", "movie", WS_POPUP, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
    }

    // Pumps the window's messages for ms milliseconds (or until the worker's end message when
    // untilEnd), counting the end messages; at grabAtMs the screen is grabbed.
    int Pump(int ms, bool untilEnd, int grabAtMs = -1, std::vector<uint8_t>* screen = nullptr) {
        int ends = 0;
        const auto start = Clock::now();
        for (;;) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     Clock::now() - start).count();
            if (elapsed >= ms || (untilEnd && ends > 0)) return ends;
            if (screen && grabAtMs >= 0 && elapsed >= grabAtMs && screen->empty())
                *screen = ReadAll("import -window root -crop 640x480+0+0 +repage -depth 8 rgb:-");
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG msg{};
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == CDShow::kMovieMessage && msg.wParam == 1 && msg.lParam == 0)
                    ++ends;
                DispatchMessageA(&msg);
            }
        }
    }

    HWND window_ = nullptr;
};

TEST_F(MoviePlayerTest, PlaysToTheEndWithThePatternOnScreen) {
    // The pattern's bars do not move: a row through them, as ffmpeg scales the first frame.
    const auto reference = ReadAll("ffmpeg -nostdin -loglevel error -i '" + Movie("op.mpg") +
                                   "' -vframes 1 -vf scale=640:480 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(reference.size(), 640u * 480 * 3);
    for (const char* name : {"op.mpg", "op.pak"}) {
        SCOPED_TRACE(name);
        const std::string path = Movie(name);
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> before((std::istreambuf_iterator<char>(in)), {});
        struct stat statBefore {};
        ASSERT_EQ(::stat(path.c_str(), &statBefore), 0);

        CDShow player;
        ASSERT_EQ(player.SetParentState(window_), 0);
        ASSERT_EQ(player.Load(path.c_str()), 1);
        EXPECT_EQ(player.Load(path.c_str()), 0);  // one movie at a time
        EXPECT_EQ(player.GetMovieLoaded(), 1);
        ASSERT_EQ(player.Play(0, 0), 1);
        std::vector<uint8_t> screen;
        EXPECT_EQ(Pump(10000, true, 1000, &screen), 1);
        EXPECT_EQ(Pump(500, false), 0);  // the worker's message comes once
        ASSERT_EQ(screen.size(), 640u * 480 * 3);
        for (int y : {40, 120, 200}) {
            SCOPED_TRACE(y);
            double difference = 0;
            for (int i = y * 640 * 3; i < (y + 1) * 640 * 3; ++i)
                difference += std::abs(screen[i] - reference[i]);
            EXPECT_LT(difference / (640 * 3), 12.0);
        }
        player.Release();
        EXPECT_EQ(player.GetMovieLoaded(), 0);

        std::ifstream again(path, std::ios::binary);
        const std::vector<char> after((std::istreambuf_iterator<char>(again)), {});
        EXPECT_TRUE(after == before);
        struct stat statAfter {};
        ASSERT_EQ(::stat(path.c_str(), &statAfter), 0);
        EXPECT_EQ(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
        EXPECT_EQ(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
        EXPECT_EQ(statAfter.st_mode, statBefore.st_mode);
    }
}

TEST_F(MoviePlayerTest, AbortedMoviePostsNoEndMessage) {
    CDShow player;
    EXPECT_EQ(player.Abort(), 0);
    ASSERT_EQ(player.SetParentState(window_), 0);
    ASSERT_EQ(player.Load(Movie("op.pak").c_str()), 1);
    ASSERT_EQ(player.Play(0, 0), 1);
    Pump(500, false);
    EXPECT_EQ(player.Abort(), 1);
    EXPECT_EQ(player.GetMovieLoaded(), 0);
    EXPECT_EQ(Pump(4000, false), 0);
}

TEST_F(MoviePlayerTest, SoundMatchesTheDecodeAtItsVolume) {
    const std::string prefix = "/tmp/movie-player-test-" + std::to_string(::getpid());
    const std::string reference = prefix + "-ffmpeg.raw";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i '" + Movie("op.mpg") +
                           "' -vn -f s16le -ac 1 -ar 44100 '" + reference + "'")
                              .c_str()),
              0);
    const std::string referenceCut = WithoutSilentRuns(reference);
    const auto expected = SoxStats(referenceCut);
    ASSERT_EQ(expected.size(), 3u);
    // The disk driver writes each device's sound to the file named when it opens.
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    struct Case {
        const char* movie;
        long volume;
        double gainDb;  // 10^(volume / 2000) in decibels
    };
    const Case cases[] = {{"op.pak", 0, 0.0}, {"op.mpg", -600, -6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        const std::string captured = prefix + "-sdl.raw";
        ::setenv("SDL_DISKAUDIOFILE", captured.c_str(), 1);
        {
            CDShow player;
            ASSERT_EQ(player.SetParentState(window_), 0);
            ASSERT_EQ(player.Load(Movie(c.movie).c_str()), 1);
            ASSERT_EQ(player.Play(0, c.volume), 1);
            EXPECT_EQ(Pump(10000, true), 1);
        }
        const std::string capturedCut = WithoutSilentRuns(captured);
        const auto got = SoxStats(capturedCut);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_NEAR(got.at("Pk lev dB"), expected.at("Pk lev dB") + c.gainDb, 0.1);
        EXPECT_NEAR(got.at("RMS lev dB"), expected.at("RMS lev dB") + c.gainDb, 0.3);
        EXPECT_NEAR(got.at("Length s"), expected.at("Length s"), 0.12);
        std::remove(captured.c_str());
        std::remove(capturedCut.c_str());
    }
    std::remove(reference.c_str());
    std::remove(referenceCut.c_str());
}

}  // namespace
