// The script machine on scenarios written by the script assembler: every opcode's effect on the
// registers, the jumps, variables of every kind, the machine errors and their texts, commands
// and their parameter lists, calls, returns, the end of a script and the choice wait.
#include <climits>
#include <cstring>

#include "engine/base/archive/FileNameHash.h"
#include "tests/game/script/ScenarioFixture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kStop = 0x99;  // the command every case ends with

// Builds one complete script whose number is also its entry, so case 3 becomes script 0x00000003
// with entry 3. The closing CMD 0x99 gives Step a command to stop at; a body without one would run
// on to the end of the script, which throws. The literal must stay equal to kStop. The head takes
// at most 50 characters, so the buffer holds it for any number.
std::string ScriptText(uint32_t number, const std::string& body) {
    char head[96];
    std::snprintf(head, sizeof head, "script 0x%08x key 0x5a17c3e1 entry %u\n", number, number);
    return head + body + "\nCMD 0x99\n";
}

// The cases share one pattern: Assemble writes a folder of scripts, Load gives a RecordingOwner a
// machine over it, Start selects a script by number, and Step runs until a command, an error or
// the end. The owner records the commands and script changes, while external variables land in the
// fixture's provider_, which all owners of one test share.
class IslAnalysisTest : public ScenarioTest {};

