/*
 * Parses the text typed into input boxes and compares strings without regard to case. Both number
 * parsers trim first, drop a leading plus and require the whole remaining text to be consumed; the
 * Answer variants raise EConvertError quoting the untrimmed input.
 */
#include "encoder/frames/FramesLocal.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/vcl/SysUtils.h"

namespace frames_local {

// Strips control characters as well as blanks. The unsigned cast keeps bytes from 0x80 up from
// counting as negative and being trimmed.
std::string TrimText(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return std::string(text);
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// On false, value may already have changed: "12x" stores 12 and then fails because end stops at
// the x. An out-of-range number leaves it untouched.
bool TryParseInteger(std::string_view text, int64_t& value) {
    std::string s = TrimText(text);
    std::string_view v = s;
    // std::from_chars accepts a minus but no plus.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    return ec == std::errc() && end == v.data() + v.size();
}

int64_t ParseIntegerAnswer(std::string_view text) {
    int64_t value = 0;
    if (!TryParseInteger(text, value))
        throw EConvertError(Format("'%s' is not integer.", {std::string(text)}));
    return value;
}

double ParseFloatAnswer(std::string_view text) {
    const std::string s = TrimText(text);
    std::string_view v = s;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // std::from_chars also reads "inf" and "nan", which the isfinite test rejects.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value))
        throw EConvertError(Format("'%s' is not Floating decimal point.", {std::string(text)}));
    return value;
}

}  // namespace frames_local
