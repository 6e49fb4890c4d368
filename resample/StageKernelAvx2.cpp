// Built with -mavx2 alone; chosen at run time only on processors that have AVX2.
#include "resample/StageKernel.h"
#include "resample/StageKernelLanes.h"

namespace resample::avx2 {

void RunStage(const StageView& s, double* out) { RunStageLanes<4>(s, out); }

}  // namespace resample::avx2
