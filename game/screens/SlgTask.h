// The battle screen (task 21, "slg"): it embeds the battle world for its whole life, builds the
// scenes, cameras and render targets the world draws with, applies the graphics options, shows
// the loading screen while the world loads its stage a slice per frame, then runs, draws and
// feeds the world once a frame. When the world reports the end of the battle it hands a won
// battle's outcome to the play state and asks for the result screen (17) or the story (1); a
// lost battle leads to the game over (8).
//
// The request's parameter names the stage (see DecodeStageParam). Init and Update return 0, or
// 0xF5FFFF01 (Init while already started), 0xF5FFFF02 (a missing table entry, manager, scene or
// camera, refused options), or the world's own load code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "game/battle/world/SlgWorld.h"
#include "game/core/IdMap.h"
#include "game/core/TaskBase.h"
#include "game/screens/BattleInput.h"
#include "game/screens/BattleLoadingScreen.h"
#include "game/screens/BattleShortcutKeys.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/SlgTaskSetup.h"

class Camera;
namespace Farhollow {
class CMScene;
class RenderTarget;
}  // namespace Farhollow

namespace kivo::game {

constexpr uint32_t kSlgAlreadyStarted = 0xF5FFFF01;
constexpr uint32_t kSlgSetupFailed = 0xF5FFFF02;

class SlgTask : public TaskBase, private BattleInputHost, private LoadingView {
  public:
    explicit SlgTask(GameFrame* frame);
    ~SlgTask() override;

    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t Update(float seconds) override;
    uint32_t Render() override;
    uint32_t InvalidateDevice() override;
    int OnClose() override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnKeyUp(int key, LPARAM lParam) override;
    void OnLButtonDblClk(UINT keys, POINT point) override;
    void OnLButtonDown(UINT keys, POINT point) override;
    void OnLButtonUp(UINT keys, POINT point) override;
    void OnMButtonUp(UINT keys, POINT point) override;
    void OnMButtonDown(UINT keys, POINT point) override;
    void OnMouseWheel(UINT keys, short delta, POINT point) override;
    void OnMouseMove(UINT keys, POINT point) override;
    void OnRButtonDown(UINT keys, POINT point) override;
    void OnRButtonUp(UINT keys, POINT point) override;
    // The sound library's end-of-play notifications go to the battle sound manager while the
    // world accepts input.
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // What the world calls on its host.
    void ShowCursor(int show);
    uint32_t GetShortcutKey(uint32_t out[BattleShortcutKeys::kKeys]) const {
        return keys_.Get(out);
    }
    void SetShortcutKeys(const uint32_t in[BattleShortcutKeys::kKeys]) { keys_.Set(in); }

    SlgWorld& World() { return world_; }
    const BattleLoadingScreen& Loading() const { return loading_; }
    const BattleTuning& Tuning() const { return tuning_; }
    const CursorTuning& Cursor() const { return cursor_; }
    const StageRequest& Stage() const { return stage_; }
    bool Running() const { return loading_.Running(); }

  private:
    // BattleInputHost.
    void OpenMenu() override;
    void PlayBattleSound(uint32_t number) override;
    bool AltDown() override;
    bool ShiftDown() override;
    // LoadingView over the task's 2D manager.
    void Fade(Picture picture, bool in, unsigned long ms) override;
    bool IsShown(Picture picture) override;
    void CloseLoadingPicture() override;
    void SetBar(float barEnd) override;
    void UpdateObjects(unsigned long ms) override;

    uint32_t SetUpScenes();
    uint32_t SetUpOptions();
    void SetUpHeroines();
    void SetUpRenderTargets();
    void ReadConfiguration();
    uint32_t SetUpStage(const CIdxRead& base);
    void UpdateScreenScale();
    void EndBattle();
    void* PictureHandle(Picture picture) const;

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> gman_;
    Farhollow::CMScene* objectScene_ = nullptr;
    Farhollow::CMScene* backdropScene_ = nullptr;
    Camera* objectCamera_ = nullptr;
    Camera* compassCamera_ = nullptr;
    Farhollow::RenderTarget* compassTarget_ = nullptr;
    Farhollow::RenderTarget* objectTarget_ = nullptr;
    Farhollow::RenderTarget* backdropTarget_ = nullptr;
    Camera* backdropCamera_ = nullptr;
    void* loadingPicture_ = nullptr;
    void* progressBar_ = nullptr;
    void* loadBanner_ = nullptr;
    void* loadDone_ = nullptr;
    BattleLoadingScreen loading_;
    SlgWorld world_;
    std::array<HeroinePair, 32> heroineTable_{};
    IdMap settings_;
    uint32_t colorDepth_ = 0;
    uint32_t modelDetail_ = 0;
    uint32_t entryStateCountdown_ = 0;
    BattleShortcutKeys keys_;
    BattleInput input_;
    HANDLE abortEvent_ = nullptr;
    StageRequest stage_;
    BattleTuning tuning_;
    CursorTuning cursor_;
    uint32_t bigBoss_ = 0;
};

std::unique_ptr<TaskBase> MakeSlgTask(GameFrame* frame);

}  // namespace kivo::game
