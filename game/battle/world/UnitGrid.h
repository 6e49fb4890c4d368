// UnitGrid: a uniform grid over the ground positions (x, z) of the units of the world's unit walk,
// so that the nearest-unit searches look at the units around a point instead of the whole chain.
//
// The grid is an index only: a search still computes every distance from the units' own positions
// and decides with the same comparisons as the chain walk; the grid only says which units cannot
// matter. It holds the units the walk from the first object of group 4 reaches, up to kind 0x8F,
// numbered in chain order (ties go to the lower number, as in the walk).
//
// Life in a frame: the world rebuilds and arms it before the object pass, moves each unit after
// the unit's own update and disarms it after the pass. A unit linked or unlinked meanwhile marks
// it stale, and the next search rebuilds it. Outside the pass, or while any placed unit's
// position is not finite, searches walk the chain (Ready says which).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "game/battle/world/Vec3.h"

namespace kivo::game {

class SlgWorld;
class SlgUnit;

// The lists of a cell: a hostile search reads only the other camp's list.
constexpr uint32_t kCampBitClearList = 0;  // real sides (<= 0x80) without bit 0x10
constexpr uint32_t kCampBitSetList = 1;    // real sides with bit 0x10
constexpr uint32_t kNoSideList = 2;        // side codes above 0x80: nobody's enemy
constexpr uint32_t kGridLists = 3;
constexpr uint32_t kAllGridLists = 7;

// The list of a side code.
[[nodiscard]] inline uint32_t GridListOfSide(uint16_t sideCode) {
    if (sideCode > 0x80) return kNoSideList;
    return (sideCode & 0x10u) != 0 ? kCampBitSetList : kCampBitClearList;
}

// Where a unit sits; kept in the unit, written by the grid only.
struct UnitGridEntry {
    uint32_t generation = 0;  // the grid's generation when placed; any other: not in the grid
    uint32_t chainOrder = 0;  // place in the unit walk
    int32_t cell = -1;        // -1 while the position is not finite
    uint32_t list = 0;
    uint32_t slot = 0;  // index in the cell's list
};

class UnitGrid {
  public:
    // Re-reads the unit walk and arms the grid (the start of the object pass).
    void Begin(SlgWorld& world);
    // Searches walk the chain again (the end of the object pass).
    void End() { armed_ = false; }
    // A unit-kind object was linked or unlinked: the walk changed.
    void MarkStale() { stale_ = true; }
    // Puts the unit where its position and side now say (after its own update).
    void Move(SlgUnit& unit);
    // Re-reads the unit walk: the cells and the chain-order numbers.
    void Rebuild(SlgWorld& world);
    // Whether a search may ask the grid now: armed, and every placed position finite. Rebuilds
    // first when the walk changed since the last reading.
    [[nodiscard]] bool Ready(SlgWorld& world);

    // Calls visit(unit) for the units of the lists in listMask (bit per list) whose cells may
    // hold a unit within sqrt(boundSq()) on the ground of (x, z), cells nearest first; stops once
    // no unit left can be as near. boundSq() is read again after every cell, so a search that
    // found a nearer unit narrows it; infinity or NaN searches everything.
    template <typename Visit, typename BoundSq>
    void VisitNear(float x, float z, uint32_t listMask, Visit&& visit, BoundSq&& boundSq) const;

    // Calls visit(unit) for every unit whose model box may come within `reach` of the segment
    // a-b, `reach` in the model's own units (a shot's radius as the box test takes it).
    template <typename Visit>
    void VisitAlong(const Vec3& a, const Vec3& b, float reach, Visit&& visit) const;

    [[nodiscard]] uint32_t CellCount() const { return nx_ * nz_; }

    // The benchmark's check: searches also walk the chain and count answers that differ.
    bool checkSearches = false;
    uint64_t checks = 0;
    uint64_t mismatches = 0;
    void CountCheck(bool same) {
        ++checks;
        if (!same) ++mismatches;
    }

