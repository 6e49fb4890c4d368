/*
 * Lists the numbered save files by page, shows the details of the selected one, and saves, loads
 * or deletes it after a confirming dialog. Init reads the files and draws one page hidden; OnUser
 * fades it in when the button set has opened. Button, key and double-click handlers set a pending
 * flag and request the dialog, and Update carries out the action once the answer is in the entry's
 * parameter. selected_ is the chosen file, start_ the first file of the page, and buffer_ can be
 * loaded only while bufferFile_ equals selected_.
 */
#include "game/screens/SaveLoadScreen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "game/core/MessageBox.h"
#include "game/core/SaveFiles.h"
#include "game/core/Startup.h"
#include "game/script/PlayDataBody.h"
#include "game/script/SaveSlots.h"
#include "game/screens/TableName.h"
#include "platform/kivo/GameNames.h"

namespace kivo::game {

namespace {

constexpr uint32_t kNotAButtonSet = 0x31FFFFFE;
constexpr unsigned long kRowFocusState = 0x20000;
constexpr unsigned long kFadeInMs = 300, kFadeOutMs = 100;
constexpr uint32_t kMapTask = 12, kAdventureTask = 1;
// Message numbers that AskDialog passes to the dialog task as its parameter.
constexpr uint32_t kAskLoad = 1, kAskSaveEmpty = 2, kAskOverwrite = 3, kAskDelete = 4;
constexpr unsigned long kCoverColour = 0xFF000000, kCoverPlacement = 17;
// " ───　未使用　─── " (unused) in code page 932.
constexpr char kUnusedLabel[] =
    " \x84\x9f\x84\x9f\x84\x9f\x81\x40\x96\xa2\x8e\x67\x97\x70\x81\x40\x84\x9f\x84\x9f\x84\x9f ";


}  // namespace

SaveLoadScreen::SaveLoadScreen(GameFrame* frame) : fonts_(&gman_), frame_(frame) {}

SaveLoadScreen::~SaveLoadScreen() {
    // The button interface comes from an object of gman_, so it is given up while the manager
    // still exists.
    set_.reset();
    // The manager closes the rows, the detail, the icons and the set with itself.
}

std::string SaveLoadScreen::FileName(int n) const {
    return FormatTableName(fileFormat_.c_str(), {n}).value_or(std::string());
}

// Returns 0 on success. The callers pass a local PlayState and use it only on 0, so a failed read
// cannot disturb buffer_.
uint32_t SaveLoadScreen::ReadFile(int n, PlayState& into, SaveTime& time) const {
    const std::string name = frame_->GetDataFolder() + FileName(n);
    // The whole file is read and parsed before anything is kept: a short or corrupt file fails.
    // Whatever a damaged file makes the reader throw, it is one file that cannot be read.
    try {
        return LoadPlayFile(name.c_str(), time, [&](StreamReader& in) { ReadPlayData(in, into); });
    } catch (const std::exception&) {
        return code::kBadData;
    }
}

// In load mode the action button is on only while buffer_ holds the selected file. Save mode is
// left alone, because there an empty file is a proper choice too.
void SaveLoadScreen::EnableLoad() {
    if (flags_ & kSaveMode) return;
    set_->EnableButton(kAction, selected_ >= 0 && bufferFile_ == selected_ ? 1 : 0);
}

uint32_t SaveLoadScreen::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    // Set first, since the choice of button set, the default selection and the button states below
    // depend on it.
    if (entry.request.taskId == kSaveScreenTask) flags_ |= kSaveMode;
    gman_.Release();
    gman_.Init(*frame_, frame_->GetD3DDevice(), 0, nullptr, false);

