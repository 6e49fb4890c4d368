// What the message text, message window and choice elements need from the scene that runs them:
// its element list, 2D manager, tables, settings and modes, the message history, the script
// machine's choice, and the click marker and click wait elements.
//
// The scene implements this interface and installs it with SetAdvMessageContext for as long as it
// runs (tests install a fake). The elements look it up on every operation, so the elements stay
// free of the scene's own header. With no context installed the elements keep their state and
// read their saved records but draw, play and record nothing. The last handle of a class closes
// its objects through the manager it was built with, so the scene destroys its elements before
// that manager. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/core/Stream.h"

class CGMan;
class CIdxRead;

namespace kivo::game {

class AdvElementList;

class AdvMessageContext {
  public:
    virtual ~AdvMessageContext() = default;

    // The scene's live elements: "a new handle" of a class is created at the end of this list.
    virtual AdvElementList& Elements() = 0;
    // The manager that holds every object of the elements; never null while installed.
    virtual CGMan& GMan() = 0;
    // The scene's "ADV", "ADV_STR" and "FACE" tables; a table that is not open answers no keys.
    virtual const CIdxRead& AdvTable() = 0;
    virtual const CIdxRead& AdvStrTable() = 0;
    virtual const CIdxRead& FaceTable() = 0;
    // Prefix of every data file name (the program folder, with its trailing separator).
    virtual std::string ProgramFolder() = 0;
    // A game setting by id (TextSpeed, VoiceMute, VoiceVolume, EnableEffect ...); 0 when absent.
    virtual uint32_t Setting(uint32_t id) = 0;
    // The scene skips messages (held Ctrl or the latched skip button).
    virtual bool IsSkipping() = 0;
    // A duration as the scene runs it: 0 while skipping or with screen effects off.
    virtual uint32_t ScaleTime(uint32_t ms) = 0;
    // Selects font slot index of the scene's font table into the manager.
    virtual void SelectFont(int index) = 0;

    // The message history.
    virtual void AddHistoryMessage(const std::string& speaker, const std::string& voice,
                                   const std::vector<std::string>& lines) = 0;
    virtual void AddHistoryChoice(const std::string& answer) = 0;
    // Hands the chosen answer to the waiting script machine and advances the scene.
    virtual void Choose(uint32_t index) = 0;

    // A new click marker handle: SetVisible, Show (show, instant), SetRevealing.
    virtual void MarkerSetVisible(bool visible) = 0;
    virtual void MarkerShow(bool show, bool instant) = 0;
    virtual void MarkerSetRevealing(bool revealing) = 0;
    // A new click wait handle: the script holds until the player advances.
    virtual void StartClickWait() = 0;
};

// The installed context, or null. Installing replaces any earlier one; null uninstalls.
AdvMessageContext* GetAdvMessageContext();
void SetAdvMessageContext(AdvMessageContext* context);

// The folder of the window pictures: the program folder + "PATH" of section "ADV" (ADV table).
std::string AdvWindowFolder(AdvMessageContext& context);
// The value of key in section of table, or null when the section or key is missing.
const char* AdvTableValue(const CIdxRead& table, const char* section, const char* key);

// Game setting ids the message elements read.
namespace msgsetting {
constexpr uint32_t kTextSpeed = 0x96301E68;  // 0 at once, 1 and 2 gradual
constexpr uint32_t kVoiceMute = 0x9131CF07;
constexpr uint32_t kVoiceVolume = 0x6E97733C;   // added to the level's volume
constexpr uint32_t kEnableEffect = 0x9473E384;  // 0: windows appear and vanish at once
}  // namespace msgsetting

// The window messages the elements react to (the 2D library's).
namespace msgid {
constexpr uint32_t kEffectEnded = 0x4845;    // wParam the object whose effect or timeline ended
constexpr uint32_t kTextRevealed = 0x4848;   // wParam the text object revealed to its end
constexpr uint32_t kButtonPressed = 0x48AB;  // wParam the button id
}  // namespace msgid

// An object handle as the scene passes it in a 32-bit message word (its low 32 bits).
inline uint32_t MessageWord(const void* object) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

// A length-prefixed string of a saved element record (u32 length, then the bytes).
inline std::string ReadCountedString(StreamReader& r) {
    const uint32_t length = r.GetU32();
    r.Require(length, 1);
    std::string s(length, '\0');
    if (length) r.Read(s.data(), length);
    return s;
}

}  // namespace kivo::game
