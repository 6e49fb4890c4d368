// Colour matrices between RGB and Y'CbCr and the fixed-point lookup tables built from them.
//
// A matrix holds the RGB->YCbCr rows and the YCbCr->RGB coefficients for one set of luma weights
// (Kr, Kg, Kb) in full range (0..255) or studio range (Y 16..235, Cb/Cr 16..240). The tables
// hold the same in 16.16 fixed point with the offsets and rounding folded in, so that a component
// is three lookups and a shift. The colour-conversion primitives read the arrays by these names.
#pragma once

#include <cstdint>

struct TYUVColorMatrix {
    double YOffset;        // 0 in full range, 16 in studio range
    double YR, YG, YB;     // RGB -> Y
    double CbR, CbG, CbB;  // RGB -> Cb (before the +128 offset)
    double CrR, CrG, CrB;  // RGB -> Cr (before the +128 offset)
    double YScale;         // YUV -> RGB: scale of (Y - YOffset)
    double RCr;            // Cr -> R
    double GCb;            // Cb -> G
    double GCr;            // Cr -> G
    double BCb;            // Cb -> B
};
static_assert(sizeof(TYUVColorMatrix) == 120);

// 16.16 fixed point, every array indexed by a component value 0..255.
//   Y  = (YR[R] + YG[G] + YB[B]) >> 16          (YB holds the Y offset and the rounding term)
//   Cb = (CbR[R] + CbG[G] + CbB[B]) >> 16       (CbB holds 128 and the rounding term)
//   Cr = (CrR[R] + CrG[G] + CrB[B]) >> 16       (CrB holds 128 and the rounding term)
//   R  = (Y[y] + RCr[cr]) >> 16, G = (Y[y] + GCb[cb] + GCr[cr]) >> 16, B = (Y[y] + BCb[cb]) >> 16
//   (RCr, GCr and BCb hold the rounding term; results need clamping to 0..255)
struct TYUVColorConvertTables {
    TYUVColorMatrix Matrix;
    int32_t YR[256], YG[256], YB[256];
    int32_t CbR[256], CbG[256], CbB[256];
    int32_t CrR[256], CrG[256], CrB[256];
    int32_t Y[256], RCr[256], GCb[256], GCr[256], BCb[256];
};

// Fills Matrix for the luma weights Kr, Kg, Kb (which sum to 1), in studio or full range.
void BuildColorMatrix(bool studioRange, TYUVColorMatrix& matrix, double kr, double kg, double kb);
// Fills Tables (including its copy of Matrix) from Matrix.
void BuildColorConvertTables(const TYUVColorMatrix& matrix, TYUVColorConvertTables& tables);

// Built before main runs (constant-initialised, so usable from any other initialiser) and never
// changed. The MPEG-2 matrix_coefficients code of each is in its comment.
extern const TYUVColorMatrix ColorMatrixFullRange601;  // full range, 0.299/0.587/0.114
extern const TYUVColorMatrix ColorMatrix601;           // studio, 0.299/0.587/0.114
extern const TYUVColorMatrix ColorMatrix709;           // studio, 0.2125/0.7154/0.0721; code 1
extern const TYUVColorMatrix ColorMatrixFCC;           // studio, 0.3/0.59/0.11; code 4
extern const TYUVColorMatrix ColorMatrix470BG;         // studio, 0.299/0.587/0.114; code 5
extern const TYUVColorMatrix ColorMatrix170M;          // studio, 0.299/0.587/0.114; code 6
extern const TYUVColorMatrix ColorMatrix240M;          // studio, 0.212/0.701/0.087; code 7
extern const TYUVColorConvertTables ColorTablesFullRange601;  // tables of ColorMatrixFullRange601
extern const TYUVColorConvertTables ColorTables601;           // tables of ColorMatrix601
