// The layered fill routines and the processor dispatch. Each instruction-set layer overwrites
// the entries it implements on top of the layer below (x86/: MMX, MMX extension, SSE with the
// single-precision transforms and quantisers, SSE2). The 3DNow! layer's routines are not built:
// no processor that runs this program has 3DNow!, and its contract gives the plain results, so
// its table is the MMX table.
#include "Library/dsp/PixelDispatch.h"

#include "Library/base/CPUFeatures.h"
#include "Library/dsp/MotionSearchLibrary.h"
#include "Library/dsp/x86/MmxPrimitives.h"
#include "Library/dsp/x86/Sse2Primitives.h"
#include "Library/dsp/x86/SsePrimitives.h"

namespace {

// Overrides of each layer alone, without the layers below and without any library.
void ApplyMMXLayer(TPixelPrimitives& table) { dsp::mmx::FillMMXEntries(table); }
void Apply3DNowLayer(TPixelPrimitives&) {}
void ApplyMMXExtLayer(TPixelPrimitives& table) { dsp::mmxext::FillMMXExtEntries(table); }
void ApplySSELayer(TPixelPrimitives& table) { dsp::sse::FillSSEEntries(table); }
// The single-precision entries go in first, so where both routines write the same entry the SSE2
// version stays.
void ApplySSE2Layer(TPixelPrimitives& table) {
    dsp::sse::FillSingleEntries(table);
    dsp::sse2::FillSSE2Entries(table);
}

}  // namespace

// The lower table must be complete before the overrides go on. In the opposite order, the x86 fill
// would overwrite the MMX routines.
void FillMMXPrimitives(TPixelPrimitives& table) {
    FillX86Primitives(table);
    ApplyMMXLayer(table);
}

void Fill3DNowPrimitives(TPixelPrimitives& table) {
    FillMMXPrimitives(table);
    Apply3DNowLayer(table);
}

void FillMMXExtPrimitives(TPixelPrimitives& table) {
    FillMMXPrimitives(table);
    ApplyMMXExtLayer(table);
}

// Binding comes after the layer is filled, so if it raises, the table already holds the
// MMX-extension entries but not the library's searches.
void FillMMXExtPrimitivesWithLibrary(TPixelPrimitives& table) {
    FillMMXExtPrimitives(table);
    dsp::VeltrioLibrary().BindInto(table);
}

// Builds on the variant with the library, so an SSE table, and through it an SSE2 table, needs
// Veltrio to load.
void FillSSEPrimitives(TPixelPrimitives& table) {
    FillMMXExtPrimitivesWithLibrary(table);
    ApplySSELayer(table);
}

void FillSSE2Primitives(TPixelPrimitives& table) {
    FillSSEPrimitives(table);
    ApplySSE2Layer(table);
}

// Both libraries are loaded on this path: Veltrio deep in the chain through FillSSEPrimitives,
// Velquad here. Velquad is bound last so that its searches replace Veltrio's; a failure of either
// one raises.
void FillSSE2PrimitivesWithLibrary(TPixelPrimitives& table) {
    FillSSE2Primitives(table);
    dsp::VelquadLibrary().BindInto(table);
}

void SelectPixelPrimitives(TPixelPrimitives& table) {
    switch (dsp::LayerForFlags(ActiveCPUFlags())) {
        case dsp::TPrimitiveLayer::kSSE2:
            FillSSE2PrimitivesWithLibrary(table);
            break;
        case dsp::TPrimitiveLayer::kSSE:
            FillSSEPrimitives(table);
            break;
        case dsp::TPrimitiveLayer::kMMXExt:
            FillMMXExtPrimitivesWithLibrary(table);
            break;
        case dsp::TPrimitiveLayer::k3DNow:
            Fill3DNowPrimitives(table);
            break;
        case dsp::TPrimitiveLayer::kMMX:
            FillMMXPrimitives(table);
            break;
        // LayerForFlags does not return kPlain, so in practice this branch serves kX86, the result
        // when none of the tested flags is set.
        default:
            FillX86Primitives(table);
            break;
    }
}

