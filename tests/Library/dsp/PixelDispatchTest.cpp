// Processor dispatch: layer choice by flags, the filled table, and the binding of the stand-in
// motion-search libraries beside this program (fakelibs/binding). Every test runs in a process
// of its own (CTest), so each one sees the libraries' first use.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <thread>

#include "Library/base/CPUFeatures.h"
#include "Library/dsp/MotionSearchLibrary.h"
#include "Library/dsp/PixelDispatch.h"
#include "platform/win32/Windows.h"

namespace {

// The masks nest: the SSE2 mask holds all bits of the SSE mask, which holds all bits of the MMX
// extensions mask. Tests that use them first assert that SetCPUFeatures returns the mask
// unchanged, so a bit it does not grant ends the test there instead of letting it check the wrong
// layer.
constexpr uint8_t kSSE2Mask = cpu::kMMX | cpu::kMMXExt | cpu::kSSE | cpu::kSSE2;
constexpr uint8_t kSSEMask = cpu::kMMX | cpu::kMMXExt | cpu::kSSE;
constexpr uint8_t kMMXExtMask = cpu::kMMX | cpu::kMMXExt;

// The stand-in beside the program, opened a second time to read its counters; the extra
// reference also keeps it mapped after the binding frees it.
struct TFakeLibrary {
    HMODULE module;
    explicit TFakeLibrary(const char* file)
        : module(LoadLibraryA((GetProgramFolder() + file).c_str())) {}
    ~TFakeLibrary() {
        if (module) FreeLibrary(module);
    }
    int Count(const char* name) const {
        // A counter export that cannot be found gives -1. The tests compare with 0 or 1, so a
        // missing export fails them instead of passing for "never called".
        auto f = reinterpret_cast<int (*)()>(GetProcAddress(module, name));
        return f ? f() : -1;
    }
    int Initialized() const { return Count("FakeLib_InitializeCount"); }
    int Finalized() const { return Count("FakeLib_FinalizeCount"); }
};

// Calls library entry Index of the table and returns the marker the stand-in wrote.
int CallSearch(const TPixelPrimitives& t, int index) {
    // An index outside 119 to 131 matches no case and returns Cost as initialised here. Callers
    // expect 3000 + index or 4000 + index, which none of these start values can equal.
    TMotionSearchResult r{0, 0, 0, 0, 0, -1};
    // The arguments are null and zero because nothing but the marker is looked at. Entries 124,
    // 127 and 131 take a second pointer that entry 121 does not, so the calls cannot be folded
    // into one function pointer type.
    switch (index) {
        case 119:
            t.FastSearch_FrameSearch(nullptr, 0, 0, &r);
            break;
        case 120:
            t.FastSearch_FieldSearch_Frame(nullptr, 0, 0, &r);
            break;
        case 121:
            t.FastSearch_FieldSearch_Field(nullptr, 0, 0, 1, &r);
            break;
        case 122:
            t.FastZoomSearch_FrameSearch(nullptr, 0, 0, &r);
            break;
        case 123:
            t.FastZoomSearch_FieldSearch_Frame(nullptr, 0, 0, &r);
            break;
        case 124:
            t.FastZoomSearch_FieldSearch_Field(nullptr, nullptr, 0, 0, 1, &r);
            break;
        case 125:
            t.ZoomSearch_FrameSearch(nullptr, 0, 0, &r);
            break;
        case 126:
            t.ZoomSearch_FieldSearch_Frame(nullptr, 0, 0, &r);
            break;
        case 127:
            t.ZoomSearch_FieldSearch_Field(nullptr, nullptr, 0, 0, 1, &r);
            break;
        case 128:
            t.RGBZoomSearch_FrameSearch(nullptr, 0, 0, &r);
            break;
        case 129:
            t.MotionEstimateSearch_FrameSearch(nullptr, 0, 0, &r);
            break;
        case 130:
            t.MotionEstimateSearch_FieldSearch_Frame(nullptr, 0, 0, &r);
            break;
        case 131:
            t.MotionEstimateSearch_FieldSearch_Field(nullptr, nullptr, 0, 0, 1, &r);
            break;
    }
    return r.Cost;
}

// Flag entries hold no routine, and optional entries may be null. The optional set has to cover
// the library searches, because the layer test calls this on a table and then expects those same
// cells to be null.
void ExpectRoutineEntriesFilled(const TPixelPrimitives& t) {
    for (int i = 0; i < dsp::kPixelPrimitiveCount; ++i) {
        if (dsp::IsFlagEntry(i) || dsp::IsOptionalEntry(i)) continue;
        EXPECT_NE(dsp::EntryCell(t, i), nullptr) << i << " " << dsp::EntryName(i);
    }
    EXPECT_EQ(t.Reserved23, nullptr);
    EXPECT_EQ(t.Reserved132, nullptr);
    EXPECT_EQ(t.Reserved133, nullptr);
}

// True when all six flags equal value. A table with mixed flags gives false for both values, so
// expecting FlagsAre(t, false) is stricter than expecting FlagsAre(t, true) to fail.
bool FlagsAre(const TPixelPrimitives& t, bool value) {
    return t.MaxLevel_UseFloat == value && t.Quantize_UseFloat == value &&
           t.DequantIntra1_UseFloat == value && t.DequantIntra2_UseFloat == value &&
           t.DequantNonIntra1_UseFloat == value && t.DequantNonIntra2_UseFloat == value;
}

TEST(PixelDispatchTest, LayerChoiceFollowsTheRuleOrder) {
    using L = dsp::TPrimitiveLayer;
    // The odd combinations pin the order of the rules. 0x0C lacks the two lowest bits and still
    // gives SSE2, so a higher layer does not ask for the lower ones. 0x21 gives 3DNow, but adding
    // 0x02 (0x23) makes the MMX extensions win. 0x10 or 0x40 alone falls back to x86.
    struct {
        uint8_t flags;
        L layer;
    } cases[] = {{0x00, L::kX86}, {0x01, L::kMMX},   {0x21, L::k3DNow}, {0x23, L::kMMXExt},
                 {0x07, L::kSSE}, {0x0F, L::kSSE2},  {0x0C, L::kSSE2},  {0x10, L::kX86},
                 {0x40, L::kX86}, {0x61, L::k3DNow}, {0x3F, L::kSSE2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.flags});
        EXPECT_EQ(dsp::LayerForFlags(c.flags), c.layer);
    }
}

