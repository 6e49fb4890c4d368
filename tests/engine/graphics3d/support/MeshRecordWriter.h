// Writes mesh records of scene files (formats 0 and 1) from a plain description: for the tests
// of the mesh container and for the demo data's meshes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace meshwriter {

// Turns a mesh held as plain vectors into the little-endian bytes of one record. A Mesh gathers
// Materials, with their Maps, and Ranges; WriteFormat0 or WriteFormat1 appends the body to a Bytes
// buffer field by field, and both end in Record, which puts size, id and name in front. Counts
// come from the vector sizes, while ids, ranges and indices are written as given, so the
// description has to be consistent by itself.
struct Map {
    std::string kind;  // "ColorMap" ...
    std::string file;
    uint32_t addressU = 1, addressV = 1;
};

struct Material {
    uint32_t blendMode = 0, cullMode = 3;
    float color[4] = {1, 1, 1, 1};
    float luminosity = 0, luminanceScale = 1, luminanceBrightnessScale = 0.5f;
    float specularIntensity = 0, specularPower = 0, glossiness = 0, reflectionLevel = 0;
    float transparency = 1, heightAmplitude = 1;
    uint32_t excludeHemisphere = 0, excludePoint = 0, vertexColor = 0;
    std::string technique = "auto";
    std::vector<Map> maps;
};

struct Range {
    uint32_t attribId, faceStart, faceCount, vertexStart, vertexCount;
};

struct Mesh {
    std::string name;
    uint32_t id = 1;
    // Per vertex: x, y, z, then u, v when textured.
    bool textured = false;
    // The length must be a multiple of 5 (textured) or 3: the writers divide by it for the vertex
    // count but write every float, so a remainder would shift all that follows.
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    bool wideIndices = false;  // format 1 only
    std::vector<Range> ranges;
    std::vector<Material> materials;        // format 1
    std::vector<std::string> textureNames;  // format 0: one per range (empty: none)
};

class Bytes {
  public:
    // Low byte first on any host: 0x102 goes out as 02 01 00 00.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U16(uint16_t v) {
        data.push_back(static_cast<uint8_t>(v));
        data.push_back(static_cast<uint8_t>(v >> 8));
    }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // The closing zero is the only mark of the length, so an empty string still takes one byte.
    void Text(const std::string& s) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    // Exactly width bytes: a short string is padded with zeros, a long one is cut, and one that
    // fills the width has no closing zero.
    void Field(const std::string& s, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) data.push_back(i < s.size() ? s[i] : 0);
    }
    void Zero(std::size_t n) { data.insert(data.end(), n, 0); }
    // The parameter type is qualified because inside the class the method's name hides the
    // struct's.
    void Range(const meshwriter::Range& r) {
        U32(r.attribId);
        U32(r.faceStart);
        U32(r.faceCount);
        U32(r.vertexStart);
        U32(r.vertexCount);
    }
    std::vector<uint8_t> data;
};

// Eight bytes laid out as a Direct3D 9 vertex element, method and usage index 0. The padding in
// WriteFormat1 counts on this size.
inline void Element(Bytes& b, uint16_t stream, uint16_t offset, uint8_t type, uint8_t usage) {
    b.U16(stream);
    b.U16(offset);
    b.data.push_back(type);
    b.data.push_back(0);
    b.data.push_back(usage);
    b.data.push_back(0);
}

// The record header (total size, id, name) in front of a body.
inline std::vector<uint8_t> Record(const Mesh& mesh, int format, const std::vector<uint8_t>& body) {
    Bytes b;
    // Holds the place of the total size, which is known only once name and body are in.
    b.U32(0);
    b.U32(mesh.id);
    if (format == 0)
        b.Field(mesh.name, 32);
    else
        b.Text(mesh.name);
    b.data.insert(b.data.end(), body.begin(), body.end());
    // The size counts the whole header, its own four bytes too. In format 0 the header is 4 + 4 +
    // 32 = 40 bytes, so a body of 62 gives 102.
    const auto total = static_cast<uint32_t>(b.data.size());
    std::memcpy(b.data.data(), &total, 4);
    return b.data;
}

