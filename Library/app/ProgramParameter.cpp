/*
 * Splits a command line into switches and plain arguments once, at construction, and answers
 * lookups from the two lists. The process-wide instance reads its arguments from
 * /proc/self/cmdline and so needs nothing from main.
 */
#include "Library/app/ProgramParameter.h"

#include <cwctype>
#include <fstream>
#include <iterator>

#include "platform/vcl/SysUtils.h"

namespace {

std::vector<std::string> ReadOwnCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        // Each argument ends with a zero byte, so two zeros in a row yield an empty argument,
        // which is kept.
        const size_t zero = all.find('\0', start);
        const size_t end = zero == std::string::npos ? all.size() : zero;
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    // Drops the program name. An unreadable file leaves the list empty, and erasing from an empty
    // vector would be undefined.
    if (!args.empty()) args.erase(args.begin());
    return args;
}

// Ignores case as the user's locale (LC_CTYPE) defines it, character by character.
bool SameSwitchName(std::string_view a, std::string_view b) {
    // Compared as wide characters because towupper takes a whole character, not a UTF-8 byte.
    const WideString wa = Utf8ToWide(a), wb = Utf8ToWide(b);
    if (wa.size() != wb.size()) return false;
    for (size_t i = 0; i < wa.size(); ++i)
        if (std::towupper(wa[i]) != std::towupper(wb[i])) return false;
    return true;
}

}  // namespace

bool TParameter::IsSwitch(std::string_view argument) {
    if (argument.empty()) return false;
    if (argument[0] == '-') return true;
    if (argument[0] != '/') return false;
    const std::string_view rest = argument.substr(1);
    // A single "/" is a plain argument, whereas a single "-" is a switch with an empty name.
    if (rest.empty()) return false;
    // An absolute path of one component without a dot, such as "/music", counts as a switch.
    for (const char c : rest)
        if (c == '/' || c == '.' || c == ' ' || c == '\t') return false;
    return true;
}

TParameter::TParameter() : TParameter(ReadOwnCommandLine()) {}

TParameter::TParameter(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments) {
        if (IsSwitch(a))
            switches_.push_back(a.substr(1));
        else
            arguments_.push_back(a);
    }
}

std::string TParameter::GetArgument(int32_t index) const {
    if (index < 0 || index >= ArgumentCount()) return {};
    return arguments_[static_cast<size_t>(index)];
}

int32_t TParameter::IndexOfSwitch(std::string_view name) const {
    for (size_t i = 0; i < switches_.size(); ++i)
        if (SameSwitchName(switches_[i], name)) return static_cast<int32_t>(i);
    return -1;
}

const TParameter& GetProgramParameter() {
    static const TParameter parameter;
    return parameter;
}
