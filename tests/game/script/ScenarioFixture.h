// Scenarios assembled at run time by the script assembler (scripts/isbasm, a separate Python
// implementation of the file formats), an owner that records the commands it gets and a provider
// of external variables backed by a map.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/script/IslMachine.h"

extern char** environ;

namespace kivo::game::testing {

// Runs the assembler over the sources; its exit status.
inline int RunIsbasm(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VR_PYTHON, std::string(VR_SOURCE_DIR) + "/scripts/isbasm"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MapProvider : public VariableProvider {
  public:
    // Words of this value are not served (the provider answers null).
    static constexpr uint32_t kUnserved = 0x3FFFFFFF;

    ScriptVariable* GetVariable(uint32_t word) override {
        if (word == kUnserved) return nullptr;
        return new Var(&values[word]);
    }
    std::map<uint32_t, uint32_t> values;

  private:
    class Var final : public ScriptVariable {
      public:
        explicit Var(uint32_t* v) : v_(v) {}
        void Set(uint32_t v) override { *v_ = v; }
        uint32_t Get() const override { return *v_; }
        ScriptVariable* Clone() const override { return new Var(v_); }

      private:
        uint32_t* v_;
    };
};

struct SeenCommand {
    uint32_t id;
    std::vector<std::unique_ptr<ScriptValue>> params;  // clones
};

class RecordingOwner : public Isl_Analysis {
  public:
    uint32_t Command(uint32_t command, const std::vector<ScriptValue*>& params) override {
        SeenCommand seen{command, {}};
        for (ScriptValue* v : params) seen.params.emplace_back(v->Clone());
        commands.push_back(std::move(seen));
        return result;
    }
    void OnScriptChanged(uint32_t script, uint32_t entry, bool isReturn) override {
        char text[64];
        std::snprintf(text, sizeof text, "%08x %u %s", script, entry, isReturn ? "ret" : "in");
        changes.push_back(text);
    }
    uint32_t result = 0x1234;
    std::vector<SeenCommand> commands;
    std::vector<std::string> changes;
};

class ScenarioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kivo-script-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes the source as NAME.txt into sub and assembles every source given so far there.
    void Assemble(const std::string& sub, const std::map<std::string, std::string>& sources) {
        std::vector<std::string> args = {"-o", (dir_ / sub).string()};
        std::filesystem::create_directories(dir_ / "src" / sub);
        for (const auto& [name, text] : sources) {
            const auto path = dir_ / "src" / sub / (name + ".txt");
            std::ofstream(path, std::ios::binary) << text;
            args.push_back(path.string());
        }
        ASSERT_EQ(RunIsbasm(args), 0);
    }
    void Load(RecordingOwner& owner, const std::string& sub) {
        ASSERT_EQ(owner.Load(&provider_, (dir_ / sub).string(), "scenario.tbl"), 0u);
    }
    // The text of the runtime_error the call raises, "" when none.
    template <typename F>
    static std::string ErrorOf(F&& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    std::filesystem::path dir_;
    MapProvider provider_;
};

}  // namespace kivo::game::testing
