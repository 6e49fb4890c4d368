// DirectInput scan codes (the index into the 256-byte keyboard state): the PC set-1 make code of
// a key, with 0x80 added for the keys that send the 0xE0 prefix.
#pragma once

#include <cstdint>

namespace kivo::input {

constexpr uint8_t DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_0 = 0x0B, DIK_MINUS = 0x0C,
                  DIK_BACK = 0x0E, DIK_TAB = 0x0F, DIK_Q = 0x10, DIK_P = 0x19, DIK_RETURN = 0x1C,
                  DIK_LCONTROL = 0x1D, DIK_A = 0x1E, DIK_H = 0x23, DIK_L = 0x26,
                  DIK_LSHIFT = 0x2A, DIK_Z = 0x2C, DIK_M = 0x32, DIK_RSHIFT = 0x36,
                  DIK_LMENU = 0x38, DIK_SPACE = 0x39, DIK_F1 = 0x3B, DIK_F10 = 0x44,
                  DIK_NUMPAD7 = 0x47, DIK_NUMPAD0 = 0x52, DIK_F11 = 0x57, DIK_F12 = 0x58,
                  DIK_KANA = 0x70, DIK_ABNT_C1 = 0x73, DIK_CONVERT = 0x79, DIK_NOCONVERT = 0x7B,
                  DIK_YEN = 0x7D, DIK_NUMPADENTER = 0x9C, DIK_RCONTROL = 0x9D,
                  DIK_DIVIDE = 0xB5, DIK_SYSRQ = 0xB7, DIK_RMENU = 0xB8, DIK_PAUSE = 0xC5,
                  DIK_HOME = 0xC7, DIK_UP = 0xC8, DIK_PRIOR = 0xC9, DIK_LEFT = 0xCB,
                  DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1,
                  DIK_INSERT = 0xD2, DIK_DELETE = 0xD3, DIK_LWIN = 0xDB, DIK_RWIN = 0xDC,
                  DIK_APPS = 0xDD;

// The scan code of an SDL scancode; 0 for keys the keyboard state has no place for.
uint8_t DikFromSdlScancode(int scancode);

}  // namespace kivo::input
