// Runs battle_run (VR_BATTLE_RUN) for the tests and reads its one line.
#pragma once

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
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

// One "--state FRAME" report of battle_run: the lock-on, the grid, the radar's blinking blips and
// the layout point of each unit in front of the camera.
struct RunState {
    int locked = -2;
    float x = 0.0f, y = 0.0f;
    unsigned brackets = 0, lockFlag = 0, blinks = 0, trails = 0;
    float lockProgress = -1.0f, grid = -1.0f, blink = -1.0f;
    std::map<int, std::pair<float, float>> units;
};

// The state reports of the output by frame; the run's last line is left alone.
inline std::map<int, RunState> ParseStates(const std::string& out) {
    static const std::regex state(
        R"(state frame=(\d+) locked=(-?\d+) at=(-?[0-9.]+),(-?[0-9.]+) brackets=(\d+) )"
        R"(lockFlag=(\d+) lockProgress=([0-9.]+) grid=([0-9.]+) blinks=(\d+) blink=([0-9.]+) )"
        R"(trails=(\d+))");
    static const std::regex unit(R"(unit id=(\d+) at=(-?[0-9.]+),(-?[0-9.]+))");
    std::map<int, RunState> states;
    RunState* current = nullptr;
    std::istringstream lines(out);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, state)) {
            RunState& s = states[std::stoi(m[1])];
            s.locked = std::stoi(m[2]);
            s.x = std::stof(m[3]);
            s.y = std::stof(m[4]);
            s.brackets = unsigned(std::stoul(m[5]));
            s.lockFlag = unsigned(std::stoul(m[6]));
            s.lockProgress = std::stof(m[7]);
            s.grid = std::stof(m[8]);
            s.blinks = unsigned(std::stoul(m[9]));
            s.blink = std::stof(m[10]);
            s.trails = unsigned(std::stoul(m[11]));
            current = &s;
        } else if (current != nullptr && std::regex_match(line, m, unit)) {
            current->units[std::stoi(m[1])] = {std::stof(m[2]), std::stof(m[3])};
        }
    }
    return states;
}

// " --state F" for each frame of [first, last].
inline std::string StateFrames(int first, int last) {
    std::string a;
    for (int f = first; f <= last; ++f) a += " --state " + std::to_string(f);
    return a;
}

}  // namespace kivo::game::test
