// The scenario's index table and script files: look-up, the file cache, folders, base-36
// offsets and the checks that refuse broken files.
#include "game/script/ScriptLoader.h"
#include "tests/game/script/ScenarioFixture.h"

namespace kivo::game::testing {
namespace {

// These tests follow a scenario from its text to a startable script. They cover the base-36
// numbers of the OFFSET section, ScriptLoader over assembled folders, broken script files written
// word by word, and sources the assembler must refuse. WriteRaw writes into the raw folder, which
// a test has to create first. Broken files are tried through an owner's Load and Start, since the
// table loads even when a script file behind it is bad.
class ScriptLoaderTest : public ScenarioTest {
  protected:
    void WriteRaw(const std::string& name, const std::vector<uint32_t>& words) {
        std::ofstream f(dir_ / "raw" / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(words.data()),
                static_cast<std::streamsize>(words.size() * 4));
    }
};

TEST_F(ScriptLoaderTest, Base36Offsets) {
    // Digits go 0-9 then a-z in either case: 1a is 1 * 36 + 10 = 46 and zz is 35 * 36 + 35 = 1295.
    // 1z141z3 is the largest 32-bit value, so one more must be refused and not wrap to 0.
    const struct {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", true, 0},
        {"1a", true, 46},
        {"1A", true, 46},
        {"zz", true, 1295},
        {"", false, 0},
        {"1-", false, 0},
        {"1z141z3", true, 0xFFFFFFFF},
        {"1z141z4", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t v = 0;
        EXPECT_EQ(ParseBase36(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST_F(ScriptLoaderTest, ScriptsSharingAFileLoadItOnce) {
    Assemble("s", {{"both",
                    "script 1 key 0x10 entry 1\nCMD 1\nCMD 2\n"
                    "script 0xA40C6DF7 key 0x20 entry 2\nCMD 3"}});
    // The folder may come without a separator, with a slash or with a backslash, and all three
    // must find the same files.
    for (const std::string& folder :
         {(dir_ / "s").string(), (dir_ / "s").string() + "/", (dir_ / "s").string() + "\\"}) {
        SCOPED_TRACE(folder);
        ScriptLoader loader;
        ASSERT_TRUE(loader.Open(folder, "scenario.tbl"));
        ScriptLocation a, b;
        ASSERT_TRUE(loader.GetScript(1, a));
        ASSERT_TRUE(loader.GetScript(0xA40C6DF7, b));
        EXPECT_EQ(loader.CachedFiles(), 1u);
        EXPECT_EQ(a.codeBase, b.codeBase);
        // Entries: prologue, 2 commands, prologue, 1 command.
        EXPECT_EQ(a.count, 4u);
        // The file has five entries and the scripts start at 1 and 4, so the counts are 5 - 1 = 4
        // and 5 - 4 = 1. A count runs to the end of the file's table, past the start of the next
        // script.
        EXPECT_EQ(b.count, 1u);
        EXPECT_EQ(b.table, a.table + 3);
        ScriptLocation none;
        EXPECT_FALSE(loader.GetScript(7, none));
        // A failed look-up leaves the caller's location as it was.
        EXPECT_EQ(none.codeBase, nullptr);
    }
}

TEST_F(ScriptLoaderTest, OneSeparatorBetweenFolderAndTable) {
    const struct {
        const char* folder;
        const char* stored;
    } cases[] = {
        {"dat\\scenario", "dat\\scenario\\"},
        {"dat\\scenario\\", "dat\\scenario\\"},
        {"dat/scenario/", "dat/scenario/"},
        {"dat\\zudat000.pak+", "dat\\zudat000.pak+"},  // archive members follow the '+'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ScriptLoader loader;
        // The table does not exist, so Open fails, but the folder is stored before that and can
        // still be checked. A backslash is added only where the name does not already end in a
        // separator or '+'.
        EXPECT_FALSE(loader.Open(c.folder, "missing.tbl"));
        EXPECT_EQ(loader.Folder(), c.stored);
    }
}

TEST_F(ScriptLoaderTest, BrokenFilesAreNotLoadable) {
    std::filesystem::create_directories(dir_ / "raw");
    // A good file: prologue {key, entry}, one RET; offsets 0 and 8; N = 2.
    const struct {
        const char* name;
        // Code first, then one byte offset per entry, then the number of entries N. The good file
        // has 12 bytes of code, so an offset of 12 already points into the table, and 9 is not on
        // a word boundary.
        std::vector<uint32_t> words;
        // The script's first entry, as an index into the offset table: "1" picks byte offset 8,
        // the RET. The prologue lies just before that entry, so "0" leaves no room for it.
        const char* offset;
        bool ok;
    } cases[] = {
        {"good", {0x11, 0x22, 0x401, 0, 8, 2}, "1", true},
        {"offset at N", {0x11, 0x22, 0x401, 0, 8, 2}, "2", true},
        {"offset beyond N", {0x11, 0x22, 0x401, 0, 8, 2}, "3", false},
        {"N beyond the file", {0x11, 0x22, 0x401, 0, 8, 9}, "1", false},
        {"offset not aligned", {0x11, 0x22, 0x401, 0, 9, 2}, "1", false},
        {"offset inside the table", {0x11, 0x22, 0x401, 0, 12, 2}, "1", false},
        {"no room for a prologue", {0x401, 0x401, 0, 4, 2}, "0", false},
        {"empty", {}, "0", false},
    };
    std::string table = "[FILE]\n";
    std::string offsets = "[OFFSET]\n";
    uint32_t n = 1;
    for (const auto& c : cases) {
        WriteRaw(std::to_string(n) + ".isb", c.words);
        const std::string key = std::to_string(n);
        table.append("#").append(key).append(" = ").append(key).append(".isb\n");
        offsets.append("#").append(key).append(" = ").append(c.offset).append("\n");
        ++n;
    }
    table += "#99 = odd.isb\n";
    offsets += "#99 = 0\n";
    // The temporary stream closes at the end of the statement, so the table is complete before any
    // owner loads it.
    std::ofstream(dir_ / "raw" / "scenario.tbl") << table << offsets;
    {
        // A file whose size is not a multiple of 4.
        std::ofstream f(dir_ / "raw" / "odd.isb", std::ios::binary);
        f << "abcdefg";
    }
    n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOwner owner;
        Load(owner, "raw");
        // n was set back to 1, so script n is the file written for the same case above. A refused
        // start must also leave the machine's flags at 0, not half started.
        EXPECT_EQ(owner.Start(n++), c.ok ? 0u : islcode::kFailed);
        EXPECT_EQ(owner.Machine()->Flags(), c.ok ? islflag::kRunning : 0u);
    }
    {
        SCOPED_TRACE("size not a multiple of 4");
        RecordingOwner owner;
        Load(owner, "raw");
        EXPECT_EQ(owner.Start(99), islcode::kFailed);
    }
    ScriptLoader loader;
    ASSERT_TRUE(loader.Open((dir_ / "raw").string(), "scenario.tbl"));
    ScriptLocation at;
    // Script 2 is the "offset at N" case: N is 2 and the offset is 2, which leaves 2 - 2 = 0
    // entries.
    ASSERT_TRUE(loader.GetScript(2, at));
    EXPECT_EQ(at.count, 0u);  // an OFFSET equal to N is an empty script
}

}  // namespace
}  // namespace kivo::game::testing

namespace kivo::game::testing {
namespace {

TEST_F(ScriptLoaderTest, TheAssemblerRefusesBadSources) {
    const struct {
        const char* name;
        const char* source;
    } cases[] = {
        {"unknown mnemonic", "script 1 key 0 entry 0\nFOO r0"},
        {"missing operand", "script 1 key 0 entry 0\nSET r0"},
        {"undefined label", "script 1 key 0 entry 0\nJMP nowhere"},
        {"label twice", "script 1 key 0 entry 0\na:\na:\nRET"},
        {"instruction before a script", "RET"},
        {"number beyond 32 bits", "script 1 key 0 entry 0\nSET r0, 0x100000000"},
        {"not a variable", "script 1 key 0 entry 0\nINC x0"},
        {"unterminated string", "script 1 key 0 entry 0\nCMD 1, \"abc"},
        {"script twice", "script 1 key 0 entry 0\nRET\nscript 1 key 0 entry 0\nRET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / "bad.txt";
        std::ofstream(path, std::ios::binary) << c.source;
        // A refusal is exit status 1; RunIsbasm gives -1 when the assembler could not be run or
        // was killed, so that does not pass as a refusal.
        EXPECT_EQ(RunIsbasm({"-o", (dir_ / "bad").string(), path.string()}), 1);
    }
}

}  // namespace
}  // namespace kivo::game::testing
