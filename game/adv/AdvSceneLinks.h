// What the scene and its own elements ask of the element classes that show the message window,
// the text, faces, choices, background, sounds and music. Kept in one place so that the scene's
// logic reads the same whichever element classes a build has; each call reaches the element
// class of the same name through a new handle, as the scene's commands do.
#pragma once

#include <cstdint>

namespace kivo::game {

class AdvScene;

namespace advlink {

// Message window (a new handle each).
void MakeWindow(AdvScene& scene);
void WindowEnableSkipButton(AdvScene& scene, bool enable);
void WindowLockSkipButton(AdvScene& scene, bool on);
void WindowShowAuto(AdvScene& scene, bool on);
void WindowShow(AdvScene& scene, bool show, bool instant);
// The button under the cursor, -1 for none (also without a window).
int32_t WindowFocusedButton();

// The three standing face positions with their priority and horizontal offsets.
void MakeFaces(AdvScene& scene);

// Choice.
bool ChoiceIsOpen();
int32_t ChoiceFocusedButton();

// Message text: what picture markers and variables print as, and what the auto timer waits for.
void TextClear(AdvScene& scene);
uint32_t TextFontSize();
uint32_t TextDigitStyle();
bool TextVoiceStarted();
uint32_t TextMessageBytes();

// Music and sound effects after the menu changed their settings.
void RestartMusic(AdvScene& scene);
void SilenceSoundEffects();
void ResumeSoundEffects();

}  // namespace advlink
}  // namespace kivo::game
