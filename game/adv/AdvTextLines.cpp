/*
 * Rewrites script lines in one left-to-right pass per line, building a new string that replaces
 * the old one. Double-byte characters are handled first, so the later tests for '\' and '%' only
 * see single-byte characters or a lead byte that ends the line.
 */
#include "game/adv/AdvTextLines.h"

#include <cstdlib>

namespace kivo::game {
namespace {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Code page 932 forms of the markers and of the full-width digits and minus.
constexpr unsigned char kStar[2] = {0x81, 0x9A};
constexpr unsigned char kNote[2] = {0x81, 0xF4};
constexpr unsigned char kWideMinus[2] = {0x81, 0x7C};
constexpr unsigned char kWideZeroLead = 0x82, kWideZeroTrail = 0x4F;

// Converts the ASCII digits one by one when digitStyle is exactly 1: -12 becomes the bytes 81 7C
// 82 50 82 51. Other styles return plain ASCII.
std::string Decimal(int32_t value, uint32_t digitStyle) {
    const std::string ascii = std::to_string(value);
    if (digitStyle != 1) return ascii;
    std::string wide;
    for (char c : ascii) {
        if (c >= '0' && c <= '9') {
            wide += static_cast<char>(kWideZeroLead);
            wide += static_cast<char>(kWideZeroTrail + (c - '0'));
        } else {
            wide += static_cast<char>(kWideMinus[0]);
            wide += static_cast<char>(kWideMinus[1]);
        }
    }
    return wide;
}

void PrepareLine(std::string& line, const TextLineContext& context) {
    // A size above 2 falls back to 0, which keeps star codes within 1-3 and note codes within 4-6;
    // size 2 gives 3 and 6.
    const uint32_t size = context.fontSize <= 2 ? context.fontSize : 0;
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (IsLeadByte(c) && i + 1 < line.size()) {
            const auto t = static_cast<unsigned char>(line[i + 1]);
            if (c == kStar[0] && t == kStar[1]) {
                out += static_cast<char>(1 + size);
            } else if (c == kNote[0] && t == kNote[1]) {
                out += static_cast<char>(4 + size);
            } else {
                out.append(line, i, 2);
            }
            i += 2;
            continue;
        }
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        if (c == '%') {
            // A plain byte search is enough here: trail bytes in code page 932 start at 0x40, so
            // none can equal '%' (0x25).
            const size_t close = line.find('%', i + 1);
            if (close != std::string::npos) {
                const std::string hex = line.substr(i + 1, close - i - 1);
                const auto word = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
                int32_t value = 0;
                // The value is reset because a failed read may have changed it.
                if (!context.readVariable || !context.readVariable(word, value)) value = 0;
                out += Decimal(value, context.digitStyle);
                i = close + 1;
                continue;
            }
        }
        out += static_cast<char>(c);
        ++i;
    }
    line = std::move(out);
}

}  // namespace

void PrepareTextLines(std::vector<std::string>& lines, const TextLineContext& context) {
    for (std::string& line : lines) PrepareLine(line, context);
}

}  // namespace kivo::game
