/*
 * Builds the backlog entries for each kind of story event and appends them one at a time, trimming
 * after each append. The lines of a message share one voice name, which the backlog screen uses to
 * treat them as one group. Empty entries separate the events and end such a group.
 */
#include "game/screens/Backlog.h"

#include <cstring>

namespace kivo::game {

namespace {

// A 501st entry drops the oldest one, then every entry up to the next that begins with the speaker
// prefix, so a trimmed queue starts at a speaker line.
void Trim(BacklogQueue& q) {
    if (q.size() <= Backlog::kCapacity) return;
    q.pop_front();
    const size_t n = std::strlen(backlogtext::kSpeakerBefore);
    while (!q.empty() && q.front().text.compare(0, n, backlogtext::kSpeakerBefore) != 0)
        q.pop_front();
}

void Append(BacklogQueue& q, BacklogEntry e) {
    q.push_back(std::move(e));
    Trim(q);
}

void AppendEmpty(BacklogQueue& q) { Append(q, BacklogEntry{}); }

}  // namespace

void Backlog::AddMessage(BacklogQueue& q, const std::string& speaker, const std::string& voice,
                         const std::vector<std::string>& lines) {
    if (!speaker.empty())
        Append(q, {backlogtext::kSpeakerBefore + speaker + backlogtext::kSpeakerAfter, voice, 0});
    for (const std::string& line : lines) Append(q, {line, voice, 0});
    // Its empty link keeps two messages with the same voice from joining into one group.
    AppendEmpty(q);
}

void Backlog::AddChoice(BacklogQueue& q, const std::string& answer) {
    Append(q, {backlogtext::kChoiceBefore + answer + backlogtext::kChoiceAfter, "", 0});
    AppendEmpty(q);
}

void Backlog::AddMarker(BacklogQueue& q, const BacklogEntry& e) {
    AppendEmpty(q);
    Append(q, e);
    AppendEmpty(q);
    AppendEmpty(q);
}

void Backlog::AddChapter(BacklogQueue& q, const std::string& title) {
    AddMarker(q, {backlogtext::kChapterBefore + title + backlogtext::kChapterAfter, "", 0});
}

void Backlog::AddEyecatch(BacklogQueue& q) { AddMarker(q, {backlogtext::kEyecatch, "", 0}); }

void Backlog::AddBattle(BacklogQueue& q, const std::string& stageName) {
    AddMarker(q, {backlogtext::kBattleBefore + stageName, "", 0});
}

void Backlog::AddMovie(BacklogQueue& q, const std::string& movieName, int32_t movieNumber) {
    std::string link(1, '\x01');  // never taken for a voice file
    link += std::to_string(movieNumber);
    AddMarker(q, {backlogtext::kMovieBefore + movieName, link, 0});
}

}  // namespace kivo::game
