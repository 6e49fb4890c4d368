/*
 * Derives the names of the files that belong to the program from its path, which is either the
 * override or the module's own file name. The override is shared by the whole process and guarded
 * by a mutex.
 */
#include "Library/app/ProgramFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "Library/stream/FileUtils.h"
#include "platform/win32/Windows.h"

namespace {

// Function-local statics are built on first use, so static initialisers elsewhere can already call
// these functions.
std::mutex& OverrideLock() {
    static std::mutex lock;
    return lock;
}

std::string& OverrideName() {
    static std::string name;
    return name;
}

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    // Without an absolute HOME the result is "/tmp/.config".
    return std::string(home && home[0] == '/' ? home : "/tmp") + "/.config";
}

}  // namespace

std::string GetProgramFileName() {
    {
        std::lock_guard guard(OverrideLock());
        if (!OverrideName().empty()) return OverrideName();
    }
    char buffer[4096];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A length that fills the buffer counts as truncated and gives an empty name instead of a cut
    // path.
    return std::string(buffer, n < sizeof buffer ? n : 0);
}

void SetProgramFileName(const std::string& fileName) {
    std::lock_guard guard(OverrideLock());
    OverrideName() = fileName;
}

std::string GetProgramSideFileName(const std::string& extension) {
    const std::string program = GetProgramFileName();
    const size_t slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    std::string base = program.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = base.rfind('.');
    // A leading dot starts no extension: ".tool" stays whole, while "enc.exe" becomes "enc".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    if (::access(folder.c_str(), W_OK) == 0) return folder + "/" + base + extension;
    const std::string fallback = ConfigHome() + "/" + base;
    ForceDirectories(fallback);
    return fallback + "/" + base + extension;
}
