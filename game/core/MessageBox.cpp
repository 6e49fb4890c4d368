#include "game/core/MessageBox.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo::game {

bool Unattended() {
    const char* v = std::getenv("KIVO_UNATTENDED");
    return v && std::strcmp(v, "1") == 0;
}

int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
    std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    if (Unattended()) return 1;  // IDOK
    const Uint32 flags = (type & 0xF0) == kMbIconError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", nullptr);
    return 1;
}

}  // namespace kivo::game
