// The fifteen exported routines of one build. Compiled once per library: VR_MS_PREFIX gives the
// export prefix (P4_ for Velquad, P3_ for Veltrio) and VR_MS_SSE2 selects the SSE2 build's
// kernels. Only these routines are visible outside the library.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "MotionSearchLocal.h"

#ifndef VR_MS_PREFIX
#error "VR_MS_PREFIX must name the export prefix"
#endif

#define VR_MS_CONCAT2(a, b) a##b
#define VR_MS_CONCAT(a, b) VR_MS_CONCAT2(a, b)
#define VR_MS_EXPORT(name) \
    extern "C" __attribute__((visibility("default"))) void VR_MS_CONCAT(VR_MS_PREFIX, name)

namespace motionsearch {
namespace {

const SearchTable& BaselineTable() {
#ifdef VR_MS_SSE2
    return SearchTableSse2();
#else
    return SearchTableSse();
#endif
}

// The widest kernels of this build that the processor runs. VELQUAD_ISA=sse2 in the
// environment keeps the SSE2 build on its 16-byte kernels.
const SearchTable& BestTable() {
#ifdef VR_MS_SSE2
    const char* forced = std::getenv("VELQUAD_ISA");
    if (CpuHasAvx2() && (forced == nullptr || std::strcmp(forced, "sse2") != 0)) {
        return SearchTableAvx2();
    }
#endif
    return BaselineTable();
}

// Searches before Initialize still find valid kernels; Initialize only widens them.
std::atomic<const SearchTable*> gTable{&BaselineTable()};

const SearchTable& Table() { return *gTable.load(std::memory_order_relaxed); }

}  // namespace
}  // namespace motionsearch

using motionsearch::Table;

VR_MS_EXPORT(Initialize)() {
    motionsearch::BuildFrameSearchOrder();
    motionsearch::gTable.store(&motionsearch::BestTable(), std::memory_order_relaxed);
}

// Nothing to release: the table is static and the searches keep no state.
VR_MS_EXPORT(Finalize)() {}

VR_MS_EXPORT(FastSearch_FrameSearch)
(const TFastSearchParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().fastSearchFrame(params, x, y, result);
}

VR_MS_EXPORT(FastSearch_FieldSearch_Frame)
(const TFastSearchParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().fastSearchFieldFrame(params, x, y, result);
}

VR_MS_EXPORT(FastSearch_FieldSearch_Field)
(const TFastSearchParams* params, int32_t x, int32_t y, int32_t field,
 TMotionSearchResult* result) {
    Table().fastSearchFieldField(params, x, y, field, result);
}

VR_MS_EXPORT(FastZoomSearch_FrameSearch)
(const TFastZoomSearchParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().fastZoomSearchFrame(params, x, y, result);
}

VR_MS_EXPORT(FastZoomSearch_FieldSearch_Frame)
(const TFastZoomSearchParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().fastZoomSearchFieldFrame(params, x, y, result);
}

VR_MS_EXPORT(FastZoomSearch_FieldSearch_Field)
(const TFastZoomSearchParams* params, const uint16_t* fieldQuarter, int32_t x, int32_t y,
 int32_t field, TMotionSearchResult* result) {
    Table().fastZoomSearchFieldField(params, fieldQuarter, x, y, field, result);
}

VR_MS_EXPORT(ZoomSearch_FrameSearch)
(const TZoomSearchParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().zoomSearchFrame(params, x, y, result);
}

VR_MS_EXPORT(ZoomSearch_FieldSearch_Frame)
(const TZoomSearchParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().zoomSearchFieldFrame(params, x, y, result);
}

VR_MS_EXPORT(ZoomSearch_FieldSearch_Field)
(const TZoomSearchParams* params, const uint16_t* fieldQuarter, int32_t x, int32_t y, int32_t field,
 TMotionSearchResult* result) {
    Table().zoomSearchFieldField(params, fieldQuarter, x, y, field, result);
}

VR_MS_EXPORT(RGBZoomSearch_FrameSearch)
(const TRGBZoomSearchParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().rgbZoomSearchFrame(params, x, y, result);
}

VR_MS_EXPORT(MotionEstimateSearch_FrameSearch)
(const TMotionEstimateParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().motionEstimateFrame(params, x, y, result);
}

VR_MS_EXPORT(MotionEstimateSearch_FieldSearch_Frame)
(const TMotionEstimateParams* params, int32_t x, int32_t y, TMotionSearchResult* result) {
    Table().motionEstimateFieldFrame(params, x, y, result);
}

VR_MS_EXPORT(MotionEstimateSearch_FieldSearch_Field)
(const TMotionEstimateParams* params, const uint16_t* fieldQuarter, int32_t x, int32_t y,
 int32_t field, TMotionSearchResult* result) {
    Table().motionEstimateFieldField(params, fieldQuarter, x, y, field, result);
}
