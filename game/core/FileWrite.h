// Replacing a file whole: the bytes go to a new temporary file in the target's folder, which is
// renamed over the target only when everything was written. A read-only target is replaced as
// well (the rename needs only the folder to be writable).
#pragma once

#include <cstddef>
#include <string>

namespace kivo::game {

bool ReplaceFile(const std::string& path, const void* data, size_t size);

}  // namespace kivo::game
