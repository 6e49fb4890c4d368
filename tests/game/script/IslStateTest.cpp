// The machine's state block: save and restore during a choice, a scenario whose script changed
// since the save, and blocks that cannot be restored.
#include "game/core/Stream.h"
#include "tests/game/script/ScenarioFixture.h"

namespace kivo::game::testing {
namespace {

// Two scripts in one text: the first fills registers, stack and a local and calls the second,
// which sets three locals and opens a choice. Only the second script's key varies, so two versions
// differ in nothing else. The inner locals are set in the order 3, 1, 2 on purpose, so that a
// saved order by id can be told from the order of writing.
std::string Scenario(const char* innerKey) {
    return std::string(
               "script 1 key 0x1111 entry 10\nSET r0, 1\nSET r1, -2\nSET r2, 3\nSET r3, 4\n"
               "PUSHI 7\nPUSHI 8\nSET $0x10000005, 55\nCALL 2\nCMD 0x99\n"
               "script 2 key ") +
           innerKey +
           " entry 20\nSET $0x10000003, 3\nSET $0x10000001, 1\nSET $0x10000002, 2\n"
           "CMD select\nCMD 0x77\nRET\n";
}

class IslStateTest : public ScenarioTest {
  protected:
    // Runs the scenario of folder sub up to its open choice and saves the machine.
    std::vector<uint8_t> SaveDuringChoice(const std::string& sub) {
        RecordingOwner owner;
        Load(owner, sub);
        // The checks in this helper are the non-fatal kind because the fatal ones can only be used
        // in functions returning void.
        EXPECT_EQ(owner.Start(1), 0u);
        EXPECT_EQ(owner.Step(), owner.result);
        EXPECT_EQ(owner.commands.back().id, islcode::kChoiceCommand);
        std::vector<uint8_t> block = {1, 2, 3};  // replaced
        EXPECT_EQ(owner.SaveState(block), 0u);
        return block;
    }
    // Compares a machine with the state Scenario leaves at its choice. A fatal check here ends
    // only this function, and the calling test goes on after it.
    static void ExpectRestored(const Isl_Analysis::Impl& m) {
        ASSERT_EQ(m.Frames().size(), 2u);
        EXPECT_EQ(m.Frames()[0].scriptNumber, 1u);
        // Seven instructions come before the CALL, at index 7, so the frame resumes at 8. The
        // inner frame has three SETs and the choice behind it and stands at 4.
        EXPECT_EQ(m.Frames()[0].index, 8u);  // after the CALL
        ASSERT_EQ(m.Frames()[0].locals.Size(), 1u);
        EXPECT_EQ(m.Frames()[0].locals.Find(0x10000005)->value, 55u);
        EXPECT_EQ(m.Frames()[1].scriptNumber, 2u);
        EXPECT_EQ(m.Frames()[1].index, 4u);  // after the choice
        const std::vector<IdEntry>& inner = m.Frames()[1].locals.Entries();
        ASSERT_EQ(inner.size(), 3u);
        // The entries come out ordered by id, so position 0 holds 0x10000001 with value 1 although
        // that local was written second.
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(inner[i].id, 0x10000001 + i);
            EXPECT_EQ(inner[i].value, i + 1);
        }
        EXPECT_EQ(m.Stack(), (std::vector<uint32_t>{7, 8}));
        const uint32_t regs[4] = {1, 0xFFFFFFFE, 3, 4};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m.Registers()[i], regs[i]);
        EXPECT_EQ(m.Flags(), islflag::kRunning | islflag::kWaiting);
    }
};

TEST_F(IslStateTest, RestoreDuringAChoiceGivesEverythingBack) {
    Assemble("s", {{"s", Scenario("0x2222")}});
    const std::vector<uint8_t> block = SaveDuringChoice("s");
    // F, 2 frames of 4 words + locals (1 and 3 pairs), D, 2 cells, 4 registers, flags.
    EXPECT_EQ(block.size(), 4u * (1 + 4 + 2 + 4 + 6 + 1 + 2 + 4 + 1));

    // This owner has not called Start; RestoreState by itself must build both frames from the
    // block.
    RecordingOwner owner;
    Load(owner, "s");
    ASSERT_EQ(owner.RestoreState(block), 0u);
    ExpectRestored(*owner.Machine());
    // Restoring reports only the innermost script, once, and not the caller beneath it.
    EXPECT_EQ(owner.changes, (std::vector<std::string>{"00000002 20 in"}));
    EXPECT_EQ(owner.Step(), islcode::kIdle);  // still waiting for the choice
    owner.SetChoice(0);
    EXPECT_EQ(provider_.values[islcode::kChoiceVariable], 1u);
    EXPECT_EQ(owner.Step(), owner.result);
    EXPECT_EQ(owner.commands.back().id, 0x77u);
    EXPECT_EQ(owner.Step(), owner.result);  // RET, then the caller's command
    EXPECT_EQ(owner.commands.back().id, 0x99u);

    // Saving the restored machine gives the same block.
    RecordingOwner again;
    Load(again, "s");
    ASSERT_EQ(again.RestoreState(block), 0u);
    std::vector<uint8_t> second;
    ASSERT_EQ(again.SaveState(second), 0u);
    // Byte equality also covers what ExpectRestored does not look at, such as the saved keys and
    // entry numbers.
    EXPECT_EQ(second, block);
}