TEST_F(IslAnalysisTest, EveryOpcodeGivesTheExpectedRegisters) {
    const int32_t kMin = INT32_MIN;
    // Each row lists the four registers after the body has run, counting on registers that start
    // at 0. Instructions see the results of earlier ones: in the ADD row r0 becomes 5 + 7 = 12,
    // then r1 becomes 7 - 12 = -5, and the untouched r2 and r3 go from 0 to -3 and -4. Wrapping is
    // modulo 2^32, so 0x10000 squared gives 0.
    const struct {
        const char* name;
        const char* body;
        int32_t r[4];
    } cases[] = {
        {"MOV", "SET r1, 9\nMOV r0, r1", {9, 9, 0, 0}},
        {"SET negative", "SET r3, -5", {0, 0, 0, -5}},
        {"PUSH PUSHI POP order", "PUSHI 4\nSET r1, 6\nPUSH r1\nPOP r0\nPOP r2", {6, 6, 4, 0}},
        {"INC DEC wrap", "SET r0, 0x7fffffff\nINC r0\nDEC r1", {kMin, -1, 0, 0}},
        {"ADD SUB ADDI SUBI",
         "SET r0, 5\nSET r1, 7\nADD r0, r1\nSUB r1, r0\nADDI r2, -3\nSUBI r3, 4",
         {12, -5, -3, -4}},
        {"MUL MULI wrap", "SET r0, 0x10000\nMUL r0, r0\nSET r1, -3\nMULI r1, 7", {0, -21, 0, 0}},
        {"DIVI truncates toward zero",
         "SET r0, 7\nDIVI r0, 2\nSET r1, -7\nDIVI r1, 2",
         {3, -3, 0, 0}},
        {"DIV signed", "SET r0, 9\nSET r1, -2\nDIV r0, r1", {-4, -2, 0, 0}},
        {"INT_MIN / -1",
         "SET r0, 0x80000000\nDIVI r0, -1\nSET r1, 0x80000000\nSET r2, -1\nDIV r1, r2",
         {kMin, kMin, -1, 0}},
        {"NOT", "SET r1, 5\nNOT r0\nNOT r1", {1, 0, 0, 0}},
        // Register 4 does not exist: evaluating it would raise the Variable error.
        {"AND skips its second operand",
         "AND r0, $4\nSET r1, 2\nSET r2, 3\nAND r1, r2\nANDI r2, 0",
         {0, 1, 0, 0}},
        {"OR skips its second operand", "SET r0, 3\nOR r0, $4\nOR r1, r2\nORI r2, 9", {1, 0, 1, 0}},
        {"EQ NE EQI",
         "SET r0, 4\nSET r1, 4\nEQ r0, r1\nSET r2, 4\nNE r2, r1\nEQI r3, 0",
         {1, 4, 0, 1}},
        {"NEI", "NEI r0, 1\nSET r1, 1\nNEI r1, 1", {1, 0, 0, 0}},
        {"GT GTI signed", "SET r0, -1\nGTI r0, 0\nSET r1, 1\nSET r2, -1\nGT r1, r2", {0, 1, -1, 0}},
        {"GE GEI LEI",
         "SET r0, 3\nGEI r0, 3\nSET r1, 3\nLEI r1, 2\nSET r2, 2\nSET r3, 3\nGE r2, r3",
         {1, 0, 0, 3}},
        {"LT LTI LE",
         "SET r0, -5\nLTI r0, -4\nSET r1, 2\nSET r2, 2\nLT r1, r2\nSET r3, 2\nLE r3, r2",
         {1, 0, 2, 1}},
        {"frame locals",
         "SET $0x10000001, 5\nMOV r0, $0x10000001\nMOV r1, $0x10000002",
         {5, 0, 0, 0}},
        {"external through the provider", "SET $0x20000010, 3\nMOV r0, $0x20000010", {3, 0, 0, 0}},
        {"unserved external reads 0",
         "SET $0x3FFFFFFF, 8\nSET r0, 1\nMOV r0, $0x3FFFFFFF",
         {0, 0, 0, 0}},
        {"unknown opcode is skipped", "OP 0x777, 1, 2\nSET r0, 1", {1, 0, 0, 0}},
    };
    std::string source;
    uint32_t number = 1;
    for (const auto& c : cases) source += ScriptText(number++, c.body);
    Assemble("ops", {{"ops", source}});
    // Restarting at 1 makes this loop meet the scripts in the order in which they were numbered
    // above; both loops must walk the table in the same direction.
    number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner per row keeps register values of one case from reaching the next.
        RecordingOwner owner;
        Load(owner, "ops");
        ASSERT_EQ(owner.Start(number++), 0u);
        // On reaching a command Step passes back owner.result, which tells this outcome apart from
        // kIdle.
        EXPECT_EQ(owner.Step(), owner.result);
        ASSERT_EQ(owner.commands.size(), 1u);
        EXPECT_EQ(owner.commands[0].id, kStop);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(static_cast<int32_t>(owner.Machine()->Registers()[i]), c.r[i]) << "r" << i;
        // The push row pops as much as it pushes: 4 then 6 go on, 6 comes off into r0 and 4 into
        // r2. The other rows must not touch the stack at all.
        EXPECT_TRUE(owner.Machine()->Stack().empty());
    }
    // Shows that the external variable was written through to the provider, and not merely
    // remembered by the machine that read it back. The value outlives the owner of that row.
    EXPECT_EQ(provider_.values[0x20000010], 3u);
}