  private:
    // Squared ground distance bounds are relaxed by this share and this amount before they
    // rule a cell out, which covers the rounding of the single-precision distances (a few ulps)
    // and of underflowing squares.
    static constexpr double kBoundShare = 1e-4;
    static constexpr double kBoundFloor = 1e-30;
    static bool Beyond(double lowerSq, double boundSq) {
        return lowerSq * (1.0 - kBoundShare) - kBoundFloor > boundSq;
    }
    [[nodiscard]] int32_t CellOf(float x, float z) const;
    [[nodiscard]] uint32_t Column(double x) const;
    [[nodiscard]] uint32_t Row(double z) const;
    // Lower edge of column ix (rows alike); -inf / +inf at the grid's borders, which take in
    // everything beyond them.
    [[nodiscard]] double EdgeX(int64_t ix) const;
    [[nodiscard]] double EdgeZ(int64_t iz) const;
    void Place(SlgUnit& unit);
    // Widens the reach of the model boxes around their units' positions to the unit's box.
    void TakeBoxReach(const SlgUnit& unit);
    void Unplace(SlgUnit& unit);
    void Prepare(const std::vector<SlgUnit*>& units);

    std::vector<std::vector<SlgUnit*>> lists_;  // cell * kGridLists + list
    std::vector<SlgUnit*> walk_;                // scratch of Rebuild
    const void* walkStart_ = nullptr;           // the first object of the walk when read
    uint32_t generation_ = 0;
    uint32_t nonFinite_ = 0;  // placed units whose position is not finite
    uint32_t nx_ = 0, nz_ = 0;
    double x0_ = 0.0, z0_ = 0.0, cell_ = 1.0, slack_ = 0.0;
    SlgWorld* world_ = nullptr;
    // How far on the ground a placed unit's model box reaches from its position, and the largest
    // stretch of a model matrix (a box test's reach in world units is its reach times that).
    double boxReach_ = 0.0;
    double boxStretch_ = 0.0;
    bool armed_ = false;
    bool stale_ = true;
    // Per list, the columns and rows that ever held one of its units since the last reading
    // (empty while lo > hi): a search does not walk the cells around it where its lists have
    // nobody, such as a whole army's own side of the field.
    struct Span {
        int64_t loX = 0, hiX = -1, loZ = 0, hiZ = -1;
    };
    Span spans_[kGridLists];

