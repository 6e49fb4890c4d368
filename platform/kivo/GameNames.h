// Game names on a case-sensitive file system. The game family's data names use '\' (or '/') and
// were written for a file system that ignores case: a name is resolved component by component,
// taking the exact entry when it exists and otherwise the first entry of that folder whose name
// matches without regard to the case of single-byte letters (double-byte characters of the
// Japanese code page are compared as they are).
#pragma once

#include <string>

namespace kivo {

// The name with '\' turned into '/' and each component resolved as above. Components that
// match nothing are kept as written, so a missing file stays missing under its own name.
std::string ResolveGameName(const char* name);

// Folder of a path with its trailing '/' (the part up to and including the last separator).
std::string GameFolderOf(const std::string& path);

}  // namespace kivo
