// The configuration screen's manager: the four copies of the settings, the pages it creates from
// the page table, the sample sounds, the questions it asks through the dialog screen and the
// closing protocol that applies or restores the settings. Runs on the window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/sound/CDS.h"
#include "game/core/GameFrame.h"
#include "game/core/IdMap.h"
#include "game/screens/config/CfgPage.h"
#include "game/screens/config/CfgPageSet.h"
#include "game/screens/config/DetailTables.h"

namespace kivo::game::zu_config {

namespace cfgflag {
constexpr uint32_t kApply = 0x1, kClosed = 0x2, kNoVoice = 0x4, kVideoLocked = 0x8,
                   kOwnMusic = 0x10, kTestEnded = 0x20, kDialogOpen = 0x10000, kAskTest = 0x1000000,
                   kAskKeep = 0x2000000, kAskReset = 0x4000000, kUltraAvailable = 0x10000000,
                   kClosing = 0x40000000;
}  // namespace cfgflag

// Buttons the manager handles itself.
namespace cfgbutton {
constexpr uint32_t kGeneralTab = 500, kVideoTab = 501, kResetVideo = 502, kTestMode = 503,
                   kOk = 504, kCancel = 505;
}  // namespace cfgbutton

// Dialog messages the screen asks.
constexpr uint32_t kAskTestMessage = 30, kAskKeepMessage = 31, kAskResetMessage = 32;
// Sent to the game window by the display test when it ends.
constexpr uint32_t kResolutionTestEnded = 0x1400;

// The engine options the screen reads and sets: the 3D core's, unless a test put its own in
// place (null returns to the core's). The object must outlive every screen that uses it.
EngineOptions& GameEngineOptions();
void UseEngineOptions(EngineOptions* options);

class CfgManager;

// The picture section's entry under key for the colour depth the game runs at (section "BASE"
// names the picture section by depth); empty when absent.
std::string PictureEntry(CfgManager& manager, const char* key);
// The same entry when it is a file-name format with exactly one integer conversion ("%d", with
// at most a zero flag and a width); empty otherwise.
std::string PictureFormat(CfgManager& manager, const char* key);
bool IsNumberFormat(const std::string& format);

class CfgManager {
  public:
    CfgManager(GameFrame* frame, CfgManagerHolder* holder);
    // Applies (or restores) the settings when the screen goes while still open.
    ~CfgManager();
    CfgManager(const CfgManager&) = delete;
    CfgManager& operator=(const CfgManager&) = delete;

    // 0, 0xF1FF0000 without the base table's "CONFIG", 0x41FFFFFD when the pictures of the
    // screen or of a page cannot be loaded.
    uint32_t Init(TaskEntry& entry);
    uint32_t ValidateDevice(IDirect3DDevice9* device);
    uint32_t Update(float seconds);
    uint32_t Render();
    uint32_t InvalidateDevice();
    void OnKeyDown(uint32_t key, uint32_t lParam);
    void OnMouseWheel(uint32_t keys, int16_t delta, uint32_t x, uint32_t y);
    void OnUser(uint32_t msg, uintptr_t wParam, uintptr_t lParam);

    // Locks every page and pushes the dialog with message.
    void RequestDialog(uint32_t message);
    // As RequestDialog; page receives the answer through OnDialogResult.
    void AskDialog(CfgPage* page, uint32_t message);
    bool TestFlags(uint32_t bits) const { return (flags_ & bits) != 0; }
    // Apply the edited settings and play the sample of that kind at its edited volume.
    void TestBgm();
    void TestSe();
    void TestVoice();

    GameFrame& Frame() { return *frame_; }
    CIdxRead& PageTable() { return pageTable_; }
    CGMan* Objects() { return objects_.get(); }
    CfgPageSet& Pages() { return pages_; }
    IdMap& EditSettings() { return editSettings_; }
    IdMap& BaseSettings() { return baseSettings_; }
    const IdMap& EntrySettings() const { return entrySettings_; }
    D3DDISPLAYMODE& PendingMode() { return pendingMode_; }
    const D3DDISPLAYMODE& CurrentMode() const { return currentMode_; }
    const TestedModes& Tested() const { return testedModes_; }
    uint32_t Flags() const { return flags_; }

    EngineOptions& Engine() { return *engine_; }

    // Drops the pages and the 2D objects, applies the edited settings, switches to the pending
    // mode and runs the display test as the only page.
    void StartResolutionTest();
    // Rebuilds the pages in the adventure mode with the Video tab in front and asks question 31.
    void EndResolutionTest();
    // The answer to question 31: keep the tested resolution or return to the one before.
    void FinishResolutionTest(bool keep);

  private:
    uint32_t LoadDefaultPages();
    void OnButton(uint32_t id);
    void Close();
    void ApplyOnClose(bool applyMode);
    void TestSample(void* wave, uint32_t muteId, uint32_t volumeId);

    GameFrame* frame_;
    CfgPageSet pages_;
    CfgManagerHolder* holder_;
    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> objects_;
    CDS sound_;
    CIdxRead pageTable_;
    uint32_t flags_ = 0;
    IdMap editSettings_, baseSettings_, keptSettings_, entrySettings_;
    void* seWave_ = nullptr;
    void* voiceWave_ = nullptr;
    void* bgmWave_ = nullptr;
    int32_t musicShift_ = 0;
    TestedModes testedModes_;
    D3DDISPLAYMODE currentMode_{};
    D3DDISPLAYMODE pendingMode_{};
    CfgPage* askingPage_ = nullptr;
    EngineOptions* engine_;
};

// The edited value of setting id, inserted as 0 when the map has none yet.
inline uint32_t& SettingRef(IdMap& settings, uint32_t id) {
    return settings.FindOrInsert(id, 0).first->value;
}

}  // namespace kivo::game::zu_config
