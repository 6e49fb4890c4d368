// Driving the real game window under Xvfb: commands run with their output captured, the button
// centres of the demo data set's dat/demo-layout.txt, and clicks at them through xdotool. Every
// step waits for what the game draws in answer (a button lit under the pointer, then unlit once
// the pointer has left), never for a fixed time. The including test defines VR_BIN_DIR (the
// folder with the program and its data).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/game/core/KivoProgram.h"
#include "tests/support/Poll.h"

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

// The RGB bytes of `width` pixels of the window's client area from (x, y) rightwards; empty
// when the grab failed.
inline std::string Row(const std::string& window, int x, int y, int width) {
    return Capture({"import", "-window", window, "-crop",
                    std::to_string(width) + "x1+" + std::to_string(x) + "+" + std::to_string(y),
                    "+repage", "-depth", "8", "rgb:-"});
}

// The window's pixel at a point of its client area as R, G, B; {-1, -1, -1} when the grab failed.
inline std::array<int, 3> Pixel(const std::string& window, const Centre& c) {
    const std::string rgb = Row(window, c.x, c.y, 1);
    if (rgb.size() != 3) return {-1, -1, -1};
    return {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
}
// The demo data's buttons are blue (#3060c0, lit #4a80f0).
inline bool BlueButton(const std::array<int, 3>& c) { return c[2] > 150 && c[0] < 120; }
// The lit face alone, drawn only on the button under the pointer.
inline bool LitFace(const std::array<int, 3>& c) {
    return c[2] > 220 && c[0] >= 50 && c[0] <= 110 && c[1] >= 100 && c[1] <= 160;
}

// Whether a pixel of the line through c, 60 to either side, passes `face`: one grab for the
// line, which crosses the button's face beside its label (white letters, yellow when lit) on the
// narrowest and the widest buttons alike.
template <class Face>
bool FaceOnRow(const std::string& window, const Centre& c, Face&& face) {
    const std::string rgb = Row(window, std::max(c.x - 60, 0), c.y, 121);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (face(std::array<int, 3>{uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])}))
            return true;
    return false;
}
// Whether the button at c is drawn (lit or not) / drawn lit.
inline bool ButtonShown(const std::string& window, const Centre& c) {
    return FaceOnRow(window, c, BlueButton);
}
inline bool ButtonLit(const std::string& window, const Centre& c) {
    return FaceOnRow(window, c, LitFace);
}

// Where the pointer rests between clicks: on no button of any screen of the demo data.
inline constexpr Centre kAside{630, 470};

// Presses and releases the left button over c, then takes the pointer off it again. The press
// waits until the game has drawn the button lit, so it has taken the pointer's move. With the
// game's frame counter, the pointer leaves only once two more frames have been presented: a game
// that reads the pointer once a frame then sees the release over the button, however slowly it
// runs. The return waits until the game has drawn the button unlit, so it has taken the move off.
// A button that never lights (hidden, or its screen still coming in) is pressed anyway once the
// bound has passed: the callers' own bounded retries see whether the click took.
inline void Click(const std::string& window, const Centre& c, const std::string& frameCounter = {}) {
    using namespace std::chrono_literals;
    Capture({"xdotool", "mousemove", "--window", window, std::to_string(c.x), std::to_string(c.y)});
    PollUntil([&] { return ButtonLit(window, c); }, 5s, 20ms);
    Capture({"xdotool", "click", "1"});
    if (!frameCounter.empty()) WaitFrames(frameCounter, 2);
    Capture({"xdotool", "mousemove", "--window", window, std::to_string(kAside.x),
             std::to_string(kAside.y)});
    PollUntil([&] { return !ButtonLit(window, c); }, 5s, 20ms);
}

}  // namespace kivo::game::testing
