// Walks over one of the engine's containers by a pair of positions, the current element and the
// end. Handed out by value: a map iterator stays valid until the element it stands on is erased,
// a vector iterator until the vector changes.
#pragma once

namespace Farhollow {

template <class M>
class MapIterator {
  public:
    using Position = typename M::iterator;
    MapIterator(Position current, Position end) : current_(current), end_(end) {}
    bool HasMoreElements() const { return current_ != end_; }
    // Only while HasMoreElements.
    const typename M::key_type& PeekNextKey() const { return current_->first; }
    typename M::mapped_type PeekNextValue() const { return current_->second; }
    typename M::mapped_type GetNext() { return (current_++)->second; }
    void MoveNext() { ++current_; }
    Position Current() const { return current_; }
    Position End() const { return end_; }

  private:
    Position current_;
    Position end_;
};

template <class V>
class VectorIterator {
  public:
    using Position = typename V::iterator;
    VectorIterator(Position current, Position end) : current_(current), end_(end) {}
    bool HasMoreElements() const { return current_ != end_; }
    // Only while HasMoreElements.
    const typename V::value_type& PeekNext() const { return *current_; }
    typename V::value_type GetNext() { return *current_++; }
    void MoveNext() { ++current_; }
    Position Current() const { return current_; }
    Position End() const { return end_; }

  private:
    Position current_;
    Position end_;
};

}  // namespace Farhollow
