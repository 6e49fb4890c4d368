#include "game/screens/TableName.h"

#include <cstdio>

namespace kivo::game {

namespace {

constexpr int kMaxWidth = 32;  // a file name needs no wider field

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
        bool zero = false;
        if (*p == '0') {
            zero = true;
            ++p;
        }
        int width = 0, digits = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + (*p - '0');
            if (++digits > 2) return std::nullopt;
            ++p;
        }
        if (zero && digits == 0) return std::nullopt;  // "%0d" is not a form we write
        if (width > kMaxWidth) return std::nullopt;
        if (*p != 'd' && *p != 'x') return std::nullopt;
        if (next == numbers.end()) return std::nullopt;
        // The conversion is rebuilt from the parsed parts, never copied from the table.
        char conversion[16];
        std::snprintf(conversion, sizeof conversion, zero ? "%%0%d%c" : "%%%d%c", width, *p);
        char field[48];
        if (*p == 'd')
            std::snprintf(field, sizeof field, conversion, *next);
        else
            std::snprintf(field, sizeof field, conversion, static_cast<unsigned>(*next));
        out += field;
        ++next;
    }
    if (next != numbers.end()) return std::nullopt;
    return out;
}

}  // namespace kivo::game