    const char* format = BaseEntry(*frame_, "BASE", "SAVEDATA");
    // The format must take exactly one number.
    if (!format || !FormatTableName(format, {0})) return kMissingEntry;
    fileFormat_ = format;
    CIdxRead& base = frame_->GetBaseTbl();
    const char* screenName = base.GetStrFromKey("SAVELOAD");
    const char* textName = base.GetStrFromKey("ADV_STR");
    if (!screenName || !textName) return kMissingEntry;
    const std::string textPath = DataPath(*frame_, textName);
    CIdxRead table;
    if (!table.Open(DataPath(*frame_, screenName).c_str())) return table.GetLastError();
    if (const uint32_t r = fonts_->Load(table, nullptr)) return r;
    if (!chapters_.Open(textPath.c_str())) return chapters_.GetLastError();
    if (!chapters_.OpenSection("CHAPTER")) return chapters_.GetLastError();

    if (!table.OpenSection(DepthSection(*frame_))) return kMissingEntry;
    // Slot 0 stays null so that a route number indexes the list directly. Picture numbers start at
    // 2, which puts picture 2 at route 1 and picture 4 at route 3; the first one that does not
    // open ends the list.
    icons_.assign(1, nullptr);
    if (const char* iconFormat = table.GetStrFromKey("ICON")) {
        const std::string iconText = iconFormat;
        for (int number = 2; number < 1000; ++number) {
            const auto name = FormatTableName(iconText.c_str(), {number});
            void* icon = name ? gman_.OpenGObj(DataPath(*frame_, name->c_str()).c_str(), 0) : nullptr;
            if (!icon) break;
            icons_.push_back(icon);
        }
    }
    // The results of these calls are ignored: a missing or malformed key leaves that layout with
    // the values it had.
    ParseSaveLayout(table.GetStrFromKey("LIST_ICON"), listIcon_);
    ParseSaveLayout(table.GetStrFromKey("DETAIL_ICON"), detailIconAt_);
    const char* setName = table.GetStrFromKey((flags_ & kSaveMode) ? "SAVE" : "LOAD");
    if (!setName) return kMissingEntry;
    const std::string setPath = DataPath(*frame_, setName);
    ParseSaveLayout(table.GetStrFromKey("LIST_STR"), list_);
    if (list_.count <= 0 || list_.count > kRowsPerPage) list_.count = kRowsPerPage;
    ParseSaveLayout(table.GetStrFromKey("DETAIL_LABEL"), detailLabel_);
    ParseSaveLayout(table.GetStrFromKey("DETAIL_NUMBER"), detailNumber_);
    ParseSaveLayout(table.GetStrFromKey("DETAIL_TITLE"), detailTitle_);
    thumbX_ = table.GetIntFromKey("THUMB_X");
    thumbY_ = table.GetIntFromKey("THUMB_Y");
    setHandle_ = gman_.OpenGObj(setPath.c_str(), 1);
    if (!setHandle_) return kNoInterface;
    IRat* rat = gman_.GetRatInterface(setHandle_);
    if (!rat) return kNotAButtonSet;
    set_.reset(rat);
    set_->SetExclusive(1);
    for (int row = 0; row < kRowsPerPage; ++row) set_->SetFocusState(Id(kFirstRow) + row, kRowFocusState);

    for (int n = 0; n < kSaveFileCount; ++n) {
        // Each file is parsed in full although only its time and route are kept, so a damaged one
        // does not get listed as valid.
        PlayState image;
        SaveTime time;
        if (ReadFile(n, image, time) == 0) {
            entries_[n].valid = 1;
            entries_[n].time = time;
            entries_[n].icon = static_cast<int32_t>(image.data.header[1]);
        }
    }
    selected_ = NewestFile(entries_, kSaveFileCount);
    // The page is taken from the newest file before save mode moves the selection: newest 37 gives
    // start_ 30, and the target may then be 38. SaveTarget stays on the newest file's page, so
    // start_ still fits. With no valid file the page starts at 0.
    start_ = selected_ >= 0 ? selected_ / kRowsPerPage * kRowsPerPage : 0;
    if (flags_ & kSaveMode) selected_ = SaveTarget(entries_, kSaveFileCount, selected_, kRowsPerPage);

