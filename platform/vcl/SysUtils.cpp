/*
 * Holds the run-time basics: conversion between UTF-8 and UTF-16, raising of common exceptions,
 * resource strings by language, and conversion of numbers to and from text. Resource strings sit
 * in tables keyed by language and identifier, shared by the whole process behind one lock. Loading
 * a string looks in the active language's table first and falls back to the text in the resource
 * record. Narrow results pass through the UTF-8 conversion.
 */
#include "platform/vcl/SysUtils.h"

#include <map>
#include <mutex>

#include "platform/vcl/Format.h"
#include "platform/win32/Windows.h"

// Decodes one sequence per pass and never fails: malformed input becomes U+FFFD. A broken sequence
// advances by one byte, so a cut-off E2 82 at the end gives two replacement characters.
WideString Utf8ToWide(std::string_view text) {
    WideString out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        // Checks the bound before reading, so a sequence cut off by the end of the text is not
        // read past it.
        auto cont = [&](size_t k) {
            return i + k < n && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
            cp = ((b0 & 0x1Fu) << 6) | (text[i + 1] & 0x3F);
            len = 2;
            // Overlong forms are refused: C0 80 would decode to 0, but gives one U+FFFD for its
            // two bytes.
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((b0 & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3F);
            len = 3;
            // Surrogate values are refused as well, since they stand for no character by
            // themselves.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((b0 & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) |
                 ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper
            // bits give D83D and whose lower ten give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

AnsiString WideToUtf8(std::u16string_view text) {
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a pair into one character, D83D DE00 into 0x1F600, and skips the second half.
            // A half without its partner becomes U+FFFD below.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

Exception Exception::CreateFmt(const std::string& format, TVarRecs args) {
    return Exception(Format(format, args));
}

Exception Exception::CreateRes(PResStringRec res) { return Exception(LoadResString(res)); }

void RaiseLastOSError(uint32_t errorCode) {
    throw EOSError(Format("System Error.  Code: %d.\r\n%s", {errorCode, SysErrorMessage(errorCode)}),
                   errorCode);
}

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void Abort() { throw EAbort("Operation aborted"); }

void AbstractError() { throw EAbstractError("Abstract error"); }

namespace {

struct ResourceTables {
    std::mutex lock;
    std::map<uint16_t, std::map<uint32_t, WideString>> byLanguage;
    uint16_t active = 0;
};

// Created on first use, so tables can be registered while other files' static objects are still
// being initialised.
ResourceTables& Tables() {
    static ResourceTables tables;
    return tables;
}

}  // namespace

void RegisterResourceTable(uint16_t languageId,
                           std::initializer_list<std::pair<uint32_t, const char16_t*>> entries) {
    ResourceTables& t = Tables();
    std::lock_guard guard(t.lock);
    auto& table = t.byLanguage[languageId];
    // Entries are merged into the language's table, and a later entry with the same identifier
    // replaces the earlier one. The text is copied, so the caller's need not stay alive.
    for (const auto& [id, text] : entries) table[id] = text;
}

// The language need not have a table; lookups then fail and loading uses the record's own text.
void SetResourceLanguage(uint16_t languageId) {
    ResourceTables& t = Tables();
    std::lock_guard guard(t.lock);
    t.active = languageId;
}

std::vector<uint16_t> GetResourceLanguages() {
    ResourceTables& t = Tables();
    std::lock_guard guard(t.lock);
    std::vector<uint16_t> languages;
    // The map keeps its keys sorted, so languages come out in ascending order.
    for (const auto& [language, table] : t.byLanguage) languages.push_back(language);
    return languages;
}

uint16_t GetResourceLanguage() {
    ResourceTables& t = Tables();
    std::lock_guard guard(t.lock);
    return t.active;
}

// Copies the text out while the lock is held. When nothing is found, text keeps its old value.
bool FindResourceString(uint32_t identifier, WideString& text) {
    ResourceTables& t = Tables();
    std::lock_guard guard(t.lock);
    const auto lang = t.byLanguage.find(t.active);
    if (lang == t.byLanguage.end()) return false;
    const auto it = lang->second.find(identifier);
    if (it == lang->second.end()) return false;
    text = it->second;
    return true;
}

WideString LoadResWideText(PResStringRec res) {
    if (res == nullptr) return {};
    // Larger identifiers skip the tables and go straight to the record's text.
    if (res->Identifier <= 0xFFFF) {
        WideString text;
        if (FindResourceString(res->Identifier, text)) return text;
    }
    return res->Text ? WideString(res->Text) : WideString();
}

AnsiString LoadResString(PResStringRec res) { return WideToUtf8(LoadResWideText(res)); }

AnsiString IntToStr(int64_t value) { return std::to_string(value); }

AnsiString IntToHex(uint64_t value, int digits) {
    return Format("%.*x", {digits, value});
}

// Accepts leading spaces, a sign, and a "$" or "0x" prefix for hexadecimal: "$FF" gives 255 and
// "-0x10" gives -16.
int64_t StrToInt64(std::string_view text) {
    std::string s(text);
    size_t pos = 0;
    const size_t first = s.find_first_not_of(' ');
    try {
        if (first == std::string::npos) throw std::invalid_argument("empty");
        int base = 10;
        std::string digits = s.substr(first);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
            negative = digits[0] == '-';
            digits.erase(0, 1);
        }
        if (!digits.empty() && digits[0] == '$') {
            base = 16;
            digits.erase(0, 1);
        } else if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.erase(0, 2);
        }
        // stoll would itself skip a space and take a second sign, so "--5" and "- 5" are turned
        // away first.
        if (digits.empty() || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ')
            throw std::invalid_argument("sign");
        const long long v = std::stoll(digits, &pos, base);
        // stoll stops quietly at the first character that is no digit: "12a" leaves pos at 2 of 3
        // and is refused.
        if (pos != digits.size()) throw std::invalid_argument("trailing");
        return negative ? -v : v;
    } catch (const std::logic_error&) {
        throw EConvertError(Format("'%s' is not a valid integer value", {s}));
    }
}
