// Every generated colour routine against the plain reference of its arithmetic: for each code
// path (generic; paired with and without word extraction), random and extreme step lists in
// preview and full mode, random and extreme pixels, every width from 1 to 67 pixels; rows that
// end at a guard page (a read past the row faults) and rows between canaries (a write outside
// the row shows).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Library/base/CPUFeatures.h"
#include "Library/filter/ColorCorrectionMachine.h"
#include "Library/filter/x86/HsvConversionAvx2.h"
#include "tests/Library/filter/ColorTestUtil.h"
#include "tests/Library/filter/FilterTestUtil.h"

using filtertest::TGuardedRow;

namespace {

// Compiles lists of colour steps into row routines and compares their output, byte for byte, with
// ReferenceRow of the same machine. MachineFor fixes the code path, the tests fill and compile the
// machine, and CheckGroups runs each colour routine over many rows. One machine serves a whole
// test, so every list goes through Clear, AddStep, HasSteps and Compile in that order, with
// PreviewMode set first. The random generators have fixed seeds, so a failing list comes up again
// on the next run.
struct TPath {
    const char* name;
    uint8_t flags;
    bool wide;  // the generic routine's eight-pixel blocks
};
void PrintTo(const TPath& p, std::ostream* os) { *os << p.name; }

// The two paired entries differ only in kMMXExt, the flag that lets lists with CMYK steps take the
// paired path.
const TPath kPaths[] = {{"Generic", 0, false}, {"GenericWide", 0, true},
                        {"PairedExtract", cpu::kMMX | cpu::kMMXExt, false},
                        {"PairedSlots", cpu::kMMX, false}};

// A machine on the path, or null when this processor has no such path.
std::unique_ptr<TColorCorrectionMachine> MachineFor(const TPath& path) {
    // Only the wide path depends on the real processor.
    if (path.wide && !filter::x86::WideColorAvailable()) return nullptr;
    auto m = std::make_unique<TColorCorrectionMachine>();
    // The flags decide which path Compile takes, so they are set before any step is compiled.
    m->CPUFlags = path.flags;
    m->WideGeneric = path.wide;
    return m;
}

// 67 pixels are eight blocks of eight and three over, so widths from 1 up meet every possible
// remainder, several of them after full blocks.
constexpr int kMaxWidth = 67;
// 24 bytes are eight pixels of three bytes, so a routine that writes one whole block too far still
// lands in the canary.
constexpr size_t kColorCanary = 24;

void FillPixels(uint8_t* p, size_t n, int pattern, std::mt19937& rng) {
    std::uniform_int_distribution<int> d(0, 255);
    static const uint8_t kExtremes[] = {0, 1, 127, 128, 254, 255};
    for (size_t i = 0; i < n; ++i) {
        switch (pattern) {
            case 0: p[i] = uint8_t(d(rng)); break;
            case 1: p[i] = kExtremes[d(rng) % 6]; break;
            // Whole pixels alternate: bytes 0 to 2 are 0, bytes 3 to 5 are 255, and so on.
            case 2: p[i] = (i / 3) & 1 ? 255 : 0; break;  // black and white pixels
            // The first byte of each pixel is 255 and the other two are at most 15, which gives
            // strongly saturated colours.
            default: p[i] = uint8_t(i % 3 == 0 ? 255 : d(rng) & 0x0F); break;
        }
    }
}

// Checks every colour group of a compiled machine; returns false after the first mismatch.
bool CheckGroups(const TColorCorrectionMachine& m, std::mt19937& rng, const std::string& what) {
    // One guarded buffer serves all widths; Tail(n) moves the start of the row so that its last
    // byte still touches the guard page.
    TGuardedRow guarded(kMaxWidth * 3);
    for (size_t g = 0; g < m.CodeInfos().size(); ++g) {
        const auto& info = m.CodeInfos()[g];
        // Filter groups are passed over, but g keeps counting them because ReferenceRow takes the
        // same index.
        if (info.IsFilter) continue;
        // ASSERT cannot be used in a function that returns a value, so the check is followed by a
        // return of its own.
        EXPECT_NE(info.Entry, nullptr) << what << ": no code generated";
        if (!info.Entry) return false;
        for (int width = 1; width <= kMaxWidth; ++width) {
            const size_t n = size_t(width) * 3;
            for (int pattern = 0; pattern < 4; ++pattern) {
                std::vector<uint8_t> input(n);
                FillPixels(input.data(), n, pattern, rng);
                // Both the reference and the compiled routine work in place, so each run starts
                // from its own copy of the input.
                std::vector<uint8_t> want = input;
                m.ReferenceRow(g, want.data(), width);

                uint8_t* row = guarded.Tail(n);
                std::memcpy(row, input.data(), n);
                info.Entry(row, width);
                // The second run is needed because the guard page only shows accesses past the
                // end; here stray writes before the row show as well.
                std::vector<uint8_t> canaried(n + 2 * kColorCanary, 0xA5);
                std::memcpy(canaried.data() + kColorCanary, input.data(), n);
                info.Entry(canaried.data() + kColorCanary, width);

                bool ok = std::memcmp(row, want.data(), n) == 0 &&
                          std::memcmp(canaried.data() + kColorCanary, want.data(), n) == 0;
                for (size_t i = 0; i < kColorCanary; ++i)
                    ok = ok && canaried[i] == 0xA5 && canaried[kColorCanary + n + i] == 0xA5;
                if (!ok) {
                    // The search looks at the guarded row only. If that row is right and the other
                    // copy or its canaries are wrong, at reaches n and the message says canary.
                    size_t at = 0;
                    while (at < n && row[at] == want[at]) ++at;
                    ADD_FAILURE() << what << " group " << g << " width " << width << " pattern "
                                  << pattern << ": first difference at byte " << at
                                  << (at < n ? " got " + std::to_string(row[at]) + " want " +
                                                   std::to_string(want[at]) + " input " +
                                                   std::to_string(input[at])
                                             : std::string(" (canary)"));
                    return false;
                }
            }
        }
    }
    return true;
}

class CheckColorCode : public ::testing::TestWithParam<TPath> {};

TEST_P(CheckColorCode, RoutinesEqualTheReference) {
    const TPath path = GetParam();
    std::mt19937 rng(777 + path.flags + path.wide);
    std::uniform_int_distribution<int> lengthDist(1, 6);
    const auto owned = MachineFor(path);
    if (!owned) GTEST_SKIP() << "no AVX2 on this processor";
    TColorCorrectionMachine& machine = *owned;
    int lists = 0;
    for (int round = 0; round < 240; ++round) {
        // Four rounds cover the combinations: full and preview with random steps, then full and
        // preview with extreme ones.
        machine.PreviewMode = round & 1;
        machine.Clear();
        const bool extreme = round % 4 >= 2;
        const int length = lengthDist(rng);
        // The text collects each step as space/method, so a failure message names the list that
        // caused it.
        std::string what = std::string(path.name) + (machine.PreviewMode ? " preview" : " full") +
                           (extreme ? " extreme" : " random") + " list:";
        for (int i = 0; i < length; ++i) {
            const auto s = filtertest::RandomColorStep(rng, extreme);
            what += ' ';
            what += std::to_string(int(s.ColorSpace));
            what += '/';
            what += std::to_string(int(s.Method));
            machine.AddStep(s);
        }
        // AddStep may leave the machine with nothing to do, and such a list has no code to check.
        if (!machine.HasSteps()) continue;
        machine.Compile();
        ++lists;
        if (path.flags) {
            // The paired path is taken whenever the list allows it.
            bool fastList = true;
            // One HSV or clip step is enough to rule the paired path out for the whole list, and
            // so is a CMYK step without word extraction.
            for (const auto& s : machine.Steps())
                fastList = fastList && s.ColorSpace != VideoFilter_ColorCorrection_ColorSpace_HSV &&
                           s.Method != VideoFilter_ColorCorrection_Method_Low_Clip &&
                           s.Method != VideoFilter_ColorCorrection_Method_High_Clip &&
                           (s.ColorSpace != VideoFilter_ColorCorrection_ColorSpace_CMYK ||
                            (path.flags & cpu::kMMXExt));
            EXPECT_EQ(fastList, machine.FastCompile()) << what;
        }
        if (!CheckGroups(machine, rng, what)) break;
    }
    // Guards against a test that passes because most of the 240 lists were skipped as empty.
    EXPECT_GT(lists, 150);
}

// Every method and space once, alone, at both ends of its ranges.
TEST_P(CheckColorCode, EachMethodAtItsRangeEnds) {
    const TPath path = GetParam();
    std::mt19937 rng(99);
    const auto owned = MachineFor(path);
    if (!owned) GTEST_SKIP() << "no AVX2 on this processor";
    TColorCorrectionMachine& machine = *owned;
    for (int preview = 0; preview < 2; ++preview) {
        machine.PreviewMode = preview;
        for (int method = 0; method <= 13; ++method) {
            for (int space = 0; space <= 4; ++space) {
                for (int end = 0; end < 2; ++end) {
                    const auto m = TVideoFilter_ColorCorrection_Method(method);
                    auto s = filtertest::Step(TVideoFilter_ColorCorrection_ColorSpace(space), m);
                    // All five values are set to the same end of their ranges, whether or not the
                    // method uses them.
                    for (int i = 0; i < 5; ++i) {
                        int lo, hi;
                        filtertest::UserRange(m, i, lo, hi);
                        // Gamma values are centred on 1 instead of 0, and the third value of Easy
                        // is treated as one: a user value of 0 becomes 1.0 there and 0.0
                        // elsewhere.
                        const bool gamma = m == VideoFilter_ColorCorrection_Method_Gamma ||
                                           (m == VideoFilter_ColorCorrection_Method_Easy && i == 2);
                        s.Values[i] = (end ? hi : lo) / 255.0L + (gamma ? 1 : 0);
                    }
                    machine.Clear();
                    machine.AddStep(s);
                    // Combinations for which the machine keeps no step are passed over.
                    if (!machine.HasSteps()) continue;
                    machine.Compile();
                    ASSERT_TRUE(CheckGroups(machine, rng,
                                            std::string(path.name) + " method " + std::to_string(method) +
                                                " space " + std::to_string(space) + " end " +
                                                std::to_string(end) + " preview " + std::to_string(preview)));
                }
            }
        }
    }
}

// gtest accepts only letters, digits and underscores in these suffixes, so the names in kPaths
// must keep to them.
INSTANTIATE_TEST_SUITE_P(Paths, CheckColorCode, ::testing::ValuesIn(kPaths),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
