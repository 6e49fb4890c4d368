// The save and load screen (tasks 19 and 10): lists the hundred play files ten to a page, shows
// the selected file's detail (text, thumbnail, chapter title, number, route icon) and saves,
// loads or deletes after the yes/no dialog. A file that cannot be read whole is an empty row.
// A load replaces the play state and restarts the story (map or adventure) once the screen has
// closed; otherwise the task finishes with parameter 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/core/FontTable.h"
#include "game/core/GameState.h"
#include "game/core/TaskBase.h"
#include "game/screens/SaveList.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

constexpr uint32_t kLoadScreenTask = 10, kSaveScreenTask = 19;

class SaveLoadScreen {
  public:
    static constexpr uint32_t kSaveMode = 0x1, kLoaded = 0x4, kReady = 0x8, kSavePending = 0x1000,
                              kLoadPending = 0x2000, kDeletePending = 0x4000, kDeviceLost = 0x40000,
                              kDialogOut = 0x100000;
    // Button ids of load mode; save mode's are kSaveOffset higher.
    static constexpr long kFirstRow = 430, kFirstPage = 440, kDelete = 450, kAction = 451, kBack = 452;
    static constexpr long kSaveOffset = 30;

    explicit SaveLoadScreen(GameFrame* frame);
    ~SaveLoadScreen();

    // 0; kMissingEntry for a missing SAVEDATA, picture key or section; a table's own error code
    // when the screen or text table cannot be opened; the font table's code; kNoInterface when
    // the button-set picture cannot be opened, 0x31FFFFFE when it is not a button set.
    uint32_t Init(TaskEntry& entry);
    uint32_t Update(float seconds);
    void OnKey(int key, LPARAM flags);
    void OnDoubleClick();
    void OnWheel(short delta);
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam);
    uint32_t ValidateDevice(IDirect3DDevice9* device);
    uint32_t InvalidateDevice();
    uint32_t Render();

    uint32_t Flags() const { return flags_; }
    int Selected() const { return selected_; }
    int PageStart() const { return start_; }
    const SaveFileEntry& File(int n) const { return entries_[n]; }
    std::string FileName(int n) const;
    IRat* Buttons() const { return set_.get(); }
    void* ButtonSet() const { return setHandle_; }
    CGMan& Manager() { return gman_; }
    // The detail's text objects in drawing order (label lines, number, title), for tests.
    const std::vector<void*>& DetailTexts() const { return detailTexts_; }
    void* Thumbnail() const { return thumbnail_; }
    // The chapter title the detail shows (empty when none).
    const std::string& DetailTitle() const { return detailTitleText_; }
    void* Cover() const { return cover_; }
    // The file the detail was read from, the one Load would load; -1 when none.
    int LoadableFile() const { return bufferFile_; }
    long Id(long loadModeId) const { return loadModeId + ((flags_ & kSaveMode) ? kSaveOffset : 0); }

  private:
    void ShowPage(int page);
    void Select(int n);
    void DrawRow(int n, int row, bool show);
    void CloseRow(int n);
    void ShowDetail(bool show);
    void CloseDetail();
    void AskDialog(uint32_t message);
    void Close();
    void Save();
    void Load();
    void Delete();
    void AskSave();
    void SetRowLit(int n, bool lit);
    void MarkUnreadable(int n);
    void EnableLoad();
    void* MakeText(const char* text, int x, int y, int font, bool show);
    bool OnPage(int n) const { return n >= start_ && n < start_ + kRowsPerPage; }
    uint32_t ReadFile(int n, PlayState& into, SaveTime& time) const;

    SaveFileEntry entries_[kSaveFileCount];
    SaveLayout list_;
    PlayState buffer_;
    // The file whose whole contents buffer_ holds (read by ShowDetail); -1 when none. Only that
    // file can be loaded.
    int bufferFile_ = -1;
    std::vector<void*> detailTexts_;
    std::string detailTitleText_;
    void* detailIcon_ = nullptr;
    void* thumbnail_ = nullptr;
    void* cover_ = nullptr;
    std::string fileFormat_;
    CGMan gman_;
    CIdxRead chapters_;
    FontHandle fonts_;
    GameFrame* frame_;
    TaskEntry* entry_ = nullptr;
    RatPtr set_;
    void* setHandle_ = nullptr;
    std::vector<void*> icons_;  // element 0 is none
    SaveLayout listIcon_, detailIconAt_;
    SaveLayout detailLabel_, detailNumber_, detailTitle_;
    uint32_t flags_ = 0;
    int start_ = 0;
    int selected_ = -1;
    int thumbX_ = 0, thumbY_ = 0;
};

class SaveLoadTask : public TaskBase {
  public:
    explicit SaveLoadTask(GameFrame* frame) : TaskBase(frame), screen_(new SaveLoadScreen(frame)) {}

    uint32_t Init(TaskEntry& entry) override { return screen_->Init(entry); }
    uint32_t ValidateDevice(IDirect3DDevice9* device) override { return screen_->ValidateDevice(device); }
    uint32_t InvalidateDevice() override { return screen_->InvalidateDevice(); }
    uint32_t Render() override { return screen_->Render(); }
    uint32_t Update(float seconds) override { return screen_->Update(seconds); }
    void OnKeyDown(int key, LPARAM flags) override { screen_->OnKey(key, flags); }
    void OnLButtonDblClk(UINT, POINT) override { screen_->OnDoubleClick(); }
    void OnMouseWheel(UINT, short delta, POINT) override { screen_->OnWheel(delta); }
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override { screen_->OnUser(msg, wParam, lParam); }

    SaveLoadScreen& Screen() { return *screen_; }

  private:
    std::unique_ptr<SaveLoadScreen> screen_;
};

std::unique_ptr<TaskBase> MakeSaveLoadTask(GameFrame* frame);

}  // namespace kivo::game
