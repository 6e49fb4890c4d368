// Running the kivo program from a folder of its own: the program is copied there (its folder is
// where it finds its files and libraries), given the files a case wants, and run unattended with its own lock
// folder. Its exit status and stderr are returned.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Poll.h"

namespace kivo::game::testing {

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string err;
};

// The frames the game has presented so far, from the file its KIVO_FRAME_COUNTER names (the
// first eight bytes, native order); 0 before its first frame or without the file.
inline uint64_t FramesPresented(const std::string& counter) {
    uint64_t frames = 0;
    std::ifstream in(counter, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&frames), sizeof frames)) return 0;
    return frames;
}

// The game's own clock in milliseconds: the time its frames' update steps have been given so
// far, from the same file (bytes 8 to 15, microseconds); 0 before its first update.
inline double GameClockMs(const std::string& counter) {
    uint64_t words[2] = {0, 0};
    std::ifstream in(counter, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(words), sizeof words)) return 0;
    return double(words[1]) / 1000.0;
}

// Waits until the game has presented `count` more frames, so that what was sent to it before has
// been through its event loop; false when the bound passed first.
inline bool WaitFrames(const std::string& counter, uint64_t count,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const uint64_t until = FramesPresented(counter) + count;
    return PollUntil([&] { return FramesPresented(counter) >= until; }, bound,
                     std::chrono::milliseconds(10));
}

class KivoFolder {
  public:
    explicit KivoFolder(const std::string& tag) {
        dir_ = std::filesystem::temp_directory_path() /
               ("kivo-prog-" + std::to_string(::getpid()) + "-" + tag);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "run");
        std::filesystem::copy_file(std::string(VR_BIN_DIR) + "/kivo", dir_ / "kivo");
        // The program finds its libraries beside itself, as in a copied game folder.
        for (const auto& e : std::filesystem::directory_iterator(VR_BIN_DIR))
            if (e.path().extension() == ".so")
                std::filesystem::create_symlink(e.path(), dir_ / e.path().filename());
    }
    ~KivoFolder() { std::filesystem::remove_all(dir_); }

    const std::filesystem::path& Dir() const { return dir_; }
    void Write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Links the demo data's archives (and, when loose is set, its loose base table) into dat/.
    void LinkDemoData(bool loose) const {
        std::filesystem::create_directories(dir_ / "dat");
        for (const auto& e : std::filesystem::directory_iterator(std::string(VR_BIN_DIR) + "/dat")) {
            const std::string name = e.path().filename().string();
            if (name == "zu_base.tbl" && !loose) continue;
            std::filesystem::create_symlink(e.path(), dir_ / "dat" / name);
        }
    }
    // The file in which the program keeps the number of frames it has presented.
    std::string FrameCounter() const { return (dir_ / "frames").string(); }
    // The runtime folder the program is given; by default one of its own.
    std::string LockFolder() const { return runtime_.empty() ? (dir_ / "run").string() : runtime_; }
    void ShareRuntimeFolder(const KivoFolder& other) { runtime_ = other.LockFolder(); }
    // Runs the program as a user would start it (its message boxes are shown), on this display.
    void Attended(const std::string& display) {
        attended_ = true;
        display_ = display;
    }

    ProgramResult Run(const std::vector<std::string>& args) const {
        const pid_t pid = Spawn(args);
        return pid > 0 ? Wait(pid) : ProgramResult{};
    }

    // Starts the program without waiting (0 when it cannot be started); Wait collects it.
    pid_t Spawn(const std::vector<std::string>& args) const {
        const std::string errFile = (dir_ / "stderr.txt").string();
        std::vector<std::string> argv = {(dir_ / "kivo").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + LockFolder(), "HOME=" + dir_.string(),
                                        "KIVO_FRAME_COUNTER=" + FrameCounter()};
        if (attended_)
            env.push_back("DISPLAY=" + display_);
        else
            env.push_back("KIVO_UNATTENDED=1");
        for (const char* keep : {"DISPLAY", "XAUTHORITY", "PATH", "ASAN_OPTIONS", "SDL_AUDIODRIVER",
                                 "ALSA_CONFIG_PATH"})
            if (const char* v = std::getenv(keep); v && !(attended_ && std::string(keep) == "DISPLAY"))
                env.push_back(std::string(keep) + "=" + v);
        // The leak checker's summary would mix into the program's own stderr.
        if (const char* v = std::getenv("LSAN_OPTIONS"))
            env.push_back(std::string("LSAN_OPTIONS=") + v + ":print_suppressions=0");
        std::vector<char*> cenv;
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int r = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        return r == 0 ? pid : 0;
    }

    ProgramResult Wait(pid_t pid) const {
        ProgramResult result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = Read("stderr.txt");
        return result;
    }

  private:
    std::filesystem::path dir_;
    std::string runtime_;
    bool attended_ = false;
    std::string display_;
};

}  // namespace kivo::game::testing
