// Runs battle_run (VR_BATTLE_RUN) for the tests and reads its one line.
#pragma once

#include <cstdio>
#include <regex>
#include <string>

namespace kivo::game::test {

// The program's standard output and error, and its exit status.
inline std::string RunBattle(const std::string& arguments, int* status) {
    const std::string command = std::string(VR_BATTLE_RUN) + " " + arguments + " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    *status = ::pclose(pipe);
    return out;
}

// The demo set is built beside the program.
inline bool DemoBuilt() {
    const std::string program = VR_BATTLE_RUN;
    const std::string demoStage =
        program.substr(0, program.rfind('/') + 1) + "dat/slg/stage32/mp01_0_1.tbl";
    std::FILE* f = std::fopen(demoStage.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

struct RunLine {
    int frames = -1;
    int result = -2;
    int objects = -1;
};

// "frames=N result=R hash=H objects=K" and nothing else; false otherwise.
inline bool ParseRunLine(const std::string& out, RunLine* line) {
    static const std::regex form(R"(frames=(\d+) result=(-?\d+) hash=[0-9a-f]{16} objects=(\d+)\n)");
    std::smatch m;
    if (!std::regex_match(out, m, form)) return false;
    line->frames = std::stoi(m[1]);
    line->result = std::stoi(m[2]);
    line->objects = std::stoi(m[3]);
    return true;
}

}  // namespace kivo::game::test
