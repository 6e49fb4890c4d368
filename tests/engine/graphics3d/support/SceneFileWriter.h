// Writes scene files (both versions) from a plain description: for the scene file and scene
// model tests and for the demo data's models. Mesh records come from MeshRecordWriter.h.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/graphics3d/support/MeshRecordWriter.h"

namespace scenewriter {

using Matrix = std::array<float, 16>;

inline Matrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
inline Matrix Translation(float x, float y, float z) {
    Matrix m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

struct Frame {
    std::string name;
    Matrix matrix = Identity();
    std::vector<Frame> children;
    // Written as hasChild when there are no children (a value other than 1 means none).
    uint32_t noChildValue = 0;
};

struct Track {
    std::string target;
    uint32_t loop = 0;
    std::vector<std::array<float, 4>> position;  // time, x, y, z
    std::vector<std::array<float, 5>> rotation;  // time, quaternion x, y, z, w
    std::vector<std::array<float, 4>> scale;     // time, x, y, z
    std::vector<std::array<float, 17>> matrix;   // time, 16 floats
};

struct Set {
    std::string name;
    std::vector<Track> tracks;
};

// A mesh hung on a frame (SCN0 levels and details, SCN1 details).
struct FramedMesh {
    std::string frame;
    std::vector<uint8_t> record;
};

struct SceneV0 {
    Frame root;
    std::vector<Set> sets;
    // blendMode, hemisphereLit, specularity, unused, cullMode, unused, luminosityMap
    std::array<uint32_t, 7> material = {0, 1, 0, 0, 3, 0, 0};
    std::vector<std::array<float, 2>> levelRecords;  // upperOfNext, lower
    std::array<float, 3> fog = {0, 1000, 2000};
    std::vector<std::vector<FramedMesh>> levelMeshes;  // levelRecords.size() + 1 lists
    std::vector<FramedMesh> details;
};

struct Placement {
    uint32_t level;
    uint32_t meshIndex;
    std::string frame;
};

struct SceneV1 {
    uint32_t version = 0;
    Frame root;
    std::vector<Set> sets;
    std::vector<std::array<float, 2>> levels;  // upper, lower
    std::array<float, 3> fog = {0, 1000, 2000};
    std::vector<std::vector<uint8_t>> pool;  // format 1 records
    std::vector<Placement> placements;
    std::vector<FramedMesh> details;  // format 1, collision-only records
};

inline void WriteFrame(meshwriter::Bytes& b, const Frame& f, bool hasSibling) {
    b.Text(f.name);
    for (float v : f.matrix) b.F32(v);
    b.U32(f.children.empty() ? f.noChildValue : 1);
    for (std::size_t i = 0; i < f.children.size(); ++i)
        WriteFrame(b, f.children[i], i + 1 < f.children.size());
    b.U32(hasSibling ? 1 : 0);
}

inline void WriteSets(meshwriter::Bytes& b, const std::vector<Set>& sets) {
    b.U32(static_cast<uint32_t>(sets.size()));
    for (const Set& s : sets) {
        b.Text(s.name);
        b.U32(static_cast<uint32_t>(s.tracks.size()));
        for (const Track& t : s.tracks) {
            b.Text(t.target);
            b.U32(t.loop);
            const auto keys = [&b](const auto& list) {
                b.U32(static_cast<uint32_t>(list.size()));
                for (const auto& key : list)
                    for (float v : key) b.F32(v);
            };
            keys(t.position);
            keys(t.rotation);
            keys(t.scale);
            keys(t.matrix);
        }
    }
}

inline void Append(meshwriter::Bytes& b, const std::vector<uint8_t>& bytes) {
    b.data.insert(b.data.end(), bytes.begin(), bytes.end());
}

// One level without meshes and no details is written as the single u32 0 the reader shares.
inline std::vector<uint8_t> WriteV0(const SceneV0& s) {
    meshwriter::Bytes b;
    b.data = {'S', 'C', 'N', '0'};
    WriteFrame(b, s.root, false);
    WriteSets(b, s.sets);
    for (uint32_t v : s.material) b.U32(v);
    b.U32(static_cast<uint32_t>(s.levelRecords.size()));
    for (const auto& r : s.levelRecords) {
        b.F32(r[0]);
        b.F32(r[1]);
    }
    for (float f : s.fog) b.F32(f);
    const bool shared = s.levelMeshes.size() == 1 && s.levelMeshes[0].empty() && s.details.empty();
    for (const auto& level : s.levelMeshes) {
        b.U32(static_cast<uint32_t>(level.size()));
        for (const FramedMesh& m : level) {
            b.Text(m.frame);
            b.U32(0);
            Append(b, m.record);
        }
    }
    if (shared) return b.data;
    b.U32(static_cast<uint32_t>(s.details.size()));
    for (const FramedMesh& m : s.details) {
        b.Text(m.frame);
        b.U32(0);
        Append(b, m.record);
    }
    return b.data;
}

inline std::vector<uint8_t> WriteV1(const SceneV1& s) {
    meshwriter::Bytes b;
    b.data = {'S', 'C', 'N', '1'};
    b.U32(s.version);
    WriteFrame(b, s.root, false);
    WriteSets(b, s.sets);
    b.U32(static_cast<uint32_t>(s.levels.size()));
    for (const auto& r : s.levels) {
        b.U32(0);
        b.F32(r[0]);
        b.F32(r[1]);
    }
    for (float f : s.fog) b.F32(f);
    b.U32(static_cast<uint32_t>(s.pool.size()));
    for (const auto& record : s.pool) Append(b, record);
    b.U32(static_cast<uint32_t>(s.placements.size()));
    for (const Placement& p : s.placements) {
        b.U32(p.level);
        b.U32(p.meshIndex);
        b.Text(p.frame);
    }
    b.U32(static_cast<uint32_t>(s.details.size()));
    for (const FramedMesh& m : s.details) {
        Append(b, m.record);
        b.Text(m.frame);
    }
    return b.data;
}

// A scene of one box from (-1, -1, -1) to (1, 1, 1) under the root frame, its mesh of the given
// name and id with one default material, one level drawn at any distance and no fog.
inline std::vector<uint8_t> BoxScene(const char* meshName = "box", uint32_t meshId = 0x424F5831) {
    meshwriter::Mesh m;
    m.name = meshName;
    m.id = meshId;
    m.vertices = {-1, -1, -1, 1, -1, -1, -1, 1, 1, 1, 1, 1};
    m.indices = {0, 1, 2, 2, 1, 3};
    m.ranges = {{0, 0, 2, 0, 4}};
    m.materials.resize(1);
    SceneV1 s;
    s.root = {"root", Identity(), {}};
    s.levels = {{FLT_MAX, 0}};
    s.fog = {0, FLT_MAX, FLT_MAX};
    s.pool = {meshwriter::WriteFormat1(m)};
    s.placements = {{0, 0, "root"}};
    return WriteV1(s);
}

}  // namespace scenewriter
