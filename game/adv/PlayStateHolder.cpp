/*
 * Keeps a working copy of the play state and gives the script variable objects that read and write
 * it. GetVariable chooses the object by the kind bits of the word; objects for the copy hold raw
 * pointers into it, so the holder must outlive them. Writes to the copy reach the frame only at
 * Commit, while persistent variables and flags go to the frame at once. Some system words have a
 * setter that changes a second field along with the first.
 */
#include "game/adv/PlayStateHolder.h"

#include <algorithm>

#include "game/core/GameFrame.h"

namespace kivo::game {

namespace {

using Setter = void (*)(PlayStateHolder& holder, uint32_t* field, uint32_t value, uint32_t extra);

// A u32 of the copy; a write of a new value goes through the setter when there is one.
class FieldVariable final : public ScriptVariable {
  public:
    FieldVariable(PlayStateHolder* holder, Setter setter, uint32_t* field, uint32_t extra)
        : holder_(holder), setter_(setter), field_(field), extra_(extra) {}
    void Set(uint32_t v) override {
        // Writing the current value does nothing, so a setter's side effect runs only on a real
        // change; otherwise a repeated write would overwrite the previous value kept in header
        // word 5.
        if (v == *field_) return;
        if (setter_)
            setter_(*holder_, field_, v, extra_);
        else
            *field_ = v;
    }
    uint32_t Get() const override { return *field_; }
    ScriptVariable* Clone() const override {
        return new FieldVariable(holder_, setter_, field_, extra_);
    }

  private:
    PlayStateHolder* holder_;
    Setter setter_;
    // Points straight into the copy. For a heroine field it is invalid once the heroine vector
    // reallocates or drops that record.
    uint32_t* field_;
    uint32_t extra_;
};

// A flag is set when its word is in the sorted list. Any non-zero write inserts the word once, at
// its sorted place, and reads back as 1; zero removes it. The binary searches depend on that
// order.
class PlayFlagVariable final : public ScriptVariable {
  public:
    PlayFlagVariable(std::vector<uint32_t>* list, uint32_t word) : list_(list), word_(word) {}
    void Set(uint32_t v) override {
        const auto it = std::lower_bound(list_->begin(), list_->end(), word_);
        const bool present = it != list_->end() && *it == word_;
        if (v != 0 && !present) list_->insert(it, word_);
        if (v == 0 && present) list_->erase(it);
    }
    uint32_t Get() const override {
        return std::binary_search(list_->begin(), list_->end(), word_) ? 1 : 0;
    }
    ScriptVariable* Clone() const override { return new PlayFlagVariable(list_, word_); }

  private:
    std::vector<uint32_t>* list_;
    uint32_t word_;
};

// Bypasses the copy: a write takes effect in the frame without Commit, and dropping the holder
// does not undo it.
class GlobalVariable final : public ScriptVariable {
  public:
    GlobalVariable(GameFrame* frame, uint32_t word) : frame_(frame), word_(word) {}
    void Set(uint32_t v) override { frame_->SetVariable(word_, v); }
    uint32_t Get() const override { return frame_->GetVariable(word_); }
    ScriptVariable* Clone() const override { return new GlobalVariable(frame_, word_); }

  private:
    GameFrame* frame_;
    uint32_t word_;
};

class GlobalFlagVariable final : public ScriptVariable {
  public:
    GlobalFlagVariable(GameFrame* frame, uint32_t word) : frame_(frame), word_(word) {}
    void Set(uint32_t v) override { frame_->SetFlag(word_, v != 0); }
    uint32_t Get() const override { return frame_->TestFlag(word_); }
    ScriptVariable* Clone() const override { return new GlobalFlagVariable(frame_, word_); }

