// Message and choice lines as the script gives them (code page 932) turned into what the text
// element draws: the star and note markers become the font's one-byte picture codes, and
// %hex% markers become the decimal value of that script variable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kivo::game {

struct TextLineContext {
    // The text element's font size, 0 to 2; picks the picture codes (1-3 star, 4-6 note).
    uint32_t fontSize = 0;
    // 1: variables print with full-width digits and a full-width minus.
    uint32_t digitStyle = 0;
    // The value of the script variable of an operand word; false when there is none (printed
    // as 0).
    std::function<bool(uint32_t word, int32_t& value)> readVariable;
};

// Rewrites every line in place. The scan steps over double-byte characters, so a trail byte that
// looks like '\' or '%' is left alone. "\%" prints a '%'. A '%' without a closing one is kept as
// it stands.
void PrepareTextLines(std::vector<std::string>& lines, const TextLineContext& context);

}  // namespace kivo::game
