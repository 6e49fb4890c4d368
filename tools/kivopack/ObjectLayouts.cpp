/*
 * Serialises primitives, scroll bars and button sets into strings, field by field in file order.
 * Each maker checks values as it goes and throws on a bad one, so the caller gets a complete
 * record or none. The order of the Word and Half calls is the file layout, so moving one changes
 * the format.
 */
#include "tools/kivopack/ObjectLayouts.h"

#include <stdexcept>

#include "tools/kivopack/LittleEndian.h"

namespace kivopack {
namespace {

// Half keeps only the low 16 bits, so without this test 0x10001 would be stored as 1.
void CheckedHalf(std::string& s, uint32_t v) {
    if (v > 0xFFFF) throw std::runtime_error("a 16-bit field of a button set is out of range");
    Half(s, v);
}

}  // namespace

std::string MakePrimitive(const PrimitiveFile& f) {
    if (f.tag != "PRM " && f.tag != "PRMB")
        throw std::runtime_error("unknown primitive tag '" + f.tag + "'");
    if (f.xy.empty() || f.xy.size() % 2)
        throw std::runtime_error("a primitive needs whole x, y vertex pairs");
    std::string s = f.tag;
    Word(s, f.flags);
    Word(s, f.priority);
    Word(s, f.colour);
    Word(s, f.type);
    // Counts vertices, not numbers: eight values in xy give 4.
    Word(s, static_cast<uint32_t>(f.xy.size() / 2));
    for (int32_t v : f.rect) Word(s, static_cast<uint32_t>(v));
    // Only the PRMB form has this word; in a "PRM " file the vertices follow the rectangle
    // directly.
    if (f.tag == "PRMB") Word(s, f.placement);
    for (int32_t v : f.xy) Word(s, static_cast<uint32_t>(v));
    return s;
}

std::string MakeScrollBar(const ScrollBarFile& f) {
    std::string s = "SBOA";
    Word(s, f.flags);
    Word(s, f.notifyId);
    Word(s, f.lowerId);
    Word(s, f.upperId);
    Word(s, f.placement);
    Word(s, static_cast<uint32_t>(f.x));
    Word(s, static_cast<uint32_t>(f.y));
    for (const std::string& name : f.parts) {
        if (name.empty()) throw std::runtime_error("a scroll bar names four pictures");
        // The length goes before the name, which has neither terminator nor padding.
        Word(s, static_cast<uint32_t>(name.size()));
        s += name;
    }
    return s;
}

std::string MakeButtonSet(const ButtonSetFile& f) {
    if (f.frameRate == 0) throw std::runtime_error("a button set needs a frame rate");
    std::string s = "RAT ";
    CheckedHalf(s, f.frameRate);
    // One byte for the flag and one zero byte complete the word begun by the 16-bit frame rate.
    s.push_back(f.exclusive ? 1 : 0);
    s.push_back(0);
    Word(s, f.loopLength);
    CheckedHalf(s, f.waitFrame);
    CheckedHalf(s, f.lastFrame);
    Word(s, 0);
    Word(s, static_cast<uint32_t>(f.elements.size()));
    for (std::size_t i = 0; i < f.elements.size(); ++i) {
        const ButtonSetElement& e = f.elements[i];
        // The field has 32 bytes, so 31 leaves at least one zero at the end.
        if (e.file.empty() || e.file.size() > 31)
            throw std::runtime_error("element picture names have 1 to 31 bytes");
        // Element 2 may use -1, 0 or 1, while element 0 may only use -1.
        if (e.layer >= static_cast<int32_t>(i) || e.layer < -1)
            throw std::runtime_error(
                "an element joins the layer of an earlier element or starts its own");
        std::string name = e.file;
        name.resize(32, '\0');
        s += name;
        Word(s, static_cast<uint32_t>(e.layer));
        Word(s, 0);
        Word(s, e.flags);
        Word(s, static_cast<uint32_t>(e.buttonId));
        Word(s, static_cast<uint32_t>(e.pivotX));
        Word(s, static_cast<uint32_t>(e.pivotY));
    }
    // The tracks follow after all element records, so each one repeats its element's index. An
    // empty track is still written, with a count of 0.
    for (std::size_t i = 0; i < f.elements.size(); ++i) {
        const auto& keys = f.elements[i].keys;
        for (std::size_t k = 1; k < keys.size(); ++k)
            if (keys[k].frame <= keys[k - 1].frame)
                throw std::runtime_error("keyframes must ascend");
        Word(s, static_cast<uint32_t>(i));
        Word(s, static_cast<uint32_t>(keys.size()));
        for (const ButtonSetKey& k : keys) {
            for (int32_t v : {k.frame, static_cast<int32_t>(k.colour), k.yaw, k.pitch, k.roll,
                              k.scaleX, k.scaleY, k.event, k.x, k.y})
                Word(s, static_cast<uint32_t>(v));
        }
    }
    return s;
}

}  // namespace kivopack
