/*
 * Opens the pictures and button sets around the map from names in index tables, then swaps, moves
 * and fades them as the map state changes. Constructors do the table lookups, and destructors
 * close what was opened through the same CGMan. The local helpers accept null handles, so a
 * picture that did not open simply stays absent. Widgets remember the last floor, button, speaker,
 * face or room and skip the work when it comes again. Floor names, clock digits and room pictures
 * created later take their visibility from shown_. Clock values pass through LayOutNumber, which
 * turns them into placed digits.
 */
#include "game/screens/MapWidgets.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/TableName.h"

namespace kivo::game {

namespace {

constexpr int kFirstFloorButton = 150;
constexpr DWORD kPlayLoop = 0x1;
constexpr unsigned long kPromptFadeInMs = 192, kPromptFadeOutMs = 48;
enum { kDate, kHour, kMinute };

void Fade(CGMan* gman, void* picture, bool in, unsigned long ms) {
    if (picture) gman->SetEffect(picture, in ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT, ms, 0, 0);
}

// Takes the handle by reference and nulls it, so closing the same member twice, or one that never
// opened, does nothing.
void CloseObj(CGMan* gman, void*& picture) {
    if (picture) gman->CloseGObj(picture);
    picture = nullptr;
}

// "x,y,step" (the count of numbers wanted, further numbers ignored); false when one is missing.
bool ReadNumbers(const char* text, int* out, int count) {
    if (!text) return false;
    for (int i = 0; i < count; ++i) {
        int used = 0;
        // %n gives the number of characters read, which moves text on to the separator. %d skips
        // spaces before a number, but a space before the comma makes the read fail. Numbers read
        // before a failure stay in out: "10,20" with count 3 returns false with 10 and 20 already
        // stored.
        if (std::sscanf(text, "%d%n", &out[i], &used) != 1) return false;
        text += used;
        if (i + 1 < count && *text++ != ',') return false;
    }
    return true;
}

// Plays a set from the start (open) or on past its wait position (close).
void PlaySet(IRat* rat, bool open) {
    if (!rat) return;
    // A close starts one position past the wait position, so the set runs its closing part instead
    // of stopping at the wait again.
    rat->SetPos(open ? 0 : rat->GetWaitPos() + 1);
    rat->Play();
}

}  // namespace

std::vector<DigitPlace> LayOutNumber(uint32_t value, int width, int x, int step, NumberAlign align) {
    uint32_t limit = 1;
    // limit becomes 10^width, but growth stops at 1000000000 because another factor of ten would
    // overflow 32 bits. Width 2 gives limit 100, so a value of 123 is drawn as 99.
    for (int i = 0; i < width && limit <= 100000000u; ++i) limit *= 10;
    if (value >= limit) value = limit - 1;
    std::vector<int> digits;
    // The do-while runs once even for 0, so zero still gets a digit. Inserting at the front puts
    // the most significant digit first.
    do {
        digits.insert(digits.begin(), static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    const int count = static_cast<int>(digits.size());
    // With value 5, width 2, x 100 and step 10, zero padding gives 0 at 100 and 5 at 110, centring
    // gives 5 at 105, and right alignment gives 5 at 110.
    if (align == NumberAlign::kZeroPadded)
        digits.insert(digits.begin(), static_cast<size_t>(std::max(0, width - count)), 0);
    else if (align == NumberAlign::kCentred)
        x += ((width - count) * step) / 2;
    else
        x += (width - count) * step;
    std::vector<DigitPlace> out;
    for (const int d : digits) {
        out.push_back({d, x});
        x += step;
    }
    return out;
}

MapBackground::MapBackground(const std::string& folder, const CIdxRead& mapTable, CGMan* gman)
    : gman_(gman) {
    const std::string name = TableEntry(mapTable, "MAP", "BG");
    if (!name.empty()) picture_ = gman_->OpenGObj((folder + name).c_str(), 0);
}

MapBackground::~MapBackground() { CloseObj(gman_, picture_); }

void MapBackground::Fade(bool in, unsigned long ms) {
    shown_ = in;
    // The qualified name is needed because the member Fade hides the free function of the same
    // name inside this class.
    kivo::game::Fade(gman_, picture_, in, ms);
}

PlaceWindow::PlaceWindow(const std::string& programFolder, GameFrame& frame, CGMan* gman)
    : gman_(gman) {
    const char* name = BaseEntry(frame, DepthSection(frame), "BG");
    // Without the table the folder and window stay empty, and later fades pass over the null
    // handles.
    if (!name || !table_.Open((programFolder + name).c_str())) return;
    folder_ = programFolder + TableEntry(table_, "BG", "PATH");
    const std::string window = TableEntry(table_, "BG", "PLACE_WIN");
    if (!window.empty()) window_ = gman_->OpenGObj((folder_ + window).c_str(), 0);
}

PlaceWindow::~PlaceWindow() {
    CloseObj(gman_, name_);
    CloseObj(gman_, window_);
}

// Button ids start at 150, so id 163 gives number 13 and section "0013". A floor without a PLACE
// entry clears the old name and still becomes the current number, so asking for it again does no
// new lookup.
void PlaceWindow::SetFloor(int32_t id) {
    const int32_t n = id - kFirstFloorButton;
    if (n == number_) return;
    void* next = nullptr;
    if (const auto section = FormatTableName("%04d", {n})) {
        const std::string place = TableEntry(table_, section->c_str(), "PLACE");
        if (!place.empty()) next = gman_->OpenGObj((folder_ + place).c_str(), 0);
    }
    CloseObj(gman_, name_);
    name_ = next;
    // The name is opened with 0, so it has to be shown here if the window is already up; otherwise
    // it waits for FadeName.
    if (name_ && shown_) gman_->Show(name_, 1);
    number_ = n;
}

// This call, not FadeName, sets shown_, and so decides whether the name picture of the next floor
// appears at once.
void PlaceWindow::FadeWindow(bool in, unsigned long ms) {
    shown_ = in;
    Fade(gman_, window_, in, ms);
}

void PlaceWindow::FadeName(bool in, unsigned long ms) { Fade(gman_, name_, in, ms); }

TimeWindow::TimeWindow(const std::string& folder, const CIdxRead& mapTable, CGMan* gman)
    : gman_(gman) {
    if (!mapTable.OpenSection("TIME_WND")) return;
    auto open = [&](const char* key) -> void* {
        const char* name = mapTable.GetStrFromKey(key);
        return name ? gman_->OpenGObj((folder + name).c_str(), 0) : nullptr;
    };
    base_ = open("BASE");
    colon_ = open("SEMICOLON");
    const char* keys[3] = {"DATE_POS", "HOUR_POS", "MINUTE_POS"};
    for (int i = 0; i < 3; ++i) {
        int v[3] = {};
        // The values go through a temporary, so an incomplete entry leaves the place at its zero
        // defaults and not half filled.
        if (ReadNumbers(mapTable.GetStrFromKey(keys[i]), v, 3)) places_[i] = {v[0], v[1], v[2]};
    }
    for (auto [key, digits] : {std::pair{"DATE_FONT", &dateDigits_}, std::pair{"TIME_FONT", &timeDigits_}}) {
        const char* format = mapTable.GetStrFromKey(key);
        for (int d = 0; d < 10; ++d) {
            const auto name = FormatTableName(format, {d});
            // A digit whose picture has no name still takes a slot as null, which keeps the index
            // in the vector equal to the digit it draws.
            digits->push_back(name ? gman_->OpenGObj((folder + *name).c_str(), 0) : nullptr);
        }
    }
}

TimeWindow::~TimeWindow() {
    // The copies go before the digit pictures they were made from.
    CloseCopies();
    for (auto* digits : {&dateDigits_, &timeDigits_})
        for (void*& d : *digits) CloseObj(gman_, d);
    CloseObj(gman_, base_);
    CloseObj(gman_, colon_);
}

void TimeWindow::CloseCopies() {
    for (auto& field : copies_) {
        for (void*& copy : field) CloseObj(gman_, copy);
        field.clear();
    }
}

// Adds copies to the field without closing earlier ones, so SetTime must call CloseCopies first or
// old digits would stay on screen under the new ones.
void TimeWindow::Draw(int field, uint32_t value, const Place& at, NumberAlign align,
                      const std::vector<void*>& digits) {
    for (const DigitPlace& p : LayOutNumber(value, 2, at.x, at.step, align)) {
        void* digit = digits[static_cast<size_t>(p.digit)];
        void* copy = digit ? gman_->CopyGObj(digit, shown_ ? 1 : 0) : nullptr;
        if (!copy) continue;
        gman_->Move(copy, p.x, at.y, 2);
        copies_[field].push_back(copy);
    }
}

// Rebuilds the digits on each call. Day 7 with 605 minutes gives a centred 7, hour 10 and minute
// 05. Fields are two places wide, so a day or an hour count above 99 is drawn as 99.
void TimeWindow::SetTime(uint32_t day, uint32_t minutes) {
    CloseCopies();
    Draw(kDate, day, places_[kDate], NumberAlign::kCentred, dateDigits_);
    Draw(kHour, minutes / 60, places_[kHour], NumberAlign::kRight, timeDigits_);
    Draw(kMinute, minutes % 60, places_[kMinute], NumberAlign::kZeroPadded, timeDigits_);
}

void TimeWindow::SetShown(bool on, unsigned long ms) {
    if (on == shown_) return;
    shown_ = on;
    Fade(gman_, base_, on, ms);
    Fade(gman_, colon_, on, ms);
    // Digits are separate objects, so they must fade along with the base and colon. Copies made by
    // a later SetTime take the new shown_ state without a fade.
    for (const auto& field : copies_)
        for (void* copy : field) Fade(gman_, copy, on, ms);
}

MapConsole::MapConsole(const std::string& folder, const CIdxRead& mapTable, CGMan* gman)
    : gman_(gman) {
    const std::string name = TableEntry(mapTable, "MAP", "CONSOLE");
    if (name.empty()) return;
    set_ = gman_->OpenGObj((folder + name).c_str(), 1);
    if (set_) rat_.reset(gman_->GetRatInterface(set_));
}

MapConsole::~MapConsole() {
    // The interface came from the set, so it is released first. Left to the member destructor, it
    // would go after the set was closed, since members are destroyed after this body.
    rat_.reset();
    CloseObj(gman_, set_);
}

void MapConsole::Select(int32_t id) {
    if (id == selected_) return;
    if (rat_) {
        // The lock marks the chosen floor button, so the previous one is unlocked first to keep a
        // single button marked.
        rat_->LockButton(selected_, 0);
        rat_->LockButton(id, 1);
    }
    selected_ = id;
}

// There is no test of shown_ here, so a second call plays the set from position 0 again.
void MapConsole::Open() {
    shown_ = true;
    PlaySet(rat_.get(), true);
}

void MapConsole::Close() {
    shown_ = false;
    PlaySet(rat_.get(), false);
}

PromptWindow::PromptWindow(GameFrame& frame, const std::string& programFolder,
                           const CIdxRead& advTable, CGMan* gman, FontHandle* fonts)
    : gman_(gman), fonts_(fonts) {
    if (const char* name = BaseEntry(frame, "BASE", "ADV_STR"))
        if (strings_.Open((programFolder + name).c_str())) strings_.OpenSection("SPEAKER");
    if (const char* name = BaseEntry(frame, DepthSection(frame), "FACE")) {
        CIdxRead faces;
        if (faces.Open((programFolder + name).c_str())) {
            faceFolder_ = programFolder + TableEntry(faces, "MINIFACE", "PATH");
            faceFormat_ = TableEntry(faces, "MINIFACE", "BASE");
        }
    }
    const std::string folder = programFolder + TableEntry(advTable, "ADV", "PATH");
    const std::string base = TableEntry(advTable, "PROMPT_WINDOW", "BASE");
    int text[3] = {}, speaker[2] = {};
    // These reads name no section and depend on the one the table is on after the PROMPT_WINDOW
    // lookup above, so they must stay behind it.
    ReadNumbers(advTable.GetStrFromKey("TEXT"), text, 3);
    ReadNumbers(advTable.GetStrFromKey("SPEAKER"), speaker, 2);
    if (!base.empty()) set_ = gman_->OpenGObj((folder + base).c_str(), 1);
    if (set_) rat_.reset(gman_->GetRatInterface(set_));
    if (rat_) rat_->EnableButton(kHiddenButton, 0);
    if (fonts_) fonts_->Select(0);
    speakerText_ = gman_->CreateTextObj("", speaker[0], speaker[1], 0);
    // TEXT holds x, y and line step: "40,500,28" puts the three lines at y 500, 528 and 556.
    for (int i = 0; i < 3; ++i) lines_[i] = gman_->CreateTextObj("", text[0], text[1] + i * text[2], 0);
    for (void* t : {speakerText_, lines_[0], lines_[1], lines_[2]})
        if (t) gman_->Show(t, 0);
}

PromptWindow::~PromptWindow() {
    rat_.reset();
    CloseObj(gman_, set_);
    CloseObj(gman_, face_);
    CloseObj(gman_, speakerText_);
    for (void*& line : lines_) CloseObj(gman_, line);
}

void PromptWindow::SetText(void* object, const std::string& text) {
    if (!object) return;
    // The font handle is borrowed and may have another font selected by now, so the choice is made
    // again before each text reset.
    if (fonts_) fonts_->Select(0);
    gman_->ResetText(object, text.c_str(), 0);
}

void PromptWindow::SetPrompt(int32_t speaker, int32_t face, const std::vector<std::string>& lines) {
    if (speaker != speaker_) {
        speaker_ = speaker;
        // Speaker 0 means no speaker. That, like an index without a string, gives an empty name,
        // which wipes the previous one from the text object.
        const char* name = speaker != 0 ? strings_.GetStrFromIdx(speaker) : nullptr;
        speakerName_ = name ? name : "";
        SetText(speakerText_, speakerName_);
    }
    if (face != faceNumber_) {
        faceNumber_ = face;
        CloseObj(gman_, face_);
        if (face != 0)
            if (const auto name = FormatTableName(faceFormat_.c_str(),
                                                  {face / 10000, (face % 10000) / 100, face % 100}))
                face_ = gman_->OpenGObj((faceFolder_ + *name).c_str(), 1);
    }
    // The three lines are rewritten on each call. Missing ones become empty so that no text of the
    // last prompt remains, and lines past the third are ignored.
    for (size_t i = 0; i < 3; ++i) {
        shownLines_[i] = i < lines.size() ? lines[i] : std::string();
        SetText(lines_[i], shownLines_[i]);
    }
}

void PromptWindow::SetShown(bool on) {
    if (on == shown_) return;
    shown_ = on;
    // The button set plays its own opening or closing, while the texts and the face are separate
    // objects and need their own fades.
    PlaySet(rat_.get(), on);
    const unsigned long ms = on ? kPromptFadeInMs : kPromptFadeOutMs;
    for (void* t : {lines_[0], lines_[1], lines_[2], speakerText_, face_}) Fade(gman_, t, on, ms);
}

void PromptWindow::MarkAuto(bool on) {
    if (rat_) rat_->LockButton(kAutoButton, on ? 1 : 0);
}

void PromptWindow::MarkSkip(bool on) {
    if (rat_) rat_->LockButton(kSkipButton, on ? 1 : 0);
}

RoomPopup::RoomPopup(const std::string& folder, std::map<int32_t, std::string> popups, CGMan* gman)
    : popups_(std::move(popups)), folder_(folder), gman_(gman) {}

RoomPopup::~RoomPopup() { CloseObj(gman_, picture_); }

void RoomPopup::Show(int32_t room) {
    if (room == room_) return;
    // The room is stored even if it has no pop-up, so staying in it does not repeat the search.
    room_ = room;
    CloseObj(gman_, picture_);
    const auto it = popups_.find(room);
    if (it != popups_.end()) picture_ = gman_->OpenGObj((folder_ + it->second).c_str(), shown_ ? 1 : 0);
}

void RoomPopup::Clear() {
    CloseObj(gman_, picture_);
    // Resetting the room lets the next Show of the same room open its picture again; shown_ is
    // kept.
    room_ = -1;
}

void RoomPopup::SetShown(bool on) {
    if (on == shown_) return;
    shown_ = on;
    if (picture_) gman_->Show(picture_, on ? 1 : 0);
}

MapMusic::MapMusic(const std::string& programFolder, GameFrame& frame) : frame_(frame) {
    if (const char* bgm = BaseEntry(frame, "BASE", "BGM")) folder_ = programFolder + bgm;
    if (const char* name = BaseEntry(frame, "BASE", "ADV_SND"))
        if (table_.Open((programFolder + name).c_str())) table_.OpenSection("ADV_BGM");
}

void MapMusic::Play(int32_t n) {
    const char* name = table_.GetStrFromIdx(n);
    // An unknown number leaves the playing music and current_ as they are.
    if (!name) return;
    current_ = n;
    SoundChannel& bgm = frame_.GetBgm();
    bgm.Open((folder_ + name).c_str());
    bgm.Play(kPlayLoop, 0);
}

// Play restarts the track even when it is the current one; this is the call to use when the music
// should run on.
void MapMusic::PlayIfChanged(int32_t n) {
    if (n != current_) Play(n);
}

}  // namespace kivo::game
