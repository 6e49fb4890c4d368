// Feeds arbitrary text to the forced-picture list reader: it loads or raises EConvertError, and
// what loaded saves to text that loads back to the same list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Library/job/ForceIPict.h"
#include "platform/vcl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMPEGEncodeJob_Source_Video_ForceIPict list;
    try {
        list.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const EConvertError&) {
        return 0;
    }
    for (int i = 0; i < list.Count(); ++i)
        if (!list.Items(i).HasSettings() || list.Items(i).FrameNumber < 0) __builtin_trap();
    TMPEGEncodeJob_Source_Video_ForceIPict again;
    again.LoadFromText(list.SaveToText());
    if (again.Count() != list.Count()) __builtin_trap();
    for (int i = 0; i < list.Count(); ++i)
        if (again.Items(i).FrameNumber != list.Items(i).FrameNumber) __builtin_trap();
    return 0;
}
