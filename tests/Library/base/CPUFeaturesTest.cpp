/*
 * Checks the processor feature flags against the real CPUID and against made-up processors, then
 * the low-level helpers for aligned memory, copying, filling, rounding, floating-point state and
 * exit procedures. The flag tests go from raw CPUID registers to a flag byte, then through
 * validation and defaults to the active set. That active set is shared state, so the test that
 * changes it puts the default back. The exit procedures report through two globals, which their
 * test resets first.
 */
#include "Library/base/CPUFeatures.h"

#include <cpuid.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "platform/vcl/SysUtils.h"

namespace {

TEST(CPUFeaturesTest, DetectionMatchesThisProcessor) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    const uint8_t flags = DetectedCPUFlags();
    // Every x86-64 processor has MMX, SSE and SSE2.
    EXPECT_EQ(flags & 0x0F, 0x0F);
    // Bit 0 of ECX in leaf 1 reports SSE3.
    EXPECT_EQ((flags & cpu::kSSE3) != 0, (c & 1u) != 0);
    unsigned ea = 0, eb = 0, ec = 0, ed = 0;
    // The result needs no check: when the leaf is unsupported the registers keep their zeros, and
    // the next line then expects no 3DNow!.
    __get_cpuid(0x80000001, &ea, &eb, &ec, &ed);
    EXPECT_EQ((flags & cpu::k3DNow) != 0, (ed & (1u << 31)) != 0);
    // Detection must already satisfy the prerequisite rules, so validating its result changes
    // nothing.
    EXPECT_EQ(ValidateCPUFeatures(flags), flags);
    EXPECT_GE(ProcessorCount(), 1);
    EXPECT_GE(PhysicalProcessorCount(), 1);
    EXPECT_LE(PhysicalProcessorCount(), ProcessorCount());
    EXPECT_EQ(HyperThreadingActive(), PhysicalProcessorCount() < ProcessorCount());
}

TEST(CPUFeaturesTest, RulesOnSyntheticProcessors) {
    TCPUIDInfo info;
    info.hasCPUID = true;
    std::strcpy(info.vendor, "AuthenticAMD");
    info.edx = (1u << 23) | (1u << 25);  // MMX, SSE
    // Extended EDX bits 31, 30 and 22 are 3DNow!, its extensions and the AMD extensions to MMX.
    info.extEdx = (1u << 31) | (1u << 30) | (1u << 22);
    EXPECT_EQ(CPUFlagsFromCPUID(info), 0x67);

    // The one model that gets SSE off by default.
    info.version = 0x662;
    // Just bit 0x04, SSE, goes: 0x67 becomes 0x63. Both vendor and version must match, as the next
    // model and the other vendor with the same version show.
    EXPECT_EQ(DefaultFlagsFor(info, 0x67), 0x63);
    info.version = 0x663;
    EXPECT_EQ(DefaultFlagsFor(info, 0x67), 0x67);
    std::strcpy(info.vendor, "GenuineIntel");
    info.version = 0x662;
    EXPECT_EQ(DefaultFlagsFor(info, 0x67), 0x67);

    // 3DNow! only where the processor says so.
    TCPUIDInfo modern;
    modern.hasCPUID = true;
    // MMX, SSE and SSE2; with SSE3 from ECX bit 0 this gives 0x1F, and the two 3DNow! bits stay
    // clear.
    modern.edx = (1u << 23) | (1u << 25) | (1u << 26);
    modern.ecx = 1;
    EXPECT_EQ(CPUFlagsFromCPUID(modern), 0x1F);
    EXPECT_EQ(CPUFlagsFromCPUID(TCPUIDInfo{}), 0);

    TCPUIDInfo ht;
    ht.edx = 1u << 28;
    // Bits 16 to 23 of EBX hold the logical processor count. A candidate needs this above 1, EDX
    // bit 28 set and more than one processor in the system; each refusal below breaks one of the
    // three.
    ht.ebx = 2u << 16;
    EXPECT_TRUE(HyperThreadingCandidate(ht, 2));
    EXPECT_FALSE(HyperThreadingCandidate(ht, 1));
    ht.ebx = 1u << 16;
    EXPECT_FALSE(HyperThreadingCandidate(ht, 4));
    ht.ebx = 2u << 16;
    ht.edx = 0;
    EXPECT_FALSE(HyperThreadingCandidate(ht, 4));
}