inline std::vector<uint8_t> WriteFormat0(const Mesh& mesh) {
    Bytes b;
    const uint32_t stride = mesh.textured ? 5 : 3;
    b.U32(mesh.textured ? 0x102u : 0x002u);  // XYZ, XYZ | TEX1
    b.U32(static_cast<uint32_t>(mesh.vertices.size() / stride));
    for (float f : mesh.vertices) b.F32(f);
    b.U32(0);
    // A size in bytes, unlike the count in format 1: six indices give 12.
    b.U32(static_cast<uint32_t>(mesh.indices.size() * 2));
    // Keeps the low 16 bits, so indices must stay below 65536.
    for (uint32_t i : mesh.indices) b.U16(static_cast<uint16_t>(i));
    b.U32(static_cast<uint32_t>(mesh.ranges.size()));
    for (std::size_t i = 0; i < mesh.ranges.size(); ++i) {
        // Each range takes 68 + 20 + 16 = 104 bytes, whether or not it has a texture name.
        b.Zero(68);
        b.Range(mesh.ranges[i]);
        b.Field(i < mesh.textureNames.size() ? mesh.textureNames[i] : "", 16);
    }
    return Record(mesh, 0, b.data);
}

inline std::vector<uint8_t> WriteFormat1(const Mesh& mesh, bool collisionOnly = false) {
    Bytes b;
    // A collision-only body leaves out both tables together with their counts. Nothing in the
    // record says so, so the reader must know which kind it is given.
    if (!collisionOnly) {
        b.U32(static_cast<uint32_t>(mesh.materials.size()));
        for (const Material& m : mesh.materials) {
            b.U32(m.blendMode);
            b.U32(m.cullMode);
            for (float c : m.color) b.F32(c);
            for (float f : {m.luminosity, m.luminanceScale, m.luminanceBrightnessScale,
                            m.specularIntensity, m.specularPower, m.glossiness,
                            m.reflectionLevel, m.transparency, m.heightAmplitude})
                b.F32(f);
            b.U32(m.excludeHemisphere);
            b.U32(m.excludePoint);
            b.U32(m.vertexColor);
            b.Text(m.technique);
            b.U32(static_cast<uint32_t>(m.maps.size()));
            for (const Map& map : m.maps) {
                b.Text(map.kind);
                b.Text(map.file);
                b.U32(map.addressU);
                b.U32(map.addressV);
            }
        }
        b.U32(static_cast<uint32_t>(mesh.ranges.size()));
        for (const Range& r : mesh.ranges) b.Range(r);
    }
    const std::size_t declStart = b.data.size();
    Element(b, 0, 0, 2, 0);  // FLOAT3 POSITION
    // The texture coordinates start 12 bytes in, after three floats of position.
    if (mesh.textured) Element(b, 0, 12, 1, 5);  // FLOAT2 TEXCOORD
    Element(b, 0xFF, 0, 17, 0);  // end marker
    // The declaration always fills 65 slots of 8 bytes, 520 in all. A textured mesh uses three
    // elements, 24 bytes, and gets 496 zeros; an untextured one uses 16 and gets 504. Measuring
    // from declStart keeps the materials in front out of the sum.
    b.Zero(65 * 8 - (b.data.size() - declStart));
    const uint32_t stride = mesh.textured ? 5 : 3;
    b.U32(static_cast<uint32_t>(mesh.vertices.size() / stride));
    for (float f : mesh.vertices) b.F32(f);
    // The flag goes before the indices because it tells their width, 4 bytes or 2.
    b.U32(mesh.wideIndices ? 1 : 0);
    b.U32(static_cast<uint32_t>(mesh.indices.size()));
    for (uint32_t i : mesh.indices) {
        if (mesh.wideIndices)
            b.U32(i);
        else
            b.U16(static_cast<uint16_t>(i));
    }
    return Record(mesh, 1, b.data);
}

}  // namespace meshwriter
