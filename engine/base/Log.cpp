#include "engine/base/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/Windows.h"

namespace {

constexpr int32_t kLogCannotOpen = 0x41210101;
constexpr int32_t kAlreadyOpen = static_cast<int32_t>(0xF1210201u);
constexpr size_t kMaxPath = 260;

// The folder the log goes to, with a trailing "/": beside the program when writable, else the
// program's folder in the user's configuration (created when missing).
std::string LogFolder() {
    // Strings made by the platform library must not be freed here: this library keeps its own
    // operator new and delete. So the folder comes from the module name in our own buffer.
    char program[4096];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    const std::string path(program, length < sizeof program ? length : 0);
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (::access(folder.c_str(), W_OK) == 0) return folder;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"))
        config = std::string(home) + "/.config";
    else
        return folder;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    ::mkdir(config.c_str(), 0700);
    const std::string own = config + "/" + name + "/";
    ::mkdir(own.c_str(), 0700);
    return own;
}

}  // namespace

void* CLog::ms_hFile = INVALID_HANDLE_VALUE;
int32_t CLog::ms_ref = -1;

CLog::CLog() {
    if (InterlockedIncrement(reinterpret_cast<volatile LONG*>(&ms_ref)) == 0)
        InterlockedIncrement(reinterpret_cast<volatile LONG*>(&ms_ref));
}

CLog::~CLog() {
    if (InterlockedDecrement(reinterpret_cast<volatile LONG*>(&ms_ref)) == 0) {
        InterlockedDecrement(reinterpret_cast<volatile LONG*>(&ms_ref));
        Close();
    }
}

int32_t CLog::SetLogFileName(const char* name) {
    if (ms_hFile != INVALID_HANDLE_VALUE) return kAlreadyOpen;
    return Open(name);
}

int32_t CLog::Logging(const char* text) {
    if (ms_hFile == INVALID_HANDLE_VALUE)
        if (const int32_t error = Open("appstate.log")) return error;
    if (!text) return 0;
    DWORD written = 0;
    WriteFile(ms_hFile, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    return 0;
}

void CLog::Flush() {
    if (ms_hFile != INVALID_HANDLE_VALUE) FlushFileBuffers(ms_hFile);
}

// Folder and name together must fit the original's 260-character path; longer names fail.
int32_t CLog::Open(const char* name) {
    if (!name || !*name) return kLogCannotOpen;
    const std::string path = LogFolder() + name;
    if (path.size() >= kMaxPath) return kLogCannotOpen;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kLogCannotOpen;
    if (!SetFilePointerEx(file, 0, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        CloseHandle(file);
        return kLogCannotOpen;
    }
    ms_hFile = file;
    return 0;
}

int32_t CLog::Close() {
    if (ms_hFile != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(ms_hFile);
        CloseHandle(ms_hFile);
        ms_hFile = INVALID_HANDLE_VALUE;
    }
    return 0;
}

void Logging(const char* text) {
    static CLog log;  // its destruction at process end flushes and closes the file
    log.Logging(text);
}

void FlushDebugStr() { CLog::Flush(); }
