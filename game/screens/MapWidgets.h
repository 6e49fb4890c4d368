// The pictures around the map screen's floor set: background, place window (the floor's name),
// time window (day and clock), console (floor buttons), prompt window (who waits in the room
// under the cursor: speaker name, small face, three lines, the auto and skip buttons), room
// pop-up and the map music. Each widget owns the pictures it opens and closes them when it goes;
// the 2D manager, font handle and frame outlive the widgets. Tables and folders are named as in
// the MAP, BG, ADV, FACE, ADV_STR and sound tables; a missing picture leaves that part empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/core/FontTable.h"
#include "game/core/GameFrame.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

enum class NumberAlign { kCentred, kRight, kZeroPadded };

struct DigitPlace {
    int digit, x;
    bool operator==(const DigitPlace&) const = default;
};
// The digits of value in a field of width places of step pixels starting at x: values of 10^width
// or more are drawn as 10^width - 1, most significant digit first.
std::vector<DigitPlace> LayOutNumber(uint32_t value, int width, int x, int step, NumberAlign align);

class MapBackground {
  public:
    MapBackground(const std::string& folder, const CIdxRead& mapTable, CGMan* gman);
    ~MapBackground();
    void Fade(bool in, unsigned long ms);
    bool Shown() const { return shown_; }
    void* Picture() const { return picture_; }

  private:
    CGMan* gman_;
    void* picture_ = nullptr;
    bool shown_ = false;
};

class PlaceWindow {
  public:
    PlaceWindow(const std::string& programFolder, GameFrame& frame, CGMan* gman);
    ~PlaceWindow();
    // The floor's name picture: PLACE of section "%04d" of id - 150 in the BG table.
    void SetFloor(int32_t id);
    void FadeWindow(bool in, unsigned long ms);
    void FadeName(bool in, unsigned long ms);
    bool Shown() const { return shown_; }
    int32_t Number() const { return number_; }
    void* NamePicture() const { return name_; }
    void* Window() const { return window_; }

  private:
    CIdxRead table_;
    std::string folder_;
    CGMan* gman_;
    void* window_ = nullptr;
    void* name_ = nullptr;
    int32_t number_ = -1;
    bool shown_ = false;
};

class TimeWindow {
  public:
    TimeWindow(const std::string& folder, const CIdxRead& mapTable, CGMan* gman);
    ~TimeWindow();
    void SetTime(uint32_t day, uint32_t minutes);
    void SetShown(bool on, unsigned long ms);
    bool Shown() const { return shown_; }
    void* Base() const { return base_; }
    // The digit copies now drawn: date, hour, minute.
    const std::vector<void*>& Copies(int field) const { return copies_[field]; }

  private:
    struct Place {
        int x = 0, y = 0, step = 0;
    };
    void Draw(int field, uint32_t value, const Place& at, NumberAlign align,
              const std::vector<void*>& digits);
    void CloseCopies();

    CGMan* gman_;
    std::vector<void*> dateDigits_, timeDigits_;
    Place places_[3];
    void* base_ = nullptr;
    void* colon_ = nullptr;
    std::vector<void*> copies_[3];
    bool shown_ = false;
};

class MapConsole {
  public:
    MapConsole(const std::string& folder, const CIdxRead& mapTable, CGMan* gman);
    ~MapConsole();
    void Select(int32_t id);
    // Plays from position 0 (open) or on from its wait position (close).
    void Open();
    void Close();
    IRat* Rat() const { return rat_.get(); }
    void* Set() const { return set_; }
    int32_t Selected() const { return selected_; }
    bool Shown() const { return shown_; }

  private:
    CGMan* gman_;
    void* set_ = nullptr;
    RatPtr rat_;
    int32_t selected_ = -1;
    bool shown_ = false;
};

class PromptWindow {
  public:
    static constexpr long kSkipButton = 142, kAutoButton = 143, kHiddenButton = 145;

    PromptWindow(GameFrame& frame, const std::string& programFolder, const CIdxRead& advTable,
                 CGMan* gman, FontHandle* fonts);
    ~PromptWindow();
    void SetPrompt(int32_t speaker, int32_t face, const std::vector<std::string>& lines);
    void SetShown(bool on);
    void MarkAuto(bool on);
    void MarkSkip(bool on);
    IRat* Rat() const { return rat_.get(); }
    void* Set() const { return set_; }
    void* SmallFace() const { return face_; }
    void* SpeakerText() const { return speakerText_; }
    void* LineText(int i) const { return lines_[i]; }
    const std::string& SpeakerName() const { return speakerName_; }
    const std::vector<std::string>& Lines() const { return shownLines_; }
    bool Shown() const { return shown_; }

  private:
    void SetText(void* object, const std::string& text);

    CIdxRead strings_;
    std::string faceFolder_, faceFormat_;  // the format names a file in the folder
    CGMan* gman_;
    FontHandle* fonts_;
    void* set_ = nullptr;
    RatPtr rat_;
    void* lines_[3] = {};
    void* face_ = nullptr;
    void* speakerText_ = nullptr;
    std::string speakerName_;
    std::vector<std::string> shownLines_ = std::vector<std::string>(3);
    int32_t faceNumber_ = 0;
    int32_t speaker_ = 0;
    bool shown_ = false;
};

class RoomPopup {
  public:
    RoomPopup(const std::string& folder, std::map<int32_t, std::string> popups, CGMan* gman);
    ~RoomPopup();
    void Show(int32_t room);
    // Closes the picture; the current room becomes -1.
    void Clear();
    void SetShown(bool on);
    void* Picture() const { return picture_; }
    int32_t Room() const { return room_; }
    bool Shown() const { return shown_; }

  private:
    std::map<int32_t, std::string> popups_;
    std::string folder_;
    CGMan* gman_;
    void* picture_ = nullptr;
    int32_t room_ = -1;
    bool shown_ = false;
};

class MapMusic {
  public:
    MapMusic(const std::string& programFolder, GameFrame& frame);
    void Play(int32_t n);
    void PlayIfChanged(int32_t n);
    int32_t Current() const { return current_; }

  private:
    CIdxRead table_;
    std::string folder_;
    GameFrame& frame_;
    int32_t current_ = -1;
};

}  // namespace kivo::game
