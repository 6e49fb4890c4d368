/*
 * Splits markup text into character codes, ruby spans and commands in one pass from left to right.
 * Spans and commands refer to positions in the code list, so a caller can match them to the glyphs
 * it makes from it. ColourCommand then reads the colour out of a stored command.
 */
#include "engine/graphics2d/text/TextMarkup.h"

#include <cstdlib>
#include <cstring>

#include "engine/graphics2d/text/ShiftJis.h"

using PlaniscaImpl::IsLeadByte;

namespace {

// The character at i: its code and byte length (a lead byte before the end takes its trail).
size_t Character(const std::string& s, size_t i, uint16_t* code) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (IsLeadByte(c) && i + 1 < s.size()) {
        *code = static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(s[i + 1]));
        return 2;
    }
    *code = c;
    return 1;
}

}  // namespace

ParsedText ParseTextMarkup(const char* text) {
    ParsedText out;
    const std::string s = text ? text : "";
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        uint16_t code;
        const size_t step = Character(s, i, &code);
        // The length test keeps a trail byte equal to a backslash from starting markup: 0x83 0x5C
        // is one character, 0x835C.
        if (step == 2 || s[i] != '\\') {
            out.codes.push_back(code);
            i += step;
            continue;
        }
        if (i + 1 >= n) break;  // a backslash at the end is dropped
        const char next = s[i + 1];
        if (next == '\\') {
            out.codes.push_back(0x5C);
            i += 2;
            continue;
        }
        if (next == '{') {
            const auto first = static_cast<uint32_t>(out.codes.size());
            i += 2;
            // Backslashes inside the braces are plain characters. Without a closing brace the base
            // is kept as text but gets no ruby.
            while (i < n && s[i] != '}') {
                i += Character(s, i, &code);
                out.codes.push_back(code);
            }
            const auto end = static_cast<uint32_t>(out.codes.size());
            if (i >= n) break;
            ++i;
            if (i < n && s[i] == '(') {
                const size_t start = ++i;
                while (i < n && s[i] != ')') ++i;
                out.ruby.push_back(RubySpan{first, end, s.substr(start, i - start)});
                if (i >= n) break;
                ++i;
            }
            continue;
        }
        const size_t close = s.find(')', i + 1);
        // An unclosed command loses only its backslash and the byte after it; the rest is read as
        // text.
        if (close == std::string::npos) {
            i += 2;
            continue;
        }
        out.commands.push_back(
            TextCommand{static_cast<uint32_t>(out.codes.size()), s.substr(i, close - i + 1)});
        i = close + 1;
    }
    return out;
}

bool ColourCommand(const std::string& command, uint32_t* colour) {
    if (command.size() < 2 || command[1] != 'c') return false;
    // Skips the three characters before the digits; strtoull stops at the ')'.
    const char* digits = command.size() > 3 ? command.c_str() + 3 : "";
    const unsigned long long v = std::strtoull(digits, nullptr, 16);
    *colour = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return true;
}
