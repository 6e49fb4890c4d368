/*
 * Gives the screens their shared helpers for making a 2D manager, finding table text, polling a
 * wait and ending the game over a missing data file. Table reads go in two steps: a section is
 * opened, then a key or index is read from it, so a later OpenSection changes what the next read
 * finds. OneShotWait alone keeps state of its own, a timer and an event that are set and cleared
 * together.
 */
#include "game/screens/ScreenCommon.h"

#include <sys/stat.h>

#include <cmath>
#include <stdexcept>

#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "game/core/Settings.h"
#include "platform/kivo/GameNames.h"

namespace kivo::game {

const char* DepthSection(GameFrame& frame) {
    return frame.GetCore().GetSetting(setting::kColorDepth) == 32 ? "TEX32" : "TEX16";
}

std::unique_ptr<CGMan> MakeManager(GameFrame& frame) {
    auto manager = std::make_unique<CGMan>();
    if (manager->Init(frame, frame.GetD3DDevice(), 0, nullptr, false) != 0) return nullptr;
    return manager;
}

std::string DataPath(GameFrame& frame, const char* name) {
    return frame.GetDataFolder() + (name ? name : "");
}

// Zero and negative times give 0, so the cast cannot wrap to a huge count; 0.0166 s gives 17 and
// 0.0004 s gives 0.
unsigned long FrameMs(float seconds) {
    const long ms = std::lround(seconds * 1000.0f);
    return ms > 0 ? static_cast<unsigned long>(ms) : 0;
}

bool OneShotWait::Arm(CMMTimer& timer, uint32_t ms) {
    // Drops a pending event first; overwriting event_ would lose the handle Cancel needs to delete
    // it.
    Cancel();
    event_ = timer.SetTimerEvent(ms, 0);
    timer_ = event_ ? &timer : nullptr;
    return event_ != nullptr;
}

bool OneShotWait::Elapsed() {
    if (!event_) return false;
    const HANDLE object = timer_->GetEventHandle(event_);
    // The zero timeout only tests the event, so a poll does not hold up the frame.
    if (!object || WaitForSingleObject(object, 0) != WAIT_OBJECT_0) return false;
    Cancel();
    return true;
}

void OneShotWait::Cancel() {
    if (event_) timer_->DeleteTimerEvent(event_);
    event_ = nullptr;
    timer_ = nullptr;
}

bool CtrlHeld(GameFrame& frame) {
    return GetActiveWindow() == static_cast<HWND>(frame) && (GetAsyncKeyState(VK_CONTROL) & 0x8000);
}

void ShowCursor(GameFrame& frame, bool show) {
    if (CD3DCursor* cursor = frame.GetCursor()) cursor->Show(show);
}

void FadeOutPicture(CGMan& manager, void* picture) {
    // A button set takes effect 2 as its own: from the wait position it plays on to its end.
    manager.SetEffect(picture, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
}

std::string TableEntry(const CIdxRead& table, const char* section, const char* key) {
    if (!table.OpenSection(section)) return {};
    const char* s = table.GetStrFromKey(key);
    return s ? s : "";
}

const char* BaseEntry(GameFrame& frame, const char* section, const char* key) {
    CIdxRead& base = frame.GetBaseTbl();
    if (!base.OpenSection(section)) return nullptr;
    return base.GetStrFromKey(key);
}

void RatRelease::operator()(IRat* rat) const {
    if (rat) rat->Release();
}

void MissingDataFile(const std::string& path) {
    // Splits archive+member at the first plus sign: for a.pak+b.bin the message names b.bin with
    // the archive in brackets if the archive exists, else the archive alone.
    const size_t plus = path.find('+');
    std::string named = ResolveGameName(path.substr(0, plus).c_str());
    if (plus != std::string::npos) {
        struct stat st{};
        if (::stat(named.c_str(), &st) == 0) named = path.substr(plus + 1) + " (" + named + ")";
    }
    throw std::runtime_error("データファイル " + named + " を開けないため、ゲームを続けられません。");
}

// With header words 2 and 5, entry 2 of section key names the route's section and entry 5 there is
// the number. format is filled before the last checks, so rely on the outputs only when the result
// is 0.
uint32_t ReadRouteEntry(GameFrame& frame, const char* key, std::string& format, int& number) {
    const char* tableName = BaseEntry(frame, DepthSection(frame), key);
    if (!tableName) return kMissingEntry;
    CIdxRead table;
    if (!table.Open(DataPath(frame, tableName).c_str()) || !table.OpenSection(key))
        return kNoInterface;
    uint32_t header[kHeaderWords] = {};
    frame.GetStateHeader(header);
    const char* formatEntry = table.GetStrFromKey(key);
    const char* routeSection = table.GetStrFromIdx(static_cast<int>(header[0]));
    if (!formatEntry || !routeSection) return kMissingEntry;
    format = formatEntry;  // the pool stays, but the section changes below
    if (!table.OpenSection(routeSection) || !table.GetStrFromIdx(static_cast<int>(header[1])))
        return kMissingEntry;
    number = table.GetIntFromIdx(static_cast<int>(header[1]));
    return 0;
}

}  // namespace kivo::game
