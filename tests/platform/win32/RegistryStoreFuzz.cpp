// Feeds arbitrary bytes to the registry store's text reader (the file is the user's and may be
// edited by hand); what it keeps must be written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/RegistryLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace reg_detail;
    const Store store = ParseStore(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = FormatStore(store);
    const std::string again = FormatStore(ParseStore(text));
    if (again != text) __builtin_trap();
    return 0;
}
