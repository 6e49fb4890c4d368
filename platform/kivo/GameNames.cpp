/*
 * Turns a name with either separator and letters in any case into the path of an entry on disk.
 * ResolveGameName checks the caller's buffer and passes the name to ResolveNamePath, which returns
 * early if the path exists as spelled. Otherwise it walks the components from the left and has
 * MatchEntry scan a folder where the exact entry is missing. Nothing is cached between calls.
 */
#include "platform/kivo/GameNames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace kivo {
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool SameIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (IsLead(x)) {
            // Lead bytes must be equal and so must trail bytes, which can fall in the letter range
            // and must not be folded. Reading b[i + 1] stays in bounds because b[i] is not the
            // terminator.
            if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The entry of folder that matches component, or component itself.
std::string MatchEntry(const std::string& folder, const std::string& component) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return component;
    while (const dirent* entry = ::readdir(dir.get())) {
        // With several matches the first in directory order wins, and that order is not sorted.
        if (SameIgnoringCase(component, entry->d_name)) return entry->d_name;
    }
    return component;
}

}  // namespace

namespace {

std::string ResolveNamePath(const char* name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty() || Exists(path)) return path;

    std::string resolved;
    std::size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    // Once a component matches nothing, the rest is appended as written without scanning folders.
    bool found = true;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        // Empty components are dropped, so "a//b" resolves as "a/b".
        if (!component.empty()) {
            std::string candidate = resolved + component;
            if (found && !Exists(candidate) && component != "." && component != "..") {
                candidate = resolved + MatchEntry(resolved, component);
                found = Exists(candidate);
            }
            resolved = candidate;
        }
        if (end < path.size()) {
            if (resolved.empty() || resolved.back() != '/') resolved += '/';
        }
        start = end + 1;
    }
    return resolved;
}

}  // namespace

std::size_t ResolveGameName(const char* name, char* buffer, std::size_t capacity) {
    if (!name || !buffer || capacity == 0) return 0;
    const std::string resolved = ResolveNamePath(name);
    // The terminator must fit too; otherwise the buffer is left untouched.
    if (resolved.size() + 1 > capacity) return 0;
    std::memcpy(buffer, resolved.c_str(), resolved.size() + 1);
    return resolved.size();
}

std::string GameFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return {};
    std::string folder = path.substr(0, slash + 1);
    if (folder.back() == '\\') folder.back() = '/';
    return folder;
}

}  // namespace kivo
