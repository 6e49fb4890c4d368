// The directive engine behind Format and WideFormat.
//
// A directive is "%" [index ":"] ["-"] [width] ["." precision] type; index, width and precision
// are decimal numbers or "*" (the next argument, an integer). Types: d u x e f g n m p s, in
// either case. Errors raise EConvertError naming the directive as written up to the fault.
#pragma once

#include <string_view>

#include "platform/vcl/SysUtils.h"

WideString FormatWide(std::u16string_view format, TVarRecs args);
