/*
 * Turns the scene's requests into calls on the element classes in two ways. Requests to the
 * window, faces, text and music append a fresh element to the scene's list and act through it,
 * while the queries and the sound effect calls use static members and need no scene.
 */
#include "game/adv/AdvSceneLinks.h"

#include "game/adv/AdvBgm.h"
#include "game/adv/AdvChoice.h"
#include "game/adv/AdvFace.h"
#include "game/adv/AdvMessageText.h"
#include "game/adv/AdvMsgWindow.h"
#include "game/adv/AdvScene.h"
#include "game/adv/AdvSe.h"

namespace kivo::game::advlink {

void MakeWindow(AdvScene& scene) { scene.CreateElement<Adv_Window>(); }
void WindowShow(AdvScene& scene, bool show, bool instant) {
    scene.CreateElement<Adv_Window>()->Show(show, instant);
}
void WindowEnableSkipButton(AdvScene& scene, bool enable) {
    scene.CreateElement<Adv_Window>()->EnableSkipButton(enable);
}
void WindowLockSkipButton(AdvScene& scene, bool on) {
    scene.CreateElement<Adv_Window>()->LockSkipButton(on);
}
void WindowShowAuto(AdvScene& scene, bool on) { scene.CreateElement<Adv_Window>()->ShowAuto(on); }
int32_t WindowFocusedButton() { return Adv_Window::GetFocusedButton(); }

void MakeFaces(AdvScene& scene) {
    // Position 0 gets priority offset 3 and x offset -160, position 1 gets 1 and 0, position 2
    // gets 5 and 160. Both offset arrays need an entry for each position.
    for (uint32_t i = 0; i < AdvScene::kFacePositions; ++i) {
        auto* face = scene.CreateElement<Adv_Face>();
        face->SetPosition(i);
        face->SetPriorityOffset(AdvScene::kFacePriorityOffset[i]);
        face->SetXOffset(AdvScene::kFaceXOffset[i]);
    }
}
bool ChoiceIsOpen() { return Adv_Select::IsOpen(); }
int32_t ChoiceFocusedButton() { return Adv_Select::GetFocusedButton(); }

void TextClear(AdvScene& scene) { scene.CreateElement<Adv_Text>()->Clear(); }
uint32_t TextFontSize() { return Adv_Text::GetFontSize(); }
uint32_t TextDigitStyle() { return Adv_Text::GetDigitStyle(); }
bool TextVoiceStarted() { return Adv_Text::IsVoicePlaying(); }
uint32_t TextMessageBytes() {
    uint32_t total = 0;
    // Counts bytes, not characters: lines of 10 and 6 bytes give 16, and line breaks add nothing.
    // No lines give 0.
    for (const std::string& line : Adv_Text::GetState().lines) total += static_cast<uint32_t>(line.size());
    return total;
}

void RestartMusic(AdvScene& scene) { scene.CreateElement<Adv_Bgm>()->Restart(); }
void SilenceSoundEffects() { Adv_Se::SilenceAll(); }
void ResumeSoundEffects() { Adv_Se::ResumeAll(); }

}  // namespace kivo::game::advlink
