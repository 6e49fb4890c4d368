// Fills a pixel-primitive table for the processor the program runs on, in layers: the plain set
// fills every routine entry, and each faster set first builds the set below it and then
// overwrites the entries it implements. The MMX-extension and SSE tables bind the SSE build of
// the motion-search library (Veltrio) into entries 119..131; the SSE2 table binds Veltrio and
// then the SSE2 build (Velquad), whose searches replace Veltrio's.
//
// SelectPixelPrimitives reads ActiveCPUFlags once per call and takes the first rule that
// matches: SSE2 ($08), SSE ($04), MMX extensions ($02), 3DNow! ($20), MMX ($01), else x86.
// It may raise EMPEGError mpeg_error::kCannotLoadSSELibrary / kCannotLoadSSE2Library from the
// library binding ("Can't load \"libVeltrio.so\""); the table is then partly filled and must not
// be used. Tests and users pin any layer by masking the flags (SetCPUFeatures).
//
// Where a layer's results differ from the plain set's (LayerReferences.h): MMX and later use
// 13-bit RGB to YUV arithmetic, truncate the 4:2:0 chroma of packed YUV and zero the fourth
// byte of RGB24ToRGB32; MMX extension and later interpolate the diagonal half-pel SADs in three
// rounded steps; SSE and SSE2 use single-precision transforms and quantisers (and set the six
// UseFloat flags). Every other entry gives the plain result in every table, including
// MaxLevel with Count 1 and SquaredExcess / SquaredExcess3 with any Count. The 3DNow! table is
// the MMX table (no processor this program runs on has 3DNow!).
//
// Thread safety: filling touches only the caller's table; the libraries' process-wide state is
// written once, under a lock, by the first load and the first Initialize of each library, so
// any number of threads may build tables at once.
#pragma once

#include <cstdint>

#include "Library/dsp/PixelPrimitives.h"

void SelectPixelPrimitives(TPixelPrimitives& table);

// The layers, each building the one below first (see the header comment).
void FillPlainPrimitives(TPixelPrimitives& table);
void FillX86Primitives(TPixelPrimitives& table);
void FillMMXPrimitives(TPixelPrimitives& table);
void Fill3DNowPrimitives(TPixelPrimitives& table);
void FillMMXExtPrimitives(TPixelPrimitives& table);
void FillMMXExtPrimitivesWithLibrary(TPixelPrimitives& table);
void FillSSEPrimitives(TPixelPrimitives& table);
void FillSSE2Primitives(TPixelPrimitives& table);
void FillSSE2PrimitivesWithLibrary(TPixelPrimitives& table);

// Load a motion-search library and look up its exports unless it is loaded already; raise
// EMPEGError when it cannot be loaded (Velquad also when any export is missing).
void LoadVeltrioLibrary();
void LoadVelquadLibrary();
// Exit procedures: call the library's Finalize when its Initialize was called, then free it.
// A second call does nothing.
void UnloadVeltrio();
void UnloadVelquad();

// Value with its four bytes reversed.
uint32_t SwapBytes32(uint32_t value);
// The two low bytes exchanged, in the low 16 bits; the upper 16 bits are zero.
uint32_t SwapBytes16(uint32_t value);

namespace dsp {

// The instruction-set layers in ascending order, for the check harness: each layer's table is
// built without binding any motion-search library.
enum class TPrimitiveLayer { kPlain, kX86, kMMX, k3DNow, kMMXExt, kSSE, kSSE2 };
constexpr int kPrimitiveLayerCount = 7;

const char* LayerName(TPrimitiveLayer layer);
// Processor flags a layer needs (all of them).
uint8_t LayerRequiredFlags(TPrimitiveLayer layer);
// The layer SelectPixelPrimitives takes for Flags.
TPrimitiveLayer LayerForFlags(uint8_t flags);
// Builds Layer's table without motion-search libraries (entries 119..131 stay empty).
void FillLayerPrimitives(TPixelPrimitives& table, TPrimitiveLayer layer);

}  // namespace dsp
