// Game names on a case-sensitive file system. The game family's data names use '\' (or '/') and
// were written for a file system that ignores case: a name is resolved component by component,
// taking the exact entry when it exists and otherwise the first entry of that folder whose name
// matches without regard to the case of single-byte letters (double-byte characters of the
// Japanese code page are compared as they are).
#pragma once

#include <cstddef>
#include <string>

namespace kivo {

// The name with '\' turned into '/' and each component resolved as above, into buffer with its
// terminator. Components that match nothing are kept as written, so a missing file stays missing
// under its own name. Returns the length, or 0 for a null name or one that does not fit.
// Text crosses the library boundary only in the caller's buffer: each module keeps its own heap.
std::size_t ResolveGameName(const char* name, char* buffer, std::size_t capacity);

// The same as a string made in the caller's module.
inline std::string ResolveGameName(const char* name) {
    char buffer[4096];
    const std::size_t length = ResolveGameName(name, buffer, sizeof buffer);
    return length ? std::string(buffer, length) : std::string(name ? name : "");
}

// Folder of a path with its trailing '/' (the part up to and including the last separator).
std::string GameFolderOf(const std::string& path);

}  // namespace kivo
