// AdvScene: the adventure scene, where the story plays. It owns the scenario script machine (it
// is the machine's Isl_Analysis and answers its commands), the live adventure elements, its own
// 2D manager, the adventure tables and fonts, and a working copy of the play state. Every frame
// it updates the elements and steps the script while no element is busy; it turns keys, clicks
// and the wheel into advance, skip, auto, hide, backlog, menu, quick save and quick load, and it
// leaves for other screens through the task stack.
//
// The element classes reach the scene's tables, manager, sound and flags through the accessors
// below; every element is created with CreateElement and owned by the scene's list.
//
// Errors: the constructor raises std::runtime_error for a missing table, font table or scenario
// index; Init, Update and Command return the game's u32 codes (0 success). Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvElement.h"
#include "game/adv/AdvSceneFlags.h"
#include "game/adv/PlayStateHolder.h"
#include "game/adv/VoiceChannel.h"
#include "game/core/FontTable.h"
#include "game/core/IdMap.h"
#include "game/core/TaskBase.h"
#include "game/script/IslAnalysis.h"

class CDS;

namespace kivo::game {

class GameCore;
class GameFrame;
class SoundChannel;

// The screen-effect setting: 0 turns transitions and effect times off.
constexpr uint32_t kScreenEffectSetting = 0x9473E384;

class AdvSceneContextInstall;

class AdvScene : public Isl_Analysis {
  public:
    // Face positions left, centre and right: their priority and horizontal offsets.
    static constexpr uint32_t kFacePositions = 3;
    static constexpr uint32_t kFacePriorityOffset[kFacePositions] = {3, 1, 5};
    static constexpr int32_t kFaceXOffset[kFacePositions] = {-160, 0, 160};

    // Loads the tables, fonts and scenario of the frame's data and takes a use of the voice
    // channel. Raises std::runtime_error ("Failed of loading adv table." and the like).
    explicit AdvScene(GameFrame* frame);
    // A bare scene for element tests: no frame, no tables opened, no script, the manager not
    // bound (the test binds it and opens the tables it needs), settings in a map of its own.
    AdvScene();
    ~AdvScene() override;

    // Task operations.
    uint32_t Init(TaskEntry& entry);
    uint32_t Update(float seconds);
    void OnKeyDown(int key, LPARAM lParam);
    void OnLButtonDown(UINT keys, POINT point);
    void OnLButtonUp(UINT keys, POINT point);
    void OnMouseWheel(UINT keys, short delta, POINT point);
    void OnRButtonUp(UINT keys, POINT point);
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam);

    // The script machine's hooks.
    uint32_t Command(uint32_t command, const std::vector<ScriptValue*>& params) override;
    void OnScriptChanged(uint32_t scriptNumber, uint32_t entryWord, bool isReturn) override;

    // Leaves the scene for task taskId: commits the state, locks input, stops the voice and posts
    // the request (mode 1 replaces the stack, 2 and 3 push over the scene). The caller sets the
    // entry's state to covered for a pushed task that covers the scene.
    void RequestTask(uint32_t taskId, uint32_t mode, uint32_t param);
    // Stores the script machine, the elements (unless leaving) and the modes into the play state
    // and commits it to the frame.
    uint32_t CommitState();
    // An effect's duration as the scene runs it: 0 while skipping or with screen effects off.
    uint32_t ScaleTime(uint32_t ms);
    // Read marks of messages and scripts; true when the text counts as read.
    bool MarkRead(uint32_t key, bool keep, bool carry);
    void SetHidden(bool hide);
    void SwitchAuto(bool on);
    void SetSkipLatched(bool on);
    // The player's advance: finishes every element when all accept the click.
    void Advance();
    // Message and choice lines: picture markers and %variable% values.
    void PrepareTextLines(std::vector<std::string>& lines);
    // The choice element's answer.
    void Choose(uint32_t index);
    void ShowAll(bool show, bool instant);
    void LockInput(bool lock);
    // A primitive covering the whole back buffer in argb, priority 0xFFFF0000 (fades, flashes).
    void* CreateScreenRect(uint32_t argb);
    // Commits and saves the return point (slot 1000) before a choice.
    void SaveReturnPoint();

    // Creates an element of class T for the scene and appends it to the list; the list keeps it.
    template <class T>
    T* CreateElement() {
        return elements_.Create<T>(this);
    }
    AdvElementList& Elements() { return elements_; }

    // What the elements read. Frame and Core are null for a bare scene.
    GameFrame* Frame() const { return frame_; }
    GameCore* Core() const { return core_; }
    CGMan& GMan() { return gman_; }
    CIdxRead& AdvTable() { return advTable_; }
    CIdxRead& StringTable() { return stringTable_; }
    CIdxRead& BgTable() { return bgTable_; }
    CIdxRead& FaceTable() { return faceTable_; }
    CIdxRead& SoundTable() { return soundTable_; }
    // The music channel and the sound client; null for a bare scene.
    SoundChannel* Bgm() const { return bgm_; }
    CDS* Sound() const { return sound_; }
    FontHandle* Fonts() const { return fonts_.get(); }
    // The program's folder with its separator (data names are appended to it).
    const std::string& Folder() const { return folder_; }
    void SetFolder(const std::string& folder) { folder_ = folder; }
    PlayStateHolder& Play() { return *play_; }
    TaskEntry* Entry() const { return entry_; }
    // The value of a setting (Settings.h ids); a bare scene keeps its own map.
    uint32_t& Setting(uint32_t id);

    uint32_t Flags() const { return flags_; }
    bool HasFlag(uint32_t bits) const { return (flags_ & bits) != 0; }
    void SetFlags(uint32_t bits) { flags_ |= bits; }
    void ClearFlags(uint32_t bits) { flags_ &= ~bits; }

    // The game window is the active window and Ctrl is held (skip while held).
    bool CtrlHeld() const;

  private:
    uint32_t ResetScene();
    uint32_t Resume();
    uint32_t ApplyTaskReturn();
    void OpenMenu();
    void CloseMenu();
    void OpenBacklog();
    void CloseBacklog();
    uint32_t LoadTable(CIdxRead& table, const char* key);
    void LoadTables();
    void LoadFonts();
    void LoadScript();
    // resumable as CommitState stores it: 0 while a click wait or a timed wait holds the script.
    uint32_t Resumable() const;
    // Neither a message-window button nor a choice answer is under the cursor.
    bool NothingFocused() const;
    void ShowRestoreWarning(const char* text);

    GameFrame* frame_ = nullptr;
    GameCore* core_ = nullptr;
    CIdxRead* baseTbl_ = nullptr;
    SoundChannel* bgm_ = nullptr;
    CDS* sound_ = nullptr;
    std::string folder_;
    TaskEntry* entry_ = nullptr;
    std::unique_ptr<PlayStateHolder> play_;
    CGMan gman_;
    CIdxRead advTable_;
    CIdxRead stringTable_;
    CIdxRead bgTable_;
    CIdxRead faceTable_;
    CIdxRead soundTable_;
    // After the manager and tables, so that elements (which close their objects) go first.
    AdvElementList elements_;
    // The message elements' view of the scene, installed while the scene lives.
    std::unique_ptr<AdvSceneContextInstall> context_;
    VoiceChannelUse voiceUse_;
    std::unique_ptr<FontHandle> fonts_;
    IdMap ownSettings_;
    uint32_t flags_ = 0;
};

}  // namespace kivo::game