    const bool selectedValid = selected_ >= 0 && entries_[selected_].valid;
    // In load mode the selection is a valid file or -1, so one test covers both buttons. In save
    // mode the target is an empty file or -1, so delete starts disabled.
    if (!(flags_ & kSaveMode)) {
        if (selected_ < 0) {
            set_->EnableButton(kAction, 0);
            set_->EnableButton(kDelete, 0);
        }
    } else {
        if (selected_ < 0) set_->EnableButton(Id(kAction), 0);
        if (!selectedValid) set_->EnableButton(Id(kDelete), 0);
    }
    for (int row = 0; row < kRowsPerPage; ++row) {
        const int n = start_ + row;
        // Rows and detail are created hidden; OnUser fades them in when the button set has
        // finished opening.
        DrawRow(n, row, false);
        if (!(flags_ & kSaveMode) && !entries_[n].valid) set_->EnableButton(kFirstRow + row, 0);
    }
    if (selected_ >= 0) ShowDetail(false);
    // Must follow ShowDetail, which sets the bufferFile_ that is compared here.
    EnableLoad();
    // A locked page button marks the current page; ShowPage moves the lock.
    set_->LockButton(Id(kFirstPage) + start_ / kRowsPerPage, 1);
    entry.request.state = kTaskRunning;
    return 0;
}

void* SaveLoadScreen::MakeText(const char* text, int x, int y, int font, bool show) {
    // CreateTextObj takes no font, so font and smoothing are chosen before the call.
    fonts_.Select(font);
    gman_.SetFontSmooth(1);
    void* h = gman_.CreateTextObj(text, x, y, 0);
    if (h) gman_.Show(h, show ? 1 : 0);
    return h;
}

void SaveLoadScreen::CloseRow(int n) {
    SaveFileEntry& e = entries_[n];
    if (e.rowText) gman_.CloseGObj(e.rowText);
    if (e.rowIcon) gman_.CloseGObj(e.rowIcon);
    // Cleared so that a second close, or the redraw in DrawRow, does not close the same handles
    // again.
    e.rowText = e.rowIcon = nullptr;
}

// n is the file and row its place on the page. Old objects are closed first, so a row outside the
// page simply ends up without any. With list_.y 100 and step 24, row 3 is drawn at 172.
void SaveLoadScreen::DrawRow(int n, int row, bool show) {
    CloseRow(n);
    if (row < 0 || row >= kRowsPerPage) return;
    SaveFileEntry& e = entries_[n];
    // The route comes from the save file, so it is checked against the loaded icons; 0 or a number
    // beyond the list draws none.
    if (e.valid && e.icon > 0 && static_cast<size_t>(e.icon) < icons_.size()) {
        // A copy, because each row places its own icon while icons_ keeps the source for the
        // others.
        e.rowIcon = gman_.CopyGObj(icons_[e.icon], show ? 1 : 0);
        if (e.rowIcon) gman_.Move(e.rowIcon, listIcon_.x, listIcon_.y + row * listIcon_.step, 2);
    }
    e.rowText = MakeText(SaveRowText(n, e).c_str(), list_.x, list_.y + row * list_.step, list_.font, show);
}

// Removes only what is on screen; buffer_ and bufferFile_ stay as they are.
void SaveLoadScreen::CloseDetail() {
    for (void* h : detailTexts_) gman_.CloseGObj(h);
    detailTexts_.clear();
    if (detailIcon_) gman_.CloseGObj(detailIcon_);
    if (thumbnail_) gman_.CloseGObj(thumbnail_);
    detailIcon_ = thumbnail_ = nullptr;
    detailTitleText_.clear();
}

