/*
 * Turns a text script into a list of input events and feeds single events to the battle's input
 * queue. The reader skips blank and comment lines and hands the others to ParseLine, which takes
 * its words from one stream in order: frame, kind, arguments. A failure comes back as text, with
 * an empty string meaning success, and the reader puts the file and line number in front of it.
 * Queueing does not look at an event's frame, so the caller has to decide when that frame has
 * come.
 */
#include "tests/game/battle/BattleScript.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kivo::game {
namespace {

// The virtual key of a script key name; 0 for a name the script does not know.
int KeyOf(const std::string& name) {
    // Digits and capital letters are their own virtual key codes, so "P" gives 'P'. A lone "F"
    // also ends here as the letter key, before the function key branch.
    if (name.size() == 1 && ((name[0] >= '0' && name[0] <= '9') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        return name[0];
    }
    static const struct {
        const char* name;
        int key;
    } kNamed[] = {{"ENTER", VK_RETURN}, {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE},
                  {"HOME", VK_HOME},    {"END", VK_END},       {"PAGEUP", VK_PRIOR},
                  {"PAGEDOWN", VK_NEXT}, {"LEFT", VK_LEFT},    {"RIGHT", VK_RIGHT},
                  {"UP", VK_UP},        {"DOWN", VK_DOWN},     {"PAUSE", VK_PAUSE},
                  {"COMMA", VK_OEM_COMMA}, {"PERIOD", VK_OEM_PERIOD}};
    for (const auto& k : kNamed) {
        if (name == k.name) return k.key;
    }
    if (name.size() >= 2 && name[0] == 'F') {
        char* end = nullptr;
        const long n = std::strtol(name.c_str() + 1, &end, 10);
        // Nothing may follow the number, so "F1X" is unknown. "F12" gives VK_F1 + 11, while "F13"
        // falls through to 0.
        if (*end == '\0' && n >= 1 && n <= 12) return VK_F1 + static_cast<int>(n) - 1;
    }
    return 0;
}

// A whole decimal integer; false for anything else.
bool ReadInt(std::istringstream& words, int* out) {
    std::string word;
    if (!(words >> word)) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The number must fill the whole word, so "12a" is refused. strtol saturates on overflow and
    // both of its extremes lie outside these bounds, so the cast to int cannot change the value.
    if (end == word.c_str() || *end != '\0' || v < -32768 || v > 1000000000) return false;
    *out = static_cast<int>(v);
    return true;
}

// One line's event; an empty message when it reads, else what is wrong.
std::string ParseLine(const std::string& line, ScriptEvent* e) {
    std::istringstream words(line);
    if (!ReadInt(words, &e->frame) || e->frame < 0) return "a frame number comes first";
    std::string kind;
    if (!(words >> kind)) return "an event kind follows the frame";
    static const struct {
        const char* name;
        BattleInput::Slot slot;
        unsigned keys;
    } kMouse[] = {{"ldown", BattleInput::kLeftDown, MK_LBUTTON},
                  {"lup", BattleInput::kLeftUp, 0},
                  {"rdown", BattleInput::kRightDown, MK_RBUTTON},
                  {"rup", BattleInput::kRightUp, 0},
                  {"dblclk", BattleInput::kLeftDouble, MK_LBUTTON},
                  {"move", BattleInput::kMove, 0}};
    bool known = false;
    if (kind == "key") {
        std::string name;
        if (!(words >> name)) return "a key event names its key";
        e->slot = BattleInput::kKeyDown;
        e->key = KeyOf(name);
        if (e->key == 0) return "unknown key " + name;
        known = true;
    } else if (kind == "wheel") {
        e->slot = BattleInput::kWheel;
        if (!ReadInt(words, &e->delta)) return "a wheel event takes one number";
        known = true;
    } else {
        for (const auto& m : kMouse) {
            if (kind != m.name) continue;
            e->slot = m.slot;
            e->keys = m.keys;
            int x = 0, y = 0;
            if (!ReadInt(words, &x) || !ReadInt(words, &y)) return kind + " takes X and Y";
            e->point = POINT{x, y};
            known = true;
        }
    }
    if (!known) return "unknown event " + kind;
    std::string rest;
    if (words >> rest) return "unexpected " + rest;
    return std::string();
}

}  // namespace

bool ReadBattleScript(const std::string& path, std::vector<ScriptEvent>* events,
                      std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Without this, an empty line of a file with CRLF endings would still hold '\r', pass the
        // blank test below and fail for want of a frame number.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        ScriptEvent e;
        std::string what = ParseLine(line, &e);
        // The comparison is with the last accepted event, so equal frames pass while 10 after 20
        // does not. Events already in the list on entry bound the first line too.
        if (what.empty() && !events->empty() && e.frame < events->back().frame) {
            what = "frame " + std::to_string(e.frame) + " comes after frame " +
                   std::to_string(events->back().frame);
        }
        if (!what.empty()) {
            *error = path + ":" + std::to_string(number) + ": " + what;
            return false;
        }
        // Events are appended as they are read, so after a failure the list still holds those from
        // before the bad line.
        events->push_back(e);
    }
    return true;
}

void QueueScriptEvent(BattleInput& input, const ScriptEvent& e) {
    if (e.slot == BattleInput::kKeyDown) {
        input.OnKey(BattleInput::kKeyDown, e.key, 0);
        input.OnKey(BattleInput::kKeyUp, e.key, 0);
        return;
    }
    // The wheel goes this way too, with the default point and no key-state word; for the other
    // mouse events delta is 0.
    input.OnMouse(e.slot, e.keys, e.point, static_cast<int16_t>(e.delta));
}

}  // namespace kivo::game
