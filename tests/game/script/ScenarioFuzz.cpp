// Fuzz target: a compiled script file loaded and stepped. The first byte picks which of eight
// OFFSET entries (0-7) starts the scenario; the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/script/IslMachine.h"

namespace {

using namespace kivo::game;

// Each input becomes the one script file behind a fixed index table; the machine starts it at the
// chosen entry, takes at most 32 steps and then saves its state. FuzzOwner answers each command by
// reading, cloning and, for references, setting its parameters. A refused or failing script is a
// normal outcome, while a failed table load, a wrong conversion or a failed save aborts.
class FuzzOwner : public Isl_Analysis {
  public:
    uint32_t Command(uint32_t, const std::vector<ScriptValue*>& params) override {
        for (ScriptValue* v : params) {
            const uint32_t type = v->Type();
            if (type != scripttag::kInt && type != scripttag::kVarRef && ValueToInt(v) != 0)
                std::abort();  // only int values and references have an integer
            if (v->Type() == scripttag::kVarRef) static_cast<ScriptVarRefValue*>(v)->Set(1);
            delete v->Clone();
        }
        return 0;
    }
};

const std::string& Folder() {
    static const std::string folder = [] {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kivo-scenario-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream table(dir / "scenario.tbl");
        table << "[FILE]\n";
        for (int i = 0; i < 8; ++i) table << "#" << i << " = fuzz.isb\n";
        table << "[OFFSET]\n";
        for (int i = 0; i < 8; ++i) table << "#" << i << " = " << i << "\n";
        return dir.string();
    }();
    // Declared after folder, so it is destroyed before it and the path is still valid when the
    // directory is removed.
    static const struct Cleanup {
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    {
        // The inner block closes the stream, so the whole file is on disk before the machine reads
        // it.
        std::ofstream f(Folder() + "/fuzz.isb", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    FuzzOwner owner;
    // Load reads the table, which is the same for every input; a broken script file shows only at
    // Start.
    if (owner.Load(nullptr, Folder(), "scenario.tbl") != 0) std::abort();
    if (owner.Start(data[0] % 8) != 0) return 0;
    for (int i = 0; i < 32; ++i) {
        try {
            if (owner.Step() == islcode::kIdle) {
                // Idle while waiting means a choice is pending, so the first one is taken to go
                // on; any other idle ends the run.
                if (!(owner.Machine()->Flags() & islflag::kWaiting)) break;
                owner.SetChoice(0);
            }
        } catch (const Isl_Analysis::end_of_script&) {
            break;
        } catch (const std::runtime_error&) {
            break;
        }
    }
    std::vector<uint8_t> block;
    if (owner.SaveState(block) != 0) std::abort();
    return 0;
}