// 0x11223344 becomes 0x11 | 0x2200 | 0x330000 | 0x44000000 = 0x44332211. The masks drop the
// neighbouring bytes that the 8-bit shifts bring along.
uint32_t SwapBytes32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// 0xAABB1234 gives 0x12 | 0x3400 = 0x3412; the masks discard the upper half of the input.
uint32_t SwapBytes16(uint32_t value) { return ((value >> 8) & 0xFFu) | ((value & 0xFFu) << 8); }

namespace dsp {

const char* LayerName(TPrimitiveLayer layer) {
    switch (layer) {
        case TPrimitiveLayer::kPlain:
            return "plain";
        case TPrimitiveLayer::kX86:
            return "x86";
        case TPrimitiveLayer::kMMX:
            return "mmx";
        case TPrimitiveLayer::k3DNow:
            return "3dnow";
        case TPrimitiveLayer::kMMXExt:
            return "mmxext";
        case TPrimitiveLayer::kSSE:
            return "sse";
        case TPrimitiveLayer::kSSE2:
            return "sse2";
    }
    // Reached for a value outside the enumeration, so the caller gets a printable string and not
    // null.
    return "?";
}

uint8_t LayerRequiredFlags(TPrimitiveLayer layer) {
    switch (layer) {
        case TPrimitiveLayer::kPlain:
        case TPrimitiveLayer::kX86:
            return 0;
        case TPrimitiveLayer::kMMX:
            return cpu::kMMX;
        case TPrimitiveLayer::k3DNow:
            return cpu::kMMX | cpu::k3DNow;
        case TPrimitiveLayer::kMMXExt:
            return cpu::kMMX | cpu::kMMXExt;
        case TPrimitiveLayer::kSSE:
            // The sets are cumulative because a layer's table still contains routines of the
            // layers below it. 3DNow! is absent here, as the MMX extension does not build on it.
            return cpu::kMMX | cpu::kMMXExt | cpu::kSSE;
        case TPrimitiveLayer::kSSE2:
            return cpu::kMMX | cpu::kMMXExt | cpu::kSSE | cpu::kSSE2;
    }
    // An unknown layer asks for all eight flag bits.
    return 0xFF;
}

// The first matching rule wins; SSE3 and the 3DNow! extensions are not consulted.
TPrimitiveLayer LayerForFlags(uint8_t flags) {
    // The highest flag decides alone and the lower ones are not checked. Flags $07 (MMX, MMX
    // extension, SSE) give kSSE, and $08 by itself gives kSSE2. To pin a layer by masking, clear
    // the flags of all layers tested before it.
    if (flags & cpu::kSSE2) return TPrimitiveLayer::kSSE2;
    if (flags & cpu::kSSE) return TPrimitiveLayer::kSSE;
    if (flags & cpu::kMMXExt) return TPrimitiveLayer::kMMXExt;
    if (flags & cpu::k3DNow) return TPrimitiveLayer::k3DNow;
    if (flags & cpu::kMMX) return TPrimitiveLayer::kMMX;
    return TPrimitiveLayer::kX86;
}

void FillLayerPrimitives(TPixelPrimitives& table, TPrimitiveLayer layer) {
    if (layer == TPrimitiveLayer::kPlain) {
        FillPlainPrimitives(table);
        return;
    }
    // Applies the bare layer steps and not the public Fill functions, because those bind the
    // libraries from the SSE layer upwards and could raise a load error. It climbs one step at a
    // time and returns at the requested layer.
    FillX86Primitives(table);
    if (layer == TPrimitiveLayer::kX86) return;
    ApplyMMXLayer(table);
    if (layer == TPrimitiveLayer::kMMX) return;
    // 3DNow! is a side branch on top of MMX. It returns here, and the higher layers pass this test
    // without applying its step.
    if (layer == TPrimitiveLayer::k3DNow) {
        Apply3DNowLayer(table);
        return;
    }
    ApplyMMXExtLayer(table);
    if (layer == TPrimitiveLayer::kMMXExt) return;
    ApplySSELayer(table);
    if (layer == TPrimitiveLayer::kSSE) return;
    ApplySSE2Layer(table);
}

}  // namespace dsp
