// The game's message box. The text always goes to stderr first (caption, then text). With the
// unattended switch (environment KIVO_UNATTENDED=1, set by tests and scripts) nothing is shown
// and the default answer (IDOK) returns; otherwise an SDL message box shows caption and text.
// When no box can be shown, a line saying so follows the text on stderr and the answer is 0.
// Texts are UTF-8.
#pragma once

#include "platform/win32/WinUser.h"

namespace kivo::game {

constexpr UINT kMbOk = 0x0, kMbIconError = 0x10, kMbIconInformation = 0x40, kMbTaskModal = 0x2000,
             kMbTopmost = 0x40000;

bool Unattended();
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

}  // namespace kivo::game
