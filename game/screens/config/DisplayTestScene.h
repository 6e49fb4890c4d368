// The display test: a small 3D scene on the engine core in the pending battle mode (the model of
// the chosen detail level, a backdrop sphere that fills the environment map, the page table's
// lights and the detail rows' engine options), lines naming the adapter, the mode and the active
// options, and a ten-second countdown. P or Pause stops the clock, Esc ends the test at the next
// update; at the end it sends kResolutionTestEnded to the game window, and the manager takes the
// test down at its next update. Without an engine core the scene is left out and the test still
// counts down. Window thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics3d/models/Handle.h"
#include "game/screens/config/CfgPage.h"

class CGMan;
class Camera;
struct IDirect3DDevice9;

namespace Farhollow {
class CMScene;
class Core;
class RenderTarget;
}  // namespace Farhollow

namespace kivo::game {
class GameFrame;
}  // namespace kivo::game

namespace kivo::game::zu_config {

class DisplayTestScene {
  public:
    explicit DisplayTestScene(CfgManagerHolder* holder);
    ~DisplayTestScene();
    DisplayTestScene(const DisplayTestScene&) = delete;
    DisplayTestScene& operator=(const DisplayTestScene&) = delete;

    int32_t Update(float seconds);
    int32_t Render();
    int32_t ValidateDevice(IDirect3DDevice9* device);
    int32_t InvalidateDevice();
    bool OnKeyDown(uint32_t key);

    // Loading stage: 0, 1, 2, 4, then 8 while the test runs.
    uint32_t Stage() const { return state_ & 0xFF; }
    bool Paused() const { return (state_ & kPaused) != 0; }
    float Elapsed() const { return elapsed_; }
    const std::string& Countdown() const { return countdown_; }
    // The text of line n as last written (without its colour prefix).
    const std::string& Line(int n) const { return lineTexts_.at(size_t(n)); }
    const std::vector<std::string>& LightNames() const { return lightNames_; }
    bool HasModel() const { return !model_.IsNull(); }

  private:
    static constexpr uint32_t kPaused = 0x100;

    void StartScene();
    void OpenModel();
    void OpenBackdrop();
    void OpenInterface();
    void CreateLights(const char* section);
    void SetLine(int n, const std::string& text);
    void Run(float seconds);

    GameFrame* frame_;
    CfgManagerHolder* holder_;
    Farhollow::Core* core_;
    Farhollow::CMScene* mainScene_ = nullptr;
    Farhollow::CMScene* sphereScene_ = nullptr;
    Camera* modelCamera_ = nullptr;
    Camera* backCamera_ = nullptr;
    Farhollow::RenderTarget* modelTarget_ = nullptr;
    Farhollow::RenderTarget* backTarget_ = nullptr;
    Farhollow::Handle<Farhollow::tagModel> model_;
    std::vector<Farhollow::Handle<Farhollow::tagModel>> sphereModels_;
    bool ultra_;
    std::vector<std::string> lightNames_;
    float elapsed_ = 0.0f;
    float lastSeconds_ = 0.0f;
    std::unique_ptr<CGMan> gui_;
    void* countdownText_ = nullptr;
    void* backdrop_ = nullptr;
    void* loading_ = nullptr;
    std::array<void*, 15> lines_{};
    std::array<std::string, 15> lineTexts_{};
    std::string countdown_;
    void* window_ = nullptr;
    void* face_ = nullptr;
    float shownFps_;
    uint32_t state_ = 0;
};

// The page registered as "ResolutionTester" holds one scene; linking this file registers it.
bool ResolutionTesterPageLinked();
// The scene of a display-test page; null for any other page.
DisplayTestScene* FindDisplayTest(CfgPage* page);

}  // namespace kivo::game::zu_config