    template <typename Visit>
    void VisitCell(uint32_t cell, uint32_t listMask, Visit& visit) const {
        for (uint32_t list = 0; list < kGridLists; ++list) {
            if ((listMask >> list & 1u) == 0) continue;
            for (SlgUnit* unit : lists_[cell * kGridLists + list]) visit(unit);
        }
    }
};

template <typename Visit>
void UnitGrid::VisitAlong(const Vec3& a, const Vec3& b, float reach, Visit&& visit) const {
    if (nx_ == 0) return;
    // Generous beside the rounding of the box tests' inverse matrices.
    const double margin =
        1.0 + 1e-4 * (std::fabs(double{a.x}) + std::fabs(double{a.z}) + std::fabs(double{b.x}) +
                      std::fabs(double{b.z}) + boxReach_);
    const double grow = boxReach_ + static_cast<double>(reach) * boxStretch_ + margin + slack_;
    const uint32_t x0 = Column(std::min<double>(a.x, b.x) - grow);
    const uint32_t x1 = Column(std::max<double>(a.x, b.x) + grow);
    const uint32_t z0 = Row(std::min<double>(a.z, b.z) - grow);
    const uint32_t z1 = Row(std::max<double>(a.z, b.z) + grow);
    for (uint32_t iz = z0; iz <= z1; ++iz)
        for (uint32_t ix = x0; ix <= x1; ++ix) VisitCell(iz * nx_ + ix, kAllGridLists, visit);
}

template <typename Visit, typename BoundSq>
void UnitGrid::VisitNear(float x, float z, uint32_t listMask, Visit&& visit,
                         BoundSq&& boundSq) const {
    if (nx_ == 0) return;
    const double qx = x, qz = z;
    const auto cx = static_cast<int64_t>(Column(qx));
    const auto cz = static_cast<int64_t>(Row(qz));
    const int64_t nx = nx_, nz = nz_;
    Span span{nx, -1, nz, -1};
    for (uint32_t list = 0; list < kGridLists; ++list) {
        if ((listMask >> list & 1u) == 0) continue;
        span.loX = std::min(span.loX, spans_[list].loX);
        span.hiX = std::max(span.hiX, spans_[list].hiX);
        span.loZ = std::min(span.loZ, spans_[list].loZ);
        span.hiZ = std::max(span.hiZ, spans_[list].hiZ);
    }
    if (span.loX > span.hiX || span.loZ > span.hiZ) return;
    // Rings before the first that meets the span hold none of the lists' units.
    const int64_t firstRing =
        std::max<int64_t>({0, span.loX - cx, cx - span.hiX, span.loZ - cz, cz - span.hiZ});
    const int64_t rings =
        std::max(std::max(cx - span.loX, span.hiX - cx), std::max(cz - span.loZ, span.hiZ - cz));
    for (int64_t r = firstRing; r <= rings; ++r) {
        if (r > 0) {
            // Every cell of ring r lies outside the block of rings 0..r-1 around the query's
            // cell, whose edges (pulled in by the slack) bound the distance from below.
            const double inLoX = cx - r + 1 <= 0 ? -HUGE_VAL : EdgeX(cx - r + 1) + slack_;
            const double inHiX = cx + r - 1 >= nx - 1 ? HUGE_VAL : EdgeX(cx + r) - slack_;
            const double inLoZ = cz - r + 1 <= 0 ? -HUGE_VAL : EdgeZ(cz - r + 1) + slack_;
            const double inHiZ = cz + r - 1 >= nz - 1 ? HUGE_VAL : EdgeZ(cz + r) - slack_;
            double reach =
                std::min(std::min(qx - inLoX, inHiX - qx), std::min(qz - inLoZ, inHiZ - qz));
            if (reach < 0.0) reach = 0.0;
            if (Beyond(reach * reach, boundSq())) return;
        }
        const auto visitCell = [&](int64_t ix, int64_t iz) {
            // The cell pushed out by the slack: a unit placed by a rounded division may lie a
            // hair outside its nominal cell.
            const double loX = ix == 0 ? -HUGE_VAL : EdgeX(ix) - slack_;
            const double hiX = ix == nx - 1 ? HUGE_VAL : EdgeX(ix + 1) + slack_;
            const double loZ = iz == 0 ? -HUGE_VAL : EdgeZ(iz) - slack_;
            const double hiZ = iz == nz - 1 ? HUGE_VAL : EdgeZ(iz + 1) + slack_;
            const double dx = std::max(std::max(loX - qx, qx - hiX), 0.0);
            const double dz = std::max(std::max(loZ - qz, qz - hiZ), 0.0);
            if (Beyond(dx * dx + dz * dz, boundSq())) return;
            VisitCell(static_cast<uint32_t>(iz * nx + ix), listMask, visit);
        };
        for (int64_t iz = std::max(cz - r, span.loZ); iz <= std::min(cz + r, span.hiZ); ++iz) {
            if (iz == cz - r || iz == cz + r) {
                for (int64_t ix = std::max(cx - r, span.loX); ix <= std::min(cx + r, span.hiX);
                     ++ix)
                    visitCell(ix, iz);
            } else {
                if (cx - r >= span.loX) visitCell(cx - r, iz);
                if (cx + r <= span.hiX) visitCell(cx + r, iz);
            }
        }
    }
}

}  // namespace kivo::game
