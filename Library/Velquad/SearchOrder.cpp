// FrameSearchOrder, the visiting order of every table-driven search and so the tie-break between
// equally cheap candidates (the earlier entry wins).
#include "MotionSearchLocal.h"
#include "SearchStages.h"

namespace motionsearch {
namespace {

constexpr SearchOrderTable MakeFrameSearchOrder() {
    SearchOrderTable order{};
    FillFrameSearchOrder(order.entry);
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
