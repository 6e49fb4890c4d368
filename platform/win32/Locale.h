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
