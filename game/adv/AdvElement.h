// The adventure scene's elements: everything the scene shows or plays while a story runs (the
// background, music, faces, message window, choices, effects, waits). The scene keeps its live
// elements in an AdvElementList, calls the thirteen operations below in fixed places and never
// looks inside them.
//
// Saved element classes are known to one process-wide registry that maps a class's 32-bit type id
// (MakeStrID of its name) to the function that creates it; LoadElement rebuilds a saved scene one
// element at a time from that registry. Window thread only; the registry itself is built before
// main by the element classes' static initialisers.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "game/core/Stream.h"

namespace kivo::game {

class AdvScene;

class AdvElement {
  public:
    explicit AdvElement(AdvScene* scene) : scene_(scene) {}
    virtual ~AdvElement() = default;
    AdvElement(const AdvElement&) = delete;
    AdvElement& operator=(const AdvElement&) = delete;

    // Instant mode was switched off: re-apply the element's state at once.
    virtual void Sync() = 0;
    // While any element is busy the scene does not step the script.
    virtual bool IsBusy() = 0;
    // Asked of elements that are not busy: true destroys the element.
    virtual bool IsFinished() { return !IsBusy(); }
    // A pending menu or backlog request waits until every element answers true.
    virtual bool CanInterrupt() { return !IsBusy(); }
    virtual void Update(uint32_t elapsedMs) = 0;
    // An advance goes on only when every element answers true.
    virtual bool AcceptsClick() = 0;
    // Completes the current animation or text at once (advance, and every frame while skipping).
    virtual void Finish() = 0;
    virtual void Show(bool /*show*/, bool /*instant*/) {}
    // Window messages of the user range; true means handled.
    virtual bool OnMessage(uint32_t /*msg*/, uint32_t /*wParam*/, uint32_t /*lParam*/) { return false; }
    virtual void OnKey(uint32_t /*key*/, uint32_t /*lParam*/) {}
    // Registered classes write their type id and then their record; the others write nothing.
    virtual void Save(StreamWriter& /*w*/) {}
    // Reads the class's record; the type id was read before. A short record throws the reader's
    // std::out_of_range.
    virtual void Load(StreamReader& /*r*/) {}

    AdvScene* Scene() const { return scene_; }

  private:
    AdvScene* scene_;
};

// The scene's live elements in creation order; owns them. New elements always go to the end, so
// an element appended while the list is walked is visited in the same pass.
class AdvElementList {
  public:
    using List = std::list<std::unique_ptr<AdvElement>>;

    AdvElement* Append(std::unique_ptr<AdvElement> element);
    // Creates an element of class T for the scene and appends it; the list keeps it.
    template <class T>
    T* Create(AdvScene* scene) {
        return static_cast<T*>(Append(std::make_unique<T>(scene)));
    }
    void Clear() { elements_.clear(); }
    bool Empty() const { return elements_.empty(); }
    size_t Size() const { return elements_.size(); }
    List& Items() { return elements_; }
    const List& Items() const { return elements_; }

    // Writes every element that is not finished, in list order.
    void SaveAll(StreamWriter& w) const;

  private:
    List elements_;
};

using AdvElementCreator = std::unique_ptr<AdvElement> (*)(AdvScene* scene);

// Adds a class to the registry. False for a null creator and for an id already present (the first
// creator stays).
bool RegisterAdvElement(uint32_t typeId, AdvElementCreator creator);
// The creator of a registered id, or null.
AdvElementCreator FindAdvElement(uint32_t typeId);

// Reads one saved element: its type id, then a new element of that class appended to list, then
// its record. False at the end of the block, for an id the registry does not know, and for a
// record cut short (the half-read element is dropped): each ends the restore, and the scene goes
// on with what was read before.
bool LoadElement(AdvScene* scene, AdvElementList& list, StreamReader& r);

// The process-wide instant-mode switch that makes elements skip their animations. Switching it
// from on to off calls Sync on every element of list in order.
void SetInstantMode(AdvElementList& list, bool on);
bool IsInstantMode();

}  // namespace kivo::game
