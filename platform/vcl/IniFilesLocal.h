// Text helpers shared by the ini classes and the registry store: ASCII case folding, the
// run-time library's Trim (which drops every control character and blank at both ends) and the
// integer reading of stored values.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/vcl/SysUtils.h"

namespace ini_detail {

inline char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

inline std::string_view TrimView(std::string_view s) {
    size_t first = 0, last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
    return s.substr(first, last - first);
}

// Decimal, "$hex" or "0xhex"; empty text, or text that is no 32-bit integer, gives the default.
inline int32_t TextToInt32(const std::string& text, int32_t defaultValue) {
    if (text.empty()) return defaultValue;
    try {
        const int64_t v = StrToInt64(text);
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return defaultValue;
        return static_cast<int32_t>(v);
    } catch (const EConvertError&) {
        return defaultValue;
    }
}

}  // namespace ini_detail