TEST(PixelDispatchTest, EveryLayerFillsEveryRoutineEntryAndNoLibrary) {
    for (int l = 0; l < dsp::kPrimitiveLayerCount; ++l) {
        const auto layer = static_cast<dsp::TPrimitiveLayer>(l);
        SCOPED_TRACE(dsp::LayerName(layer));
        TPixelPrimitives t;
        std::memset(static_cast<void*>(&t), 0xAB, sizeof t);  // stale contents must not survive
        dsp::FillLayerPrimitives(t, layer);
        ExpectRoutineEntriesFilled(t);
        for (int i = dsp::kFirstLibrarySearchEntry; i < dsp::kPixelPrimitiveCount; ++i) {
            EXPECT_EQ(dsp::EntryCell(t, i), nullptr) << i;
        }
        // The comparison relies on the enumeration order: layers that use the integer variants
        // must stay numerically below kSSE. A new layer inserted elsewhere would change what is
        // expected here.
        EXPECT_TRUE(FlagsAre(t, layer >= dsp::TPrimitiveLayer::kSSE));
    }
}

TEST(PixelDispatchTest, NoFlagsGiveThePlainRoutinesAndLoadNoLibrary) {
    // The features have to be set before the table is selected, since the selection reads them to
    // choose both the layer and the libraries.
    ASSERT_EQ(SetCPUFeatures(0), 0);
    TPixelPrimitives t, plain;
    SelectPixelPrimitives(t);
    FillPlainPrimitives(plain);
    for (int i = 0; i < dsp::kPixelPrimitiveCount; ++i) {
        EXPECT_EQ(dsp::EntryCell(t, i), dsp::EntryCell(plain, i)) << dsp::EntryName(i);
    }
    ExpectRoutineEntriesFilled(t);
    EXPECT_FALSE(dsp::VeltrioLibrary().Loaded());
    EXPECT_FALSE(dsp::VelquadLibrary().Loaded());
}

