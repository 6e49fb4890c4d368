// Scalar reference of the motion-search libraries: every cost measure and every search, written
// plainly, one sample at a time, so that the libraries' results can be checked bit for bit.
// The searches take the libraries' own records and have their signatures.
#pragma once

#include <cstdint>
#include <vector>

#include "MotionSearchLib.h"

namespace ref {

struct Offset {
    int32_t dx;
    int32_t dy;
};

// FrameSearchOrder, built independently of the libraries.
const std::vector<Offset>& SearchOrder();

// Cost measures. Strides and pitches in bytes; halfMode bit 0 horizontal, bit 1 vertical half.
uint32_t Sad(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int columns, int rows);
uint32_t SadHalf(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int rows, int halfMode);
uint32_t Ssd(const uint16_t* cur, const uint16_t* ref, intptr_t pitch, int columns, int rows);

// Counts every block measurement of the reference searches since the last reset (full-pel,
// quarter and half-pel), to check how much a search did.
struct Counters {
    int lumaCosts = 0;
    int quarterCosts = 0;
    int halfPelCosts = 0;
    int rgbCosts = 0;
};
Counters& GetCounters();
void ResetCounters();

void FastSearch_FrameSearch(const TFastSearchParams* p, int32_t x, int32_t y,
                            TMotionSearchResult* r);
void FastSearch_FieldSearch_Frame(const TFastSearchParams* p, int32_t x, int32_t y,
                                  TMotionSearchResult* r);
void FastSearch_FieldSearch_Field(const TFastSearchParams* p, int32_t x, int32_t y, int32_t d,
                                  TMotionSearchResult* r);
void FastZoomSearch_FrameSearch(const TFastZoomSearchParams* p, int32_t x, int32_t y,
                                TMotionSearchResult* r);
void FastZoomSearch_FieldSearch_Frame(const TFastZoomSearchParams* p, int32_t x, int32_t y,
                                      TMotionSearchResult* r);
void FastZoomSearch_FieldSearch_Field(const TFastZoomSearchParams* p, const uint16_t* fieldQuarter,
                                      int32_t x, int32_t y, int32_t d, TMotionSearchResult* r);
void ZoomSearch_FrameSearch(const TZoomSearchParams* p, int32_t x, int32_t y,
                            TMotionSearchResult* r);
void ZoomSearch_FieldSearch_Frame(const TZoomSearchParams* p, int32_t x, int32_t y,
                                  TMotionSearchResult* r);
void ZoomSearch_FieldSearch_Field(const TZoomSearchParams* p, const uint16_t* fieldQuarter,
                                  int32_t x, int32_t y, int32_t d, TMotionSearchResult* r);
void RGBZoomSearch_FrameSearch(const TRGBZoomSearchParams* p, int32_t x, int32_t y,
                               TMotionSearchResult* r);
void MotionEstimateSearch_FrameSearch(const TMotionEstimateParams* p, int32_t x, int32_t y,
                                      TMotionSearchResult* r);
void MotionEstimateSearch_FieldSearch_Frame(const TMotionEstimateParams* p, int32_t x, int32_t y,
                                            TMotionSearchResult* r);
void MotionEstimateSearch_FieldSearch_Field(const TMotionEstimateParams* p,
                                            const uint16_t* fieldQuarter, int32_t x, int32_t y,
                                            int32_t d, TMotionSearchResult* r);

}  // namespace ref
