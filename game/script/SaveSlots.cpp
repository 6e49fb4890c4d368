/*
 * Keeps play images in numbered memory slots and moves them between the running game, the slots
 * and their files. QuickSave copies the game's image into a slot and writes the file if the slot
 * has one; QuickLoad pushes the slot's image back into the frame and requests the task to resume.
 * The valid and dirty marks tie this together: valid allows loading, dirty makes the slot's
 * destructor write the file.
 */
#include "game/script/SaveSlots.h"

#include <cstring>

#include "game/core/GameFrame.h"
#include "game/core/SaveFiles.h"
#include "game/core/StartupHooks.h"
#include "game/script/PlayDataBody.h"

namespace kivo::game {

namespace {

constexpr int kMessageX = 515, kMessageY = 460;
constexpr uint32_t kMapTask = 12, kAdventureTask = 1;

// QuickLoad sets this to 1 and does not take it back; it stays until SetSlotLoaded changes it.
uint8_t g_slotLoaded = 0;


// Copies just the two parts that a play body stores and leaves the rest of the target alone.
void CopyImage(PlayState& to, const PlayState& from) {
    to.data = from.data;
    std::memcpy(to.table, from.table, sizeof to.table);
}

}  // namespace

uint32_t SaveSlotFile(const std::string& fileName, const PlayState& image) {
    return SavePlayFile(fileName.c_str(), SaveTimeNow(true),
                        [&](StreamWriter& out) { WritePlayData(out, image); });
}

uint32_t LoadSlotFile(const std::string& fileName, PlayState& image) {
    // The save time has to be received but is not used here.
    SaveTime time;
    return LoadPlayFile(fileName.c_str(), time, [&](StreamReader& in) { ReadPlayData(in, image); });
}

SaveSlot::~SaveSlot() {
    // dirty is still 1 after QuickSave failed to write, so this is a second try. There is no one
    // left to report a failure to.
    if (valid && dirty && !fileName.empty()) (void)SaveSlotFile(fileName, image);
}

SaveSlotMap& SaveSlotMap::Instance() {
    // Built on the first call and destroyed at program exit, which runs the destructors of the
    // remaining slots.
    static SaveSlotMap map;
    return map;
}

SaveSlot& SaveSlotMap::Get(uint32_t slot) {
    // Slots are held by pointer, so a reference returned here stays good while others are added,
    // until this slot is erased or the map cleared.
    auto& p = slots_[slot];
    if (!p) p = std::make_unique<SaveSlot>();
    return *p;
}

uint32_t SaveSlotMap::Erase(uint32_t slot) { return static_cast<uint32_t>(slots_.erase(slot)); }

void SetSlotLoaded(uint8_t loaded) { g_slotLoaded = loaded; }
uint8_t IsSlotLoaded() { return g_slotLoaded; }

void LoadQuickSaveAtStart(uint32_t slot, const std::string& fileName) {
    SaveSlot& s = SaveSlotMap::Instance().Get(slot);
    // Set before loading, so that a later QuickSave can create the file even when there is none
    // yet.
    s.fileName = fileName;
    PlayState loaded;
    if (LoadSlotFile(fileName, loaded) != 0) return;  // stays empty, keeps the file name
    CopyImage(s.image, loaded);
    s.valid = 1;
    s.dirty = 0;
}

bool QuickSave(GameFrame& frame, uint32_t slot, uint32_t resumeTask, uint32_t third,
               uint32_t resumable, const char* message) {
    SaveSlot& s = SaveSlotMap::Instance().Get(slot);
    CopyImage(s.image, frame.GetCore().play);
    // The resume words go into the slot's copy only; the running game's record is not changed.
    StateRecord& r = s.image.data.record;
    r.resumeTask = resumeTask;
    r.resumable = resumable;
    r.third = third;
    s.valid = 1;
    // Marked changed before the write and cleared only on result 0, so a failed write stays
    // pending.
    s.dirty = 1;
    if (!s.fileName.empty() && SaveSlotFile(s.fileName, s.image) == 0) s.dirty = 0;
    if (message && *message) frame.ShowSystemMessage(message, kMessageX, kMessageY);
    return true;
}

bool QuickLoad(GameFrame& frame, uint32_t slot, const char* message) {
    SaveSlot& s = SaveSlotMap::Instance().Get(slot);
    if (!s.valid) {
        frame.PlaySystemSound(2);
        frame.ShowSystemMessage("No Data.", kMessageX, kMessageY);
        return false;
    }
    SetSlotLoaded(1);
    const PlayData& d = s.image.data;
    frame.SetStateHeader(d.header);
    frame.SetStateRecord(d.record);
    frame.SetStateWords(d.stateWords);
    frame.SetStateParams(d.stateParams);
    // The count comes first so that each index set in the loop lies within it.
    frame.SetHeroineCount(static_cast<uint32_t>(d.heroines.size()));
    for (uint32_t i = 0; i < d.heroines.size(); ++i) (void)frame.SetHeroineParam(i, d.heroines[i]);
    frame.SetStateQueue(d.backlog);
    // Any resume task other than 12 leads to the adventure, task 1.
    const uint32_t task = d.record.resumeTask == kMapTask ? kMapTask : kAdventureTask;
    frame.RequestTask(TaskRequest{task, kReplaceStack, kTaskInit, 0});
    if (message && *message) frame.ShowSystemMessage(message, kMessageX, kMessageY);
    frame.SetSimulatorPlay(0);
    // Back in the story, Print Screen is off again, as on every other way back from a battle's
    // screens (the result and game-over screens load from under the battle's permission).
    frame.SetPrintScreenAllowed(0);
    if (slot != kReturnPointSlot) SaveSlotMap::Instance().Erase(kReturnPointSlot);
    return true;
}

void RegisterSaveSlotHooks() {
    // Changes one hook in a copy of the current set and stores it back, so hooks registered
    // earlier are kept.
    StartupHooks hooks = GetStartupHooks();
    hooks.loadQuickSave = [](GameFrame&, const std::string& file) {
        LoadQuickSaveAtStart(kQuickSaveSlot, file);
    };
    SetStartupHooks(hooks);
}

}  // namespace kivo::game
