// Shared by the colour, ghost and deinterlace dialog tests: running an outside program and
// collecting its standard output, and frames from ffmpeg's raw bgr24 output.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dxpack/DIB.h"

extern char** environ;

namespace colordlg_test {

// Runs the program with Input on its standard input; Out receives its standard output. False
// when it cannot start or exits with an error.
inline bool RunCapture(std::vector<std::string> args, std::vector<uint8_t>& out,
                       const std::vector<uint8_t>& input = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int outFds[2], inFds[2];
    if (pipe(outFds) != 0) return false;
    if (pipe(inFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, inFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, outFds[0]);
    posix_spawn_file_actions_addclose(&actions, inFds[1]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outFds[1]);
    close(inFds[0]);
    if (rc == 0 && !input.empty()) {
        // Small inputs only: written before reading, so they must fit the pipe.
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(inFds[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
    }
    close(inFds[1]);
    out.clear();
    if (rc == 0) {
        uint8_t buffer[65536];
        for (ssize_t n; (n = read(outFds[0], buffer, sizeof buffer)) > 0;)
            out.insert(out.end(), buffer, buffer + n);
    }
    close(outFds[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return false;
    return true;
}

// Frames of ffmpeg's lavfi source Graph (with any filters) as 24-bit pictures.
inline std::vector<TDIB*> LavfiFrames(const std::string& graph, int width, int height, int count,
                                      std::vector<std::unique_ptr<TDIB>>& owner) {
    std::vector<uint8_t> raw;
    std::vector<TDIB*> frames;
    if (!RunCapture({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", graph, "-frames:v",
                     std::to_string(count), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                    raw))
        return frames;
    const size_t frameBytes = size_t(width) * size_t(height) * 3;
    for (size_t f = 0; (f + 1) * frameBytes <= raw.size(); ++f) {
        auto dib = std::make_unique<TDIB>();
        dib->SetSize(width, height, 24);
        for (int y = 0; y < height; ++y)
            std::memcpy(dib->ScanLine(y), &raw[f * frameBytes + size_t(y) * size_t(width) * 3],
                        size_t(width) * 3);
        frames.push_back(dib.get());
        owner.push_back(std::move(dib));
    }
    return frames;
}

}  // namespace colordlg_test
