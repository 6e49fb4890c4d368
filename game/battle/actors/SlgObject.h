// The base of every battle object (PoolObject), of every object of the world's chain (SlgObject)
// and the chain's two ends (ChainSentinel).
//
// Battle objects live on the battle heap: `new` gives null when the heap is exhausted and the
// caller then does without the object. A registered object is deleted only by the world, after
// the update pass in which its IsAlive returned 0; its destructor frees its handle, which
// unlinks it from the chain and turns every handle to it stale.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/battle/world/SlgHandle.h"

namespace kivo::game {

class SlgWorld;
class SlgUnit;

class PoolObject {
  public:
    PoolObject() = default;
    virtual ~PoolObject() = default;
    PoolObject(const PoolObject&) = delete;
    PoolObject& operator=(const PoolObject&) = delete;

    // The battle heap; null when it is exhausted (no exception).
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;
};

// A mouse point handed to the input operations: client pixels.
struct InputPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class SlgObject : public PoolObject {
  public:
    explicit SlgObject(SlgWorld* owner) : world(owner) {}
    ~SlgObject() override = default;

    // Advances the age; a finished object hands its group's first-object entry on, a live one
    // right behind another group claims it. Derived updates call this last.
    virtual void Update(float dt);
    virtual void Render() {}
    virtual void UpdateModel(float /*dt*/) {}
    [[nodiscard]] virtual uint32_t IsAlive() { return finished == 0 ? 1 : 0; }
    virtual uint32_t OnNotify(const uint32_t* /*record*/) { return 0; }
    virtual void OnLButtonDown(const InputPoint* /*point*/) {}
    virtual void OnLButtonUp(const InputPoint* /*point*/) {}
    virtual void OnLButtonDblClk(const InputPoint* /*point*/) {}
    virtual void OnRButtonDown(const InputPoint* /*point*/) {}
    virtual void OnRButtonUp(const InputPoint* /*point*/) {}
    virtual void OnMouseWheel(const InputPoint* /*point*/) {}
    virtual void OnLButtonDrag(const InputPoint* /*point*/) {}
    virtual void OnRButtonDrag(const InputPoint* /*point*/) {}
    virtual void OnMouseMove(const InputPoint* /*point*/) {}
    virtual void OnCancel() {}
    // The object as a unit, or null: what dynamic_cast<SlgUnit*> gives, without the type-name
    // comparisons that dominated the per-frame target and hit searches.
    [[nodiscard]] virtual SlgUnit* CastToUnit() { return nullptr; }

    [[nodiscard]] uint32_t Group() const { return kind >> 4; }

    SlgWorld* const world;
    uint32_t finished = 0;  // non-zero asks the world to retire the object
    uint8_t kind = 0;       // chain order; the high nibble is the chain group
    float age = 0.0f;       // seconds of Update
    SlgHandle handle;
    SlgHandle ownerHandle;
    SlgObject* prev = nullptr;  // ChainEnd() before the head
    SlgObject* next = nullptr;  // ChainEnd() after the tail
};

// The link value beyond either end of the chain.
[[nodiscard]] inline SlgObject* ChainEnd() {
    return reinterpret_cast<SlgObject*>(~static_cast<std::uintptr_t>(0));
}

// The head (kind 0) and the tail (kind 0xFF) of a stage's chain. A sentinel does nothing when
// updated, not even age.
class ChainSentinel final : public SlgObject {
  public:
    explicit ChainSentinel(SlgWorld* owner) : SlgObject(owner) {}
    void Update(float /*dt*/) override {}
    // Stores the links and the kind and clears the serial bits of both handles.
    void SetLinks(SlgObject* nextLink, SlgObject* prevLink, uint8_t kindCode);
};

}  // namespace kivo::game
