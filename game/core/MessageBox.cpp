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
    if (SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", nullptr) != 0) {
        // The text above is then all the user gets: say that no box showed it.
        std::fprintf(stderr, "(no message box could be shown: %s)\n", SDL_GetError());
        std::fflush(stderr);
        return 0;
    }
    return 1;
}

}  // namespace kivo::game