TEST_F(IslAnalysisTest, JumpsAreTakenByTheirConditions) {
    // The rows run with r2 = 5, r3 = -1 and r0 still 0, which is why JZ r0 jumps and JNZ r0 does
    // not. The negative r3 separates signed from unsigned comparison: read as unsigned it would be
    // the larger of the two and JLT r3, r2 would not jump.
    const struct {
        const char* jump;
        bool taken;
    } cases[] = {
        {"JMP skip", true},          {"JZ r2, skip", false},      {"JZ r0, skip", true},
        {"JNZ r2, skip", true},      {"JNZ r0, skip", false},     {"JEQ r2, r3, skip", false},
        {"JEQI r2, 5, skip", true},  {"JNE r2, r3, skip", true},  {"JNEI r2, 5, skip", false},
        {"JGT r2, r3, skip", true},  {"JGTI r3, 0, skip", false},  // -1 > 0 is false, signed
        {"JGE r2, r2, skip", true},  {"JGEI r3, 0, skip", false}, {"JLT r3, r2, skip", true},
        {"JLTI r2, 5, skip", false}, {"JLE r2, r3, skip", false}, {"JLEI r3, -1, skip", true},
    };
    std::string source;
    uint32_t number = 1;
    // The SET of r0 stands between the jump and its label, so it runs when the jump falls through.
    // The SET of r1 stands behind the label and runs on both paths.
    for (const auto& c : cases)
        source += ScriptText(number++, std::string("SET r2, 5\nSET r3, -1\n") + c.jump +
                                           "\nSET r0, 1\nskip:\nSET r1, 1");
    Assemble("jumps", {{"jumps", source}});
    number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jump);
        RecordingOwner owner;
        Load(owner, "jumps");
        ASSERT_EQ(owner.Start(number++), 0u);
        EXPECT_EQ(owner.Step(), owner.result);
        // For JLEI r3, -1 the test -1 <= -1 holds, the SET is passed over and r0 stays 0. For JGT
        // r2, r3 the same happens because 5 > -1, while JLE r2, r3 falls through and leaves 1.
        EXPECT_EQ(owner.Machine()->Registers()[0], c.taken ? 0u : 1u);
        // A jump that landed beyond its label would leave r1 at 0.
        EXPECT_EQ(owner.Machine()->Registers()[1], 1u);
    }
}

