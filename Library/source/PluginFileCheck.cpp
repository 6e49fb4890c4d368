#include "Library/source/PluginFileCheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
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

// The descriptors a loaded module was opened through, kept open while any of our handles holds
// the module: the loader matches "/proc/self/fd/N" by name before it compares files and keeps
// every name a module was asked for, so a number reused for another file while the module is
// loaded would hand back that module.
struct TLoadedModule {
    std::vector<int> fds;
    int count = 0;
};
std::mutex modulesLock;
std::map<void*, TLoadedModule>& LoadedModules() {
    static std::map<void*, TLoadedModule> modules;
    return modules;
}

}  // namespace

void* LoadPluginModule(const std::string& path) {
    if (path.empty() || path[0] != '/') return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::lock_guard guard(modulesLock);
    void* module = nullptr;
    struct stat st {};
    if (fstat(fd, &st) == 0 && IsTrustedStat(st)) {
        // Mapping through the descriptor loads exactly the file that was checked.
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
        module = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!module) {
        close(fd);
        return nullptr;
    }
    TLoadedModule& loaded = LoadedModules()[module];
    loaded.fds.push_back(fd);
    ++loaded.count;
    return module;
}

void FreePluginModule(void* module) {
    if (!module) return;
    std::lock_guard guard(modulesLock);
    dlclose(module);
    auto it = LoadedModules().find(module);
    if (it != LoadedModules().end() && --it->second.count == 0) {
        for (const int fd : it->second.fds) close(fd);
        LoadedModules().erase(it);
    }
}
