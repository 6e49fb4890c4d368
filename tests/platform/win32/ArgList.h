// A program's argument list as the command-line tests write and read it.
#pragma once

#include <string>
#include <vector>

namespace win32_test {

using Args = std::vector<std::string>;

}  // namespace win32_test
