// Rigprobe's report: the clock check against clocks whose rates the case sets, and the real
// program run in a folder of its own, where it replaces an old report with a fresh one whose
// clock figures say whether it warns.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "game/rigprobe/ClockCheck.h"
#include "game/rigprobe/EnvironmentReport.h"

namespace kivo::rigprobe {
namespace {

// A counter and a monotonic clock that only the waits move: the counter at `firstMhz` during the
// first wait and at `secondMhz` after it.
struct ScriptedClocks {
    double firstMhz = 0.0, secondMhz = 0.0;
    uint64_t ns = 1'000'000'000, ticks = 7;
    int waits = 0;
    ClockSource Source() {
        return ClockSource{[this] { return ticks; }, [this] { return ns; },
                           [this](uint64_t wait) {
                               const double mhz = waits++ == 0 ? firstMhz : secondMhz;
                               ns += wait;
                               ticks += static_cast<uint64_t>(static_cast<double>(wait) * mhz / 1000.0);
                           }};
    }
};

TEST(ClockCheckTest, WarnsWithTheFiguresWhenTheCounterChangesRateByMoreThanTenPercent) {
    const struct {
        const char* name;
        double firstMhz, secondMhz;
        bool warns;
    } cases[] = {
        {"steady", 2400.0, 2400.0, false},
        {"5 % slower", 2400.0, 2280.0, false},
        {"9 % faster", 2000.0, 2180.0, false},
        {"11 % faster", 2000.0, 2220.0, true},
        {"halved", 3000.0, 1500.0, true},
        {"stopped", 3000.0, 0.0, true},
        {"no counter", 0.0, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClocks clocks{c.firstMhz, c.secondMhz};
        const ClockCheck check = MeasureClocks(clocks.Source(), 50'000'000, 100'000'000);
        EXPECT_EQ(check.first.nanoseconds, 50'000'000u);
        EXPECT_EQ(check.second.nanoseconds, 100'000'000u);
        EXPECT_NEAR(check.first.Mhz(), c.firstMhz, 0.01);
        EXPECT_NEAR(check.second.Mhz(), c.secondMhz, 0.01);
        EXPECT_EQ(check.Warns(), c.warns);
        const std::string section = ClockSection(check);
        EXPECT_EQ(section.rfind("[Processor clock]\n", 0), 0u) << section;
        const size_t warning = section.find("WARNING(");
        EXPECT_EQ(warning != std::string::npos, c.warns) << section;
        if (c.warns && c.firstMhz > 0.0) {
            // The warning carries both rates as the report's other lines give them.
            char rate[32];
            std::snprintf(rate, sizeof rate, "%.3f MHz", c.firstMhz);
            EXPECT_NE(section.find(rate, warning), std::string::npos) << section;
            std::snprintf(rate, sizeof rate, "%.3f MHz", c.secondMhz);
            EXPECT_NE(section.find(rate, warning), std::string::npos) << section;
        }
    }
}

// A counter that keeps one rate while the process is paused now and then: every read of either
// clock takes 100 ns, and the reads numbered in `pauses` take 10 ms more, as when the machine
// gives the processor to another process between two readings.
TEST(ClockCheckTest, APauseBetweenTheReadingsIsNotTakenForARateChange) {
    const struct {
        const char* name;
        std::vector<int> pauses;  // the monotonic clock's reads after which the pause falls
    } cases[] = {{"no pause", {}},
                 {"at the first interval's start", {1}},
                 {"at both ends of both intervals", {1, 3, 5, 7}},
                 {"twice at one reading", {1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr double kMhz = 3000.0;
        uint64_t ns = 1'000'000'000;
        int reads = 0;
        auto elapse = [&](uint64_t d) { ns += d; };
        ClockSource source{
            [&] {
                elapse(100);
                return static_cast<uint64_t>(static_cast<double>(ns) * kMhz / 1000.0);
            },
            [&] {
                elapse(100);
                const uint64_t now = ns;
                ++reads;
                for (int p : c.pauses) {
                    if (p == reads) elapse(10'000'000);
                }
                return now;
            },
            [&](uint64_t wait) { elapse(wait); }};
        const ClockCheck check = MeasureClocks(source, 50'000'000, 100'000'000);
        EXPECT_NEAR(check.first.Mhz(), kMhz, 1.0);
        EXPECT_NEAR(check.second.Mhz(), kMhz, 1.0);
        EXPECT_FALSE(check.Warns()) << ClockSection(check);
    }
}

// A folder of the test's own, removed with it.
struct Folder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("rigprobe-test-" + std::to_string(::getpid()));
    Folder() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~Folder() { std::filesystem::remove_all(dir); }
    std::string Read(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

// The program's exit status when run in `dir` without arguments, as the game starts it.
int RunProbe(const std::filesystem::path& dir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execl(VR_RIGPROBE, VR_RIGPROBE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RigprobeTest, WritesAFreshReportInSectionsWithTheClockCheck) {
    Folder folder;
    std::ofstream(folder.dir / "Environment.txt") << "WARNING(stale): an old report\n";
    ASSERT_EQ(RunProbe(folder.dir), 0);
    const std::string report = folder.Read("Environment.txt");
    EXPECT_EQ(report.find("stale"), std::string::npos) << report;
    // Nothing but the report is left behind.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.dir)) {
        EXPECT_EQ(e.path().filename(), "Environment.txt");
        ++files;
    }
    EXPECT_EQ(files, 1u);
    for (const char* section : {"[System]\n", "[Processor]\n", "[Memory]\n", "[Display]\n",
                                "[Processor clock]\n"}) {
        SCOPED_TRACE(section);
        const size_t at = report.find(section);
        ASSERT_NE(at, std::string::npos) << report;
        // Every section says something: a "Key = value" line follows its heading.
        EXPECT_TRUE(std::regex_search(report.substr(at + std::strlen(section)),
                                      std::regex(R"(^[A-Za-z][^\n=]* = [^\n]+\n)")))
            << report;
    }
    // The two intervals' figures, and a warning exactly when the second interval's counter time
    // is more than 10 percent off its monotonic time at the first interval's rate.
    const std::regex interval(R"(Interval (\d) = ([0-9.]+) ms, (\d+) ticks, ([0-9.]+) MHz\n)");
    double ms[2] = {}, mhz[2] = {};
    int found = 0;
    for (std::sregex_iterator i(report.begin(), report.end(), interval), end; i != end; ++i) {
        const int n = std::stoi((*i)[1]) - 1;
        ASSERT_TRUE(n == 0 || n == 1);
        ms[n] = std::stod((*i)[2]);
        mhz[n] = std::stod((*i)[4]);
        ++found;
    }
    ASSERT_EQ(found, 2) << report;
    EXPECT_GE(ms[0], 50.0);
    EXPECT_GE(ms[1], 100.0);
    ASSERT_GT(mhz[0], 0.0) << report;
    const double off = std::fabs(mhz[1] / mhz[0] - 1.0);
    std::printf("clock check: %.3f MHz over %.3f ms, %.3f MHz over %.3f ms (%.3f %% apart)\n",
                mhz[0], ms[0], mhz[1], ms[1], off * 100.0);
    // The printed figures are rounded; a case within their rounding of the limit says nothing.
    if (std::fabs(off - 0.10) > 0.001) {
        EXPECT_EQ(report.find("WARNING(") != std::string::npos, off > 0.10) << report;
    }
}

TEST(RigprobeTest, AFolderItCannotWriteLeavesNoReportAndAFailingStatus) {
    Folder folder;
    std::filesystem::permissions(folder.dir, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    if (::access(folder.dir.c_str(), W_OK) == 0) GTEST_SKIP() << "runs as a user who writes anywhere";
    EXPECT_EQ(RunProbe(folder.dir), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.dir / "Environment.txt"));
    std::filesystem::permissions(folder.dir, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace kivo::rigprobe
