// Helpers shared by the wizard tests.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace wizard_test {

// Runs a shell command; its exit status, or -1 when it did not exit.
inline int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace wizard_test
