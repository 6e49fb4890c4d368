/*
 * Files the units of the world's unit walk into ground cells, so that a search can skip cells too
 * far away to matter. Begin reads the walk and arms the grid; Rebuild has Prepare size the cells,
 * then numbers and places each unit. While the grid is armed, Move refiles a unit whose cell or
 * side list has changed. Ready tells a search whether the grid may answer, reading the walk again
 * first if it changed. Each unit carries its own place record, whose generation ties it to one
 * reading of the walk.
 */
#include "game/battle/world/UnitGrid.h"

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// About two units a cell, and no more than this many columns or rows: a 16 km field then has
// cells of at least 62 units, well under a gun's reach.
constexpr double kUnitsPerCell = 2.0;
// With three lists a cell, this keeps lists_ to at most 256 * 256 * 3 = 196608 vectors.
constexpr uint32_t kMaxSide = 256;

}  // namespace

void UnitGrid::Begin(SlgWorld& world) {
    Rebuild(world);
    armed_ = true;
}

bool UnitGrid::Ready(SlgWorld& world) {
    if (!armed_) return false;
    // A different first object also counts as a changed walk, even if nothing marked the grid
    // stale.
    if (stale_ || world.GetObject(world.FindFirstObject(4)) != walkStart_) Rebuild(world);
    // A unit without a finite position sits in no cell, so a grid search would miss it; one such
    // unit sends the searches back to the chain.
    return nonFinite_ == 0;
}

void UnitGrid::Rebuild(SlgWorld& world) {
    stale_ = false;
    // Entries from earlier readings stop matching, so Move ignores a unit that has dropped out of
    // the walk.
    ++generation_;
    nonFinite_ = 0;
    walk_.clear();
    world_ = &world;
    boxReach_ = boxStretch_ = 0.0;
    SlgObject* const start = world.GetObject(world.FindFirstObject(4));
    walkStart_ = start;
    for (SlgObject* o = start; o != nullptr && o != ChainEnd() && o->kind <= kWideUnitKindLast;
         o = o->next) {
        if (SlgUnit* unit = UnitCast(o)) walk_.push_back(unit);
    }
    // Must come before Place, which needs the new origin, cell size, emptied lists and empty
    // spans.
    Prepare(walk_);
    for (uint32_t i = 0; i < walk_.size(); ++i) {
        SlgUnit& unit = *walk_[i];
        unit.gridEntry.generation = generation_;
        unit.gridEntry.chainOrder = i;
        Place(unit);
    }
}

void UnitGrid::Prepare(const std::vector<SlgUnit*>& units) {
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minZ = HUGE_VAL, maxZ = -HUGE_VAL;
    uint32_t finite = 0;
    for (const SlgUnit* unit : units) {
        if (!IsFinitePosition(unit->position)) continue;
        ++finite;
        minX = std::min(minX, static_cast<double>(unit->position.x));
        maxX = std::max(maxX, static_cast<double>(unit->position.x));
        minZ = std::min(minZ, static_cast<double>(unit->position.z));
        maxZ = std::max(maxZ, static_cast<double>(unit->position.z));
    }
    // Without this the bounds would stay infinite; zeros give a single cell of side 1.
    if (finite == 0) minX = maxX = minZ = maxZ = 0.0;
    const double width = maxX - minX, depth = maxZ - minZ;
    // 200 units on a 1000 by 500 field give side = ceil(sqrt(100)) = 10 and cells of 100, hence 11
    // columns and 6 rows.
    const double side = std::ceil(std::sqrt(static_cast<double>(finite) / kUnitsPerCell));
    const double magnitude = std::max(std::max(std::fabs(minX), std::fabs(maxX)),
                                      std::max(std::fabs(minZ), std::fabs(maxZ)));
    // At least 1, and large beside the coordinates, so that the slack below stays far above
    // the rounding of the edges.
    cell_ = std::max({std::max(width, depth) / std::max(side, 1.0), 1.0, magnitude * 1e-6});
    x0_ = minX;
    z0_ = minZ;
    slack_ = cell_ * 1e-6;
    // The extra column holds the unit at maxX: 1000 / 100 = 10 is already the eleventh column.
    nx_ = static_cast<uint32_t>(std::min(std::floor(width / cell_) + 1.0, double{kMaxSide}));
    nz_ = static_cast<uint32_t>(std::min(std::floor(depth / cell_) + 1.0, double{kMaxSide}));
    const size_t lists = static_cast<size_t>(nx_) * nz_ * kGridLists;
    // The table only grows, so the inner vectors keep their memory between readings. Lists beyond
    // the present cell count are not cleared, but no cell number reaches them.
    if (lists_.size() < lists) lists_.resize(lists);
    for (size_t i = 0; i < lists; ++i) lists_[i].clear();
    for (Span& span : spans_)
        span = Span{static_cast<int64_t>(nx_), -1, static_cast<int64_t>(nz_), -1};
}