// Rebuilds the whole detail area and reads the selected file again into buffer_, which makes this
// the step that prepares a load. With nothing selected it just clears the area.
void SaveLoadScreen::ShowDetail(bool show) {
    CloseDetail();
    if (selected_ < 0) return;
    const SaveLayout& label = detailLabel_;
    bool valid = entries_[selected_].valid != 0;
    // Until the read below succeeds, buffer_ counts as matching no file, which keeps loading
    // disabled.
    bufferFile_ = -1;
    if (valid) {
        SaveTime time;
        PlayState image;
        valid = ReadFile(selected_, image, time) == 0;
        if (valid) {
            buffer_ = image;
            bufferFile_ = selected_;
        } else {
            // It could be read when listed but not now: it is an empty row from here on, and
            // the buffer, which holds an older file, is not offered for loading.
            MarkUnreadable(selected_);
        }
    }
    if (!valid) {
        detailTexts_.push_back(MakeText(kUnusedLabel, label.x, label.y, label.font, show));
    } else {
        const PlayData& data = buffer_.data;
        std::string first, rest;
        // Long text is split over two lines, the second one label.step lower.
        CutDetailText(data.record.text, kDetailCutBytes, first, rest);
        detailTexts_.push_back(MakeText(first.c_str(), label.x, label.y, label.font, show));
        if (!rest.empty())
            detailTexts_.push_back(MakeText(rest.c_str(), label.x, label.y + label.step, label.font, show));
        if (data.thumbnail.GetSize() > 0) {
            thumbnail_ = gman_.OpenGObjFromCMem("thumbnail", data.thumbnail, show ? 1 : 0);
            if (thumbnail_) gman_.Move(thumbnail_, thumbX_, thumbY_, 0);
        }
        const uint32_t route = data.header[1];
        if (route > 0 && route < icons_.size()) {
            detailIcon_ = gman_.CopyGObj(icons_[route], show ? 1 : 0);
            if (detailIcon_) gman_.Move(detailIcon_, detailIconAt_.x, detailIconAt_.y, 2);
        }
        // The title key has the chapter in the upper 16 bits and the route in the lower. Chapter 3
        // on route 2 looks up 0x30002 and, if that is missing, the chapter's common title at
        // 0x30000.
        const uint32_t chapter = data.header[0] & 0xFFFF;
        const char* title = chapters_.GetStrFromIdx(static_cast<int>(chapter << 16 | (route & 0xFFFF)));
        if (!title) title = chapters_.GetStrFromIdx(static_cast<int>(chapter << 16));
        if (title) {
            detailTitleText_ = title;
            detailTexts_.push_back(MakeText(title, detailTitle_.x, detailTitle_.y, detailTitle_.font, show));
        }
    }
    char number[16];
    // Drawn for empty files as well, so the number of the selected slot is visible in both cases.
    std::snprintf(number, sizeof number, "%02d", selected_);
    detailTexts_.push_back(MakeText(number, detailNumber_.x, detailNumber_.y, detailNumber_.font, show));
}

void SaveLoadScreen::MarkUnreadable(int n) {
    entries_[n].valid = 0;
    if (!OnPage(n)) return;
    DrawRow(n, n - start_, set_->IsShow() != 0);
    // In load mode an empty row cannot be chosen; in save mode its button stays on as a place to
    // save.
    if (!(flags_ & kSaveMode)) set_->EnableButton(kFirstRow + (n - start_), 0);
    set_->EnableButton(Id(kDelete), 0);
}

void SaveLoadScreen::SetRowLit(int n, bool lit) {
    // Does nothing for -1 or a file on another page, so callers can pass selected_ without
    // checking it.
    if (n >= 0 && OnPage(n)) set_->LockButton(Id(kFirstRow) + (n - start_), lit ? 1 : 0);
}

