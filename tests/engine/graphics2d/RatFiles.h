// Writers of small button-set files for tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/graphics2d/GManFixture.h"

namespace rat_test {

using gman_test::Bytes;
using gman_test::PutWord;

// Builds the bytes of a button-set file in memory from plain structs: a RatFile holds the header
// values and its elements, and an element holds its keys. Write puts out the header, then one
// record per element, then one key list per element in the same order, each led by the element's
// index and key count. Values are written as they are set, without checks.
struct Key {
    int32_t frame;
    uint32_t colour = 0xFFFFFFFF;
    int32_t yaw = 0, pitch = 0, roll = 0, sx = 100, sy = 100, event = -1, x = 0, y = 0;
};

struct Element {
    std::string file;
    int32_t layer = -1;
    uint32_t flags = 0;
    int32_t id = -1;
    int32_t pivotX = 0, pivotY = 0;
    std::vector<Key> keys;
};

struct RatFile {
    uint16_t rate = 10;
    uint8_t flags = 0;
    uint32_t loop = 10;
    uint16_t wait = 2;
    uint16_t last = 4;
    std::vector<Element> elements;

    Bytes Write() const {
        Bytes b = {
            'R',   'A', 'T', ' ', static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
            flags, 0};
        PutWord(&b, loop);
        for (uint16_t v : {wait, last}) {
            // Low byte first, so a wait of 0x0102 becomes the bytes 02 01.
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        }
        PutWord(&b, 0);
        PutWord(&b, static_cast<uint32_t>(elements.size()));
        for (const Element& e : elements) {
            std::string name = e.file;
            // Pads a short name with zero bytes and cuts a long one, so the field is 32 bytes in
            // either case; a name of 32 or more characters ends without a zero.
            name.resize(32, '\0');
            b.insert(b.end(), name.begin(), name.end());
            // The casts keep the bit pattern, so the default layer of -1 goes out as 0xFFFFFFFF.
            for (uint32_t v :
                 {static_cast<uint32_t>(e.layer), 0u, e.flags, static_cast<uint32_t>(e.id),
                  static_cast<uint32_t>(e.pivotX), static_cast<uint32_t>(e.pivotY)})
                PutWord(&b, v);
        }
        for (size_t i = 0; i < elements.size(); ++i) {
            PutWord(&b, static_cast<uint32_t>(i));
            PutWord(&b, static_cast<uint32_t>(elements[i].keys.size()));
            for (const Key& k : elements[i].keys)
                for (uint32_t v : {static_cast<uint32_t>(k.frame), k.colour,
                                   static_cast<uint32_t>(k.yaw), static_cast<uint32_t>(k.pitch),
                                   static_cast<uint32_t>(k.roll), static_cast<uint32_t>(k.sx),
                                   static_cast<uint32_t>(k.sy), static_cast<uint32_t>(k.event),
                                   static_cast<uint32_t>(k.x), static_cast<uint32_t>(k.y)})
                    PutWord(&b, v);
        }
        return b;
    }
};

}  // namespace rat_test
