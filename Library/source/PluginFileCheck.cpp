#include "Library/source/PluginFileCheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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

void* LoadPluginModule(const std::string& path) {
    if (path.empty() || path[0] != '/') return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* module = nullptr;
    struct stat st {};
    if (fstat(fd, &st) == 0 && IsTrustedStat(st)) {
        // Mapping through the descriptor loads exactly the file that was checked.
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
        module = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    close(fd);
    return module;
}
