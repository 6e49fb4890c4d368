// Driving the real game window under Xvfb: commands run with their output captured, the button
// centres of the demo data set's dat/demo-layout.txt, and clicks at them through xdotool. The
// including test defines VR_BIN_DIR (the folder with the program and its data).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kivo::game::testing {

// The standard output of a command (each argument quoted; its error output dropped). A command
// still running after 30 s is stopped: a test's own bounds hold only while no call hangs.
inline std::string Capture(const std::vector<std::string>& args) {
    std::string command = "timeout 30 ";
    for (const std::string& a : args) command += "'" + a + "' ";
    command += "2>/dev/null";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
    return out;
}

struct Centre {
    int x = -1, y = -1;
};

// "SET ID" -> the button's centre in the window.
inline std::map<std::string, Centre> ReadLayout() {
    std::map<std::string, Centre> centres;
    std::ifstream in(std::string(VR_BIN_DIR) + "/dat/demo-layout.txt");
    std::string set;
    int id, x, y;
    while (in >> set >> id >> x >> y) centres[set + " " + std::to_string(id)] = Centre{x, y};
    return centres;
}

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The window's pixel at a point of its client area as R, G, B; {-1, -1, -1} when the grab failed.
inline std::array<int, 3> Pixel(const std::string& window, const Centre& c) {
    const std::string rgb = Capture({"import", "-window", window, "-crop",
                                     "1x1+" + std::to_string(c.x) + "+" + std::to_string(c.y),
                                     "+repage", "-depth", "8", "rgb:-"});
    if (rgb.size() != 3) return {-1, -1, -1};
    return {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
}
// The demo data's buttons are blue (#3060c0, lit #4a80f0).
inline bool BlueButton(const std::array<int, 3>& c) { return c[2] > 150 && c[0] < 120; }

inline void Click(const std::string& window, const Centre& c) {
    Capture({"xdotool", "mousemove", "--window", window, std::to_string(c.x), std::to_string(c.y)});
    Pause(100);
    Capture({"xdotool", "click", "1"});
    Pause(100);
}

}  // namespace kivo::game::testing
