#include "platform/win32/Locale.h"

#include "platform/vcl/SysUtils.h"

BOOL SetThreadLocale(LCID locale) {
    if ((locale & 0x3FF) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetResourceLanguage(static_cast<uint16_t>(locale & 0xFFFF));
    return TRUE;
}

LCID GetThreadLocale() {
    const uint16_t language = GetResourceLanguage();
    return language != 0 ? language : LOCALE_DEFAULT_LCID;
}
