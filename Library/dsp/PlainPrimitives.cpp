// The plain layer: every routine entry gets its scalar reference. The x86 layer's routines give
// the same results as the plain ones, so both layers use the references.
#include <cstring>

#include "Library/dsp/PixelDispatch.h"
#include "Library/dsp/RefPrimitives.h"

namespace {

// Writes only the routine entries and reads nothing from t. An entry not named here keeps whatever
// the caller left in it, so a newly added table entry stays null until it gets a line below. Keep
// the entry name and the reference name equal on each line, because many neighbours share a
// signature and the compiler accepts a swapped pair.
void AssignReferences(TPixelPrimitives& t) {
    namespace r = dsp::ref;
    t.EndSIMD = r::EndSIMD;
    t.SAD16x16 = r::SAD16x16;
    t.SAD16x16_HalfV = r::SAD16x16_HalfV;
    t.SAD16x16_HalfH = r::SAD16x16_HalfH;
    t.SAD16x16_HalfHV = r::SAD16x16_HalfHV;
    t.SAD16x8 = r::SAD16x8;
    t.SAD16x8_HalfV = r::SAD16x8_HalfV;
    t.SAD16x8_HalfH = r::SAD16x8_HalfH;
    t.SAD16x8_HalfHV = r::SAD16x8_HalfHV;
    // The _RGB and _Block references have the same parameter types as the routines above, so they
    // too would fit a wrong entry without a compile error.
    t.SAD48x16_RGB = r::SAD48x16_RGB;
    t.SAD16x16_Block = r::SAD16x16_Block;
    t.SSD16x16 = r::SSD16x16;
    t.SSD16x16_HalfV = r::SSD16x16_HalfV;
    t.SSD16x16_HalfH = r::SSD16x16_HalfH;
    t.SSD16x16_HalfHV = r::SSD16x16_HalfHV;
    t.SSD16x8 = r::SSD16x8;
    t.SSD16x8_HalfV = r::SSD16x8_HalfV;
    t.SSD16x8_HalfH = r::SSD16x8_HalfH;
    t.SSD16x8_HalfHV = r::SSD16x8_HalfHV;
    t.SSD16x16_Block = r::SSD16x16_Block;
    // The _Word references take uint16_t samples, so confusing them with the byte routines fails
    // to compile.
    t.BeginSSD4x4_Word = r::BeginSSD4x4_Word;
    t.SSD4x4_Word = r::SSD4x4_Word;
    t.MinSSD4x4_Word = r::MinSSD4x4_Word;
    t.SSD12x4_Word = r::SSD12x4_Word;
    t.Sum4x4 = r::Sum4x4;
    t.Sum4x2 = r::Sum4x2;
    t.Sum2x2_Word = r::Sum2x2_Word;
    t.SumRGB4x4 = r::SumRGB4x4;
    // The Copy and Average references share one signature that ends in a row count. The Fetch
    // references further down have no row count and cannot be stored in these entries.
    t.Copy16 = r::Copy16;
    t.Copy16_HalfV = r::Copy16_HalfV;
    t.Copy16_HalfH = r::Copy16_HalfH;
    t.Copy16_HalfHV = r::Copy16_HalfHV;
    t.Copy8 = r::Copy8;
    t.Copy8_HalfV = r::Copy8_HalfV;
    t.Copy8_HalfH = r::Copy8_HalfH;
    t.Copy8_HalfHV = r::Copy8_HalfHV;
    t.Average16 = r::Average16;
    t.Average16_HalfV = r::Average16_HalfV;
    t.Average16_HalfH = r::Average16_HalfH;
    t.Average16_HalfHV = r::Average16_HalfHV;
    t.Average8 = r::Average8;
    t.Average8_HalfV = r::Average8_HalfV;
    t.Average8_HalfH = r::Average8_HalfH;
    t.Average8_HalfHV = r::Average8_HalfHV;
    t.Fetch16x16 = r::Fetch16x16;
    t.Fetch16x16_HalfV = r::Fetch16x16_HalfV;
    t.Fetch16x16_HalfH = r::Fetch16x16_HalfH;
    t.Fetch16x16_HalfHV = r::Fetch16x16_HalfHV;
    t.Fetch16x8_Field = r::Fetch16x8_Field;
    t.Fetch16x8_Field_HalfV = r::Fetch16x8_Field_HalfV;
    t.Fetch16x8_Field_HalfH = r::Fetch16x8_Field_HalfH;
    t.Fetch16x8_Field_HalfHV = r::Fetch16x8_Field_HalfHV;
    t.AverageBlocks16x16 = r::AverageBlocks16x16;
    t.SumAndSquares8x8 = r::SumAndSquares8x8;
    t.DiffStats8x8 = r::DiffStats8x8;
    t.DiffStats8x8_Block16 = r::DiffStats8x8_Block16;
    t.DiffStats8x8_Block32 = r::DiffStats8x8_Block32;
    // Integer and float forms go into separate entries because they expect different caller
    // tables. The flags that choose between them are left at zero by the clearing in
    // FillPlainPrimitives, which selects the integer forms.
    t.MaxLevel = r::MaxLevel;
    t.MaxLevel_Float = r::MaxLevel_Float;
    t.MaxLevel_FloatCoef = r::MaxLevel_FloatCoef;
    t.Quantize = r::Quantize;
    t.Quantize_Float = r::Quantize_Float;
    t.Quantize_FloatCoef = r::Quantize_FloatCoef;
    // Intra and non-intra, first and second standard, all share a signature per number type. A
    // swap here would show only as wrong reconstructed values.
    t.DequantIntra1 = r::DequantIntra1;
    t.DequantIntra1_Float = r::DequantIntra1_Float;
    t.DequantIntra2 = r::DequantIntra2;
    t.DequantIntra2_Float = r::DequantIntra2_Float;
    t.DequantNonIntra1 = r::DequantNonIntra1;
    t.DequantNonIntra1_Float = r::DequantNonIntra1_Float;
    t.DequantNonIntra2 = r::DequantNonIntra2;
    t.DequantNonIntra2_Float = r::DequantNonIntra2_Float;
    // These rebuild one coefficient through the same helpers as the block routines above, so both
    // kinds must come from the same set to agree.
    t.DequantNonIntra1_Coef = r::DequantNonIntra1_Coef;
    t.DequantNonIntra2_Coef = r::DequantNonIntra2_Coef;
    t.LoadBlock = r::LoadBlock;
    t.LoadDiffBlock = r::LoadDiffBlock;
    t.StoreBlock = r::StoreBlock;
    t.FillBlock = r::FillBlock;
    t.AddBlock = r::AddBlock;
    t.AddBlockConst = r::AddBlockConst;
    t.BlockHasCoefs = r::BlockHasCoefs;
    t.ForwardDCT = r::ForwardDCT;
    t.ForwardDCT_Float = r::ForwardDCT_Float;
    t.ForwardDCT_FloatOut = r::ForwardDCT_FloatOut;
    t.InverseDCT = r::InverseDCT;
    t.InverseDCT_DC = r::InverseDCT_DC;
    // The twenty conversions from here to YUV422ToYUY2 share one parameter list, whichever way
    // they convert.
    t.RGB24ToYUV420 = r::RGB24ToYUV420;
    t.RGB24ToYUV422 = r::RGB24ToYUV422;
    t.RGB24ToYUV444 = r::RGB24ToYUV444;
    t.YUV420ToRGB24 = r::YUV420ToRGB24;
    t.YUV422ToRGB24 = r::YUV422ToRGB24;
    t.RGB32ToYUV420 = r::RGB32ToYUV420;
    t.RGB32ToYUV422 = r::RGB32ToYUV422;
    t.RGB32ToYUV444 = r::RGB32ToYUV444;
    t.YUV420ToRGB32 = r::YUV420ToRGB32;
    t.YUV422ToRGB32 = r::YUV422ToRGB32;
    t.UYVYToYUV420 = r::UYVYToYUV420;
    t.UYVYToYUV422 = r::UYVYToYUV422;
    t.UYVYToYUV444 = r::UYVYToYUV444;
    t.YUV420ToUYVY = r::YUV420ToUYVY;
    t.YUV422ToUYVY = r::YUV422ToUYVY;
    t.YUY2ToYUV420 = r::YUY2ToYUV420;
    t.YUY2ToYUV422 = r::YUY2ToYUV422;
    t.YUY2ToYUV444 = r::YUY2ToYUV444;
    t.YUV420ToYUY2 = r::YUV420ToYUY2;
    t.YUV422ToYUY2 = r::YUV422ToYUY2;
    t.RGB24ToRGB32 = r::RGB24ToRGB32;
    t.ChromaDownsampleH = r::ChromaDownsampleH;
    t.ChromaDownsampleV = r::ChromaDownsampleV;
    t.PictureActivityRatio = r::PictureActivityRatio;
    t.PictureVarianceRatio = r::PictureVarianceRatio;
    t.SquaredExcess = r::SquaredExcess;
    t.SquaredExcess3 = r::SquaredExcess3;
}

}  // namespace

// Leaves the same contents whatever the table held before, so it can be called on uninitialised
// memory or called again. The table must be a type that may be filled bytewise, since it is
// cleared as raw memory.
void FillPlainPrimitives(TPixelPrimitives& table) {
    // Reserved entries, the flags and the library searches stay zero.
    std::memset(static_cast<void*>(&table), 0, sizeof(table));
    // This has to follow the clearing; in the other order the memset would wipe every pointer just
    // stored.
    AssignReferences(table);
}

// The x86 routines' results are the ones the references define, and the references meet the
// x86 layer's requirements (Rows >= 1, whole groups of packed-YUV pixels), so this layer writes
// the same routines.
void FillX86Primitives(TPixelPrimitives& table) { FillPlainPrimitives(table); }