void SaveLoadScreen::ShowPage(int page) {
    // Keys and wheel pass the page before or after without a check: -1 on the first page and 10 on
    // the last are turned away here.
    if (page < 0 || page >= kSaveFileCount / kRowsPerPage || page * kRowsPerPage == start_) return;
    const int oldStart = start_;
    // SetRowLit finds the row from start_, so the old row is unlit before start_ changes and the
    // selection is lit again after it. The selection itself survives paging and can lie on a page
    // not shown.
    SetRowLit(selected_, false);
    const int newStart = page * kRowsPerPage;
    for (int row = 0; row < kRowsPerPage; ++row) {
        const int n = newStart + row;
        DrawRow(n, row, true);
        if (!(flags_ & kSaveMode)) set_->EnableButton(kFirstRow + row, entries_[n].valid ? 1 : 0);
    }
    for (int row = 0; row < kRowsPerPage; ++row) CloseRow(oldStart + row);
    set_->LockButton(Id(kFirstPage) + oldStart / kRowsPerPage, 0);
    set_->LockButton(Id(kFirstPage) + page, 1);
    start_ = newStart;
    SetRowLit(selected_, true);
}

// Expects a file number from 0 to 99. ShowDetail comes after the buttons are set because it may
// find the file unreadable and switch delete off again.
void SaveLoadScreen::Select(int n) {
    SetRowLit(selected_, false);
    selected_ = n;
    SetRowLit(n, true);
    set_->EnableButton(Id(kAction), 1);
    set_->EnableButton(Id(kDelete), entries_[n].valid ? 1 : 0);
    ShowDetail(true);
    // Load only what the detail shows: an empty or unreadable file cannot be loaded.
    EnableLoad();
}

// The caller sets a pending flag first, which tells Update what the answer is for. Input stays
// locked until the next Update clears kDialogOut.
void SaveLoadScreen::AskDialog(uint32_t message) {
    flags_ |= kDialogOut;
    set_->LockInput(1);
    frame_->RequestTask(TaskRequest{5, kPushTask2, kTaskInit, message});
}

void SaveLoadScreen::AskSave() {
    // Nothing is selected when the newest file's page was full at the start, or after a delete.
    if (selected_ < 0) return;
    flags_ |= kSavePending;
    AskDialog(entries_[selected_].valid ? kAskOverwrite : kAskSaveEmpty);
}

void SaveLoadScreen::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (!set_) return;
    if (msg == kButtonPressed) {
        const long id = static_cast<long>(wParam);
        if (id >= Id(kFirstRow) && id < Id(kFirstRow) + kRowsPerPage) {
            // The row's offset is added to the page start: row 4 with start_ 30 selects file 34.
            Select(start_ + static_cast<int>(id - Id(kFirstRow)));
        } else if (id >= Id(kFirstPage) && id < Id(kFirstPage) + kRowsPerPage) {
            ShowPage(static_cast<int>(id - Id(kFirstPage)));
        } else if (id == Id(kDelete)) {
            if (selected_ < 0) return;
            flags_ |= kDeletePending;
            AskDialog(kAskDelete);
        } else if (id == Id(kAction)) {
            if (flags_ & kSaveMode) {
                AskSave();
            } else if (selected_ >= 0 && bufferFile_ == selected_) {
                flags_ |= kLoadPending;
                AskDialog(kAskLoad);
            }
        } else if (id == Id(kBack)) {
            Close();
        }
        return;
    }
    // The animations of texts, icons and the thumbnail end here too; only the button set's own one
    // moves the screen on.
    if (msg != kAnimationEnded || reinterpret_cast<void*>(wParam) != setHandle_) return;
    if (set_->IsShow()) {
        // kReady is set after the first opening, so a later animation end with the set still shown
        // does not repeat the fade-in.
        if (flags_ & kReady) return;
        for (int row = 0; row < kRowsPerPage; ++row) {
            const SaveFileEntry& e = entries_[start_ + row];
            for (void* h : {e.rowText, e.rowIcon})
                if (h) gman_.SetEffect(h, GOBJ_EFFECT_FADEIN, kFadeInMs, 0, 0);
        }
        for (void* h : detailTexts_) gman_.SetEffect(h, GOBJ_EFFECT_FADEIN, kFadeInMs, 0, 0);
        for (void* h : {detailIcon_, thumbnail_})
            if (h) gman_.SetEffect(h, GOBJ_EFFECT_FADEIN, kFadeInMs, 0, 0);
        SetRowLit(selected_, true);
        flags_ |= kReady;
        return;
    }
    if (flags_ & kLoaded) {
        // A save made on the map resumes there; any other value resumes in the adventure task. The
        // new task replaces the stack, so this one is not marked finished.
        const uint32_t task = buffer_.data.record.resumeTask == kMapTask ? kMapTask : kAdventureTask;
        frame_->RequestTask(TaskRequest{task, kReplaceStack, kTaskInit, 0});
    } else {
        entry_->request.state = kTaskFinished;
        // Cleared because the parameter may still hold a dialog's answer, which is no result of
        // this task.
        entry_->request.param = 0;
    }
}

