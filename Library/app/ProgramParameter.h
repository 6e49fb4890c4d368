// The command line split into switches and plain arguments, in command-line order.
//
// An argument beginning with "-" is a switch. One beginning with "/" is a switch only when the
// rest is a single word without "/" or "." ("/close"); otherwise it is a plain argument, so that
// absolute paths ("/home/user/a.vdp") stay file names. Switches are kept without their first
// character; every other argument, an empty one too, is a plain argument. Switches carry no
// value: a value that follows a switch is the next plain argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TParameter {
  public:
    // From the running program's command line (arguments after the program name).
    TParameter();
    explicit TParameter(const std::vector<std::string>& arguments);

    // The index-th plain argument (from 0); empty when out of range.
    std::string GetArgument(int32_t index) const;
    int32_t ArgumentCount() const { return static_cast<int32_t>(arguments_.size()); }
    // The position of the first switch equal to name ignoring case, or -1.
    int32_t IndexOfSwitch(std::string_view name) const;
    bool HasSwitch(std::string_view name) const { return IndexOfSwitch(name) >= 0; }
    const std::vector<std::string>& Switches() const { return switches_; }

    static bool IsSwitch(std::string_view argument);

  private:
    std::vector<std::string> switches_;
    std::vector<std::string> arguments_;
};

// The process-wide instance, built from the command line on first use.
const TParameter& GetProgramParameter();
