// Same-file check for outputs: compares an output's device and inode with every descriptor this
// process holds open for reading.
#include "platform/win32/SameFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Without /proc the descriptors are probed one by one up to this many.
constexpr long kMaxProbedDescriptors = 65536;

std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd == own) continue;
            fds.push_back(static_cast<int>(fd));
        }
        ::closedir(dir);
        return fds;
    }
    rlimit limit {};
    long count = kMaxProbedDescriptors;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        count = std::min<long>(count, static_cast<long>(limit.rlim_cur));
    for (int fd = 0; fd < count; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
    }
    return fds;
}

bool IsOpenForReading(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || (flags & O_PATH) != 0) return false;
    const int access = flags & O_ACCMODE;
    return access == O_RDONLY || access == O_RDWR;
}

std::string DescriptorPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return "(descriptor " + std::to_string(fd) + ")";
    target.resize(static_cast<size_t>(length));
    return target;
}

}  // namespace

bool CheckOutputNotOpenInput(const std::string& outputPath, std::string* why) {
    struct stat output {};
    if (outputPath.empty() || ::stat(outputPath.c_str(), &output) != 0 ||
        !S_ISREG(output.st_mode)) {
        return true;
    }
    // Another thread may close or reuse a descriptor meanwhile; a stale one fails fstat or
    // describes another file, and is skipped or judged as what it now is.
    for (const int fd : OpenDescriptors()) {
        struct stat input {};
        if (::fstat(fd, &input) != 0 || !S_ISREG(input.st_mode)) continue;
        if (input.st_dev != output.st_dev || input.st_ino != output.st_ino) continue;
        if (!IsOpenForReading(fd)) continue;
        if (why != nullptr)
            *why = outputPath + " is the same file as the open input " + DescriptorPath(fd);
        return false;
    }
    return true;
}
