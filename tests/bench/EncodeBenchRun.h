// Runs the encode_bench program itself for its tests: a scratch folder, file bytes, the WAVE and
// YUV4MPEG2 inputs the tests feed it, and a run without a shell.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace encode_bench_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "vr_encode_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline Bytes ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void Put16(Bytes& b, uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A 16-bit stereo 48 kHz WAVE file holding `frames` sample frames of a ramp, whose data chunk
// declares `declaredFrames` (more than there are: a copy interrupted half way).
inline Bytes WaveFile(uint32_t frames, uint32_t declaredFrames) {
    constexpr uint32_t kBlockAlign = 4;
    Bytes b;
    PutText(b, "RIFF");
    Put32(b, 36 + declaredFrames * kBlockAlign);
    PutText(b, "WAVEfmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, 48000);
    Put32(b, 48000 * kBlockAlign);
    Put16(b, kBlockAlign);
    Put16(b, 16);
    PutText(b, "data");
    Put32(b, declaredFrames * kBlockAlign);
    for (uint32_t i = 0; i < frames * 2; ++i) Put16(b, (i * 37) & 0x3FFF);
    return b;
}

// A 32x32 4:2:0 clip of a few grey pictures.
inline Bytes Y4MFile(int pictures) {
    Bytes b;
    PutText(b, "YUV4MPEG2 W32 H32 F25:1 Ip A1:1 C420jpeg\n");
    for (int p = 0; p < pictures; ++p) {
        PutText(b, "FRAME\n");
        b.insert(b.end(), 32 * 32 * 3 / 2, static_cast<uint8_t>(100 + p));
    }
    return b;
}

struct RunResult {
    int status = -1;
    std::string errors;
};

// Starts the program with an argument vector (no shell) and waits for it.
inline RunResult RunEncodeBench(const std::vector<std::string>& args, const fs::path& errorFile) {
    const std::string program = std::string(VR_BIN_DIR) + "/encode_bench";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    RunResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int raw = 0;
    if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    const Bytes errors = ReadFileBytes(errorFile);
    result.errors.assign(errors.begin(), errors.end());
    return result;
}

}  // namespace encode_bench_test
