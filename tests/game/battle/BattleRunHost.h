// What battle_run gives a world, as the game's battle task does: a window, a Direct3D device
// (the recording device on a headless window, or the OpenGL device in a real window), the 3D
// engine core with the battle's two scenes, cameras and render targets, a 2D manager, and the
// sound library on its loopback output. Draws a frame as the battle task does (the world, the 2D
// manager, the HUD) and reads the back buffer back for screenshots.
//
// One host per process; it must outlive the world bound to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/WinUser.h"

class Camera;
class CD3DCursor;
class CDS;
class CGMan;
namespace Farhollow {
class CMScene;
class Core;
class RenderTarget;
}  // namespace Farhollow

namespace kivo::game {

class SlgWorld;

class BattleRunHost {
  public:
    // The battle's own screen size unless the caller asks for another back buffer.
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    BattleRunHost();
    ~BattleRunHost();
    BattleRunHost(const BattleRunHost&) = delete;
    BattleRunHost& operator=(const BattleRunHost&) = delete;

    // Brings everything up; `programFolder` ends in '/' and holds render.xml. False with a
    // message when a part fails (no display for the OpenGL device, no device, no core).
    // `width` x `height` is the window's client and the back buffer; the battle's screen scale
    // follows it as the battle task sets it from the presentation parameters.
    bool Start(bool openGl, const std::string& programFolder, std::string* error,
               int width = kWidth, int height = kHeight);
    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }
    // Fills the world's host record with the device, scenes, cameras, 2D manager and sound.
    void Bind(SlgWorld& world) const;
    // The 2D manager's and the sound's share of one frame of `seconds`. The game's clock moves
    // on by exactly that much, the mixer plays that much of the loopback and services its
    // buffers once, so voices, streams and fades end in simulated time as they would on a real
    // device, however fast the machine runs.
    void Advance(SlgWorld& world, float seconds);
    // The game's clock in milliseconds: moves only in Advance, from where Start set it.
    [[nodiscard]] static uint32_t ClockMs();
    // Clears, draws the world, the 2D manager and the HUD, and presents. With `capture`, the
    // frame is read back first as X8R8G8B8 words, top row first (left empty when it cannot be).
    // After the HUD the drawn cursor, as the game's frame draws it: the picture of the world's
    // cursor shape (loaded again whenever the world asks the frame for a new one), at the
    // pointer of the last mouse event.
    void DrawFrame(SlgWorld& world, std::vector<uint32_t>* capture = nullptr) const;
    // Where the scripted pointer is, in client pixels.
    void MovePointer(POINT point) { pointer_ = point; }

  private:
    [[nodiscard]] std::vector<uint32_t> ReadFrame() const;

    int width_ = kWidth;
    int height_ = kHeight;
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<Farhollow::Core> core_;
    Farhollow::CMScene* objectScene_ = nullptr;
    Farhollow::CMScene* backdropScene_ = nullptr;
    Camera* objectCamera_ = nullptr;
    Camera* backdropCamera_ = nullptr;
    Farhollow::RenderTarget* objectTarget_ = nullptr;
    Farhollow::RenderTarget* backdropTarget_ = nullptr;
    std::unique_ptr<CGMan> cgman_;
    std::unique_ptr<CDS> sound_;
    std::unique_ptr<CD3DCursor> cursor_;
    mutable uint32_t cursorLoads_ = 0;
    POINT pointer_{-1, -1};
    bool recording_ = false;
    // Mix time owed to the loopback, in frames, carried between steps so rounding never drifts.
    double mixOwed_ = 0.0;
    // Clock time owed, in milliseconds, carried the same way.
    double clockOwed_ = 0.0;
    bool ownClock_ = false;
    int previousTimerType_ = 0;
};

}  // namespace kivo::game
