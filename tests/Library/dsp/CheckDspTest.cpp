// The check harness over every layer this machine has, its bench mode, and checks that the
// harness itself catches the faults it exists for.
//
// Bench mode: VR_CHECKDSP_BENCH=1 prints each changed entry's speed-up over the plain entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CheckDsp.h"
#include "Library/dsp/RefPrimitives.h"

using dsp::TPrimitiveLayer;

namespace {

// Checks the harness from both sides: the plain table and the layers this machine can run must
// produce no failures, while a table with one faulty cell must fail wherever the layer's rules
// don't allow the deviation. Layers are taken in ascending order, with `below` holding the last
// table run, so a routine is checked or timed at the layer that introduces it. Planted faults go
// to CheckEntry by index, and their failures are counted instead of reported. Registered models
// live outside the table and the report, so a test that changes one must put it back.
constexpr uint32_t kSeed = 20261217;

// ADD_FAILURE doesn't stop the test, so one run lists every failing entry, along with any
// SCOPED_TRACE active in the caller.
void ReportFailures(const checkdsp::TCheckReport& report) {
    for (const std::string& f : report.failures) ADD_FAILURE() << f;
}

TEST(CheckDspTest, PlainLayerIsDeterministicAndStaysInsideItsBuffers) {
    TPixelPrimitives plain;
    FillPlainPrimitives(plain);
    checkdsp::TCheckReport report;
    checkdsp::CheckTable(plain, nullptr, TPrimitiveLayer::kPlain, kSeed, report);
    ReportFailures(report);
    // Every routine entry below the library searches has a checker.
    int routines = 0;
    for (int i = 0; i < dsp::kFirstLibrarySearchEntry; ++i) {
        // Flag cells hold no routine and optional ones may be absent, so neither counts towards
        // the expected total.
        routines += !dsp::IsFlagEntry(i) && !dsp::IsOptionalEntry(i);
    }
    // Without this count, an entry that CheckTable skipped would look the same as one that passed.
    EXPECT_EQ(report.entriesChecked, routines);
}

TEST(CheckDspTest, EveryLayerTheMachineHasMatchesItsReference) {
    TPixelPrimitives below;
    dsp::FillLayerPrimitives(below, TPrimitiveLayer::kPlain);
    for (int l = 1; l < dsp::kPrimitiveLayerCount; ++l) {
        const auto layer = static_cast<TPrimitiveLayer>(l);
        if (!checkdsp::MachineHasLayer(layer)) continue;
        SCOPED_TRACE(dsp::LayerName(layer));
        TPixelPrimitives table;
        dsp::FillLayerPrimitives(table, layer);
        checkdsp::TCheckReport report;
        // Only cells that differ from `below` are run, and adding `l` gives each layer its own
        // reproducible inputs.
        checkdsp::CheckTable(table, &below, layer, kSeed + l, report);
        ReportFailures(report);
        // Reached only for layers that ran, so after a skipped layer the next one is compared with
        // the last table actually checked.
        below = table;
    }
}

TEST(CheckDspTest, BenchModePrintsSpeedUps) {
    const char* bench = std::getenv("VR_CHECKDSP_BENCH");
    if (!bench || std::strcmp(bench, "0") == 0) GTEST_SKIP() << "set VR_CHECKDSP_BENCH=1";
    // Each layer's own routines (those that differ from the layer below), against the plain
    // entry.
    TPixelPrimitives below;
    FillPlainPrimitives(below);
    int printed = 0;
    for (int l = 1; l < dsp::kPrimitiveLayerCount; ++l) {
        const auto layer = static_cast<TPrimitiveLayer>(l);
        if (!checkdsp::MachineHasLayer(layer)) continue;
        TPixelPrimitives table;
        dsp::FillLayerPrimitives(table, layer);
        for (int i = 0; i < dsp::kFirstLibrarySearchEntry; ++i) {
            if (dsp::IsFlagEntry(i) || dsp::IsOptionalEntry(i)) continue;
            // An equal cell means the routine was inherited and has already been printed for a
            // lower layer.
            if (dsp::EntryCell(table, i) == dsp::EntryCell(below, i)) continue;
            std::printf("%-8s %-26s %6.2fx\n", dsp::LayerName(layer), dsp::EntryName(i),
                        checkdsp::MeasureSpeedUp(table, i));
            ++printed;
        }
        below = table;
    }
    if (printed == 0) std::printf("no layer of this machine replaces a plain entry\n");
}

// Faulty routines the harness must catch.
void CopyOneTooWide(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows) {
    dsp::ref::Copy16(dst, src, stride, rows);
    // Only the last row gets the stray byte. With stride 16 and 8 rows it lands at 7 * 16 + 16 =
    // 128, the first byte after the block.
    dst[static_cast<ptrdiff_t>(rows - 1) * stride + 16] =
        src[static_cast<ptrdiff_t>(rows - 1) * stride + 16] ^ 1;
}
// Reads the current block from the 16-byte boundary at or below Cur, as an aligned load would.
uint32_t SadAssumingAlignedCur(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    // Clearing the low four bits moves an address ending in 0x1B back 11 bytes to 0x10, but leaves
    // an aligned one alone, so the sum goes wrong only for misaligned blocks.
    const auto* aligned =
        reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(cur) & ~uintptr_t{15});
    return dsp::ref::SAD16x16(aligned, ref, stride);
}
uint32_t SadSaturatingEarly(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    // The largest possible sum is 16 * 16 * 255 = 65280, so the cap shows only on near-extreme
    // blocks; ordinary random data stays far below it.
    return std::min<uint32_t>(dsp::ref::SAD16x16(cur, ref, stride), 60000);
}
void AddBlockWrapping(uint8_t* dst, const int16_t* src, int32_t stride) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // For example, 250 + 10 = 260 is stored as 4 where the correct result is 255; negative
            // sums still clamp to 0.
            const int v = dst[y * stride + x] + src[y * 8 + x];
            dst[y * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : v);  // forgets the upper clamp
        }
    }
}
void InverseDCTRoundsOneSample(int16_t* block) {
    // The transform works in place and overwrites block[0], so the DC value has to be read first.
    const int dc = block[0];
    dsp::ref::InverseDCT(block);
    if (dc > 900) ++block[27];
}
void RGBToYUV420WritesPastChroma(uint8_t* picture, int32_t width, int32_t height, int32_t pitch,
                                 uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pitchY,
                                 int32_t pitchC, const TYUVColorConvertTables* tables,
                                 bool interlaced) {
    dsp::ref::RGB24ToYUV420(picture, width, height, pitch, y, cb, cr, pitchY, pitchC, tables,
                            interlaced);
    // The chroma row holds width / 2 samples, so for width 16 this writes index 8, one past the
    // last sample, on the first Cb row only.
    cb[width / 2] = cb[0];
}