TEST_F(IslAnalysisTest, MachineErrorsCarryTheirTextsAndLeaveTheState) {
    // The texts end in script number, instruction index and a value, as in 00000069(1):00000004
    // for SET $4. The index has already moved past the failing instruction, so the first one
    // reports 1 and a DIV after one SET reports 2. The endless loop reports 0 because its JMP has
    // just set the index back to the label.
    const struct {
        const char* name;
        uint32_t number;
        const char* body;
        const char* text;
    } cases[] = {
        {"POP on an empty stack", 0x65, "POP r0",
         "Isl_Analysis::Impl::POP - Stack is empty. 00000065(1):00000005"},
        {"DIV by a zero variable", 0x66, "SET r0, 1\nDIV r0, r1",
         "Isl_Analysis::Impl::DIV - 0\x82\xc5\x8f\x9c\x8e\x5a\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82"
         "\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\r\n 00000066(2):00000001"},
        {"DIVI by 0", 0x67, "DIVI r0, 0",
         "Isl_Analysis::Impl::DIV - 0\x82\xc5\x8f\x9c\x8e\x5a\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82"
         "\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\r\n 00000067(1):00000000"},
        {"CMD with an unknown tag", 0x68, "SET r0, 2\nCMD 0x5, 1, raw(0x1234)",
         "Isl_Analysis::Impl::CMD - Invalid param type. 00000068(2):00001234"},
        {"register above 3", 0x69, "SET $4, 1",
         "Isl_Analysis::Impl::Variable - Invalid data type. 00000069(1):00000004"},
        {"CALL of a missing script", 0x6a, "CALL 0x999",
         "Isl_Analysis::Impl::LoadScript - Failed on loading script. 0000006a(1):00000999"},
        {"JUMPSCRIPT to a missing script", 0x6b, "SET $0x10000001, 4\nJUMPSCRIPT 0x999",
         "Isl_Analysis::Impl::LoadScript - Failed on loading script. 0000006b(2):00000999"},
        {"a loop without a command", 0x6c, "loop:\nJMP loop",
         "Isl_Analysis::Impl::Step - No command reached. 0000006c(0):00020000"},
    };
    std::string source;
    // These scripts carry explicit numbers because the expected texts contain them; changing a
    // number means changing its text too.
    for (const auto& c : cases) source += ScriptText(c.number, c.body);
    Assemble("errors", {{"errors", source}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOwner owner;
        Load(owner, "errors");
        ASSERT_EQ(owner.Start(c.number), 0u);
        EXPECT_EQ(ErrorOf([&] { owner.Step(); }), c.text);
        // The CMD 0x99 that ScriptText appends must not be reached, and the CMD with a bad tag
        // must not be delivered with half a parameter list.
        EXPECT_TRUE(owner.commands.empty());
        // No frame is pushed or lost by a failing instruction; locals stay.
        ASSERT_EQ(owner.Machine()->Frames().size(), 1u);
        EXPECT_EQ(owner.Machine()->Frames()[0].scriptNumber, c.number);
        // A successful JUMPSCRIPT empties the locals, so the target has to be loaded before they
        // are cleared. Here the load fails, and the 4 written just before must still be in the
        // frame.
        if (c.number == 0x6b) {
            const IdEntry* local = owner.Machine()->Frames()[0].locals.Find(0x10000001);
            ASSERT_NE(local, nullptr);
            EXPECT_EQ(local->value, 4u);
        }
        // A script that cannot be loaded stops the machine, whereas the other errors leave it
        // marked as running.
        const bool loadFailed = c.number == 0x6a || c.number == 0x6b;
        EXPECT_EQ(owner.Machine()->Flags() & islflag::kRunning, loadFailed ? 0u : 1u);
    }
}

TEST_F(IslAnalysisTest, OperandsRunningPastTheFileRaiseTheCmdError) {
    // SET without its operands is the file's last entry: its operands would be the offset table.
    Assemble("short", {{"short", "script 1 key 0 entry 0\nSET r0, 1\nOP 0x2"}});
    RecordingOwner owner;
    Load(owner, "short");
    ASSERT_EQ(owner.Start(1), 0u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The number after the colon is left out of the comparison since it comes from whatever
    // bytes lie where the operands should be.
    EXPECT_EQ(ErrorOf([&] { owner.Step(); })
                  .rfind("Isl_Analysis::Impl::CMD - Invalid param type. "
                         "00000001(2):",
                         0),
              0u);
    // The complete SET before the cut one has taken effect, and the error does not undo it.
    EXPECT_EQ(owner.Machine()->Registers()[0], 1u);
}

TEST_F(IslAnalysisTest, EndlessCallsStopAtTheFrameLimit) {
    // The script calls itself as its first instruction, so each call adds a frame and no RET ever
    // removes one. The frame limit has to be met before the step's instruction limit, or the text
    // would be that of the endless loop.
    Assemble("deep", {{"deep", "script 0x6d key 0 entry 0\nCALL 0x6d"}});
    RecordingOwner owner;
    Load(owner, "deep");
    ASSERT_EQ(owner.Start(0x6d), 0u);
    EXPECT_EQ(ErrorOf([&] { owner.Step(); }),
              "Isl_Analysis::Impl::CALL - Too many frames. 0000006d(1):0000006d");
    // The refused call must not have pushed its frame: the count stands exactly at the limit, not
    // one above it.
    EXPECT_EQ(owner.Machine()->Frames().size(), kMaxFrames);
}

TEST_F(IslAnalysisTest, CommandGetsEveryParameterKind) {
    // "テキスト" in code page 932 and "ワイド" as UTF-16.
    Assemble("cmd", {{"cmd",
                      "script 0xA40C6DF7 key 0xdeadbeef entry 3\nSET r1, 41\n"
                      "CMD show, 12, -1.5, \"\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\", "
                      "w\"\xe3\x83\xaf\xe3\x82\xa4\xe3\x83\x89\", &r1, \"abc\", \"\", w\"\"\n"
                      "CMD 0x1234abcd"}});
    RecordingOwner owner;
    Load(owner, "cmd");
    ASSERT_EQ(owner.Start(0xA40C6DF7), 0u);
    EXPECT_EQ(owner.Step(), owner.result);
    ASSERT_EQ(owner.commands.size(), 1u);
    // This refers into owner.commands, so all uses of it and of the values it holds come before
    // the second Step, which adds another entry.
    const SeenCommand& c = owner.commands[0];
    // The assembler turned the bare name into an id, and it must be the one the game computes for
    // the same name.
    EXPECT_EQ(c.id, MakeStrID("show"));
    ASSERT_EQ(c.params.size(), 8u);
    // Same order as in the CMD line above: 12, -1.5, the two Japanese texts, &r1, "abc" and the
    // two empty strings. The casts further down rely on these tags.
    const uint32_t types[] = {scripttag::kInt,        scripttag::kFloat,     scripttag::kString,
                              scripttag::kWideString, scripttag::kVarRef,    scripttag::kString,
                              scripttag::kString,     scripttag::kWideString};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(c.params[i]->Type(), types[i]) << i;
    EXPECT_EQ(ValueToInt(c.params[0].get()), 12);
    EXPECT_EQ(static_cast<ScriptFloatValue*>(c.params[1].get())->value, -1.5f);
    // A float is not converted when an integer is wanted: -1.5 gives 0, not -1. A string gives 0
    // as well.
    EXPECT_EQ(ValueToInt(c.params[1].get()), 0);
    // The twelve UTF-8 bytes of the source arrive as eight, two for each of the four characters.
    EXPECT_EQ(static_cast<ScriptStringValue*>(c.params[2].get())->text,
              "\x83\x65\x83\x4c\x83\x58\x83\x67");
    EXPECT_EQ(ValueToInt(c.params[2].get()), 0);
    EXPECT_EQ(static_cast<ScriptWideStringValue*>(c.params[3].get())->text, u"\u30ef\u30a4\u30c9");
    auto* ref = static_cast<ScriptVarRefValue*>(c.params[4].get());
    // Unlike the other non-integer kinds a reference is followed: r1 was set to 41 before the
    // command.
    EXPECT_EQ(ValueToInt(ref), 41);
    ref->Set(77);  // a reference writes the script's variable
    EXPECT_EQ(owner.Machine()->Registers()[1], 77u);
    EXPECT_EQ(static_cast<ScriptStringValue*>(c.params[5].get())->text, "abc");
    // An empty string still takes its place in the list and keeps its tag, so the parameters after
    // it do not shift.
    EXPECT_EQ(static_cast<ScriptStringValue*>(c.params[6].get())->text, "");
    EXPECT_EQ(static_cast<ScriptWideStringValue*>(c.params[7].get())->text, u"");
    EXPECT_EQ(owner.Step(), owner.result);
    // An id written as a number is used as it stands, without hashing, and a command without
    // parameters gives an empty list.
    EXPECT_EQ(owner.commands.back().id, 0x1234abcdu);
    EXPECT_TRUE(owner.commands.back().params.empty());
}

TEST_F(IslAnalysisTest, CommandIdsOfJapaneseNamesMatchTheGamesHash) {
    // The name "選択" hashed over its code page 932 bytes by both implementations.
    Assemble("jp", {{"jp", "script 1 key 0 entry 0\nCMD \xe9\x81\xb8\xe6\x8a\x9e"}});
    RecordingOwner owner;
    Load(owner, "jp");
    ASSERT_EQ(owner.Start(1), 0u);
    owner.Step();
    ASSERT_EQ(owner.commands.size(), 1u);
    // The source holds the name as six UTF-8 bytes, while the id is taken over these four. An
    // assembler that hashed the source bytes directly would produce an id the game does not know.
    EXPECT_EQ(owner.commands[0].id, MakeStrID("\x91\x49\x91\xf0"));
}

TEST_F(IslAnalysisTest, CallAndReturnKeepTheCallersLocals) {
    // Both scripts use the same local number. The callee writes 9 to its own copy and shows it in
    // r1; the caller then reads its 7 back into r0. Shared locals would leave 9 in both registers.
    Assemble("call", {{"main",
                       "script 1 key 0x11 entry 100\nSET $0x10000001, 7\nCALL 2\n"
                       "MOV r0, $0x10000001\nCMD 0x99\nRET"},
                      {"sub",
                       "script 2 key 0x22 entry 200\nSET $0x10000001, 9\n"
                       "MOV r1, $0x10000001\nRET"}});
    RecordingOwner owner;
    Load(owner, "call");
    ASSERT_EQ(owner.Start(1), 0u);
    EXPECT_TRUE(owner.changes.empty());  // Start does not notify
    EXPECT_EQ(owner.Step(), owner.result);
    EXPECT_EQ(owner.Machine()->Registers()[0], 7u);
    EXPECT_EQ(owner.Machine()->Registers()[1], 9u);
    // An entry holds the script number in hex, the entry number and the direction. The CALL
    // reports script 2 being entered, and its RET reports script 1 being returned to, with the
    // caller's entry 100.
    EXPECT_EQ(owner.changes, (std::vector<std::string>{"00000002 200 in", "00000001 100 ret"}));
    // The outermost return ends the scenario; afterwards the machine is idle.
    EXPECT_THROW(owner.Step(), Isl_Analysis::end_of_script);
    // Ending the scenario clears the running flag, which is why the next Step gives kIdle instead
    // of throwing a second time.
    EXPECT_EQ(owner.Machine()->Flags(), 0u);
    EXPECT_EQ(owner.Step(), islcode::kIdle);
}

TEST_F(IslAnalysisTest, JumpScriptEmptiesTheLocalsAndNotifies) {
    // Script 2 reads the local that script 1 set to 7. It finds 0 because the jump replaces the
    // content of the current frame, whereas a CALL would have added a frame of its own.
    Assemble("js", {{"a", "script 1 key 0x11 entry 5\nSET $0x10000001, 7\nJUMPSCRIPT 2"},
                    {"b", "script 2 key 0x22 entry 6\nMOV r0, $0x10000001\nCMD 0x99"}});
    RecordingOwner owner;
    Load(owner, "js");
    ASSERT_EQ(owner.Start(1), 0u);
    EXPECT_EQ(owner.Step(), owner.result);
    EXPECT_EQ(owner.Machine()->Registers()[0], 0u);
    ASSERT_EQ(owner.Machine()->Frames().size(), 1u);
    // The frame now carries the key of script 2, not the 0x11 of the script it was started with.
    EXPECT_EQ(owner.Machine()->Frames()[0].stringKey, 0x22u);
    EXPECT_EQ(owner.changes, (std::vector<std::string>{"00000002 6 in"}));
}

TEST_F(IslAnalysisTest, TheEndOfAScriptEndsTheScenario) {
    // These bodies bypass ScriptText, whose closing command would keep the end from being reached.
    // In the second row the instructions have the indices 0 and 1, so the target 2 lies just
    // behind the last one and counts as the end, not as a bad jump.
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"running off the file's table", "SET r0, 1"},
        {"a jump to the instruction count", "JMP 2\nSET r0, 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Assemble("end", {{"end", std::string("script 1 key 0 entry 0\n") + c.body}});
        RecordingOwner owner;
        Load(owner, "end");
        ASSERT_EQ(owner.Start(1), 0u);
        EXPECT_THROW(owner.Step(), Isl_Analysis::end_of_script);
        // The first letter tells the rows apart: the one starting with SET has run it and shows 1,
        // the one starting with JMP has passed over it and shows 0.
        EXPECT_EQ(owner.Machine()->Registers()[0], c.body[0] == 'S' ? 1u : 0u);
        EXPECT_EQ(owner.Step(), islcode::kIdle);
    }
}

TEST_F(IslAnalysisTest, AChoiceWaitsUntilItIsAnswered) {
    Assemble("sel", {{"sel", "script 1 key 0 entry 0\nCMD select, \"a\", \"b\"\nCMD 0x99"}});
    RecordingOwner owner;
    Load(owner, "sel");
    ASSERT_EQ(owner.Start(1), 0u);
    owner.SetChoice(4);  // nothing open: nothing changes
    // Counting the key is needed here, since reading it with the index operator would create the
    // entry.
    EXPECT_EQ(provider_.values.count(islcode::kChoiceVariable), 0u);
    EXPECT_EQ(owner.Step(), owner.result);
    EXPECT_EQ(owner.commands.back().id, islcode::kChoiceCommand);
    // The machine goes on counting as running while it waits; the second flag alone is what holds
    // Step back.
    EXPECT_EQ(owner.Machine()->Flags(), islflag::kRunning | islflag::kWaiting);
    EXPECT_EQ(owner.Step(), islcode::kIdle);
    // The idle Step neither repeated the choice nor went on to the next command.
    EXPECT_EQ(owner.commands.size(), 1u);
    owner.SetChoice(1);
    // Answers count from 0 but the variable stores them plus one, so answer 1 is stored as 2.
    EXPECT_EQ(provider_.values[islcode::kChoiceVariable], 2u);
    EXPECT_EQ(owner.Step(), owner.result);
    EXPECT_EQ(owner.commands.back().id, kStop);
}

// Covers an owner on which Load was not called. Each call has to return its refusal, not reach for
// a machine that does not exist, and a failed Load must not leave a half-made machine behind.
TEST_F(IslAnalysisTest, WithoutAMachineEverythingIsRefused) {
    RecordingOwner owner;
    std::vector<uint8_t> block;
    EXPECT_EQ(owner.Start(1), islcode::kIdle);
    EXPECT_EQ(owner.Step(), islcode::kIdle);
    EXPECT_EQ(owner.GetVariable(0), nullptr);
    EXPECT_EQ(owner.SaveState(block), islcode::kIdle);
    EXPECT_EQ(owner.RestoreState(block), islcode::kIdle);
    EXPECT_EQ(owner.Load(&provider_, (dir_ / "none").string(), "scenario.tbl"), islcode::kFailed);
    EXPECT_EQ(owner.Machine(), nullptr);
}

TEST_F(IslAnalysisTest, VariablesOfEveryKind) {
    Assemble("var", {{"var", "script 1 key 0 entry 0\nCMD 0x99"}});
    RecordingOwner owner;
    Load(owner, "var");
    // Loading alone starts nothing; Start has to pick a script first.
    EXPECT_EQ(owner.Step(), islcode::kIdle);  // idle: nothing runs
    ASSERT_EQ(owner.Start(1), 0u);
    // The caller owns the object that GetVariable returns, hence the smart pointers throughout.
    std::unique_ptr<ScriptVariable> reg(owner.GetVariable(3));
    reg->Set(12);
    EXPECT_EQ(owner.Machine()->Registers()[3], 12u);
    std::unique_ptr<ScriptVariable> local(owner.GetVariable(0x10000abc));
    EXPECT_EQ(local->Get(), 0u);  // never written: reads 0 and is now present
    EXPECT_NE(owner.Machine()->Frames()[0].locals.Find(0x10000abc), nullptr);
    // A clone refers to the same variable and does not carry a value of its own, so the 5 written
    // through it shows up in the original.
    std::unique_ptr<ScriptVariable> copy(local->Clone());
    copy->Set(5);
    EXPECT_EQ(local->Get(), 5u);
    // Both number ranges go to the provider under their full word, so the two variables do not
    // collide although their low bytes are equal.
    for (uint32_t word : {0x20000001u, 0x30000001u}) {
        std::unique_ptr<ScriptVariable> external(owner.GetVariable(word));
        external->Set(word & 0xFF);
        EXPECT_EQ(provider_.values[word], word & 0xFF);
    }
    // Writing a variable the provider does not serve is no error; the value is dropped and reading
    // gives 0.
    std::unique_ptr<ScriptVariable> unserved(owner.GetVariable(MapProvider::kUnserved));
    unserved->Set(3);
    EXPECT_EQ(unserved->Get(), 0u);
    // Registers end at 3, so this throws before there is an object. The delete would release one
    // if the call did return.
    EXPECT_THROW(delete owner.GetVariable(4), std::runtime_error);
}

}  // namespace
}  // namespace kivo::game::testing
