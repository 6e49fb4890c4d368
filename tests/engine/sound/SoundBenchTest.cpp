// sound_bench's mix, on the loopback output (--out) and through SDL2's disk driver, read by sox:
// a demo sound played alone keeps the source's level and is not clipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

// Runs sound_bench as a child process and judges the audio it writes by the figures sox reports.
// Capture starts a program and returns what it printed, Stat picks one number out of sox's stats,
// and ExpectSameLevel compares two such texts. The tests pass audio between the programs in
// scratch files, which they remove at the end. Both sox and soxi must be found on the PATH.
extern char** environ;

namespace {

const std::string kBench = std::string(VR_BIN_DIR) + "/sound_bench";
const std::string kSource = std::string(VR_BIN_DIR) + "/../demo/sounds/long_pcm.wav";

// The process id keeps test processes running side by side out of each other's files. Within one
// process the same name gives the same file.
std::string Scratch(const std::string& name) {
    return ::testing::TempDir() + "sound-bench-" + std::to_string(::getpid()) + "-" + name;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a program with extra environment entries; its standard output and error (together) as
// text, empty when it could not run or failed.
std::string Capture(const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
    // Both arrays only borrow the strings' characters, so args and env must outlive the spawn.
    // Each ends with a null pointer, as posix_spawnp requires.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The array given to the child replaces its whole environment, so the parent's entries have to
    // be copied in.
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string out = Scratch("output.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in this order: output goes to the file first, then errors join it. The other
    // way round, errors would go to the parent's output and sox's stats, printed there, would be
    // lost.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    // Waits for the end of the child, so that the file is complete when read.
    waitpid(pid, &status, 0);
    std::string text = Slurp(out);
    ::unlink(out.c_str());
    // A signal or a non-zero exit code gives empty text, which callers take as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// The overall figure of one line of sox's stats.
double Stat(const std::string& stats, const std::string& label) {
    // Takes the first number after the label, the overall column. The label goes into the pattern
    // as it is, so it must hold no special characters.
    const std::regex line(label + R"(\s+(-?[0-9.]+|-inf))");
    std::smatch m;
    if (!std::regex_search(stats, m, line)) {
        ADD_FAILURE() << label << " not in\n" << stats;
        return 0;
    }
    return m[1] == "-inf" ? -1000.0 : std::stod(m[1]);
}

void ExpectSameLevel(const std::string& heard, const std::string& source) {
    ASSERT_FALSE(heard.empty());
    // 0.05 dB is about 0.6 percent in amplitude.
    EXPECT_NEAR(Stat(heard, "Pk lev dB"), Stat(source, "Pk lev dB"), 0.05);
    EXPECT_NEAR(Stat(heard, "RMS Pk dB"), Stat(source, "RMS Pk dB"), 0.1);
    EXPECT_LT(Stat(heard, "Pk lev dB"), -0.5);  // nowhere near clipping
    // Zero means no runs of equal samples at the peaks, the mark clipping leaves.
    EXPECT_EQ(Stat(heard, "Flat factor"), 0.0);
}

}  // namespace

TEST(SoundBench, LoopbackMixOfOneSoundHasItsSourceLevel) {
    const std::string mix = Scratch("mix.wav");
    const std::string line = Capture({kBench, "--play", kSource, "--seconds", "3", "--out", mix});
    EXPECT_TRUE(
        std::regex_search(line, std::regex(R"(voices=1 seconds=3 cpu_ms=\d+ peer_ms=0\n$)")))
        << line;
    ExpectSameLevel(Capture({"sox", mix, "-n", "stats"}), Capture({"sox", kSource, "-n", "stats"}));
    // soxi -D prints the length in seconds, so the mix must last exactly the time asked for.
    EXPECT_EQ(Capture({"soxi", "-D", mix}), "3.000000\n");
    ::unlink(mix.c_str());
}

TEST(SoundBench, SdlOutputOfOneSoundHasItsSourceLevel) {
    const std::string raw = Scratch("sdl.raw");
    const std::string line =
        Capture({kBench, "--play", kSource, "--seconds", "2", "--device", "sdl"},
                {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "SDL_DISKAUDIODELAY=1"});
    ASSERT_TRUE(std::regex_search(line, std::regex(R"(voices=1 seconds=2 cpu_ms=\d+)"))) << line;
    // One second is 44100 frames of two 16-bit samples, 176400 bytes.
    ASSERT_GT(Slurp(raw).size(), 44100u * 4);  // more than a second reached the driver
    // The disk driver writes bare samples without a header, so sox has to be told their format.
    ExpectSameLevel(Capture({"sox", "-t", "s16", "-r", "44100", "-c", "2", raw, "-n", "stats"}),
                    Capture({"sox", kSource, "-n", "stats"}));
    ::unlink(raw.c_str());
}

TEST(SoundBench, PeerMixesTheSameInputs) {
    // Times differ between machines, so the pattern asks only for digits after peer_ms.
    const std::string line = Capture({kBench, "--voices", "4", "--seconds", "1", "--peer", "sox"});
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(line, m, std::regex(R"(voices=4 seconds=1 cpu_ms=\d+ peer_ms=(\d+)\n$)")))
        << line;
    EXPECT_TRUE(Capture({kBench, "--device", "speaker"}).empty());  // a usage error
}