TEST(CheckDspTest, HarnessCatchesWrongResultsAndStrayWrites) {
    struct {
        const char* name;
        int entry;
        const void* faulty;
    } faults[] = {
        {"Copy16 writes a 17th column", 29, reinterpret_cast<const void*>(&CopyOneTooWide)},
        {"SAD saturates early", 1, reinterpret_cast<const void*>(&SadSaturatingEarly)},
        {"SAD16x16 needs an aligned current block", 1,
         reinterpret_cast<const void*>(&SadAssumingAlignedCur)},
        {"AddBlock wraps above 255", 84, reinterpret_cast<const void*>(&AddBlockWrapping)},
        {"InverseDCT off by one for large DC", 90,
         reinterpret_cast<const void*>(&InverseDCTRoundsOneSample)},
        {"RGB24ToYUV420 writes past the chroma row", 92,
         reinterpret_cast<const void*>(&RGBToYUV420WritesPastChroma)},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        TPixelPrimitives table;
        FillPlainPrimitives(table);
        // Treats the table as an array of pointer-sized cells, which lets one loop plant routines
        // of different types. The entry numbers above must follow the table's layout: if a member
        // moves, they would plant a routine under the wrong signature.
        std::memcpy(reinterpret_cast<unsigned char*>(&table) + f.entry * sizeof(void*), &f.faulty,
                    sizeof(void*));
        checkdsp::TCheckReport report;
        // The MMX layer is used because it doesn't promise an aligned current block; under SSE2
        // the alignment fault would go unnoticed.
        checkdsp::CheckEntry(table, TPrimitiveLayer::kMMX, f.entry, kSeed, report);
        EXPECT_EQ(report.failures.size(), 1u);
    }
}

TEST(CheckDspTest, AlignedArgumentsStayAlignedWhereTheLayerRequiresIt) {
    // The SSE2 set may assume an aligned current block; the MMX set may not.
    TPixelPrimitives table;
    FillPlainPrimitives(table);
    table.SAD16x16 = SadAssumingAlignedCur;
    checkdsp::TCheckReport mmx, sse2;
    checkdsp::CheckEntry(table, TPrimitiveLayer::kMMX, 1, kSeed, mmx);
    checkdsp::CheckEntry(table, TPrimitiveLayer::kSSE2, 1, kSeed, sse2);
    EXPECT_EQ(mmx.failures.size(), 1u);
    // With 16-byte aligned input the mask changes nothing, so the same routine that fails for MMX
    // gives the exact sum here.
    EXPECT_TRUE(sse2.failures.empty());
}

TEST(CheckDspTest, EmptyEntryIsAFailure) {
    TPixelPrimitives table;
    FillPlainPrimitives(table);
    table.StoreBlock = nullptr;
    checkdsp::TCheckReport report;
    checkdsp::CheckEntry(table, TPrimitiveLayer::kX86, 82, kSeed, report);
    // ASSERT stops the test here if the list is empty, before failures[0] is read.
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_NE(report.failures[0].find("empty"), std::string::npos);
}

TEST(CheckDspTest, RegisteredLayerModelsReplaceThePlainReference) {
    // A layer that documents a deviation is checked against its model, and layers above it
    // inherit the model.
    TPixelPrimitives table;
    FillPlainPrimitives(table);
    table.SAD16x16 = SadSaturatingEarly;
    // From here on the model applies to later CheckEntry calls in this process, not just to one
    // table or report.
    checkdsp::RegisterLayerModel(TPrimitiveLayer::kMMXExt, 1,
                                 reinterpret_cast<const void*>(&SadSaturatingEarly));
    checkdsp::TCheckReport below, at, above;
    checkdsp::CheckEntry(table, TPrimitiveLayer::kMMX, 1, kSeed, below);
    checkdsp::CheckEntry(table, TPrimitiveLayer::kMMXExt, 1, kSeed, at);
    checkdsp::CheckEntry(table, TPrimitiveLayer::kSSE2, 1, kSeed, above);
    EXPECT_EQ(below.failures.size(), 1u);
    EXPECT_TRUE(at.failures.empty());
    EXPECT_TRUE(above.failures.empty());
    // Restores the plain SAD as the model; otherwise later checks at this layer or above would
    // accept the capped sum. The expectations before it are EXPECT, not ASSERT, so a failed one
    // can't skip this step.
    checkdsp::RegisterLayerModel(TPrimitiveLayer::kMMXExt, 1,
                                 reinterpret_cast<const void*>(&dsp::ref::SAD16x16));
}

}  // namespace
