/*
 * Splits a path into head, digit run and tail, and puts the three back together for other numbers.
 * MakeSequenceName fills the struct that NameOf and FormatText read; CountSequenceFiles takes its
 * names from NameOf and looks for them on disk. A digits value of 0 marks a plain name throughout:
 * it is formatted without a number and counts as one file.
 */
#include "Library/source/SequenceName.h"

#include <sys/stat.h>

std::string TSequenceName::NameOf(int64_t number) const {
    if (digits == 0) return head + tail;
    std::string text = std::to_string(number < 0 ? -number : number);
    if (text.size() < static_cast<size_t>(digits)) text.insert(0, digits - text.size(), '0');
    // The sign goes in after the padding, so -7 at four digits gives -0007, just as "%.4d" would
    // print it.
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
    // A dot before the file-name part belongs to a directory: "/a.b/clip7" has an empty tail.
    const size_t extStart = dot == std::string::npos || dot < fileStart ? path.size() : dot;
    name.tail = path.substr(extStart);
    size_t digitStart = extStart;
    // The limit of 8 digits keeps std::stoi within int range. Further digits stay in the head:
    // clip123456789.bmp splits into "clip1" and 23456789.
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
    const auto exists = [&](int64_t number) {
        struct stat st {};
        return stat(name.NameOf(number).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    };
    // Strides from large to small: a long sequence is measured with a few dozen probes. A gap
    // that a stride jumps over stays part of the sequence (its pictures fail to read), so one
    // missing picture does not silently end the source there.
    int64_t more = 0;
    for (const int64_t step : {10000, 5000, 1000, 500, 100, 50, 10, 5, 1}) {
        // With 37 files the strides add 10, 10, 10, 5 and 1, so more ends at 36. The strict
        // comparison keeps the returned more + 1 within maxCount.
        while (more + step < maxCount && exists(int64_t{name.firstNumber} + more + step))
            more += step;
    }
    return static_cast<int32_t>(more + 1);
}