TEST(CPUFeaturesTest, ValidationAndEnvironmentCodes) {
    // A flag survives only with its prerequisites. 0x1D has MMX and the SSE family but lacks 0x02,
    // so 0x04, 0x08 and 0x10 fall and 0x01 is left. 0x60 has the 3DNow! bits without MMX and
    // becomes 0.
    const struct {
        uint8_t in, out;
    } validate[] = {{0x0C, 0x00}, {0x21, 0x21}, {0x60, 0x00}, {0x0F, 0x0F}, {0x7F, 0x7F},
                    {0x04, 0x00}, {0x1D, 0x01}, {0x63, 0x63}, {0x02, 0x00}};
    for (const auto& c : validate) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ValidateCPUFeatures(c.in), c.out);
    }
    EXPECT_EQ(GetCPUEnvironmentCode(0x0F), 0x0D00000F);
    // The code orders its bits differently from the flags: 0x20 comes out as 0x10 here, and 0x10
    // comes out as 0x40 below.
    EXPECT_EQ(GetCPUEnvironmentCode(0x2F), 0x0D00001F);
    EXPECT_EQ(GetCPUEnvironmentCode(0x7F), 0x0D00007F);
    EXPECT_EQ(GetCPUEnvironmentCode(0x10), 0x0D000040);
}

TEST(CPUFeaturesTest, SetCPUFeaturesMasksTheDetectedSet) {
    const uint8_t detected = DetectedCPUFlags();
    // The return value is the set that took effect, here the request cut down to what was
    // detected.
    EXPECT_EQ(SetCPUFeatures(0xFF), detected);
    EXPECT_EQ(ActiveCPUFlags(), detected);
    EXPECT_EQ(SetCPUFeatures(0x04), 0);  // SSE alone lacks its prerequisites
    EXPECT_EQ(SetCPUFeatures(0x0F), 0x0F);
    EXPECT_EQ(SetCPUFeatures(0x00), 0);
    EXPECT_EQ(ActiveCPUFlags(), 0);
    SetCPUFeatures(DefaultCPUFlags());
}

TEST(AlignedMemTest, BlocksAreAlignedAndIndependent) {
    // The size is rounded up to a multiple of 32 and 132 is added: 1 gives 32 + 132 = 164, and 33
    // gives 64 + 132 = 196.
    EXPECT_EQ(AlignedMemBlockSize(1), 164u);
    EXPECT_EQ(AlignedMemBlockSize(32), 164u);
    EXPECT_EQ(AlignedMemBlockSize(33), 196u);
    std::vector<void*> blocks;
    for (int32_t size : {1, 7, 31, 32, 33, 4096, 100000}) {
        void* p = nullptr;
        GetAlignedMem(p, size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        std::memset(p, 0xA5, static_cast<size_t>(size) + 96);  // the block has room past Size
        blocks.push_back(p);
    }
    // Freed only after all have been allocated and overwritten, so damage to a neighbouring block
    // has a chance to show.
    for (void* p : blocks) FreeAlignedMem(p);
    FreeAlignedMem(nullptr);
    int x = 0;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(RoundUp32(&x)) % 32, 0u);
}

