// Saved games kept in memory: a process-wide map of save slots. Slot 0 is the quick save, backed
// by the quick-save file; slot 1000 is the adventure scene's return point (no file). A slot with
// a file name that holds an unsaved change is written to its file when it is destroyed (erased,
// or at program exit); QuickSave also writes it at once, so a crash does not lose it.
// Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/core/GameState.h"

namespace kivo::game {

class GameFrame;

constexpr uint32_t kQuickSaveSlot = 0, kReturnPointSlot = 1000;

struct SaveSlot {
    SaveSlot() = default;
    SaveSlot(const SaveSlot&) = delete;
    SaveSlot& operator=(const SaveSlot&) = delete;
    // Writes the image to the file when it is valid, changed and has a file; failures are ignored.
    ~SaveSlot();

    PlayState image;  // the data and the table; the four trailing words are not used
    std::string fileName;
    uint8_t valid = 0;
    uint8_t dirty = 0;
};

class SaveSlotMap {
  public:
    static SaveSlotMap& Instance();
    // The slot, inserted empty when absent.
    SaveSlot& Get(uint32_t slot);
    // Number of slots removed (0 or 1).
    uint32_t Erase(uint32_t slot);
    bool Contains(uint32_t slot) const { return slots_.count(slot) != 0; }
    // Destroys every slot (writing what must be written), as at program exit.
    void Clear() { slots_.clear(); }

  private:
    std::map<uint32_t, std::unique_ptr<SaveSlot>> slots_;
};

void SetSlotLoaded(uint8_t loaded);
uint8_t IsSlotLoaded();

// Gives the slot its file and reads the file into it; an unreadable file leaves the slot empty.
void LoadQuickSaveAtStart(uint32_t slot, const std::string& fileName);
// Captures the frame's play image into the slot with the given resume words; shows message at
// (515, 460) when it is not empty. Always true.
bool QuickSave(GameFrame& frame, uint32_t slot, uint32_t resumeTask, uint32_t third,
               uint32_t resumable, const char* message);
// Copies the slot back into the game state and restarts the adventure (or the map, resume task
// 12); false with sound 2 and "No Data." when the slot holds nothing. Drops slot 1000 unless it
// was the one loaded.
bool QuickLoad(GameFrame& frame, uint32_t slot, const char* message);

// The play file of an image and back (the container's "ZuP0" magic, save time, play body).
uint32_t SaveSlotFile(const std::string& fileName, const PlayState& image);
uint32_t LoadSlotFile(const std::string& fileName, PlayState& image);

// Registers LoadQuickSaveAtStart as the start-up's quick-save step (slot 0).
void RegisterSaveSlotHooks();

}  // namespace kivo::game