void SaveLoadScreen::OnDoubleClick() {
    // The flag keeps a further double click from requesting a second dialog.
    if (!set_ || (flags_ & kDialogOut)) return;
    const long focus = set_->GetFocus();
    // The focus only decides whether the click was on a row; the file acted on is selected_.
    if (focus < Id(kFirstRow) || focus >= Id(kFirstRow) + kRowsPerPage) return;
    if (flags_ & kSaveMode) {
        AskSave();
    } else if (selected_ >= 0 && bufferFile_ == selected_) {
        flags_ |= kLoadPending;
        AskDialog(kAskLoad);
    }
}

void SaveLoadScreen::OnKey(int key, LPARAM flags) {
    if (!set_) return;
    const int page = start_ / kRowsPerPage;
    switch (key) {
        case VK_RETURN: {
            // Bit 30 of the key message is set when the key was already down, so holding Enter
            // acts once.
            if (flags & (1L << 30)) return;  // a repeat
            const long focus = set_->GetFocus();
            if (focus >= Id(kFirstPage) && focus < Id(kFirstPage) + kRowsPerPage)
                ShowPage(static_cast<int>(focus - Id(kFirstPage)));
            return;
        }
        case VK_ESCAPE:
            // Ignored until the screen has opened, and again once Close has started, since Close
            // clears kReady.
            if (!(flags_ & kReady)) return;
            frame_->PlaySystemSound(2);
            Close();
            return;
        case 33: ShowPage(page - 1); return;  // Page Up
        case 34: ShowPage(page + 1); return;  // Page Down
        case 35:                              // End
        case 36: {                            // Home
            int found = -1;
            // Searches all files, not just the page: with 3, 12 and 57 valid, Home stops at 3
            // while End keeps overwriting and arrives at 57.
            for (int n = 0; n < kSaveFileCount; ++n)
                if (entries_[n].valid && (found < 0 || key == 35)) found = n;
            if (found < 0) return;
            // The page changes before the selection so that Select finds the file's row on screen
            // and can light it.
            ShowPage(found / kRowsPerPage);
            Select(found);
            return;
        }
        default: return;
    }
}

void SaveLoadScreen::OnWheel(short delta) {
    const int page = start_ / kRowsPerPage;
    // A positive or zero delta goes one page back, a negative one forward; ShowPage ignores steps
    // past either end.
    ShowPage(delta >= 0 ? page - 1 : page + 1);
}

