/*
 * Builds the strings of the display test, each function from its arguments alone. The Japanese
 * texts are spelled as byte escapes, so they do not depend on the encoding of the source file.
 */
#include "game/screens/config/DisplayTestText.h"

#include <cstdio>

namespace kivo::game::zu_config {

namespace {

// Code-page bytes: "あと", "秒で終了します。", " ０ " .. " ９ " and "１０".
constexpr char kLeft[] = "\x82\xa0\x82\xc6";
constexpr char kSeconds[] = "\x95\x62\x82\xc5\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42";
constexpr char kTen[] = "\x82\x50\x82\x4f";

}  // namespace

const char kDisplayTestTitle[] = "\x84\x9f\x95\x5c\x8e\xa6\x83\x65\x83\x58\x83\x67\x92\x86\x84\x9f";
const char kDisplayTestEscape[] =
    "\x82\x64\x82\x72\x82\x62\x83\x4c\x81\x5b\x82\xc5\x92\x86\x92\x66\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb7\x81\x42";

std::string CountdownText(float elapsed) {
    // Adding 0.99 before cutting off the fraction shows 10 at the start, 7 at 3.5 seconds and 1 at
    // 9.5.
    int left = int(kDisplayTestSeconds - elapsed + 0.99f);
    // Past the end the value would go negative and produce a byte below the digit zero.
    if (left < 0) left = 0;
    std::string digits;
    // Both branches give four bytes, so the text keeps its length when 10 becomes 9. For 7 the
    // second byte is 0x4F + 7 = 0x56.
    if (left >= 10) {
        digits = kTen;
    } else {
        // Full-width digits follow one another from 0x824F.
        digits = {' ', '\x82', char(0x4F + left), ' '};
    }
    return std::string(kLeft) + digits + kSeconds;
}

std::string ModelLine(bool ultra, uint32_t modelDetail) {
    // Ultra overrides the detail value; any detail of 2 or more reads as Low.
    const char* level = ultra ? "Ultra" : modelDetail == 0 ? "High" : modelDetail == 1 ? "Mid" : "Low";
    return std::string("Model : ") + level;
}

std::string OptionLine(const char* name, const std::string& value) {
    return std::string(name) + " : " + (value.empty() ? "Off" : value);
}

std::string VersionLine(uint32_t high, uint32_t low) {
    char text[64];
    // Each part packs two 16-bit numbers: a high part of 0x00060001 prints as 6.1.
    std::snprintf(text, sizeof text, "  Version: %u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16,
                  low & 0xFFFF);
    return text;
}

std::string ModeLine(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) {
    char text[64];
    std::snprintf(text, sizeof text, "%u x %u ( %ubit ) %uHz", width, height, bits, refresh);
    return text;
}

std::string FpsLine(float fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.02ffps", double(fps));
    return text;
}

}  // namespace kivo::game::zu_config
