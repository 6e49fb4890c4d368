// The 2D library's object files without pixels of their own: primitives ('PRM ', 'PRMB'), scroll
// bars ('SBOA': four picture names beside a header) and button sets ('RAT ': element records with
// picture names and keyframe tracks on a common timeline). Written word by word, little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivopack {

struct PrimitiveFile {
    std::string tag = "PRMB";
    uint32_t flags = 0;
    uint32_t priority = 0;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t type = 2;  // a line list
    int32_t rect[4] = {0, 0, 0, 0};
    uint32_t placement = 0;
    std::vector<int32_t> xy;  // x, y per vertex
};

struct ScrollBarFile {
    uint32_t flags = 0;
    uint32_t notifyId = 0;
    uint32_t lowerId = 0;
    uint32_t upperId = 0;
    uint32_t placement = 0;
    int32_t x = 0;
    int32_t y = 0;
    std::string parts[4];  // track, lower spin, upper spin, thumb: names beside the file
};

struct ButtonSetKey {
    int32_t frame = 0;
    uint32_t colour = 0xFFFFFFFF;
    int32_t yaw = 0, pitch = 0, roll = 0;
    int32_t scaleX = 100, scaleY = 100;
    int32_t event = -1;
    int32_t x = 0, y = 0;
};

struct ButtonSetElement {
    std::string file;  // at most 31 bytes
    int32_t layer = -1;
    uint32_t flags = 0;
    int32_t buttonId = -1;
    int32_t pivotX = 0, pivotY = 0;
    std::vector<ButtonSetKey> keys;  // ascending frames
};

struct ButtonSetFile {
    uint32_t frameRate = 30;
    bool exclusive = false;
    uint32_t loopLength = 0;
    uint32_t waitFrame = 0;
    uint32_t lastFrame = 0;
    std::vector<ButtonSetElement> elements;
};

// Throw std::runtime_error for values the layouts cannot hold.
std::string MakePrimitive(const PrimitiveFile& file);
std::string MakeScrollBar(const ScrollBarFile& file);
std::string MakeButtonSet(const ButtonSetFile& file);

}  // namespace kivopack
