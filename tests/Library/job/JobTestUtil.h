// Helpers shared by the project file tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/Classes.h"

namespace job_test {

// A memory stream holding the bytes, positioned at its start.
inline TMemoryStream StreamOf(std::string_view bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    return s;
}

}  // namespace job_test
