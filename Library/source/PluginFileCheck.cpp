#include "Library/source/PluginFileCheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <vector>

namespace {

bool IsTrustedStat(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string NormalPluginPath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return path;
        full = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= full.size()) {
        const size_t slash = std::min(full.find('/', pos), full.size());
        const std::string part = full.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

bool IsTrustedPluginFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && IsTrustedStat(st);
}

namespace {

// A plug-in stays mapped once loaded (its one-time start-up is not run again for the next source,
// and what it keeps stays reachable and nameable in reports until exit). The loader matches
// "/proc/self/fd/N" by name before it compares files, so the descriptor a module was first opened
// through stays open for the life of the process: its number can never name another file. Later
// loads of the same file are recognised by device and inode and go through that descriptor.
struct TKeptModule {
    dev_t device;
    ino_t inode;
    int fd;
};
std::mutex modulesLock;
std::vector<TKeptModule>& KeptModules() {
    static auto* modules = new std::vector<TKeptModule>;  // outlives every caller at exit
    return *modules;
}

void* OpenThrough(int fd) {
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    return dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace

void* LoadPluginModule(const std::string& path) {
    if (path.empty() || path[0] != '/') return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !IsTrustedStat(st)) {
        close(fd);
        return nullptr;
    }
    std::lock_guard guard(modulesLock);
    for (const TKeptModule& kept : KeptModules()) {
        if (kept.device == st.st_dev && kept.inode == st.st_ino) {
            close(fd);
            return OpenThrough(kept.fd);
        }
    }
    // Mapping through the descriptor loads exactly the file that was checked.
    void* module = OpenThrough(fd);
    if (!module) {
        close(fd);
        return nullptr;
    }
    KeptModules().push_back({st.st_dev, st.st_ino, fd});
    return module;
}

void FreePluginModule(void* module) {
    if (module) dlclose(module);
}