TEST(PixelDispatchTest, SSE2BindsVeltrioThenVelquad) {
    ASSERT_EQ(SetCPUFeatures(kSSE2Mask), kSSE2Mask);
    TPixelPrimitives t;
    SelectPixelPrimitives(t);
    // Markers of 4000 + index come from Velquad; the test below, where Velquad stays unloaded,
    // sees 3000 + index. Entry 119 must therefore return 4119, which shows that Velquad's searches
    // replace Veltrio's when both are bound.
    for (int i = 119; i <= 131; ++i) EXPECT_EQ(CallSearch(t, i), 4000 + i) << i;
    EXPECT_TRUE(FlagsAre(t, true));
    ExpectRoutineEntriesFilled(t);
    TFakeLibrary veltrio("libVeltrio.so"), velquad("libVelquad.so");
    EXPECT_EQ(veltrio.Initialized(), 1);  // both were loaded and initialised
    EXPECT_EQ(velquad.Initialized(), 1);
}

TEST(PixelDispatchTest, SSEAndMMXExtensionsBindVeltrioOnly) {
    // Both masks run in one process, so the second pass selects again after Veltrio has already
    // been bound and must still get a full set of its searches.
    for (const uint8_t mask : {kSSEMask, kMMXExtMask}) {
        SCOPED_TRACE(int{mask});
        ASSERT_EQ(SetCPUFeatures(mask), mask);
        TPixelPrimitives t;
        SelectPixelPrimitives(t);
        for (int i = 119; i <= 131; ++i) EXPECT_EQ(CallSearch(t, i), 3000 + i) << i;
        EXPECT_TRUE(FlagsAre(t, mask == kSSEMask));
        EXPECT_FALSE(dsp::VelquadLibrary().Loaded());
    }
    // MMX alone leaves the search entry null although the loop above bound Veltrio in this same
    // process: the selection follows the current flags, not what was loaded earlier.
    SetCPUFeatures(cpu::kMMX);
    TPixelPrimitives mmx;
    SelectPixelPrimitives(mmx);
    EXPECT_EQ(mmx.FastSearch_FrameSearch, nullptr);
}

TEST(PixelDispatchTest, MaskingTheFlagsPinsEachLayer) {
    // Tests of the encoder pin a layer by masking the processor flags: the selected table's
    // routines are exactly that layer's.
    using L = dsp::TPrimitiveLayer;
    struct {
        uint8_t mask;
        L layer;
    } cases[] = {{0, L::kX86},
                 {cpu::kMMX, L::kMMX},
                 {kMMXExtMask, L::kMMXExt},
                 {kSSEMask, L::kSSE},
                 {kSSE2Mask, L::kSSE2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(dsp::LayerName(c.layer));
        ASSERT_EQ(SetCPUFeatures(c.mask), c.mask);
        TPixelPrimitives selected, expected;
        SelectPixelPrimitives(selected);
        dsp::FillLayerPrimitives(expected, c.layer);
        // The comparison stops before the library searches, because SelectPixelPrimitives may bind
        // those while FillLayerPrimitives leaves them null.
        for (int i = 0; i < dsp::kFirstLibrarySearchEntry; ++i)
            EXPECT_EQ(dsp::EntryCell(selected, i), dsp::EntryCell(expected, i))
                << dsp::EntryName(i);
    }
    // The layers really differ where their contracts say so.
    TPixelPrimitives mmx, sse;
    dsp::FillLayerPrimitives(mmx, L::kMMX);
    dsp::FillLayerPrimitives(sse, L::kSSE);
    alignas(16) int16_t a[64] = {}, b[64] = {};
    // A lone DC coefficient of 4 has the exact inverse transform 4 / 8 = 0.5 at each sample. The
    // tie separates the two layers: the MMX routine gives 1 and the SSE routine 0.
    a[0] = b[0] = 4;
    mmx.InverseDCT(a);
    sse.InverseDCT(b);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[0], 0);
}