TEST_F(IslStateTest, AChangedStringKeyRestoresThenWarns) {
    // Two folders with the same scenario, where script 2 has another key in the second one, stand
    // for scripts that changed after the save.
    Assemble("old", {{"s", Scenario("0x2222")}});
    Assemble("new", {{"s", Scenario("0x3333")}});
    const std::vector<uint8_t> block = SaveDuringChoice("old");
    RecordingOwner owner;
    Load(owner, "new");
    std::string text;
    try {
        // The exception here is a warning: it is thrown once the whole state is in place, so a
        // caller catching it can carry on with the machine.
        owner.RestoreState(block);
    } catch (const std::runtime_error& e) {
        text = e.what();
    }
    EXPECT_EQ(text,
              "\x83\x56\x83\x69\x83\x8a\x83\x49\x8d\x58\x90\x56\x82\xcc\x8c\x8b\x89\xca\x81\x41"
              "\x82\xb1\x82\xcc\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xcd\x90\xb3"
              "\x8f\xed\x82\xc9\x93\xae\x8d\xec\x82\xb5\x82\xc8\x82\xa2\x8b\xb0\x82\xea\x82\xaa"
              "\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42");
    EXPECT_EQ(text.size(), 70u);
    ExpectRestored(*owner.Machine());
    // The frame takes the key of the script as it is now, not the 0x2222 it was saved with.
    EXPECT_EQ(owner.Machine()->Frames()[1].stringKey, 0x3333u);
}

TEST_F(IslStateTest, BlocksThatCannotBeRestoredLeaveTheMachineIdle) {
    Assemble("s", {{"s", Scenario("0x2222")}});
    const std::vector<uint8_t> good = SaveDuringChoice("s");
    std::vector<uint8_t> missingScript = good;
    // Word 0 is the frame count, so byte 4 is the low byte of the first frame's script number,
    // turning 1 into 0x42.
    missingScript[4] = 0x42;  // the first frame's script number: 0x42 is not in the table
    std::vector<uint8_t> hugeLocals = good;
    // Word 4 closes the first frame's four words. With its bytes 0 and 3 replaced the count of 1
    // becomes 0x7F0000FF.
    hugeLocals[16] = 0xFF;  // the first frame's local count
    hugeLocals[19] = 0x7F;
    // The 30-byte cut falls in the second frame: count 4 bytes, first frame 16 and its one local 8
    // make 28. The bare frame count reads as 0x0FFFFFFF and must fail by running out of bytes.
    const struct {
        const char* name;
        std::vector<uint8_t> block;
        const char* what;
    } cases[] = {
        {"short by one byte", {good.begin(), good.end() - 1}, "too many read"},
        {"cut inside the frames", {good.begin(), good.begin() + 30}, "too many read"},
        {"a frame count beyond the block", {0xFF, 0xFF, 0xFF, 0x0F}, "too many read"},
        {"a local count beyond the block", hugeLocals, "too many read"},
        {"a script no longer there", missingScript,
         "Isl_Analysis::Impl::LoadScript - Failed on loading script. 00000000(0):00000042"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOwner owner;
        Load(owner, "s");
        // The machine is running beforehand, so the empty frames and cleared flags below prove
        // that a failed restore drops the old state too.
        ASSERT_EQ(owner.Start(1), 0u);
        std::string what;
        try {
            owner.RestoreState(c.block);
        } catch (const std::exception& e) {
            what = e.what();
        }
        EXPECT_EQ(what, c.what);
        EXPECT_TRUE(owner.Machine()->Frames().empty());
        EXPECT_TRUE(owner.Machine()->Stack().empty());
        EXPECT_EQ(owner.Machine()->Flags(), 0u);
        EXPECT_EQ(owner.Step(), islcode::kIdle);
        // No script change may be announced for a restore that did not succeed.
        EXPECT_TRUE(owner.changes.empty());
    }
}

TEST_F(IslStateTest, AnEmptyBlockOfFramesLeavesTheMachineIdle) {
    Assemble("s", {{"s", Scenario("0x2222")}});
    StreamWriter w;
    // The words follow the block's order: frame count, stack depth, the cell, then four registers
    // and the flags.
    w.PutU32(0).PutU32(1).PutU32(9);  // no frames, one cell
    for (int i = 0; i < 4; ++i) w.PutU32(i);
    w.PutU32(islflag::kRunning);
    RecordingOwner owner;
    Load(owner, "s");
    ASSERT_EQ(owner.RestoreState(w.Data()), 0u);
    EXPECT_TRUE(owner.changes.empty());
    // The block asks for a running machine, but without a frame there is nothing to run, so the
    // flag must not be taken over.
    EXPECT_EQ(owner.Machine()->Flags(), 0u);
    EXPECT_EQ(owner.Step(), islcode::kIdle);
}

}  // namespace
}  // namespace kivo::game::testing
