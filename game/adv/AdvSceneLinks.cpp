#include "game/adv/AdvSceneLinks.h"

#include "game/adv/AdvScene.h"

// The message window, text, face, choice, sound-effect and music classes are not part of this
// build yet: the scene runs without them (no window buttons, no faces, no choice on screen).
namespace kivo::game::advlink {

void MakeWindow(AdvScene&) {}
void WindowShow(AdvScene&, bool, bool) {}
void WindowEnableSkipButton(AdvScene&, bool) {}
void WindowLockSkipButton(AdvScene&, bool) {}
void WindowShowAuto(AdvScene&, bool) {}
int32_t WindowFocusedButton() { return -1; }
void MakeFaces(AdvScene&) {}
bool ChoiceIsOpen() { return false; }
int32_t ChoiceFocusedButton() { return -1; }
void TextClear(AdvScene&) {}
uint32_t TextFontSize() { return 0; }
uint32_t TextDigitStyle() { return 0; }
bool TextVoiceStarted() { return false; }
uint32_t TextMessageBytes() { return 0; }
void RestartMusic(AdvScene&) {}
void SilenceSoundEffects() {}
void ResumeSoundEffects() {}

}  // namespace kivo::game::advlink
