// The simulator's pop-up panels: the launcher (six mode buttons, the offer to resume a suspended
// run) and the ranking board (two tabbed lists of dated results). Each panel opens its pictures
// from the host's score-attack table, plays its button sets' opening animation, reacts to the
// notifications the 2D library posts to the game window (forwarded by the host), plays the
// closing animation on Close and tells the host when that has ended; the host then deletes it.
//
// Open returns 0, kNoInterface (0x41FFFFFD) when the launcher's set or the highlight cannot be
// opened, or the font loader's code. Missing table entries give null objects.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "game/core/FontTable.h"
#include "game/core/GameState.h"
#include "platform/win32/WinUser.h"

class CGMan;
class IRat;

namespace kivo::game {

class GameFrame;

// What a panel needs of the simulator screen.
class PanelHost {
  public:
    virtual ~PanelHost() = default;
    // The panel's closing animation has ended; the host deletes it in its next step.
    virtual void PanelClosed() = 0;
    // Asks the yes/no dialog with message n; its answer arrives as LastAnswer.
    virtual void AskDialog(uint32_t message) = 0;
    // The score-attack table, where the panels find their sections.
    virtual const CIdxRead& Table() const = 0;
    // The program folder + name.
    virtual std::string ProgramPath(const char* name) const = 0;
    // The last dialog's answer: 1 yes, 2 no.
    virtual uint32_t LastAnswer() const = 0;
    virtual GameFrame& Frame() = 0;
};

// Plays the closing part of a button set's animation: from just past the wait position to the
// end, unless it is hidden or already playing there.
void PlayRatToEnd(IRat* rat);

// Holders of a button set's facade.
struct RatHolder {
    // Closes the set's object through its manager, releases the facade, clears the holder.
    static void Close(IRat*& holder);
    // Releases the facade when there is one and clears the holder.
    static void Reset(IRat*& holder);
};

class Panel {
  public:
    // Flags of the launcher: bits 0-5 modes 0-5 available; 0x40 never offer to resume.
    static constexpr uint32_t kNoResume = 0x40, kAskingResume = 0x10000,
                              kAskingConfirmation = 0x20000;
    // Flags of the ranking board.
    static constexpr uint32_t kShowHighlight = 0x01, kSecondTab = 0x04,
                              kHighlightPlaced = 0x100000;

    Panel(PanelHost* host, CGMan* manager, uint32_t flags)
        : host_(host), manager_(manager), flags_(flags) {}
    // Closes the main button set's object and releases it.
    virtual ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    virtual uint32_t Open() = 0;
    virtual uint32_t Close() = 0;
    virtual void Step(unsigned long ms);
    // The base reacts to the end of its own button set's closing animation.
    virtual void OnNotify(UINT message, WPARAM wParam, LPARAM lParam);

    void LockInput(bool on);
    // Opens the object named under key of section of the host's table (program folder first).
    void* OpenObject(const char* section, const char* key);
    void* OpenPath(const char* name);

    uint32_t Flags() const { return flags_; }
    IRat* ButtonSet() const { return buttonSet_; }

  protected:
    PanelHost* host_;
    CGMan* manager_;
    IRat* buttonSet_ = nullptr;
    uint32_t flags_;
};

class LauncherPanel : public Panel {
  public:
    static constexpr uint32_t kResumeMessage = 35, kConfirmMessageBase = 40;

    LauncherPanel(PanelHost* host, CGMan* manager, uint32_t flags)
        : Panel(host, manager, flags) {}

    // LAUNCHER / FILE; buttons 400 + 2m and 401 + 2m enabled exactly for the modes m available.
    uint32_t Open() override;
    uint32_t Close() override;
    // The dialog exchange of the resume offer: the question, then the mode's confirmation, then
    // the restored run goes on with its next stage.
    void Step(unsigned long ms) override;
    void OnNotify(UINT message, WPARAM wParam, LPARAM lParam) override;

    const PlayState& Suspended() const { return suspended_; }

  private:
    PlayState suspended_;
};

class RankingPanel : public Panel {
  public:
    static constexpr int kFirstTab = 420, kSecondTabKey = 421;
    static constexpr int kScoreCap = 999, kPointsCap = 9999999;

    // source: the route's two ranking lists (not owned; tab 420 the first, 421 the second).
    RankingPanel(PanelHost* host, CGMan* manager, uint32_t route, const HeroineRecord* source,
                 uint32_t flags);
    ~RankingPanel() override;

    uint32_t Open() override;
    uint32_t Close() override;
    void OnNotify(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Replaces the rows with the list of tab; quick rows appear at once (1 ms), else in 500 ms.
    void BuildRows(int tab, bool quick);

    // One list line: date, score, points and marker text objects (null where absent).
    using Row = std::array<void*, 4>;
    const std::vector<Row>& Rows() const { return rows_; }
    void* Highlight() const { return highlight_; }
    const std::vector<IRat*>& Sets() const { return sets_; }
    const std::map<int, IRat*>& Tabs() const { return tabs_; }

  private:
    void CloseRows();

    std::vector<Row> rows_;
    FontHandle fonts_;
    const HeroineRecord* source_;
    uint32_t route_;
    std::vector<IRat*> sets_;
    std::map<int, IRat*> tabs_;
    void* highlight_ = nullptr;
};

}  // namespace kivo::game
