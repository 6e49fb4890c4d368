/*
 * Ties the thread locale to the resource-string language and names languages in English.
 * SetThreadLocale and GetThreadLocale keep no state here: both go through the resource language.
 * GetLocaleInfoA ignores that setting and looks up the identifier it is given in a constant table.
 */
#include "platform/win32/Locale.h"

#include <cstring>

#include "platform/vcl/SysUtils.h"

namespace {

struct LanguageName {
    LANGID id;
    const char* name;
};

// The languages an interface translation is likely to come in.
constexpr LanguageName kLanguageNames[] = {
    {0x0401, "Arabic (Saudi Arabia)"},  {0x0404, "Chinese (Taiwan)"},
    {0x0405, "Czech (Czech Republic)"}, {0x0406, "Danish (Denmark)"},
    {0x0407, "German (Germany)"},       {0x0408, "Greek (Greece)"},
    {0x0409, "English (United States)"}, {0x040B, "Finnish (Finland)"},
    {0x040C, "French (France)"},        {0x040D, "Hebrew (Israel)"},
    {0x040E, "Hungarian (Hungary)"},    {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese (Japan)"},       {0x0412, "Korean (Korea)"},
    {0x0413, "Dutch (Netherlands)"},    {0x0414, "Norwegian (Bokmal) (Norway)"},
    {0x0415, "Polish (Poland)"},        {0x0416, "Portuguese (Brazil)"},
    {0x0419, "Russian (Russia)"},       {0x041D, "Swedish (Sweden)"},
    {0x041E, "Thai (Thailand)"},        {0x041F, "Turkish (Turkey)"},
    {0x0422, "Ukrainian (Ukraine)"},    {0x0804, "Chinese (PRC)"},
    {0x0809, "English (United Kingdom)"}, {0x0816, "Portuguese (Portugal)"},
    {0x0C0A, "Spanish (Spain)"},
};

}  // namespace

BOOL SetThreadLocale(LCID locale) {
    // The low ten bits hold the primary language: 0x0409 & 0x3FF is 9 and passes, while 0x0400
    // gives 0 and is refused before anything is stored.
    if ((locale & 0x3FF) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetResourceLanguage(static_cast<uint16_t>(locale & 0xFFFF));
    return TRUE;
}

LCID GetThreadLocale() {
    const uint16_t language = GetResourceLanguage();
    // A resource language of 0 means none has been chosen.
    return language != 0 ? language : LOCALE_DEFAULT_LCID;
}

int GetLocaleInfoA(LCID locale, LCTYPE type, char* data, int size) {
    const LANGID language = static_cast<LANGID>(locale & 0xFFFF);
    const char* text = nullptr;
    if (type == LOCALE_SLANGUAGE)
        for (const LanguageName& entry : kLanguageNames)
            if (entry.id == language) text = entry.name;
    // An unknown type and an unlisted language both leave text null, so they share this error.
    if (!text || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Counts the terminating zero: "Thai (Thailand)" has 15 characters, so 16 are needed and a
    // buffer of 15 is left unwritten.
    const int needed = static_cast<int>(std::strlen(text)) + 1;
    if (size == 0) return needed;
    if (!data || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, text, static_cast<size_t>(needed));
    return needed;
}
