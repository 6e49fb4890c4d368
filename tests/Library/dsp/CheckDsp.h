// checkasm-style checks of pixel-primitive tables: every entry of a candidate table is run
// against the plain table's entry (or a layer's own documented model, where a layer deviates)
// on random and worst-case inputs, with canary bytes around everything it writes.
//
// Layers whose contract allows a different result have a registered model (RegisterLayerModel;
// the documented ones: three-step diagonal SADs, truncating packed 4:2:0 chroma, 13-bit RGB to
// YUV, zero fourth byte of RGB24ToRGB32, single-precision transforms and quantisers). Buffers
// are misaligned at random wherever the layer's contract allows it (the SSE and SSE2 sets'
// aligned arguments stay 16-byte aligned), and MaxLevel counts of 1 and SquaredExcess counts
// with a remainder are part of every layer's inputs.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Library/dsp/PixelDispatch.h"

namespace checkdsp {

struct TCheckReport {
    std::vector<std::string> failures;  // one line per failing entry and input kind
    int entriesChecked = 0;
};

// An entry's model for a layer that may deviate from the plain result (for example the
// three-step HalfHV SAD of the MMX-extension layer): the cell holds a routine of the entry's
// type that computes what that layer must return.
void RegisterLayerModel(dsp::TPrimitiveLayer layer, int entry, const void* model);

// Runs entry Index of Candidate against the reference for Layer; failures go to Report.
// Seed makes the inputs reproducible.
void CheckEntry(const TPixelPrimitives& candidate, dsp::TPrimitiveLayer layer, int index,
                uint32_t seed, TCheckReport& report);

// Checks every routine entry of Candidate whose cell differs from the same entry of Below (or
// every entry when Below is null).
void CheckTable(const TPixelPrimitives& candidate, const TPixelPrimitives* below,
                dsp::TPrimitiveLayer layer, uint32_t seed, TCheckReport& report);

// Median time of one call of entry Index in Candidate divided into the plain entry's time.
double MeasureSpeedUp(const TPixelPrimitives& candidate, int index);

// Whether the machine (detected flags, not the masked ones) can run Layer.
bool MachineHasLayer(dsp::TPrimitiveLayer layer);

}  // namespace checkdsp
