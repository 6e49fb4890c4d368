// The searches of the SSE2 build on 16-byte kernels.
#include "KernelsSse2.h"
#include "SearchTableImpl.h"

namespace motionsearch {

const SearchTable& SearchTableSse2() {
    static constexpr SearchTable kTable = MakeSearchTable<Sse2Kernels>();
    return kTable;
}

const KernelTable& KernelTableSse2() {
    static constexpr KernelTable kTable = MakeKernelTable<Sse2Kernels>("sse2");
    return kTable;
}

}  // namespace motionsearch
