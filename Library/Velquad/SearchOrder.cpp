// FrameSearchOrder, the visiting order of every table-driven search and so the tie-break between
// equally cheap candidates (the earlier entry wins).
#include "MotionSearchLocal.h"
#include "SearchStages.h"

namespace motionsearch {
namespace {

constexpr SearchOrderTable MakeFrameSearchOrder() {
    SearchOrderTable order{};
    int n = 0;
    order.entry[n++] = {0, 0};
    for (int32_t r = 1; r <= 31; ++r) {
        for (int32_t dx = -r; dx <= r; ++dx) order.entry[n++] = {dx, -r};
        for (int32_t dy = -r + 1; dy <= r - 1; ++dy) {
            order.entry[n++] = {-r, dy};
            order.entry[n++] = {r, dy};
        }
        for (int32_t dx = -r; dx <= r; ++dx) order.entry[n++] = {dx, r};
    }
    return order;
}

constexpr SearchOrderTable kFrameSearchOrder = MakeFrameSearchOrder();

// The searches that skip positions already measured find them by FrameSearchOrderIndex.
constexpr bool IndexMatchesOrder() {
    for (int32_t i = 0; i < kSearchOrderSize; ++i) {
        if (FrameSearchOrderIndex(kFrameSearchOrder.entry[i].dx, kFrameSearchOrder.entry[i].dy) !=
            i)
            return false;
    }
    return FrameSearchOrderIndex(32, 0) >= kSearchOrderSize;
}
static_assert(IndexMatchesOrder());
static_assert(kFrameSearchOrder.entry[9].dx == -2 && kFrameSearchOrder.entry[9].dy == -2);
static_assert(kFrameSearchOrder.entry[kSearchOrderSize - 1].dx == 31 &&
              kFrameSearchOrder.entry[kSearchOrderSize - 1].dy == 31);

}  // namespace

// Valid from load time, so that a search before Initialize still reads a complete table.
constinit SearchOrderTable FrameSearchOrder = kFrameSearchOrder;

void BuildFrameSearchOrder() { FrameSearchOrder = kFrameSearchOrder; }

bool CpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace motionsearch
