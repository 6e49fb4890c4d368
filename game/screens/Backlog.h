// The backlog: the story's history as the player saw it (messages with speaker and voice, chosen
// answers, chapter, eyecatch, battle and movie markers), oldest first, kept in the play data.
// Texts are code page 932 with the 2D library's colour escapes. After every append the queue is
// trimmed to at most 500 entries, dropping whole messages from the oldest end.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/core/GameState.h"

namespace kivo::game {

// text, link (voice file; a movie line's link is 0x01 and the movie number), font.
using BacklogEntry = BacklogItem;
using BacklogQueue = std::deque<BacklogEntry>;

class Backlog {
  public:
    static constexpr size_t kCapacity = 500;

    static void AddMessage(BacklogQueue& q, const std::string& speaker, const std::string& voice,
                           const std::vector<std::string>& lines);
    static void AddChoice(BacklogQueue& q, const std::string& answer);
    // An empty entry, e, and two empty entries.
    static void AddMarker(BacklogQueue& q, const BacklogEntry& e);
    static void AddChapter(BacklogQueue& q, const std::string& title);
    static void AddEyecatch(BacklogQueue& q);
    static void AddBattle(BacklogQueue& q, const std::string& stageName);
    static void AddMovie(BacklogQueue& q, const std::string& movieName, int32_t movieNumber);
};

// The fixed texts (code page 932).
namespace backlogtext {
// "\c(0xff00ff00)【" and "】\c(0xffffffff)"
inline constexpr const char* kSpeakerBefore = "\\c(0xff00ff00)\x81\x79";
inline constexpr const char* kSpeakerAfter = "\x81\x7a\\c(0xffffffff)";
// "\c(0xffffff00)→" and "\c(0xffffffff)"
inline constexpr const char* kChoiceBefore = "\\c(0xffffff00)\x81\xa8";
inline constexpr const char* kChoiceAfter = "\\c(0xffffffff)";
// "\c(0xff00ffff)　──　" and "　──"
inline constexpr const char* kChapterBefore = "\\c(0xff00ffff)\x81\x40\x84\x9f\x84\x9f\x81\x40";
inline constexpr const char* kChapterAfter = "\x81\x40\x84\x9f\x84\x9f";
// "\c(0xff00ffff)　──　アイキャッチ　──"
inline constexpr const char* kEyecatch =
    "\\c(0xff00ffff)\x81\x40\x84\x9f\x84\x9f\x81\x40\x83\x41\x83\x43\x83\x4c\x83\x83\x83\x62\x83"
    "\x60\x81\x40\x84\x9f\x84\x9f";
// "\c(0xff00ffff)　ＳＬＧ："
inline constexpr const char* kBattleBefore =
    "\\c(0xff00ffff)\x81\x40\x82\x72\x82\x6b\x82\x66\x81\x46";
// "\c(0xff00ffff)　ムービー："
inline constexpr const char* kMovieBefore =
    "\\c(0xff00ffff)\x81\x40\x83\x80\x81\x5b\x83\x72\x81\x5b\x81\x46";
}  // namespace backlogtext

}  // namespace kivo::game
