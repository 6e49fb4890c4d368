// The script machine's operands cost no allocation: a script looping through registers and frame
// locals without a command runs to the step's instruction limit with only the error's own
// allocations, so that a looping script fails fast (the program's operator new is replaced here
// to count, which is why this file is a program of its own).
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/game/script/ScenarioFixture.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kivo::game::testing {
namespace {

class IslOperandAllocationTest : public ScenarioTest {};

TEST_F(IslOperandAllocationTest, ALoopWithoutACommandAllocatesOnlyForItsError) {
    Assemble("loops", {{"loops", "script 1 key 0 entry 1\n"
                                 "SET $0x10000001, 0\n"
                                 "loop:\n"
                                 "INC $0x10000001\n"
                                 "ADD r0, $0x10000001\n"
                                 "MOV r2, r0\n"
                                 "JNZ r1, out\n"
                                 "JMP loop\n"
                                 "out:\n"
                                 "CMD 5\n"}});
    RecordingOwner owner;
    Load(owner, "loops");
    ASSERT_EQ(owner.Start(1), 0u);
    const long before = g_allocations.load();
    std::string error;
    try {
        owner.Step();
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    const long during = g_allocations.load() - before;
    EXPECT_NE(error.find("No command reached"), std::string::npos) << error;
    EXPECT_TRUE(owner.commands.empty());
    // The loop ran to the limit: its local counts one per pass of five instructions.
    const IdEntry* local = owner.Machine()->Frames()[0].locals.Find(0x10000001);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->value, (kStepInstructionLimit - 1) / 5 + 1);
    // The error's text and exception take a few; one per operand would be hundreds of thousands.
    EXPECT_LT(during, 16) << during << " allocations for " << kStepInstructionLimit
                          << " instructions";
}

}  // namespace
}  // namespace kivo::game::testing