// Clamps before the cast, so points off the grid land in a border column. The negated test also
// sends NaN to column 0. Needs nx_ above 0.
uint32_t UnitGrid::Column(double x) const {
    const double i = std::floor((x - x0_) / cell_);
    if (!(i > 0.0)) return 0;
    return i >= nx_ - 1 ? nx_ - 1 : static_cast<uint32_t>(i);
}

uint32_t UnitGrid::Row(double z) const {
    const double i = std::floor((z - z0_) / cell_);
    if (!(i > 0.0)) return 0;
    return i >= nz_ - 1 ? nz_ - 1 : static_cast<uint32_t>(i);
}

double UnitGrid::EdgeX(int64_t ix) const { return x0_ + static_cast<double>(ix) * cell_; }
double UnitGrid::EdgeZ(int64_t iz) const { return z0_ + static_cast<double>(iz) * cell_; }

// Must number cells as Place does, because Move compares the two results: row 2, column 3 of 11
// columns is cell 25.
int32_t UnitGrid::CellOf(float x, float z) const {
    return static_cast<int32_t>(Row(z) * nx_ + Column(x));
}

void UnitGrid::Place(SlgUnit& unit) {
    UnitGridEntry& e = unit.gridEntry;
    e.list = GridListOfSide(unit.sideCode);
    if (!IsFinitePosition(unit.position)) {
        e.cell = -1;
        ++nonFinite_;
        return;
    }
    const int64_t ix = Column(unit.position.x), iz = Row(unit.position.z);
    e.cell = static_cast<int32_t>(iz * nx_ + ix);
    // Spans only widen between readings; a unit that leaves does not shrink them, so they may
    // cover too much but not too little.
    Span& span = spans_[e.list];
    span.loX = std::min(span.loX, ix);
    span.hiX = std::max(span.hiX, ix);
    span.loZ = std::min(span.loZ, iz);
    span.hiZ = std::max(span.hiZ, iz);
    TakeBoxReach(unit);
    std::vector<SlgUnit*>& list = lists_[static_cast<size_t>(e.cell) * kGridLists + e.list];
    e.slot = static_cast<uint32_t>(list.size());
    list.push_back(&unit);
}

void UnitGrid::TakeBoxReach(const SlgUnit& unit) {
    Farhollow::CMObjMgr* objects = world_ != nullptr ? world_->objectManager : nullptr;
    if (objects == nullptr || unit.model.IsNull()) return;
    XMath::Matrix m;
    XMath::Box box(0.0f);
    // Without a matrix or a box the box tests find nothing either.
    if (objects->GetWorldMatrix(unit.model, m) != 0 ||
        objects->GetBoundaryBox(unit.model, box) != 0)
        return;
    double reach = 0.0;
    // The bits of corner choose max or min on each axis: corner 5 takes max x, min y and max z.
    for (int corner = 0; corner < 8; ++corner) {
        const double x = (corner & 1) != 0 ? box.max.x : box.min.x;
        const double y = (corner & 2) != 0 ? box.max.y : box.min.y;
        const double z = (corner & 4) != 0 ? box.max.z : box.min.z;
        // Row vectors: (x, y, z, 1) times the matrix.
        const double wx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
        const double wz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
        reach = std::max({reach, std::fabs(wx - unit.position.x), std::fabs(wz - unit.position.z)});
    }
    // The root of the summed squares is never below the matrix's true stretch in any direction: a
    // uniform scale of 2 gives sqrt(12), about 3.46.
    double stretch = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) stretch += double{m.m[r][c]} * m.m[r][c];
    // Not finite: every cell is within reach.
    boxReach_ = std::isfinite(reach) ? std::max(boxReach_, reach) : HUGE_VAL;
    boxStretch_ = std::isfinite(stretch) ? std::max(boxStretch_, std::sqrt(stretch)) : HUGE_VAL;
}

// Fills the gap with the list's last unit, so removal needs no shifting but changes the order
// within the cell. It goes by the recorded cell, list and slot, since the unit's position has
// already changed.
void UnitGrid::Unplace(SlgUnit& unit) {
    UnitGridEntry& e = unit.gridEntry;
    if (e.cell < 0) {
        --nonFinite_;
        return;
    }
    std::vector<SlgUnit*>& list = lists_[static_cast<size_t>(e.cell) * kGridLists + e.list];
    SlgUnit* last = list.back();
    list[e.slot] = last;
    last->gridEntry.slot = e.slot;
    list.pop_back();
}

void UnitGrid::Move(SlgUnit& unit) {
    // A stale grid holds units that may be gone; the next search reads the walk anew.
    if (!armed_ || stale_ || unit.gridEntry.generation != generation_) return;
    const UnitGridEntry& e = unit.gridEntry;
    const int32_t cell =
        IsFinitePosition(unit.position) ? CellOf(unit.position.x, unit.position.z) : -1;
    if (cell == e.cell && GridListOfSide(unit.sideCode) == e.list) {
        // Turning or changing the model moves the box without moving the unit.
        if (cell >= 0) TakeBoxReach(unit);
        return;
    }
    // Unplace has to run first: Place overwrites the record that says where the unit was.
    Unplace(unit);
    Place(unit);
}

}  // namespace kivo::game
