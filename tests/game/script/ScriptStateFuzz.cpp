// Fuzz target: a script-state block restored into a machine over a small fixed scenario, then
// saved again and stepped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/core/Stream.h"
#include "game/script/IslMachine.h"

namespace {

using namespace kivo::game;

class FuzzOwner : public Isl_Analysis {
  public:
    uint32_t Command(uint32_t, const std::vector<ScriptValue*>&) override { return 0; }
};

// Scripts 1 and 2 (keys 0x11 and 0x22): SET r0, 1; CALL 2; CMD 9; RET and CMD select; RET.
const std::string& Folder() {
    static const std::string folder = [] {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kivo-state-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        StreamWriter w;
        std::vector<uint32_t> offsets;
        const auto entry = [&](std::initializer_list<uint32_t> words) {
            offsets.push_back(static_cast<uint32_t>(w.Data().size()));
            for (uint32_t x : words) w.PutU32(x);
        };
        entry({0x11, 1});
        entry({0x00080002, 0, 1});
        entry({0x00040400, 2});
        entry({0x00080000, 9, 0x401});
        entry({0x401});
        entry({0x22, 2});
        entry({0x00080000, 0x8052459F, 0x401});
        entry({0x401});
        for (uint32_t o : offsets) w.PutU32(o);
        w.PutU32(static_cast<uint32_t>(offsets.size()));
        std::ofstream(dir / "s.isb", std::ios::binary)
            .write(reinterpret_cast<const char*>(w.Data().data()),
                   static_cast<std::streamsize>(w.Data().size()));
        std::ofstream(dir / "scenario.tbl") << "[FILE]\n#1 = s.isb\n#2 = s.isb\n"
                                            << "[OFFSET]\n#1 = 1\n#2 = 6\n";
        return dir.string();
    }();
    static const struct Cleanup {
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzOwner owner;
    if (owner.Load(nullptr, Folder(), "scenario.tbl") != 0) std::abort();
    const std::vector<uint8_t> block(data, data + size);
    try {
        owner.RestoreState(block);
    } catch (const std::out_of_range&) {
        if (!owner.Machine()->Frames().empty()) std::abort();  // a failed restore leaves it idle
        return 0;
    } catch (const std::runtime_error&) {
        // A missing script (idle) or the scenario-changed warning (fully restored).
    }
    std::vector<uint8_t> again;
    if (owner.SaveState(again) != 0) std::abort();
    for (int i = 0; i < 8; ++i) {
        try {
            if (owner.Step() == islcode::kIdle) break;
        } catch (const std::exception&) {
            break;
        }
    }
    return 0;
}
