#include "Library/source/SequenceName.h"

#include <dirent.h>

#include <unordered_set>

std::string TSequenceName::NameOf(int64_t number) const {
    if (digits == 0) return head + tail;
    std::string text = std::to_string(number < 0 ? -number : number);
    if (text.size() < static_cast<size_t>(digits)) text.insert(0, digits - text.size(), '0');
    if (number < 0) text.insert(0, 1, '-');
    return head + text + tail;
}

std::string TSequenceName::FormatText() const {
    const auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c;
            if (c == '%') out += '%';
        }
        return out;
    };
    if (digits == 0) return escape(head + tail);
    return escape(head) + "%." + std::to_string(digits) + "d" + escape(tail);
}

TSequenceName MakeSequenceName(const std::string& path) {
    TSequenceName name;
    const size_t slash = path.rfind('/');
    const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    const size_t extStart = dot == std::string::npos || dot < fileStart ? path.size() : dot;
    name.tail = path.substr(extStart);
    size_t digitStart = extStart;
    while (digitStart > fileStart && extStart - digitStart < 8 && path[digitStart - 1] >= '0' &&
           path[digitStart - 1] <= '9')
        --digitStart;
    name.head = path.substr(0, digitStart);
    name.digits = static_cast<int32_t>(extStart - digitStart);
    if (name.digits > 0) {
        name.firstNumber = std::stoi(path.substr(digitStart, name.digits));
    } else {
        name.head = path.substr(0, extStart);
    }
    return name;
}

int32_t CountSequenceFiles(const TSequenceName& name, int32_t maxCount) {
    if (name.digits == 0 || maxCount <= 1) return 1;
    const std::string first = name.NameOf(name.firstNumber);
    const size_t slash = first.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : first.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? "" : folder;
    std::unordered_set<std::string> present;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) present.insert(prefix + entry->d_name);
        closedir(dir);
    }
    int32_t count = 1;
    while (count < maxCount && present.count(name.NameOf(int64_t{name.firstNumber} + count)) != 0)
        ++count;
    return count;
}
