// Helpers of the base library's fuzz targets: a scratch folder per process and memory blocks.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/base/memory/CMem.h"

namespace fundara_fuzz {

inline std::string Scratch(const std::string& name) {
    return "/tmp/fundara-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline CMem Block(const uint8_t* data, size_t size) {
    CMem m;
    if (size) std::memcpy(m.Alloc(static_cast<unsigned>(size)), data, size);
    return m;
}

}  // namespace fundara_fuzz
