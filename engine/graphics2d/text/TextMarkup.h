// The markup of text objects, in the game's double-byte code page: "\\" a backslash,
// "\{base}(ruby)" ruby over base characters, "\c(AARRGGBB)" a colour for what follows, other
// "\...)" commands kept and ignored; every other character one code (lead * 256 + trail for a
// double-byte character).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics2d/PlaniscaApi.h"

struct RubySpan {
    uint32_t first, end;  // glyph indices of the base, [first, end)
    std::string ruby;
};

struct TextCommand {
    uint32_t index;    // the glyph the command stands before
    std::string text;  // from the backslash to the ')' inclusive
};

struct ParsedText {
    std::vector<uint16_t> codes;
    std::vector<RubySpan> ruby;
    std::vector<TextCommand> commands;
};

PLANISCA_API ParsedText ParseTextMarkup(const char* text);
// The colour of a "\c(" command: the hexadecimal number after it (0xFFFFFFFF when too large, 0
// without digits); false for other commands.
PLANISCA_API bool ColourCommand(const std::string& command, uint32_t* colour);
