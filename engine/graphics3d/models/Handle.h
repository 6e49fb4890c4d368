// Typed 32-bit handles and the table each owning manager keeps of them.
//
// A handle's low 16 bits index a slot of the owner's table and its high 16 bits hold a check
// number that is never 0 in an issued handle; 0 is the null handle. Freeing a slot makes every
// handle of it stale: the slot is reused (most recently freed first) under a new check number,
// so an old handle resolves to nothing instead of reaching the new object. The check numbers
// come from one counter per tag for the whole process, running 1, 2, ..., 65535, 1, ...
// Tables and counters are used from the engine's one thread and take no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

// Tags: empty types that only make the handle types distinct.
struct tagModel {
    static constexpr int kCounter = 0;
};
struct tagDrawContainer {
    static constexpr int kCounter = 1;
};
struct tagEffect {
    static constexpr int kCounter = 2;
};
struct tagModelTexture {
    static constexpr int kCounter = 3;
};

// Advances the process-wide check counter of a tag (0 to 3, the tags' kCounter) and returns
// the new check number (65535 is followed by 1).
TESSARINE_API uint32_t NextHandleCheck(int counter);

template <class Tag>
class Handle {
  public:
    Handle() = default;
    explicit Handle(uint32_t value) : value_(value) {}
    uint32_t Value() const { return value_; }
    bool IsNull() const { return value_ == 0; }
    uint32_t Index() const { return value_ & 0xFFFFu; }
    uint32_t Check() const { return value_ >> 16; }
    friend bool operator==(Handle a, Handle b) { return a.value_ == b.value_; }

  private:
    uint32_t value_ = 0;
};

// The owner embeds the table and decides what a slot holds (a pointer, or a record) and how a
// bad handle is reported. Slots are never removed, so an index stays valid for the table's
// life; the table holds at most 65,536 slots, the most a 16-bit index can name.
template <class Tag, class Slot>
class HandleTable {
  public:
    static constexpr std::size_t kMaxSlots = 65536;

    // Issues a handle into `out` and returns its slot for the caller to fill: a reused slot
    // keeps what it held, a new one is value-initialised (null for pointers). When the table
    // is full, returns null and leaves `out` null, and no check number is used up.
    // Growing the arrays may throw std::bad_alloc.
    Slot* Acquire(Handle<Tag>& out) {
        out = Handle<Tag>();
        if (freeSlots_.empty() && slots_.size() >= kMaxSlots) return nullptr;
        const uint32_t check = NextHandleCheck(Tag::kCounter);
        uint32_t index;
        if (!freeSlots_.empty()) {
            index = freeSlots_.back();
            freeSlots_.pop_back();
            checks_[index] = check;
        } else {
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
            checks_.push_back(check);
        }
        out = Handle<Tag>(index | (check << 16));
        return &slots_[index];
    }

    // The slot of a live handle of this table, or null for a null, out-of-range or stale one.
    // A live slot may still hold a null pointer (a slot of a failed creation).
    Slot* Resolve(Handle<Tag> h) {
        const uint32_t index = h.Index();
        if (h.IsNull() || index >= slots_.size() || checks_[index] != h.Check()) return nullptr;
        return &slots_[index];
    }
    const Slot* Resolve(Handle<Tag> h) const { return const_cast<HandleTable*>(this)->Resolve(h); }

    // Makes every handle of h's slot stale and puts the slot on the free stack. The caller has
    // resolved h; the slot's contents stay as they were for the owner to clear.
    void Free(Handle<Tag> h) {
        checks_[h.Index()] = 0;
        freeSlots_.push_back(h.Index());
    }

    // Drops every slot; the owner has destroyed the objects first.
    void Clear() {
        slots_.clear();
        checks_.clear();
        freeSlots_.clear();
    }

    std::size_t SlotCount() const { return slots_.size(); }
    // Whether slot `index` is in use (its check number is not 0).
    bool InUse(uint32_t index) const { return index < checks_.size() && checks_[index] != 0; }
    Slot& SlotAt(uint32_t index) { return slots_[index]; }

  private:
    std::vector<Slot> slots_;
    std::vector<uint32_t> checks_;  // 0 for a free slot
    std::vector<uint32_t> freeSlots_;
};

}  // namespace Farhollow
