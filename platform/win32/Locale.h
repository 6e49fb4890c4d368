// The thread locale. The interface language is chosen through it: the locale's language
// identifier (its low 16 bits) selects the resource-string table (SetResourceLanguage), so the
// setting applies to the whole process rather than to one thread.
#pragma once

#include "platform/win32/Windows.h"

using LCID = DWORD;
using LANGID = WORD;

// English (United States), the language of the built-in texts: the locale before any is set.
constexpr LCID LOCALE_DEFAULT_LCID = 0x0409;

// Fails (FALSE, ERROR_INVALID_PARAMETER) for a locale whose primary language is 0, leaving the
// locale as it was.
BOOL SetThreadLocale(LCID locale);
LCID GetThreadLocale();

using LCTYPE = DWORD;
constexpr LCTYPE LOCALE_SLANGUAGE = 0x00000002;

// Locale information as text. Only LOCALE_SLANGUAGE is known: the language's English name with
// its country, "English (United States)". Writes the text and its terminating zero into data
// and returns the characters written; with size 0, returns the size needed. Fails (0,
// ERROR_INVALID_PARAMETER) for an unknown locale or type, and (0, ERROR_INSUFFICIENT_BUFFER)
// for a buffer too small.
int GetLocaleInfoA(LCID locale, LCTYPE type, char* data, int size);