  private:
    GameFrame* frame_;
    uint32_t word_;
};

// Heroine field k (0-10) is this word of the 12-word record; word 8 has no variable.
constexpr uint32_t kHeroineWord[11] = {0, 2, 1, 3, 5, 4, 6, 7, 9, 10, 11};
constexpr uint32_t kSystemBase = 0x20FFFF00;
constexpr uint32_t kHeroineFirst = 0x20FFFF02, kHeroineFields = 11, kHeroineMax = 6;
// 0x20FFFF50-59 are these state parameters; parameters count from 0 like the table's words.
constexpr uint32_t kParamOf50[10] = {3, 4, 5, 11, 12, 13, 14, 15, 16, 18};

// Words 1 and 4 keep running totals of their changes in words 3 and 6.
void SetWithTotal(uint32_t* field, uint32_t value, uint32_t totalOffset) {
    // The total must be changed before the field, as the difference needs the old value. Going
    // from 10 to 7 turns a total of 50 into 47; the unsigned wrap cancels out in the addition.
    field[totalOffset] += value - field[0];
    field[0] = value;
}

}  // namespace

// The frame must not be null here, since its play state is read at once.
PlayStateHolder::PlayStateHolder(GameFrame* frame)
    : PlayStateHolder(frame, frame->GetCore().play) {}

PlayStateHolder::PlayStateHolder(GameFrame* frame, const PlayState& state)
    : copy_(std::make_unique<PlayStateCopy>()) {
    copy_->frame = frame;
    copy_->state = state;
    uint32_t* table = copy_->state.table;
    // Entries 1-8 of the copy become differences to entries 9-16: with 10 in entry 1 and 3 in
    // entry 9, entry 1 becomes 7. System words 0x20FFFF4A-4F read these reduced values.
    for (int i = 1; i <= 8; ++i) table[i] -= table[i + 8];
}

PlayStateHolder::~PlayStateHolder() = default;

void PlayStateHolder::SetTime(int32_t minutes, uint32_t) {
    uint32_t* words = GetStateWords();
    // The day is added to but the minute is replaced. A script that adds 20 to minute 1430 writes
    // 1450, which moves the day on by 1 and leaves minute 10.
    words[0] += static_cast<uint32_t>(minutes / 1440);
    words[1] = static_cast<uint32_t>(minutes % 1440);
}

void PlayStateHolder::Commit() {
    GameFrame* frame = copy_->frame;
    if (!frame) return;
    const PlayState& s = copy_->state;
    frame->SetStateHeader(s.data.header);
    frame->SetStateRecord(s.data.record);
    frame->SetStateWords(s.data.stateWords);
    frame->SetStateParams(s.data.stateParams);
    // The count is set first, so that the indexes written by the loop lie within it.
    frame->SetHeroineCount(static_cast<uint32_t>(s.data.heroines.size()));
    for (uint32_t i = 0; i < s.data.heroines.size(); ++i)
        (void)frame->SetHeroineParam(i, s.data.heroines[i]);
    frame->SetStateQueue(s.data.backlog);
    frame->SetStateTable(s.table);
    frame->StoreAutoMode(s.autoMode);
    frame->StoreSkipMode(s.skipMode);
}

// Each call allocates a new object, and the holder keeps no pointer to it, so releasing it is up
// to the caller.
ScriptVariable* PlayStateHolder::GetVariable(uint32_t word) {
    GameFrame* frame = copy_->frame;
    switch (word & 0x3F000000) {
        case 0x20000000:
            return SystemVariable(word);
        case 0x21000000:
            return new PlayFlagVariable(&GetStateRecord().words, word);
        case 0x30000000:
            return frame ? new GlobalVariable(frame, word) : nullptr;
        case 0x31000000:
            return frame ? new GlobalFlagVariable(frame, word) : nullptr;
        default:
            return nullptr;
    }
}

ScriptVariable* PlayStateHolder::SystemVariable(uint32_t word) {
    PlayData& d = GetPlayData();
    const auto field = [&](uint32_t* p, Setter setter = nullptr) {
        return new FieldVariable(this, setter, p, 0);
    };
    if (word == kSystemBase) return field(&d.stateParams[1]);
    if (word == kSystemBase + 1) return field(&d.stateParams[2]);
    if (word >= kHeroineFirst && word < kHeroineFirst + kHeroineFields * kHeroineMax) {
        // Each heroine takes 11 consecutive words from 0x20FFFF02, so six end at 0x20FFFF43, just
        // below the time words. For 0x20FFFF10 the offset is 14, which gives heroine 1, field 3.
        const uint32_t h = (word - kHeroineFirst) / kHeroineFields;
        const uint32_t k = (word - kHeroineFirst) % kHeroineFields;
        if (h >= d.heroines.size()) return nullptr;  // no record to bind to
        uint32_t* w = &d.heroines[h].words[kHeroineWord[k]];
        if (k == 2)
            return field(w, [](PlayStateHolder&, uint32_t* f, uint32_t v, uint32_t) {
                SetWithTotal(f, v, 2);  // word 1 -> total in word 3
            });
        if (k == 5)
            return field(w, [](PlayStateHolder&, uint32_t* f, uint32_t v, uint32_t) {
                SetWithTotal(f, v, 2);  // word 4 -> total in word 6
            });
        return field(w);
    }
    switch (word) {
        case 0x20FFFF44:
            // Writes go through SetTime, so setting the minute can also move the day in word 0;
            // reads give the minute alone.
            return field(&d.stateWords[1],
                         [](PlayStateHolder& holder, uint32_t*, uint32_t v, uint32_t extra) {
                             holder.SetTime(static_cast<int32_t>(v), extra);
                         });
        case 0x20FFFF45:
            return field(&d.stateWords[0]);
        case 0x20FFFF46:
            return field(&d.header[0]);
        case 0x20FFFF47:
            return field(&d.header[5]);
        case 0x20FFFF48:
            return field(&d.header[4], [](PlayStateHolder&, uint32_t* f, uint32_t v, uint32_t) {
                f[1] = f[0];  // header word 5 keeps the previous value of word 4
                f[0] = v;
            });
        case 0x20FFFF49:
            return field(&d.header[1]);
        default:
            break;
    }
    // These six words map to table entries 2 to 7.
    if (word >= 0x20FFFF4A && word <= 0x20FFFF4F) return field(&GetTable()[word - 0x20FFFF4A + 2]);
    if (word >= 0x20FFFF50 && word <= 0x20FFFF59)
        return field(&d.stateParams[kParamOf50[word - 0x20FFFF50]]);
    // Every other system word lives in the record's pairs. Merely asking for one creates it with
    // value 0; an existing value is kept.
    return field(&GetStateRecord().pairs.emplace(word, 0).first->second);
}

}  // namespace kivo::game