TEST(PixelDispatchTest, InitializeRunsOnceUnderConcurrentFirstUse) {
    ASSERT_EQ(SetCPUFeatures(kSSE2Mask), kSSE2Mask);
    constexpr int kThreads = 8;
    // The barrier holds the threads until all kThreads have arrived, so their first selections
    // overlap. Its count must equal the number of threads started, or they would wait forever.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    // Sized before the threads start, so that each thread writes its own element without a lock
    // and the vector never reallocates under them.
    std::vector<int> costs(kThreads, 0);
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&, n] {
            start.arrive_and_wait();
            TPixelPrimitives t;
            SelectPixelPrimitives(t);
            costs[n] = CallSearch(t, 125);
        });
    }
    for (auto& th : threads) th.join();
    for (int c : costs) EXPECT_EQ(c, 4125);
    // One more selection after the threads have ended shows that a later use does not initialise
    // the libraries again either.
    TPixelPrimitives again;
    SelectPixelPrimitives(again);
    TFakeLibrary veltrio("libVeltrio.so"), velquad("libVelquad.so");
    EXPECT_EQ(veltrio.Initialized(), 1);
    EXPECT_EQ(velquad.Initialized(), 1);
}

TEST(PixelDispatchTest, ExitProceduresFinalizeAndFreeEachLibraryOnce) {
    ASSERT_EQ(SetCPUFeatures(kSSE2Mask), kSSE2Mask);
    TPixelPrimitives t;
    SelectPixelPrimitives(t);
    // These references must be taken before RunExitProcs. The counters live inside the libraries,
    // and a library mapped afresh after its last release would start counting from its initial
    // values.
    TFakeLibrary veltrio("libVeltrio.so"), velquad("libVelquad.so");
    EXPECT_EQ(veltrio.Finalized(), 0);
    RunExitProcs();
    EXPECT_EQ(veltrio.Finalized(), 1);
    EXPECT_EQ(velquad.Finalized(), 1);
    EXPECT_FALSE(dsp::VeltrioLibrary().Loaded());
    EXPECT_FALSE(dsp::VelquadLibrary().Loaded());
    // Unloading again after the exit procedures must do nothing: the finalize counts below stay at
    // 1.
    UnloadVeltrio();
    UnloadVelquad();
    EXPECT_EQ(veltrio.Finalized(), 1);
    EXPECT_EQ(velquad.Finalized(), 1);
}

TEST(PixelDispatchTest, LoadFunctionsLoadWithoutInitializing) {
    // Loading and initialising are separate steps. These calls map the libraries, while the
    // initialize call comes with the selection of a table.
    LoadVelquadLibrary();
    LoadVeltrioLibrary();
    EXPECT_TRUE(dsp::VelquadLibrary().Loaded());
    EXPECT_FALSE(dsp::VelquadLibrary().Initialized());
    TFakeLibrary velquad("libVelquad.so");
    EXPECT_EQ(velquad.Initialized(), 0);
}

TEST(PixelDispatchTest, ByteSwaps) {
    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapBytes32(0xFF000001u), 0x010000FFu);
    // The 16-bit swap exchanges the low two bytes and clears the upper half: 0x5678 becomes 0x7856
    // and 0x1234 is dropped. The next case shows that a result with its top bit set, 0xFF80, is
    // not sign-extended.
    EXPECT_EQ(SwapBytes16(0x12345678u), 0x00007856u);
    EXPECT_EQ(SwapBytes16(0x000080FFu), 0x0000FF80u);
}

TEST(PixelDispatchTest, EntryNamesFollowTheTableOrder) {
    EXPECT_STREQ(dsp::EntryName(0), "EndSIMD");
    EXPECT_STREQ(dsp::EntryName(58), "MaxLevel_UseFloat");
    EXPECT_STREQ(dsp::EntryName(90), "InverseDCT");
    EXPECT_STREQ(dsp::EntryName(119), "FastSearch_FrameSearch");
    EXPECT_STREQ(dsp::EntryName(133), "Reserved133");
}

}  // namespace
