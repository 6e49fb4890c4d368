// Text helpers shared by the per-frame dialogs: trimming, case-blind comparison and the number
// parsers behind their input boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frames_local {

std::string TrimText(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// A decimal integer with an optional sign, blanks around it allowed.
bool TryParseInteger(std::string_view text, int64_t& value);
// The same; raises EConvertError "'%s' is not integer." when it does not parse.
int64_t ParseIntegerAnswer(std::string_view text);
// A decimal number with "." as separator; raises EConvertError
// "'%s' is not Floating decimal point." when it does not parse.
double ParseFloatAnswer(std::string_view text);

}  // namespace frames_local