// Needs entry_ from Init. An update after a dialog request first unlocks input, then handles the
// pending action.
uint32_t SaveLoadScreen::Update(float seconds) {
    if (flags_ & kDialogOut) {
        flags_ &= ~kDialogOut;
        if (set_) set_->LockInput(0);
    }
    const bool yes = entry_->request.param == 1;
    if (flags_ & kSavePending) {
        // Cleared whatever the answer, so a refusal cannot be carried out by a later confirmation.
        flags_ &= ~kSavePending;
        if (yes) Save();
    }
    if (flags_ & kLoadPending) {
        flags_ &= ~kLoadPending;
        if (yes) Load();
    }
    if (flags_ & kDeletePending) {
        flags_ &= ~kDeletePending;
        if (yes) Delete();
    }
    unsigned long ms = FrameMs(seconds);
    // Ctrl speeds up the opening and closing tenfold; once the screen is ready, time runs
    // normally.
    if (!(flags_ & kReady) && CtrlHeld(*frame_)) ms *= 10;
    return static_cast<uint32_t>(gman_.UpdateObjects(ms));
}

// Starts the closing but does not end the task: when the set's animation ends with the set hidden,
// OnUser decides between resuming a loaded play and finishing.
void SaveLoadScreen::Close() {
    for (int row = 0; row < kRowsPerPage; ++row) {
        const SaveFileEntry& e = entries_[start_ + row];
        for (void* h : {e.rowText, e.rowIcon})
            if (h) gman_.SetEffect(h, GOBJ_EFFECT_FADEOUT, kFadeOutMs, 0, 0);
    }
    for (void* h : detailTexts_) gman_.SetEffect(h, GOBJ_EFFECT_FADEOUT, kFadeOutMs, 0, 0);
    for (void* h : {detailIcon_, thumbnail_})
        if (h) gman_.SetEffect(h, GOBJ_EFFECT_FADEOUT, kFadeOutMs, 0, 0);
    if (set_) set_->Play();
    flags_ &= ~kReady;
}

void SaveLoadScreen::Save() {
    if (selected_ < 0) return;
    const PlayState& play = frame_->GetCore().play;
    buffer_.data = play.data;
    std::memcpy(buffer_.table, play.table, sizeof buffer_.table);
    // The same time goes into the file and into the list entry, so the row matches the file
    // without reading it back.
    const SaveTime time = SaveTimeNow(true);
    const std::string name = frame_->GetDataFolder() + FileName(selected_);
    if (SavePlayFile(name.c_str(), time, [&](StreamWriter& out) { WritePlayData(out, buffer_); }) != 0) {
        // The file is replaced only by a whole new copy: the one there before is left as it was.
        frame_->PlaySystemSound(2);
        const std::string text = "セーブデータを書き込めませんでした。\r\n" + ResolveGameName(name.c_str());
        MessageBoxA(nullptr, text.c_str(), kWindowTitle, kMbIconError);
        // The buffer now holds the current play, not the file shown.
        bufferFile_ = -1;
        return;
    }
    SaveFileEntry& e = entries_[selected_];
    e.valid = 1;
    e.time = time;
    e.icon = static_cast<int32_t>(buffer_.data.header[1]);
    // If another page is shown, the row number falls outside 0 to 9 and DrawRow only closes: file
    // 38 with start_ 50 gives -12.
    DrawRow(selected_, selected_ - start_, true);
    // Reads the new file back, which also sets bufferFile_ to it.
    ShowDetail(true);
    set_->EnableButton(Id(kDelete), 1);
}

