#include "game/screens/TableName.h"

#include <cstdio>
#include <cstring>

namespace kivo::game {

namespace {

// No file name is longer than a path: a wider field or precision is no name.
constexpr int kMaxField = 260;

enum class Length { kNone, kChar, kShort, kLong };

// Reads a field width or precision; false when it is too large.
bool ReadCount(const char*& p, int& value) {
    value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > kMaxField) return false;
        ++p;
    }
    return true;
}

}  // namespace

std::optional<std::string> FormatTableName(const char* format, std::initializer_list<int> numbers) {
    if (!format) return std::nullopt;
    std::string out;
    auto next = numbers.begin();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            continue;
        }
        bool minus = false, plus = false, space = false, hash = false, zero = false;
        for (;; ++p) {
            if (*p == '-')
                minus = true;
            else if (*p == '+')
                plus = true;
            else if (*p == ' ')
                space = true;
            else if (*p == '#')
                hash = true;
            else if (*p == '0')
                zero = true;
            else
                break;
        }
        int width = 0, precision = -1;
        if (!ReadCount(p, width)) return std::nullopt;
        if (*p == '.') {
            ++p;
            if (!ReadCount(p, precision)) return std::nullopt;
        }
        // The table's platform has 32-bit longs: every length but hh and h reads the int as is.
        Length length = Length::kNone;
        if (p[0] == 'h' && p[1] == 'h') {
            length = Length::kChar, p += 2;
        } else if (*p == 'h') {
            length = Length::kShort, ++p;
        } else if (p[0] == 'l' && p[1] == 'l') {
            length = Length::kLong, p += 2;
        } else if (*p == 'l' || *p == 'j' || *p == 'z' || *p == 't') {
            length = Length::kLong, ++p;
        }
        const char conversion = *p;
        if (conversion == '\0' || !std::strchr("diouxX", conversion)) return std::nullopt;
        if (next == numbers.end()) return std::nullopt;
        // The conversion is rebuilt from the parsed parts, never copied from the table.
        std::string directive = "%";
        if (minus) directive += '-';
        if (plus) directive += '+';
        if (space) directive += ' ';
        if (hash) directive += '#';
        if (zero) directive += '0';
        if (width > 0) directive += std::to_string(width);
        if (precision >= 0) directive += '.' + std::to_string(precision);
        directive += "ll";
        directive += conversion;
        char field[2 * kMaxField];
        const int n = *next;
        if (conversion == 'd' || conversion == 'i') {
            long long value = n;
            if (length == Length::kChar) value = static_cast<signed char>(n);
            if (length == Length::kShort) value = static_cast<short>(n);
            std::snprintf(field, sizeof field, directive.c_str(), value);
        } else {
            unsigned long long value = static_cast<unsigned>(n);
            if (length == Length::kChar) value = static_cast<unsigned char>(n);
            if (length == Length::kShort) value = static_cast<unsigned short>(n);
            std::snprintf(field, sizeof field, directive.c_str(), value);
        }
        out += field;
        ++next;
    }
    // Numbers left over are not used, as the formatter ignores arguments past its conversions.
    return out;
}

}  // namespace kivo::game
