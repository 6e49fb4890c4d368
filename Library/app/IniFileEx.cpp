/*
 * Reads ini values with one surrounding pair of double quotes removed, and stores byte blocks as
 * hexadecimal text. Reading bytes goes through the quote-stripping read, so a quoted hex string
 * decodes like a bare one.
 */
#include "Library/app/IniFileEx.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string TMemIniFileEx::ReadString(std::string_view section, std::string_view ident,
                                      std::string_view defaultValue) {
    std::string value = TMemIniFile::ReadString(section, ident, defaultValue);
    if (!value.empty() && value.front() == '"' && value.back() == '"') {
        // A lone quote is both front and back: this erase already empties the value, and pop_back
        // on an empty string would be undefined.
        value.erase(0, 1);
        if (!value.empty()) value.pop_back();
    }
    return value;
}

int32_t TMemIniFileEx::ReadBinaryData(std::string_view section, std::string_view ident,
                                      void* buffer, int32_t bufSize) {
    const std::string text = ReadString(section, ident, "");
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t stored = 0;
    // An odd last digit is dropped: "0A1" holds one pair and stores only 0x0A.
    const size_t pairs = text.size() / 2;
    for (size_t i = 0; i < pairs && stored < bufSize; ++i) {
        const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) break;
        out[stored++] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return stored;
}

void TMemIniFileEx::WriteBinaryData(std::string_view section, std::string_view ident,
                                    const void* buffer, int32_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto* in = static_cast<const uint8_t*>(buffer);
    std::string text;
    // A negative count would become a huge size_t here; with the guard it ends as an empty stored
    // value.
    text.reserve(count > 0 ? static_cast<size_t>(count) * 2 : 0);
    for (int32_t i = 0; i < count; ++i) {
        text += kDigits[in[i] >> 4];
        text += kDigits[in[i] & 15];
    }
    WriteString(section, ident, text);
}
