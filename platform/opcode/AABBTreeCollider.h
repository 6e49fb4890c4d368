// Tree-against-tree collision of two models placed by world matrices, reporting the touching
// triangle pairs.
//
// A query walks both trees together, pruning node pairs whose boxes (B's carried into A's space,
// slightly widened so rounding never hides a contact) do not overlap, and runs the exact triangle
// test of TriangleOverlap.h on world coordinates at leaf pairs. The result is the same set of
// pairs the brute-force reference finds: in all-contacts mode every touching pair, in
// first-contact mode one of them.
//
// Temporal coherence works with first contact: the cache remembers the last touching pair, and a
// query tests it first; while it still touches, the query ends there.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/opcode/Model.h"

namespace Opcode {

struct Pair {
    uint32_t id0;  // triangle of model 0
    uint32_t id1;  // triangle of model 1
};

// What one pair of models keeps between queries. The models are borrowed.
struct BVTCache {
    const Model* Model0 = nullptr;
    const Model* Model1 = nullptr;
    // Last touching pair, for temporal coherence.
    Pair previous{0, 0};
    bool previousValid = false;

    void ResetCache() { previousValid = false; }
};

class AABBTreeCollider {
  public:
    void SetFirstContact(bool on) { firstContact_ = on; }
    void SetTemporalCoherence(bool on) { temporalCoherence_ = on; }
    // The boxes are always tested conservatively; these settings are kept for callers that set
    // them and change no result.
    void SetFullBoxBoxTest(bool on) { fullBoxBox_ = on; }
    void SetFullPrimBoxTest(bool on) { fullPrimBox_ = on; }
    bool FirstContactEnabled() const { return firstContact_; }
    bool TemporalCoherenceEnabled() const { return temporalCoherence_; }

    // Tests cache.Model0 placed by worldA against cache.Model1 placed by worldB (null: identity).
    // True when the test ran; false, with no contact, when a model of the cache is missing or
    // unbuilt, or worldA cannot be inverted.
    bool Collide(BVTCache& cache, const Matrix4x4* worldA, const Matrix4x4* worldB);
    bool GetContactStatus() const { return contact_; }
    uint32_t GetNbPairs() const { return static_cast<uint32_t>(pairs_.size()); }
    const Pair* GetPairs() const { return pairs_.data(); }
    // Node pairs and triangle pairs tested by the last query, for measuring the pruning.
    uint32_t GetNbBVBVTests() const { return boxTests_; }
    uint32_t GetNbPrimPrimTests() const { return primTests_; }

  private:
    bool firstContact_ = false;
    bool temporalCoherence_ = false;
    bool fullBoxBox_ = true;
    bool fullPrimBox_ = true;
    bool contact_ = false;
    uint32_t boxTests_ = 0;
    uint32_t primTests_ = 0;
    std::vector<Pair> pairs_;
    std::vector<Pair> stack_;  // node pairs still to visit
};

}  // namespace Opcode
