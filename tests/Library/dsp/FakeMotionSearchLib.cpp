// A stand-in motion-search library for the binding tests, built several times with different
// prefixes and omissions. Every search writes a marker (the library's marker x 1000 + its table
// entry) into Cost, so a test can tell which library and which export an entry reached. The
// counters tell how often Initialize and Finalize ran.
#include <atomic>
#include <chrono>
#include <thread>

#include "Library/Velquad/MotionSearchLib.h"

#define VR_CAT2(a, b) a##b
#define VR_CAT(a, b) VR_CAT2(a, b)
#define VR_EXPORT(name) \
    extern "C" __attribute__((visibility("default"))) void VR_CAT(FAKE_PREFIX, name)

namespace {
std::atomic<int> initializeCount{0};
std::atomic<int> finalizeCount{0};

void Mark(TMotionSearchResult* result, int entry) { result->Cost = FAKE_MARKER * 1000 + entry; }
}  // namespace

extern "C" __attribute__((visibility("default"))) int FakeLib_InitializeCount() {
    return initializeCount.load();
}
extern "C" __attribute__((visibility("default"))) int FakeLib_FinalizeCount() {
    return finalizeCount.load();
}

#ifndef FAKE_OMIT_INITIALIZE
VR_EXPORT(Initialize)() {
    // Slow enough that threads racing to bind the library overlap inside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    initializeCount.fetch_add(1);
}
#endif
VR_EXPORT(Finalize)() { finalizeCount.fetch_add(1); }

VR_EXPORT(FastSearch_FrameSearch)
(const TFastSearchParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 119); }
VR_EXPORT(FastSearch_FieldSearch_Frame)
(const TFastSearchParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 120); }
VR_EXPORT(FastSearch_FieldSearch_Field)
(const TFastSearchParams*, int32_t, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 121); }
VR_EXPORT(FastZoomSearch_FrameSearch)
(const TFastZoomSearchParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 122); }
VR_EXPORT(FastZoomSearch_FieldSearch_Frame)
(const TFastZoomSearchParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 123); }
VR_EXPORT(FastZoomSearch_FieldSearch_Field)
(const TFastZoomSearchParams*, const uint16_t*, int32_t, int32_t, int32_t, TMotionSearchResult* r) {
    Mark(r, 124);
}
VR_EXPORT(ZoomSearch_FrameSearch)
(const TZoomSearchParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 125); }
VR_EXPORT(ZoomSearch_FieldSearch_Frame)
(const TZoomSearchParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 126); }
VR_EXPORT(ZoomSearch_FieldSearch_Field)
(const TZoomSearchParams*, const uint16_t*, int32_t, int32_t, int32_t, TMotionSearchResult* r) {
    Mark(r, 127);
}
#ifndef FAKE_OMIT_RGB
VR_EXPORT(RGBZoomSearch_FrameSearch)
(const TRGBZoomSearchParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 128); }
#endif
VR_EXPORT(MotionEstimateSearch_FrameSearch)
(const TMotionEstimateParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 129); }
VR_EXPORT(MotionEstimateSearch_FieldSearch_Frame)
(const TMotionEstimateParams*, int32_t, int32_t, TMotionSearchResult* r) { Mark(r, 130); }
VR_EXPORT(MotionEstimateSearch_FieldSearch_Field)
(const TMotionEstimateParams*, const uint16_t*, int32_t, int32_t, int32_t, TMotionSearchResult* r) {
    Mark(r, 131);
}
