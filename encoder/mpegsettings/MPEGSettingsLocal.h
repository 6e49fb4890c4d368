// Helpers shared by the settings dialogs' sources.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/forms/Controls.h"

namespace mpegsettings_local {

inline std::string TrimText(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return std::string(text.substr(first, last - first));
}

// The shortest decimal form that reads back as the same double (fixed notation on ties).
inline std::string ShortestDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// "%.5g" as the run-time library formats it.
inline std::string Format5g(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.5g", value);
    return buffer;
}

// A caption without its accelerator mark ("&&" stays one "&"): plain labels carry none here.
inline std::string PlainCaption(std::string_view caption) {
    std::string text;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] == '&') text += caption[++i];
        else if (caption[i] != '&') text += caption[i];
    }
    return text;
}

// Counts a dialog's own updates while it lives, so that change handlers can tell them from the
// user's edits.
struct Updating {
    int& counter;
    explicit Updating(int& c) : counter(c) { ++counter; }
    ~Updating() { --counter; }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;
};

// System stream types that carry MPEG-1 streams.
inline bool IsMPEG1System(int64_t type) {
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 8;
}

}  // namespace mpegsettings_local