TEST(FastCopyTest, MoveAndFillHandleOverlapAndEmptyCounts) {
    std::vector<uint8_t> buf(200);
    std::iota(buf.begin(), buf.end(), 0);
    std::vector<uint8_t> expect = buf;
    // Destination above the source.
    FastMove(buf.data() + 10, buf.data() + 18, 40);
    // FastMove takes the source first, the reverse of memmove. Bytes 10 to 49 go to 18 to 57, so a
    // plain ascending copy would overwrite source bytes before reading them.
    std::memmove(expect.data() + 18, expect.data() + 10, 40);
    EXPECT_EQ(buf, expect);
    // Destination below the source.
    FastMove(buf.data() + 60, buf.data() + 52, 100);
    std::memmove(expect.data() + 52, expect.data() + 60, 100);
    EXPECT_EQ(buf, expect);
    FastMove(buf.data(), buf.data() + 1, 0);
    // Zero and negative counts must do nothing; a negative one must not turn into a huge unsigned
    // length.
    FastMove(buf.data(), buf.data() + 1, -5);
    EXPECT_EQ(buf, expect);

    // The count comes before the value, unlike memset: 77 bytes from offset 3 end before offset
    // 80.
    FastFillChar(buf.data() + 3, 77, 0xEE);
    std::fill(expect.begin() + 3, expect.begin() + 80, 0xEE);
    EXPECT_EQ(buf, expect);
    FastFillChar(buf.data(), 0, 1);
    FastFillChar(buf.data(), -1, 1);
    EXPECT_EQ(buf, expect);
}

TEST(RoundingTest, RoundOffAndClipByte) {
    // Halves round away from zero, so -2.5 gives -3 and 2.5 gives 3, where rounding to even would
    // give -2 and 2.
    EXPECT_EQ(RoundOff(-2.5L), -3);
    EXPECT_EQ(RoundOff(2.5L), 3);
    EXPECT_EQ(RoundOff(2.4999L), 2);
    EXPECT_EQ(RoundOff(-0.4L), 0);
    EXPECT_EQ(ClipByte(300), 255);
    EXPECT_EQ(ClipByte(-1), 0);
    EXPECT_EQ(ClipByte(128), 128);
}

TEST(FPUStateTest, OutsideChangesAreUndone) {
    const unsigned mxcsrBefore = _mm_getcsr();
    uint16_t cwBefore = 0;
    asm volatile("fnstcw %0" : "=m"(cwBefore));
    {
        // The guard restores the state when the inner block ends, so the checks must stay outside
        // that block.
        TFPUStateGuard guard;
        // What a misbehaving library might do: round toward zero and unmask exceptions.
        _mm_setcsr((mxcsrBefore & ~0x6000u) | 0x6000u);
        // Both rounding control bits of the x87 control word set means truncation.
        const uint16_t truncating = static_cast<uint16_t>(cwBefore | 0x0C00);
        asm volatile("fldcw %0" ::"m"(truncating));
    }
    uint16_t cwAfter = 0;
    asm volatile("fnstcw %0" : "=m"(cwAfter));
    // The low six bits are sticky exception flags that ordinary arithmetic may raise, so they are
    // left out of the comparison.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mxcsrBefore & ~0x3Fu);
    EXPECT_EQ(cwAfter, cwBefore);
}

// Exit procedures are plain functions without arguments, so they record their order in globals.
int g_order[8];
int g_count = 0;
void ProcA() { g_order[g_count++] = 'A'; }
void ProcB() { g_order[g_count++] = 'B'; }
void ProcC() { g_order[g_count++] = 'C'; }

TEST(ExitProcsTest, RunNewestFirstAndOnce) {
    g_count = 0;
    AddExitProc(ProcA);
    AddExitProc(ProcB);
    AddExitProc(ProcC);
    // Running one procedure by name also takes it off the list, which is why the full run below
    // gives C, then A, and no second B.
    RunExitProc(ProcB);
    ASSERT_EQ(g_count, 1);
    EXPECT_EQ(g_order[0], 'B');
    RunExitProcs();
    ASSERT_EQ(g_count, 3);
    EXPECT_EQ(g_order[1], 'C');
    EXPECT_EQ(g_order[2], 'A');
    RunExitProcs();  // the list is empty now
    EXPECT_EQ(g_count, 3);
}

}  // namespace
