// The shared state behind an element class's handles. Elements are light handles: the first
// handle of a class creates the class's one state block and the last one destroys it; the newest
// handle owns the state, and a handle that lost ownership reports itself finished so that the
// scene drops it at the next update. Window thread only.
#pragma once

#include <memory>

namespace kivo::game {

// State must have a member `const void* owner`. One instance per element class, held by each
// handle as a member: construction takes a use (and ownership), destruction gives it back.
template <class State>
class AdvShared {
  public:
    explicit AdvShared(const void* handle) {
        if (Uses()++ == 0) Block() = std::make_unique<State>();
        Block()->owner = handle;
    }
    ~AdvShared() {
        if (--Uses() == 0) Block().reset();
    }
    AdvShared(const AdvShared&) = delete;
    AdvShared& operator=(const AdvShared&) = delete;

    State& operator*() const { return *Block(); }
    State* operator->() const { return Block().get(); }
    bool IsOwner(const void* handle) const { return Block()->owner == handle; }

    // The live state, or null when no handle of the class exists.
    static State* Current() { return Block().get(); }

  private:
    static int& Uses() {
        static int uses = 0;
        return uses;
    }
    static std::unique_ptr<State>& Block() {
        static std::unique_ptr<State> block;
        return block;
    }
};

}  // namespace kivo::game
