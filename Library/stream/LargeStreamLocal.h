// Messages and raisers shared by the stream family's implementation files.
#pragma once

#include <cstdint>

#include "Library/base/Exceptions.h"

namespace large_stream {

inline constexpr const char16_t* kSizeCannotChange = u"This stream size can not be changed.";
inline constexpr const char16_t* kSizeNotCorrect = u"New size of the stream is not correct.";
inline constexpr const char* kReadError = "Stream reading error";
inline constexpr const char* kWriteError = "Stream writing error";
inline constexpr const char* kCreateError = "Could not create the file %s";
inline constexpr const char* kOpenError = "File %s can not be opened.";

[[noreturn]] void RaiseReadError();
[[noreturn]] void RaiseWriteError();
[[noreturn]] void RaiseSizeNotCorrect();
// EOSError "System error: %d.\r\n%s" with the code and the system's text for it.
[[noreturn]] void RaiseOSError(uint32_t code);
// The same for the calling thread's last error.
[[noreturn]] void RaiseLastSystemError();

}  // namespace large_stream