// Restores the play from buffer_, already filled by ShowDetail, so no file is read here. The
// change of task waits for OnUser, after the set has closed.
void SaveLoadScreen::Load() {
    if (selected_ < 0 || bufferFile_ != selected_) {
        frame_->PlaySystemSound(2);
        return;
    }
    const PlayData& d = buffer_.data;
    frame_->SetStateHeader(d.header);
    frame_->SetStateRecord(d.record);
    frame_->SetStateWords(d.stateWords);
    frame_->SetStateQueue(d.backlog);
    frame_->SetStateParams(d.stateParams);
    // The result is ignored, so one refused record does not stop the others from being restored.
    for (uint32_t i = 0; i < d.heroines.size(); ++i) (void)frame_->SetHeroineParam(i, d.heroines[i]);
    // Tells OnUser at the end of the closing to start the resumed task rather than finish this
    // one.
    flags_ |= kLoaded;
    frame_->StoreAutoMode(0);
    frame_->StoreSkipMode(0);
    Close();
    SaveSlotMap::Instance().Erase(kReturnPointSlot);

    // A black cover just under the button set hides the screen while the set closes.
    IDirect3DDevice9* device = frame_->GetD3DDevice();
    D3DDISPLAYMODE mode{};
    // The cover is optional: from here on a failure returns with the play already restored and the
    // closing under way.
    if (!device || device->GetDisplayMode(0, &mode) != D3D_OK) return;
    cover_ = gman_.CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, kCoverColour);
    if (!cover_) return;
    gman_.SetPlacement(cover_, kCoverPlacement);
    gman_.SetPriority(cover_, gman_.GetPriority(setHandle_) - 1);
    if (tagVSprite* v = gman_.LockPrimeVertex(cover_, 1, 0)) {
        const float w = static_cast<float>(mode.Width), h = static_cast<float>(mode.Height);
        // Strip order: top left, top right, bottom left, bottom right. On a 1280 by 720 display
        // the last corner is (1280, 720); rhw 1 marks the vertices as already in screen
        // coordinates.
        const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        for (int i = 0; i < 4; ++i) {
            v[i].x = corners[i][0];
            v[i].y = corners[i][1];
            v[i].z = 0;
            v[i].rhw = 1;
            v[i].diffuse = kCoverColour;
        }
        // Ends the lock taken above, before the cover is shown.
        gman_.LockPrimeVertex(cover_, 0, 0);
    }
    gman_.Show(cover_, 1);
}

void SaveLoadScreen::Delete() {
    if (selected_ < 0) return;
    const std::string path = ResolveGameName((frame_->GetDataFolder() + FileName(selected_)).c_str());
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), st.st_mode | S_IWUSR);
    ::unlink(path.c_str());  // a failure is not reported: the row shows empty either way
    // Kept because selected_ is cleared below, while the row still has to be redrawn.
    const int n = selected_;
    if (OnPage(n)) {
        SetRowLit(n, false);
        if (!(flags_ & kSaveMode)) set_->EnableButton(kFirstRow + (n - start_), 0);
    }
    CloseRow(n);
    // Must precede DrawRow, which picks the empty row text from this mark.
    entries_[n].valid = 0;
    if (OnPage(n)) DrawRow(n, n - start_, true);
    selected_ = -1;
    bufferFile_ = -1;
    set_->EnableButton(Id(kAction), 0);
    set_->EnableButton(Id(kDelete), 0);
    // With selected_ at -1 this only clears the detail area.
    ShowDetail(true);
}

uint32_t SaveLoadScreen::InvalidateDevice() {
    // The thumbnail is dropped before the manager handles the device loss; the null pointer keeps
    // CloseDetail from closing it twice.
    if (thumbnail_) gman_.CloseGObj(thumbnail_);
    thumbnail_ = nullptr;
    flags_ |= kDeviceLost;
    return static_cast<uint32_t>(gman_.InvalidateDevice());
}

uint32_t SaveLoadScreen::ValidateDevice(IDirect3DDevice9* device) {
    const int32_t r = gman_.ValidateDevice(device);
    // On failure kDeviceLost stays set, so a later successful call still rebuilds the detail.
    if (r != 0) return static_cast<uint32_t>(r);
    if (flags_ & kDeviceLost) {
        // Recreates the thumbnail along with the texts by reading the selected file again.
        ShowDetail(true);
        flags_ &= ~kDeviceLost;
    }
    return 0;
}

uint32_t SaveLoadScreen::Render() { return static_cast<uint32_t>(gman_.Render()); }

std::unique_ptr<TaskBase> MakeSaveLoadTask(GameFrame* frame) { return std::make_unique<SaveLoadTask>(frame); }

}  // namespace kivo::game
